#pragma once
// The trend graph of the main window: a white area with a light grey grid of 10 by 10 cells and
// the trace of the newest readings. Drawing goes into an off-screen picture that a repaint only
// copies, so the last graph comes back after the window was covered or minimised.

#include <QColor>
#include <QImage>
#include <QWidget>

#include "acquire/trend.h"

namespace shell::window {

class TrendGraph : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGridCells = 10;

  explicit TrendGraph(QWidget* parent = nullptr);

  // The background picture again, without a trace.
  void erase();
  // Erases, then draws the trace of the buffer's points.
  void draw(const acquire::TrendBuffer& buffer);
  void setPenColour(const QColor& colour) { pen_ = colour; }
  QColor penColour() const { return pen_; }

  // The off-screen picture as the last draw left it.
  const QImage& picture() const { return picture_; }

  static QColor backgroundColour() { return Qt::white; }
  static QColor gridColour() { return {211, 211, 211}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void paintBackground();

  QImage picture_;
  QColor pen_{0, 0, 255};
};

}  // namespace shell::window
