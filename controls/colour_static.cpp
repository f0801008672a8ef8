#include "controls/colour_static.h"

#include <QPainter>
#include <cmath>

#include "controls/font_static.h"

namespace controls {

ColourStatic::ColourStatic(QWidget* parent) : QLabel(parent) {
  text_ = palette().color(QPalette::WindowText);
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

void ColourStatic::setTextColour(const QColor& colour) {
  text_ = colour;
  update();
}

void ColourStatic::setBackgroundColour(const QColor& colour) {
  background_ = colour;
  update();
}

void ColourStatic::setCentredIcon(const QPixmap& icon) {
  icon_ = icon;
  update();
}

void ColourStatic::setFontFace(const QString& face, int points, bool bold) {
  double pixels = points * logicalDpiY() / 72.0;
  QFont f = panelFont(face.isEmpty() ? font().family() : face,
                      static_cast<int>(std::lround(pixels)), bold ? 700 : 400);
  setFont(f);
}

void ColourStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (background_.isValid()) p.fillRect(rect(), background_);
  if (!icon_.isNull()) {
    QSize size = icon_.deviceIndependentSize().toSize();
    p.drawPixmap(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), icon_);
    return;
  }
  p.setFont(font());
  p.setPen(text_);
  p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
}

}  // namespace controls
