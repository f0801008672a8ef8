#include "controls/font_static.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace controls {

QStringList fallbackFamilies(const QString& face) {
  QStringList families{face};
  QString key = face.toLower();
  if (key == QLatin1String("verdana") || key == QLatin1String("ms sans serif") ||
      key == QLatin1String("tahoma")) {
    families << QStringLiteral("DejaVu Sans");
  } else if (key == QLatin1String("times new roman")) {
    families << QStringLiteral("Liberation Serif") << QStringLiteral("DejaVu Serif");
  }
  return families;
}

QFont panelFont(const QString& face, int pixelHeight, int weight) {
  QFont font;
  font.setFamilies(fallbackFamilies(face));
  font.setPixelSize(pixelHeight);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

int cellHeightPixelSize(const QFont& font, int cellHeight) {
  QFont probe = font;
  probe.setPixelSize(cellHeight);
  qreal cell = QFontMetricsF(probe).height();  // ascent and descent of a `cellHeight` em
  if (cell <= 0) return cellHeight;
  return std::max(1, qRound(cellHeight * cellHeight / cell));
}

FontStatic::FontStatic(QWidget* parent) : QLabel(parent) {
  font_ = panelFont(QStringLiteral("MS Sans Serif"), 8);
  colour_ = palette().color(QPalette::WindowText);
  setTextFormat(Qt::PlainText);
}

void FontStatic::SetFont(const QString& face, int height, const QColor& colour, unsigned flags) {
  QFont font = panelFont(face, height, (flags & Bold) != 0 ? 900 : 400);
  font.setPixelSize(cellHeightPixelSize(font, height));
  font.setItalic((flags & Italic) != 0);
  font.setUnderline((flags & Underline) != 0);
  font.setStrikeOut((flags & StrikeOut) != 0);
  font.setStyleStrategy((flags & Antialiased) != 0 ? QFont::PreferAntialias : QFont::PreferDefault);
  font_ = font;
  colour_ = colour;
  alignment_ = (flags & Centre) != 0  ? Qt::AlignHCenter
               : (flags & Right) != 0 ? Qt::AlignRight
                                      : Qt::AlignLeft;
  setFont(font_);  // so size hints and accessibility see the drawing font
  update();
}

void FontStatic::SetBackgroundColour(const QColor& colour) {
  background_ = colour;
  update();
}

void FontStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(),
             background_.isValid() ? QBrush(background_) : palette().brush(QPalette::Button));
  p.setFont(font_);
  p.setPen(colour_);
  p.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignTop) | Qt::TextWordWrap, text());
}

}  // namespace controls
