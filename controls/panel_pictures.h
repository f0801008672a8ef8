#pragma once
// The pictures of the front panel and its dialogs, by resource number, drawn by us:
//   128        the program icon (the same drawing is installed for desktop menus)
//   192 - 194  Exit button of the dialogs: normal, pressed, hover
//   195 / 196  Query command: normal, pressed
//   197 / 198  Read data: normal, pressed
//   199 / 200  Write command: normal, pressed
//   209 - 236  the side buttons of the main window, a normal and a checked picture each:
//              keys of 72 x 36 with a lamp that lights when checked (pages, Run, Stop) and
//              round input connectors of 32 x 32 (CH1 to CH3)

#include <QIcon>
#include <QPixmap>

namespace controls {

bool hasPanelPicture(int number);
// The picture at its natural size in device-independent pixels; a null pixmap for an unknown
// number (a button then simply shows no picture).
QPixmap panelPicture(int number, qreal devicePixelRatio = 1.0);
// Picture 128 at every size a window manager asks for.
QIcon programIcon();

// The face of a panel key of any size, without caption: the same rounded key as the side
// buttons, its lamp lit when `lit`, a lighter face while the pointer is over it (`hot`).
// Used as the background images of the function keys on the pages.
QPixmap keyFace(QSize size, bool lit, bool hot, qreal devicePixelRatio = 1.0);

}  // namespace controls
