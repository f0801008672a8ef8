#include "controls/picture_button_static.h"

#include <QPainter>

#include "controls/icon_toggle_button.h"

namespace controls {

PictureButtonStatic::PictureButtonStatic(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void PictureButtonStatic::setPictures(const QPixmap& normal, const QPixmap& pressed,
                                      const QPixmap& hover) {
  normal_ = normal;
  pressed_ = pressed;
  hover_ = hover;
  update();
}

void PictureButtonStatic::setTooltipText(const QString& text) {
  QString shown = tooltipDisplayText(text);
  setToolTip(shown);
  QString name = shown;
  while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
  setAccessibleName(name);
}

PictureButtonStatic::Shown PictureButtonStatic::shown() const {
  if (isDown()) return Shown::Pressed;
  if (hot_) return Shown::Hover;
  return Shown::Normal;
}

QSize PictureButtonStatic::sizeHint() const {
  return normal_.isNull() ? QSize(32, 32) : normal_.deviceIndependentSize().toSize();
}

void PictureButtonStatic::enterEvent(QEnterEvent* event) {
  hot_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PictureButtonStatic::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void PictureButtonStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPixmap* picture = &normal_;
  if (shown() == Shown::Pressed && !pressed_.isNull()) picture = &pressed_;
  if (shown() == Shown::Hover && !hover_.isNull()) picture = &hover_;
  if (picture->isNull()) return;
  QSize size = picture->deviceIndependentSize().toSize();
  QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.drawPixmap(target, *picture);
  if (hasFocus()) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace controls
