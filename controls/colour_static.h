#pragma once
// A label with its own text colour and background, optionally showing a centred icon instead of
// text; used by the side dialogs for coloured notes and swatches.

#include <QColor>
#include <QLabel>
#include <QPixmap>

namespace controls {

class ColourStatic : public QLabel {
  Q_OBJECT

 public:
  explicit ColourStatic(QWidget* parent = nullptr);

  void setTextColour(const QColor& colour);
  void setBackgroundColour(const QColor& colour);  // invalid: transparent
  void setCentredIcon(const QPixmap& icon);
  // Face and size in points, converted with the display's vertical resolution; bold is 700.
  void setFontFace(const QString& face, int points, bool bold);

  QColor textColour() const { return text_; }
  QColor backgroundColour() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor text_;
  QColor background_;
  QPixmap icon_;
};

}  // namespace controls
