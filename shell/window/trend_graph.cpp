#include "shell/window/trend_graph.h"

#include <QPainter>
#include <QPolygon>

namespace shell::window {

TrendGraph::TrendGraph(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  paintBackground();
}

void TrendGraph::resizeEvent(QResizeEvent*) {
  paintBackground();
}

void TrendGraph::paintBackground() {
  picture_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  picture_.fill(backgroundColour());
  QPainter p(&picture_);
  p.setPen(gridColour());
  int w = picture_.width();
  int h = picture_.height();
  for (int i = 1; i < kGridCells; ++i) {
    int x = i * w / kGridCells;
    int y = i * h / kGridCells;
    p.drawLine(x, 0, x, h - 1);
    p.drawLine(0, y, w - 1, y);
  }
  p.setPen(QColor(128, 128, 128));
  p.drawRect(0, 0, w - 1, h - 1);
}

void TrendGraph::erase() {
  paintBackground();
  update();
}

void TrendGraph::draw(const acquire::TrendBuffer& buffer) {
  paintBackground();
  std::vector<acquire::PixelPoint> line =
      acquire::TrendPolyline(buffer, picture_.width(), picture_.height());
  if (!line.empty()) {
    QPolygon polygon;
    for (const acquire::PixelPoint& point : line) polygon << QPoint(point.x, point.y);
    QPainter p(&picture_);
    p.setClipRect(picture_.rect());
    p.setPen(QPen(pen_, 1));
    p.drawPolyline(polygon);
  }
  update();
}

void TrendGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}

}  // namespace shell::window
