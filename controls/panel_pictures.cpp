#include "controls/panel_pictures.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <array>

#include "controls/font_static.h"

// Resources compiled into a static library must be registered by name before first use.
static void registerPictureResources() {
  Q_INIT_RESOURCE(pictures);
}

namespace controls {
namespace {

constexpr const char* kProgramIconResource = ":/model6284/model6284-ap.svg";

enum class Shape { Key, Connector, Tile, Program };
enum class Symbol { None, Run, Stop, Exit, Query, Read, Write };

struct Picture {
  int number;
  Shape shape;
  const char* caption;  // key and connector texts; '\n' splits a key caption in two lines
  bool lit;             // checked (keys, connectors) or pressed (tiles)
  bool hover;           // tiles: the pointer is over it
  Symbol symbol;
};

const QColor kLampGreen(64, 214, 96);
const QColor kLampRed(235, 64, 52);
const QColor kLampAmber(255, 176, 0);

constexpr std::array<Picture, 36> kPictures = {{
    {128, Shape::Program, "", false, false, Symbol::None},
    {192, Shape::Tile, "", false, false, Symbol::Exit},
    {193, Shape::Tile, "", true, false, Symbol::Exit},
    {194, Shape::Tile, "", false, true, Symbol::Exit},
    {195, Shape::Tile, "", false, false, Symbol::Query},
    {196, Shape::Tile, "", true, false, Symbol::Query},
    {197, Shape::Tile, "", false, false, Symbol::Read},
    {198, Shape::Tile, "", true, false, Symbol::Read},
    {199, Shape::Tile, "", false, false, Symbol::Write},
    {200, Shape::Tile, "", true, false, Symbol::Write},
    {209, Shape::Key, "Freq\nRatio", false, false, Symbol::None},
    {210, Shape::Key, "Freq\nRatio", true, false, Symbol::None},
    {211, Shape::Connector, "CH1", false, false, Symbol::None},
    {212, Shape::Connector, "CH1", true, false, Symbol::None},
    {213, Shape::Key, "Volt", false, false, Symbol::None},
    {214, Shape::Key, "Volt", true, false, Symbol::None},
    {217, Shape::Key, "Time &\nPeriod", false, false, Symbol::None},
    {218, Shape::Key, "Time &\nPeriod", true, false, Symbol::None},
    {219, Shape::Connector, "CH2", false, false, Symbol::None},
    {220, Shape::Connector, "CH2", true, false, Symbol::None},
    {221, Shape::Key, "Other\nMeas", false, false, Symbol::None},
    {222, Shape::Key, "Other\nMeas", true, false, Symbol::None},
    {223, Shape::Key, "Utility", false, false, Symbol::None},
    {224, Shape::Key, "Utility", true, false, Symbol::None},
    {225, Shape::Key, "Gate &\nExtArm", false, false, Symbol::None},
    {226, Shape::Key, "Gate &\nExtArm", true, false, Symbol::None},
    {227, Shape::Key, "Limit\nModes", false, false, Symbol::None},
    {228, Shape::Key, "Limit\nModes", true, false, Symbol::None},
    {229, Shape::Key, "Scale &\nOffset", false, false, Symbol::None},
    {230, Shape::Key, "Scale &\nOffset", true, false, Symbol::None},
    {231, Shape::Key, "STOP", false, false, Symbol::Stop},
    {232, Shape::Key, "STOP", true, false, Symbol::Stop},
    {233, Shape::Key, "RUN", false, false, Symbol::Run},
    {234, Shape::Key, "RUN", true, false, Symbol::Run},
    {235, Shape::Connector, "CH3", false, false, Symbol::None},
    {236, Shape::Connector, "CH3", true, false, Symbol::None},
}};

const Picture* find(int number) {
  for (const Picture& p : kPictures) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

QSize naturalSize(Shape shape) {
  switch (shape) {
    case Shape::Key:
      return {72, 36};
    case Shape::Connector:
    case Shape::Tile:
    case Shape::Program:
      return {32, 32};
  }
  return {32, 32};
}

// The rounded key body with its lamp on the left.
void paintKeyBody(QPainter& p, QSizeF size, bool lit, bool hot, const QColor& lamp) {
  QRectF body(1.5, 1.5, size.width() - 3, size.height() - 3);
  QLinearGradient face(body.topLeft(), body.bottomLeft());
  if (lit) {
    face.setColorAt(0, QColor(184, 190, 198));
    face.setColorAt(1, QColor(228, 231, 235));
  } else if (hot) {
    face.setColorAt(0, QColor(255, 255, 255));
    face.setColorAt(1, QColor(214, 219, 225));
  } else {
    face.setColorAt(0, QColor(252, 252, 253));
    face.setColorAt(1, QColor(196, 201, 208));
  }
  p.setPen(QPen(QColor(78, 85, 94), 1));
  p.setBrush(face);
  p.drawRoundedRect(body, 5, 5);
  if (!lit) {  // a highlight along the top edge makes the key look raised
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawLine(QPointF(body.left() + 5, body.top() + 1.5),
               QPointF(body.right() - 5, body.top() + 1.5));
  }

  QRectF lampRect(6, 9, 5, size.height() - 18);
  if (lit) {
    QRadialGradient glow(lampRect.center(), 9);
    glow.setColorAt(0, QColor(lamp.red(), lamp.green(), lamp.blue(), 150));
    glow.setColorAt(1, QColor(lamp.red(), lamp.green(), lamp.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(lampRect.center(), 9, 12);
    p.setBrush(lamp);
    p.setPen(QPen(lamp.darker(150), 0.8));
  } else {
    p.setBrush(QColor(88, 94, 102));
    p.setPen(QPen(QColor(52, 56, 61), 0.8));
  }
  p.drawRoundedRect(lampRect, 2, 2);
}

void paintKey(QPainter& p, const Picture& pic, QSizeF size) {
  QColor lamp = pic.symbol == Symbol::Stop  ? kLampRed
                : pic.symbol == Symbol::Run ? kLampGreen
                                            : kLampAmber;
  paintKeyBody(p, size, pic.lit, false, lamp);

  QRectF textArea(13, 2, size.width() - 16, size.height() - 4);
  if (pic.lit) textArea.translate(0.5, 0.5);
  QColor ink(33, 37, 41);
  QString caption = QString::fromUtf8(pic.caption);
  if (pic.symbol == Symbol::Run || pic.symbol == Symbol::Stop) {
    QRectF mark(textArea.left() + 3, textArea.center().y() - 5, 10, 10);
    p.setPen(Qt::NoPen);
    if (pic.symbol == Symbol::Run) {
      p.setBrush(QColor(28, 140, 56));
      QPainterPath triangle;
      triangle.moveTo(mark.topLeft());
      triangle.lineTo(mark.right(), mark.center().y());
      triangle.lineTo(mark.bottomLeft());
      triangle.closeSubpath();
      p.drawPath(triangle);
    } else {
      p.setBrush(QColor(190, 40, 32));
      p.drawRect(mark.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    textArea.setLeft(mark.right() + 3);
  }
  QFont font = panelFont(QStringLiteral("Verdana"), caption.contains('\n') ? 10 : 11, QFont::Bold);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(textArea, Qt::AlignCenter, caption);
}

void paintConnector(QPainter& p, const Picture& pic, QSizeF size) {
  QPointF centre(size.width() / 2, size.height() / 2);
  QLinearGradient metal(QPointF(0, 0), QPointF(size.width(), size.height()));
  metal.setColorAt(0, QColor(245, 246, 247));
  metal.setColorAt(1, QColor(138, 145, 153));
  p.setPen(QPen(QColor(70, 75, 82), 1));
  p.setBrush(metal);
  p.drawEllipse(centre, 15, 15);
  if (pic.lit) {
    p.setPen(QPen(kLampAmber, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 12.5, 12.5);
  }
  p.setPen(QPen(QColor(20, 22, 25), 1));
  p.setBrush(QColor(43, 47, 52));
  p.drawEllipse(centre, 10.5, 10.5);
  QFont font = panelFont(QStringLiteral("Verdana"), 8, QFont::Bold);
  p.setFont(font);
  p.setPen(pic.lit ? kLampAmber : QColor(230, 232, 235));
  p.drawText(QRectF(0, 0, size.width(), size.height()), Qt::AlignCenter,
             QString::fromUtf8(pic.caption));
}

void paintTileSymbol(QPainter& p, Symbol symbol, QRectF area) {
  QPen ink(QColor(40, 44, 50), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(ink);
  p.setBrush(Qt::NoBrush);
  qreal l = area.left(), t = area.top(), w = area.width(), h = area.height();
  switch (symbol) {
    case Symbol::Exit: {
      // A door with an arrow leaving it.
      p.drawRect(QRectF(l + w * 0.12, t + h * 0.12, w * 0.42, h * 0.76));
      QPen arrow(QColor(196, 52, 40), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(arrow);
      QPointF from(l + w * 0.38, t + h * 0.5), to(l + w * 0.92, t + h * 0.5);
      p.drawLine(from, to);
      p.drawLine(to, QPointF(to.x() - w * 0.16, to.y() - h * 0.16));
      p.drawLine(to, QPointF(to.x() - w * 0.16, to.y() + h * 0.16));
      break;
    }
    case Symbol::Query: {
      QFont font = panelFont(QStringLiteral("Verdana"), static_cast<int>(h * 0.8), QFont::Bold);
      p.setFont(font);
      p.setPen(QColor(30, 90, 170));
      p.drawText(area, Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case Symbol::Read:
    case Symbol::Write: {
      // A tray with an arrow going into it (read) or out of it (write).
      p.drawLine(QPointF(l + w * 0.1, t + h * 0.62), QPointF(l + w * 0.1, t + h * 0.9));
      p.drawLine(QPointF(l + w * 0.1, t + h * 0.9), QPointF(l + w * 0.9, t + h * 0.9));
      p.drawLine(QPointF(l + w * 0.9, t + h * 0.9), QPointF(l + w * 0.9, t + h * 0.62));
      QPen arrow(symbol == Symbol::Read ? QColor(28, 140, 56) : QColor(30, 90, 170), 2.4,
                 Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(arrow);
      QPointF top(l + w * 0.5, t + h * 0.08), bottom(l + w * 0.5, t + h * 0.7);
      QPointF tip = symbol == Symbol::Read ? bottom : top;
      qreal dir = symbol == Symbol::Read ? -1 : 1;
      p.drawLine(top, bottom);
      p.drawLine(tip, QPointF(tip.x() - w * 0.18, tip.y() + dir * h * 0.18));
      p.drawLine(tip, QPointF(tip.x() + w * 0.18, tip.y() + dir * h * 0.18));
      break;
    }
    default:
      break;
  }
}

void paintTile(QPainter& p, const Picture& pic, QSizeF size) {
  QRectF body(1, 1, size.width() - 2, size.height() - 2);
  QLinearGradient face(body.topLeft(), body.bottomLeft());
  if (pic.lit) {
    face.setColorAt(0, QColor(190, 196, 204));
    face.setColorAt(1, QColor(226, 229, 233));
  } else if (pic.hover) {
    face.setColorAt(0, QColor(250, 252, 255));
    face.setColorAt(1, QColor(205, 222, 240));
  } else {
    face.setColorAt(0, QColor(250, 250, 251));
    face.setColorAt(1, QColor(206, 210, 216));
  }
  p.setPen(QPen(pic.hover ? QColor(50, 110, 190) : QColor(96, 103, 112), 1));
  p.setBrush(face);
  p.drawRoundedRect(body, 5, 5);
  QRectF area = body.adjusted(5, 5, -5, -5);
  if (pic.lit) area.translate(1, 1);
  paintTileSymbol(p, pic.symbol, area);
}

void paintProgram(QPainter& p, QSizeF size) {
  static const bool registered = (registerPictureResources(), true);
  (void)registered;
  QSvgRenderer svg(QString::fromLatin1(kProgramIconResource));
  svg.render(&p, QRectF(QPointF(0, 0), size));
}

QPixmap render(const Picture& pic, QSize size, qreal dpr) {
  QPixmap pixmap((QSizeF(size) * dpr).toSize());
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QSizeF logical(size);
  switch (pic.shape) {
    case Shape::Key:
      paintKey(p, pic, logical);
      break;
    case Shape::Connector:
      paintConnector(p, pic, logical);
      break;
    case Shape::Tile:
      paintTile(p, pic, logical);
      break;
    case Shape::Program:
      paintProgram(p, logical);
      break;
  }
  return pixmap;
}

}  // namespace

bool hasPanelPicture(int number) {
  return find(number) != nullptr;
}

QPixmap panelPicture(int number, qreal devicePixelRatio) {
  const Picture* pic = find(number);
  if (pic == nullptr) return {};
  return render(*pic, naturalSize(pic->shape), devicePixelRatio);
}

QPixmap keyFace(QSize size, bool lit, bool hot, qreal devicePixelRatio) {
  QPixmap pixmap((QSizeF(size) * devicePixelRatio).toSize());
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  paintKeyBody(p, QSizeF(size), lit, hot, kLampAmber);
  return pixmap;
}

QIcon programIcon() {
  QIcon icon;
  const Picture* pic = find(128);
  for (int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(render(*pic, {side, side}, 1.0));
  return icon;
}

}  // namespace controls
