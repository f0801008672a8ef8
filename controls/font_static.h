#pragma once
// A label drawn in a font of its own: the large coloured readouts (Max, Current, Min) of the
// front panel and the product name of the About dialog. The text is the label's text; it is drawn
// on a filled background, word-wrapped, without mnemonic processing.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace controls {

class FontStatic : public QLabel {
  Q_OBJECT

 public:
  // Flag bits of SetFont. Neither Centre nor Right: left aligned.
  enum Flag : unsigned {
    Bold = 0x01,
    Italic = 0x02,
    Underline = 0x04,
    StrikeOut = 0x08,
    Antialiased = 0x10,
    Centre = 0x20,
    Right = 0x80,
  };

  explicit FontStatic(QWidget* parent = nullptr);

  // Face name, height, text colour and flags. The height is the font's cell height (ascent and
  // descent together), as the label kit has always meant it; the glyphs are smaller. A face missing
  // on this system is replaced by a font of the same widths where one is known (see
  // fallbackFamilies).
  void SetFont(const QString& face, int height, const QColor& colour, unsigned flags);
  // The background: the button face colour until one is set.
  void SetBackgroundColour(const QColor& colour);

  const QFont& drawingFont() const { return font_; }
  QColor textColour() const { return colour_; }
  Qt::Alignment textAlignment() const { return alignment_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font_;
  QColor colour_;
  QColor background_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

// The families to ask for a face: the face itself, then metric-compatible or close free fonts
// (Verdana: DejaVu Sans; Times New Roman: Liberation Serif, DejaVu Serif; MS Sans Serif: DejaVu
// Sans), so a window laid out for the face keeps its proportions.
QStringList fallbackFamilies(const QString& face);

// The pixel (em) size at which the font's ascent and descent together take `cellHeight` pixels.
int cellHeightPixelSize(const QFont& font, int cellHeight);

// A font for a face and a pixel height, with the fallbacks above.
QFont panelFont(const QString& face, int pixelHeight, int weight = QFont::Normal);

}  // namespace controls
