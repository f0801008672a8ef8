#pragma once
// Where every control of the main window sits (pixels in the panel below the menu bar, or in the
// channel-input group for its controls), what the icon-only side buttons show, and the names a
// screen reader says for controls without a caption of their own.

#include <QRect>
#include <QString>
#include <optional>

namespace shell::window {

// Ids of the main window's own controls (the page controls are in measure/control_ids.h).
namespace ids {
inline constexpr int kDeviceList = 1000;
inline constexpr int kDeviceListLabel = 1006;
inline constexpr int kCurrentValue = 1098;
inline constexpr int kReadSpeedLabel = 1099;
inline constexpr int kReadSpeedList = 1100;
inline constexpr int kDotsList = 1102;
inline constexpr int kDotsLabel = 1103;
inline constexpr int kStopCountEdit = 1116;
inline constexpr int kTrendGraph = 1170;
inline constexpr int kDotsAxisLabel = 1184;
inline constexpr int kMaximumValue = 1185;
inline constexpr int kMinimumValue = 1186;
inline constexpr int kMaximumLabel = 1187;
inline constexpr int kCurrentLabel = 1188;
inline constexpr int kMinimumLabel = 1189;
inline constexpr int kStopTimeCheck = 1253;
inline constexpr int kStopCountCheck = 1254;
inline constexpr int kStopTimePicker = 1255;
inline constexpr int kElapsedLabel = 1256;
inline constexpr int kElapsedValue = 1257;
inline constexpr int kCountLabel = 1258;
inline constexpr int kCountValue = 1259;
inline constexpr int kZeroAxisLabel = 1260;
inline constexpr int kStdevLabel = 1261;
inline constexpr int kStdevValue = 1262;
}  // namespace ids

inline constexpr int kWindowWidth = 840;
inline constexpr int kWindowHeight = 630;

// The control's rectangle; for the channel-input controls relative to the input group.
std::optional<QRect> controlRect(int id);
// The window behind the Max, Current and Min readouts, clear of the Read Speed list below it.
QRect readoutWindowRect();
// Whether the control lives inside the channel-input group 1097.
bool insideInputGroup(int id);

struct SideButton {
  int id;
  int normalPicture;
  int checkedPicture;
  const char* tooltip;  // as the resources write it: "&&" shows one "&"
};
// The page, Run/Stop and channel buttons in their order on the panel.
const SideButton* sideButtons(int& count);
const SideButton* findSideButton(int id);

// The spoken name of a list, an edit or a picker, which carry no caption; empty for others.
QString spokenName(int id);

// The object name of a control: "c" and its id.
QString objectNameOf(int id);

}  // namespace shell::window
