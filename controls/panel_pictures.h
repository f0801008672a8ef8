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

// The pictures by name. The numbers stay the resource numbers the dialogs were designed with.
namespace picture {
inline constexpr int kProgramIcon = 128;
inline constexpr int kExit = 192, kExitPressed = 193, kExitHover = 194;
inline constexpr int kQuery = 195, kQueryPressed = 196;
inline constexpr int kRead = 197, kReadPressed = 198;
inline constexpr int kWrite = 199, kWritePressed = 200;
// Side keys and connectors: the normal picture and the lit (checked) one.
inline constexpr int kFreqRatioKey = 209, kFreqRatioKeyLit = 210;
inline constexpr int kCh1Connector = 211, kCh1ConnectorLit = 212;
inline constexpr int kVoltKey = 213, kVoltKeyLit = 214;
inline constexpr int kTimePeriodKey = 217, kTimePeriodKeyLit = 218;
inline constexpr int kCh2Connector = 219, kCh2ConnectorLit = 220;
inline constexpr int kOtherMeasKey = 221, kOtherMeasKeyLit = 222;
inline constexpr int kUtilityKey = 223, kUtilityKeyLit = 224;
inline constexpr int kGateKey = 225, kGateKeyLit = 226;
inline constexpr int kLimitKey = 227, kLimitKeyLit = 228;
inline constexpr int kScaleKey = 229, kScaleKeyLit = 230;
inline constexpr int kStopKey = 231, kStopKeyLit = 232;
inline constexpr int kRunKey = 233, kRunKeyLit = 234;
inline constexpr int kCh3Connector = 235, kCh3ConnectorLit = 236;
}  // namespace picture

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
