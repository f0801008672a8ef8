#pragma once
// A picture button whose check state the panel logic reads and writes: the side buttons of the
// front panel (pages, Run, Stop, CH1 to CH3) and the function buttons of its pages.
//
// Input: a press captures the pointer and shows the button pressed; while held, the pressed look
// follows whether the pointer is over the button; a release over it completes the click (toggle:
// inverts the check, radio: sets it) and then notifies clicked(); a release elsewhere changes
// nothing. Space clicks as well. The pointer over the button makes it "hot".
//
// Drawing goes into an off-screen image of the whole control that is then copied to the screen,
// so a repaint never shows a half-drawn button.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

namespace controls {

class IconToggleButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { Toggle, Radio, Push };
  enum class IconPlacement { Left, Right, TopCentre };

  explicit IconToggleButton(Kind kind = Kind::Toggle, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }

  // Raised/sunken border and the pressed shift of the icon. Push buttons are always push-like.
  void setPushLike(bool pushLike);
  bool pushLike() const { return pushLike_ || kind_ == Kind::Push; }
  // A thin single-pixel frame instead of the full border (shown raised only while hot).
  void setFlat(bool flat);
  bool flat() const { return flat_; }
  // The dialog's default button gets a double edge.
  void setDefaultButton(bool isDefault);

  // The pictures: the checked one is used while pressed or checked, the hot one while the
  // pointer is over the button; a missing checked or hot picture falls back to the normal one.
  void SetIcons(const QPixmap& normal, IconPlacement placement = IconPlacement::TopCentre,
                const QPixmap& checked = {}, const QPixmap& hot = {});
  // Tooltip texts as written in the resources: "&&" shows a single "&". The checked text
  // replaces the other while the button is checked, when it is not empty. The normal text (with
  // single ampersands) also becomes the accessible name of a button without caption.
  void SetTooltip(const QString& text, const QString& checkedText = {});
  QString tooltipShown() const;
  // Caption colour; returns the previous one.
  QColor SetTextColour(const QColor& colour);
  QColor textColour() const { return textColour_; }

  // Optional face images for the states; the button face colour is used where one is missing.
  struct Backgrounds {
    QPixmap normal, pressed, hot, disabled;
  };
  void setBackgrounds(const Backgrounds& images);

  void setMargin(int pixels);
  int margin() const { return margin_; }
  void setTextAlignment(Qt::Alignment alignment);

  // The check-button messages the panel code uses. A push button stays unchecked.
  void SetCheck(bool checked) { setChecked(checked); }
  bool GetCheck() const { return isChecked(); }

  bool isHot() const { return hot_; }
  bool isPressed() const { return isDown(); }
  // Where the picture of the current state goes, in widget coordinates (empty without one).
  QRect iconRect() const;
  // The picture the current state shows (before the disabled look is applied).
  QPixmap currentIcon() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  void render(QPainter& painter) const;
  void updateTooltip();

  Kind kind_;
  bool pushLike_ = false;
  bool flat_ = false;
  bool default_ = false;
  bool hot_ = false;
  int margin_ = 4;
  Qt::Alignment textAlignment_ = Qt::AlignHCenter;
  IconPlacement placement_ = IconPlacement::TopCentre;
  QPixmap normalIcon_, checkedIcon_, hotIcon_;
  QString tooltip_, checkedTooltip_;
  QColor textColour_;
  Backgrounds backgrounds_;
  mutable QPixmap offscreen_;
};

// "&&" shows as "&" in tooltips of the resources.
QString tooltipDisplayText(const QString& resourceText);

}  // namespace controls
