#pragma once
// Moving a side dialog by dragging any free point of its surface (a press that no child control
// takes). The window manager moves the window where it can; elsewhere (offscreen, some X11 window
// managers) the dialog follows the pointer itself.

#include <QMouseEvent>
#include <QPoint>
#include <QWidget>
#include <QWindow>

namespace console {

class SurfaceDrag {
 public:
  void press(QWidget* window, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    if (window->windowHandle() && window->windowHandle()->startSystemMove()) return;
    offset_ = event->globalPosition().toPoint() - window->pos();
    dragging_ = true;
  }
  void move(QWidget* window, QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
      window->move(event->globalPosition().toPoint() - offset_);
    }
  }
  void release() { dragging_ = false; }

 private:
  bool dragging_ = false;
  QPoint offset_;
};

// "Exit ..." -> "Exit": accessible names are tooltips and captions without their trailing dots,
// colons and spaces.
inline QString accessibleCaption(QString text) {
  while (!text.isEmpty() && (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(':')) ||
                             text.endsWith(QLatin1Char(' ')) || text.endsWith(QChar(0xFF1A)))) {
    text.chop(1);
  }
  return text;
}

}  // namespace console
