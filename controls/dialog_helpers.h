#pragma once
// What the side dialogs (command console, TCP/IP addresses, the record dialogs) share: moving a
// dialog by its surface, accessible names from captions, and their picture buttons.

#include <QPoint>
#include <QString>

class QMouseEvent;
class QWidget;

namespace controls {

class PictureButtonStatic;

// Moving a dialog by dragging any free point of its surface (a press that no child control
// takes). The window manager moves the window where it can; elsewhere (offscreen, some X11 window
// managers) the dialog follows the pointer itself. The dialog forwards its own mouse press, move
// and release events.
class SurfaceDrag {
 public:
  void press(QWidget* window, QMouseEvent* event);
  void move(QWidget* window, QMouseEvent* event);
  void release() { dragging_ = false; }

 private:
  bool dragging_ = false;
  QPoint offset_;
};

// "Exit ..." -> "Exit", "Record count :" -> "Record count": accessible names are captions and
// tooltips without their trailing dots, colons (also the full-width one) and white space.
QString accessibleCaption(QString text);

// A picture button named "c" + id showing panel pictures (by their numbers in panel_pictures.h)
// when normal, pressed and under the pointer, with its tooltip.
PictureButtonStatic* pictureButton(QWidget* parent, int id, int normal, int pressed, int hover,
                                   const QString& tooltip);
// The dialogs' Exit button: the Exit pictures and the tooltip "Exit ...".
PictureButtonStatic* exitPictureButton(QWidget* parent, int id);

}  // namespace controls
