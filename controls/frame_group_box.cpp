#include "controls/frame_group_box.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace controls {

namespace {
constexpr int kCaptionIndent = 8;
constexpr int kIconGap = 3;
}  // namespace

FrameGroupBox::FrameGroupBox(QWidget* parent) : QGroupBox(parent) {}

void FrameGroupBox::setCaptionAlignment(Qt::Alignment alignment) {
  captionAlignment_ = alignment;
  update();
}

void FrameGroupBox::setIcon(const QPixmap& icon) {
  icon_ = icon;
  update();
}

void FrameGroupBox::setFrame(Frame frame) {
  frame_ = frame;
  update();
}

void FrameGroupBox::setFrameColour(const QColor& colour) {
  frameColour_ = colour;
  update();
}

void FrameGroupBox::setCaptionColour(const QColor& colour) {
  captionColour_ = colour;
  update();
}

QRect FrameGroupBox::captionRect() const {
  QFontMetrics fm = fontMetrics();
  int iconWidth = icon_.isNull() ? 0 : icon_.deviceIndependentSize().toSize().width() + kIconGap;
  int w = fm.horizontalAdvance(title()) + iconWidth;
  int h =
      std::max(fm.height(), icon_.isNull() ? 0 : icon_.deviceIndependentSize().toSize().height());
  int x = kCaptionIndent;
  if (captionAlignment_ & Qt::AlignHCenter) x = (width() - w) / 2;
  if (captionAlignment_ & Qt::AlignRight) x = width() - w - kCaptionIndent;
  return {x + iconWidth, 0, w - iconWidth, h};
}

void FrameGroupBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor frame = frameColour_.isValid() ? frameColour_ : palette().color(QPalette::Dark);
  QRect caption = captionRect();
  int lineY = caption.center().y();
  p.setPen(frame);
  int gapLeft = caption.left() - (icon_.isNull() ? 0 : icon_.width() + kIconGap) - 3;
  int gapRight = caption.right() + 3;
  if (frame_ == Frame::Rectangle) {
    QRect box = rect().adjusted(0, lineY, -1, -1);
    p.drawLine(box.left(), box.top(), gapLeft, box.top());
    p.drawLine(gapRight, box.top(), box.right(), box.top());
    p.drawLine(box.topRight(), box.bottomRight());
    p.drawLine(box.bottomRight(), box.bottomLeft());
    p.drawLine(box.bottomLeft(), box.topLeft());
  } else {
    p.drawLine(0, lineY, gapLeft, lineY);
    p.drawLine(gapRight, lineY, width() - 1, lineY);
  }
  if (!icon_.isNull()) {
    QPixmap icon = icon_;
    if (!isEnabled()) {
      QStyleOption option;
      option.initFrom(this);
      icon = style()->generatedIconPixmap(QIcon::Disabled, icon_, &option);
    }
    QSize size = icon.deviceIndependentSize().toSize();
    p.drawPixmap(QPoint(caption.left() - size.width() - kIconGap, lineY - size.height() / 2), icon);
  }
  QColor text = captionColour_.isValid() ? captionColour_ : palette().color(QPalette::WindowText);
  if (!isEnabled()) text = palette().color(QPalette::Disabled, QPalette::WindowText);
  p.setPen(text);
  p.setFont(font());
  p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

}  // namespace controls
