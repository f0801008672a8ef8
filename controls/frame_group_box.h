#pragma once
// A group frame with a caption placed left, centred or right, an optional icon before the caption
// (drawn in grey while the box is disabled), and either a full rectangle or a header line only.

#include <QGroupBox>
#include <QPixmap>

namespace controls {

class FrameGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  enum class Frame { Rectangle, HeaderLine };

  explicit FrameGroupBox(QWidget* parent = nullptr);

  void setCaptionAlignment(Qt::Alignment alignment);  // left, centre or right
  void setIcon(const QPixmap& icon);
  void setFrame(Frame frame);
  void setFrameColour(const QColor& colour);  // invalid: the palette's shadow colour
  void setCaptionColour(const QColor& colour);

  // Where the caption text is drawn, in widget coordinates.
  QRect captionRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Alignment captionAlignment_ = Qt::AlignLeft;
  QPixmap icon_;
  Frame frame_ = Frame::Rectangle;
  QColor frameColour_;
  QColor captionColour_;
};

}  // namespace controls
