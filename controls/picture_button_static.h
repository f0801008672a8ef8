#pragma once
// A clickable picture of the side dialogs (Exit, Query, Write, Change Color ...): the normal
// picture, the pressed one while the button is held, the hover one while the pointer is over it.
// The normal picture comes back when the pointer leaves it.

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

namespace controls {

class PictureButtonStatic : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PictureButtonStatic(QWidget* parent = nullptr);

  void setPictures(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover);
  // The tooltip as the resources write it ("Exit ..."); the accessible name is the same text
  // without the trailing dots.
  void setTooltipText(const QString& text);

  enum class Shown { Normal, Pressed, Hover };
  Shown shown() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap normal_, pressed_, hover_;
  bool hot_ = false;
};

}  // namespace controls
