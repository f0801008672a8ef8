#include "controls/icon_toggle_button.h"

#include <QtWidgets/qdrawutil.h>
#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace controls {

QString tooltipDisplayText(const QString& resourceText) {
  QString out = resourceText;
  out.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return out;
}

IconToggleButton::IconToggleButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
  setCheckable(kind != Kind::Push);
  setAutoExclusive(kind == Kind::Radio);
  setFocusPolicy(Qt::StrongFocus);
  textColour_ = palette().color(QPalette::ButtonText);
}

void IconToggleButton::setPushLike(bool pushLike) {
  pushLike_ = pushLike;
  update();
}

void IconToggleButton::setFlat(bool flat) {
  flat_ = flat;
  update();
}

void IconToggleButton::setDefaultButton(bool isDefault) {
  default_ = isDefault;
  update();
}

void IconToggleButton::SetIcons(const QPixmap& normal, IconPlacement placement,
                                const QPixmap& checked, const QPixmap& hot) {
  normalIcon_ = normal;
  checkedIcon_ = checked;
  hotIcon_ = hot;
  placement_ = placement;
  update();
}

void IconToggleButton::SetTooltip(const QString& text, const QString& checkedText) {
  tooltip_ = text;
  checkedTooltip_ = checkedText;
  if (this->text().isEmpty()) setAccessibleName(tooltipDisplayText(text));
  updateTooltip();
}

QString IconToggleButton::tooltipShown() const {
  const QString& raw = isChecked() && !checkedTooltip_.isEmpty() ? checkedTooltip_ : tooltip_;
  return tooltipDisplayText(raw);
}

void IconToggleButton::updateTooltip() {
  // Rich text so that long tips wrap instead of running across the screen.
  QString shown = tooltipShown();
  // Screen readers take the description from the tooltip unless one is set: give them the
  // plain text, not the markup.
  setAccessibleDescription(shown);
  setToolTip(
      shown.isEmpty()
          ? QString()
          : QStringLiteral("<div style=\"max-width:300px\">%1</div>").arg(shown.toHtmlEscaped()));
}

QColor IconToggleButton::SetTextColour(const QColor& colour) {
  QColor previous = textColour_;
  textColour_ = colour;
  update();
  return previous;
}

void IconToggleButton::setBackgrounds(const Backgrounds& images) {
  backgrounds_ = images;
  update();
}

void IconToggleButton::setMargin(int pixels) {
  margin_ = pixels;
  update();
}

void IconToggleButton::setTextAlignment(Qt::Alignment alignment) {
  textAlignment_ = alignment;
  update();
}

QPixmap IconToggleButton::currentIcon() const {
  if (isEnabled() && (isDown() || isChecked())) {
    return checkedIcon_.isNull() ? normalIcon_ : checkedIcon_;
  }
  if (isEnabled() && hot_ && !hotIcon_.isNull()) return hotIcon_;
  return normalIcon_;
}

QRect IconToggleButton::iconRect() const {
  QPixmap icon = currentIcon();
  if (icon.isNull()) return {};
  QSize size = icon.deviceIndependentSize().toSize();
  int x = 0;
  int y = 0;
  switch (placement_) {
    case IconPlacement::Left:
      x = margin_;
      y = (height() - size.height()) / 2;
      break;
    case IconPlacement::Right:
      x = width() - size.width() - margin_;
      y = (height() - size.height()) / 2;
      break;
    case IconPlacement::TopCentre:
      x = std::max(0, (width() - size.width()) / 2);
      y = std::max(0, height() / 2 - size.height());
      break;
  }
  QRect rect(QPoint(x, y), size);
  if (pushLike() && isEnabled() && (isDown() || isChecked())) rect.translate(1, 1);
  return rect;
}

QSize IconToggleButton::sizeHint() const {
  QSize icon = normalIcon_.deviceIndependentSize().toSize();
  QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
  int w = std::max(icon.width(), textSize.width()) + 2 * margin_;
  int h = icon.height() + textSize.height() + 2 * margin_;
  return {std::max(w, 24), std::max(h, 24)};
}

void IconToggleButton::enterEvent(QEnterEvent* event) {
  if (!hot_) {
    hot_ = true;
    update();
  }
  QAbstractButton::enterEvent(event);
}

void IconToggleButton::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void IconToggleButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

void IconToggleButton::checkStateSet() {
  QAbstractButton::checkStateSet();
  updateTooltip();
  update();
}

void IconToggleButton::nextCheckState() {
  // Toggle inverts; radio only sets (a checked radio button stays checked).
  if (kind_ == Kind::Radio) {
    setChecked(true);
  } else if (kind_ == Kind::Toggle) {
    setChecked(!isChecked());
  }
  updateTooltip();
}

void IconToggleButton::paintEvent(QPaintEvent*) {
  qreal dpr = devicePixelRatioF();
  QSize pixels = (QSizeF(size()) * dpr).toSize();
  if (offscreen_.size() != pixels) offscreen_ = QPixmap(pixels);
  offscreen_.setDevicePixelRatio(dpr);
  offscreen_.fill(Qt::transparent);  // transparent face images show the parent through
  {
    QPainter image(&offscreen_);
    render(image);
  }
  QPainter screen(this);
  screen.drawPixmap(0, 0, offscreen_);
  if (hasFocus()) {
    // The keyboard's place: a dotted frame just inside the edge, as buttons show it.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(1, 1, -1, -1);
    focus.backgroundColor = palette().color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &screen, this);
  }
}

void IconToggleButton::render(QPainter& p) const {
  const QPalette& pal = palette();
  QRect all = rect();
  bool down = isDown() || isChecked();
  bool pushLook = pushLike();

  auto face = [&](const QPixmap& image) {
    if (!image.isNull()) {
      p.drawPixmap(all, image);
    } else {
      p.fillRect(all, pal.brush(QPalette::Button));
    }
  };

  QPixmap icon = currentIcon();
  QRect iconArea = iconRect();

  if (!isEnabled()) {
    face(backgrounds_.disabled);
    if (!icon.isNull()) {
      QStyleOption option;
      option.initFrom(this);
      p.drawPixmap(iconArea, style()->generatedIconPixmap(QIcon::Disabled, icon, &option));
    }
    if (pushLook && !flat_) qDrawWinButton(&p, all, pal, false);
  } else if (down) {
    face(backgrounds_.pressed);
    if (!icon.isNull()) p.drawPixmap(iconArea, icon);
    if (pushLook) {
      if (flat_) {
        qDrawShadeRect(&p, all, pal, true, 1);
      } else {
        qDrawWinButton(&p, all, pal, true);
      }
    }
  } else {
    face(hot_ && !backgrounds_.hot.isNull() ? backgrounds_.hot : backgrounds_.normal);
    if (!icon.isNull()) p.drawPixmap(iconArea, icon);
    if (pushLook) {
      if (flat_) {
        if (hot_) qDrawShadeRect(&p, all, pal, false, 1);
      } else {
        if (default_) {
          p.setPen(pal.color(QPalette::WindowText));
          p.drawRect(all.adjusted(0, 0, -1, -1));
          qDrawWinButton(&p, all.adjusted(1, 1, -1, -1), pal, false);
        } else {
          qDrawWinButton(&p, all, pal, false);
        }
      }
    }
  }

  if (text().isEmpty()) return;
  QRect textArea = all.adjusted(margin_, 0, -margin_, 0);
  if (!icon.isNull()) {
    switch (placement_) {
      case IconPlacement::Left:
        textArea.setLeft(iconArea.right() + 1 + margin_);
        break;
      case IconPlacement::Right:
        textArea.setRight(iconArea.left() - 1 - margin_);
        break;
      case IconPlacement::TopCentre:
        textArea.setTop(iconArea.bottom() + 1);
        break;
    }
  }
  if (pushLook && down && isEnabled()) textArea.translate(1, 1);
  int flags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextShowMnemonic |
              static_cast<int>(textAlignment_ & Qt::AlignHorizontal_Mask);
  p.setFont(font());
  if (!isEnabled()) {
    // Embossed: a highlight copy, then the grey text one pixel up and to the left of it.
    p.setPen(pal.color(QPalette::Light));
    p.drawText(textArea.translated(1, 1), flags, text());
    p.setPen(pal.color(QPalette::Disabled, QPalette::ButtonText));
    p.drawText(textArea, flags, text());
  } else {
    p.setPen(textColour_);
    p.drawText(textArea, flags, text());
  }
}

}  // namespace controls
