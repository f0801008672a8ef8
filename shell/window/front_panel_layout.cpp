/*
 * Gives each control of the main window a fixed pixel rectangle, gives the picture buttons their
 * pictures and tooltips, and gives caption-less controls a spoken name, all looked up by control
 * id. Window controls live in one table and the channel-input group's controls in a second,
 * group-relative table. The lower page area is a four-column grid built by cell, edit and unit.
 * Controls of different pages or functions share grid cells, so only their visibility decides
 * which one shows. Every table is a function-local static, built on first use and never changed.
 */
#include "shell/window/front_panel_layout.h"

#include <array>
#include <map>

#include "controls/panel_pictures.h"
#include "measure/control_ids.h"

namespace shell::window {
namespace {

using namespace measure::ids;
namespace picture = controls::picture;

// The lower panel under the side buttons is a grid of four columns and four rows.
constexpr int kGridLeft = 25;
constexpr int kGridTop = 435;
// Columns sit 118 pixels apart with 112-pixel cells, leaving a 6-pixel gap; rows sit 34 apart with
// 24-pixel cells, leaving 10. Column 3, row 3 ends at x 491, y 561, inside the 840 x 630 window.
constexpr int kColumnStep = 118;
constexpr int kRowStep = 34;
constexpr int kCellWidth = 112;
constexpr int kCellHeight = 24;
// An edit that shares its cell with a unit label; after a 4-pixel gap the label gets the remaining
// 112 - 70 - 4 = 38 pixels.
constexpr int kEditWidth = 70;

// The full cell at a zero-based column and row: cell(2, 1) is x 25 + 2*118 = 261, y 435 + 34 =
// 469, 112 x 24.
QRect cell(int column, int row) {
  return {kGridLeft + column * kColumnStep, kGridTop + row * kRowStep, kCellWidth, kCellHeight};
}
// The left part of a cell, for a number edit: same origin, 70 wide, so edit(2, 0) is 261, 435, 70
// x 24.
QRect edit(int column, int row) {
  QRect c = cell(column, row);
  return {c.left(), c.top(), kEditWidth, kCellHeight};
}
// What is left of the cell after the edit and a 4-pixel gap: unit(2, 0) starts at x 261 + 74 = 335
// and is 38 wide, so edit, gap and unit exactly fill the 112-pixel cell.
QRect unit(int column, int row) {
  QRect c = cell(column, row);
  return {c.left() + kEditWidth + 4, c.top(), kCellWidth - kEditWidth - 4, kCellHeight};
}

// Rectangles of the window's own controls and of every page control, relative to the panel. Many
// ids map to the same rectangle, such as controls on different pages or the Gate page's mode, arm
// and totalize lists. The panel model's visibility for each control keeps them apart. The Scale &&
// Offset check is the only page control two columns wide: 112 + 118 = 230 pixels from cell(0, 0).
const std::map<int, QRect>& windowRects() {
  static const std::map<int, QRect> rects = {
      // Upper half: title, trend graph and its line of statistics
      {kMeasurementLabel, {25, 16, 468, 24}},
      {ids::kTrendGraph, {25, 45, 468, 271}},
      // The statistics line: the zero of the time axis under the graph's left edge, the dots
      // count under its right edge, and between them room for an elapsed time of 99 days, the
      // record limit's count and the widest deviation, with captions in every language.
      {ids::kZeroAxisLabel, {20, 318, 10, 18}},
      {ids::kElapsedLabel, {30, 318, 60, 18}},
      {ids::kElapsedValue, {92, 318, 108, 18}},
      {ids::kCountLabel, {200, 318, 42, 18}},
      {ids::kCountValue, {244, 318, 70, 18}},
      {ids::kStdevLabel, {314, 318, 49, 18}},
      {ids::kStdevValue, {365, 318, 106, 18}},
      {ids::kDotsAxisLabel, {471, 318, 30, 18}},
      // Right column: devices, readouts, run options
      {ids::kDeviceListLabel, {600, 20, 210, 20}},
      {ids::kDeviceList, {520, 45, 290, 85}},
      // The readouts: the value boxes hold the widest reading the formatter makes (a negative
      // Period extreme with a prefix) on one line in the readout font.
      {ids::kMaximumLabel, {520, 140, 56, 21}},
      {ids::kMaximumValue, {578, 140, 250, 21}},
      {ids::kCurrentLabel, {520, 165, 56, 21}},
      {ids::kCurrentValue, {578, 165, 250, 21}},
      {ids::kMinimumLabel, {520, 190, 56, 21}},
      {ids::kMinimumValue, {578, 190, 250, 21}},
      {ids::kReadSpeedLabel, {520, 215, 78, 26}},
      {ids::kReadSpeedList, {600, 215, 110, 26}},
      {ids::kDotsLabel, {520, 250, 78, 26}},
      {ids::kDotsList, {600, 250, 110, 26}},
      {ids::kStopTimeCheck, {520, 285, 112, 26}},
      {ids::kStopTimePicker, {634, 285, 176, 26}},
      {ids::kStopCountCheck, {520, 320, 168, 26}},
      {ids::kStopCountEdit, {690, 320, 120, 26}},
      // Side buttons
      {kFreqRatioPage, {25, 345, 72, 36}},
      {kTimePeriodPage, {105, 345, 72, 36}},
      {kVoltPage, {185, 345, 72, 36}},
      {kOtherMeasPage, {265, 345, 72, 36}},
      {kUtilityPage, {25, 385, 72, 36}},
      {kGatePage, {105, 385, 72, 36}},
      {kLimitPage, {185, 385, 72, 36}},
      {kScalePage, {265, 385, 72, 36}},
      {kRunButton, {400, 345, 72, 36}},
      {kStopButton, {400, 385, 72, 36}},
      {kCh1Button, {520, 350, 32, 32}},
      {kCh2Button, {565, 350, 32, 32}},
      {kCh3Button, {610, 350, 32, 32}},
      {kInputGroup, {520, 385, 300, 175}},
      // Freq Ratio page
      {kFreqButton, cell(0, 0)},
      {kFreqChannelList, cell(1, 0)},
      {kRatioButton, cell(0, 1)},
      {kRatioPairList, cell(1, 1)},
      // Time && Period page
      {kPeriodButton, cell(0, 0)},
      {kPeriodChannelList, cell(1, 0)},
      {kEdgeButton, cell(2, 0)},
      {kEdgeDirectionList, cell(3, 0)},
      {kWidthButton, cell(0, 1)},
      {kWidthPolarityList, cell(1, 1)},
      {kIntvalButton, cell(2, 1)},
      {kIntervalPairList, cell(3, 1)},
      // Volt page
      {kVoltLabel, cell(0, 0)},
      {kVoltChannelList, cell(1, 0)},
      {kVoltModeLabel, cell(0, 1)},
      {kVoltModeList, cell(1, 1)},
      {kVoltShowLabel, cell(0, 2)},
      {kVoltQuantityList, cell(1, 2)},
      // Other Meas page
      {kPhaseButton, cell(0, 0)},
      {kDutyCycleButton, cell(1, 0)},
      {kTotalButton, cell(2, 0)},
      // Utility page
      {kTimeBaseCheck, cell(0, 0)},
      {kTimeBaseSourceList, cell(1, 0)},
      // Gate && ExtArm page: the fields of one function at a time share the cells
      {kGateLabel, cell(0, 0)},
      {kGateModeList, cell(1, 0)},
      {kArmModeList, cell(1, 0)},
      {kTotalizeGateList, cell(1, 0)},
      {kGateTimeEdit, edit(2, 0)},
      {kGateTimeUnitLabel, unit(2, 0)},
      {kStartLabel, cell(0, 1)},
      {kStartSlopeList, cell(1, 1)},
      {kArmSlopeLabel, cell(0, 1)},
      {kArmSlopeList, cell(1, 1)},
      {kStopLabel, cell(0, 2)},
      {kStopModeList, cell(1, 2)},
      {kTotalizeStopList, cell(1, 2)},
      {kStopTimeEdit, edit(2, 2)},
      {kStopTimeUnitLabel, unit(2, 2)},
      {kIntervalStartArmLabel, cell(0, 0)},
      {kIntervalStartArmList, cell(1, 0)},
      {kIntervalStopDelayLabel, cell(2, 0)},
      {kIntervalStopDelayList, cell(3, 0)},
      {kIntervalStartDelayLabel, cell(0, 1)},
      {kIntervalStartDelayList, cell(1, 1)},
      {kStopDelayTimeEdit, edit(3, 1)},
      {kStopDelayTimeUnitLabel, unit(3, 1)},
      {kStopDelayEventsEdit, cell(3, 1)},
      {kStartDelayTimeEdit, edit(1, 2)},
      {kStartDelayTimeUnitLabel, unit(1, 2)},
      {kStartDelayEventsEdit, cell(1, 2)},
      {kIntervalStopArmLabel, cell(2, 2)},
      {kIntervalStopArmList, cell(3, 2)},
      {kIntervalStartSlopeLabel, cell(0, 3)},
      {kIntervalStartSlopeList, cell(1, 3)},
      {kIntervalStopSlopeLabel, cell(2, 3)},
      {kIntervalStopSlopeList, cell(3, 3)},
      // Limit Modes page
      {kLimitCheck, cell(0, 0)},
      {kUpperLabel, cell(0, 1)},
      {kUpperEdit, cell(1, 1)},
      {kUpperUnitList, cell(2, 1)},
      {kLowerLabel, cell(0, 2)},
      {kLowerEdit, cell(1, 2)},
      {kLowerUnitList, cell(2, 2)},
      {kOnFailLabel, cell(0, 3)},
      {kOnFailList, cell(1, 3)},
      // Scale && Offset page
      {kScaleOffsetCheck,
       QRect(cell(0, 0).topLeft(), QSize(kCellWidth + kColumnStep, kCellHeight))},
      {kScaleLabel, cell(0, 1)},
      {kScaleEdit, cell(1, 1)},
      {kScaleUnitList, cell(2, 1)},
      {kOffsetLabel, cell(0, 2)},
      {kOffsetEdit, cell(1, 2)},
      {kOffsetUnitList, cell(2, 2)},
  };
  return rects;
}

// Inside the 300 x 175 input group: four rows of caption and list pairs, then "Com.".
const std::map<int, QRect>& groupRects() {
  // These rectangles are relative to the input group's top-left corner, not the panel. Each
  // channel-1 control shares its rectangle with its channel-2 twin, and the percent lists, volts
  // edits and unit labels of the level row overlap too. As in the window table, only visibility
  // separates them. The rows start at y 24, 55, 86, 117 and 146, and the last row ends at 170,
  // inside the group's 175-pixel height.
  static const std::map<int, QRect> rects = {
      {kLevelLabel, {10, 24, 44, 24}},          {kLevelModeList1, {56, 24, 96, 24}},
      {kLevelModeList2, {56, 24, 96, 24}},      {kLevelPercentList1, {156, 24, 70, 24}},
      {kLevelPercentList2, {156, 24, 70, 24}},  {kLevelVoltsEdit1, {156, 24, 70, 24}},
      {kLevelVoltsEdit2, {156, 24, 70, 24}},    {kPercentUnitLabel, {230, 24, 40, 24}},
      {kVoltsUnitLabel, {230, 24, 40, 24}},     {kSlopeLabel, {10, 55, 44, 24}},
      {kSlopeList1, {56, 55, 96, 24}},          {kSlopeList2, {56, 55, 96, 24}},
      {kSensitivityLabel, {156, 55, 42, 24}},   {kSensitivityList1, {200, 55, 90, 24}},
      {kSensitivityList2, {200, 55, 90, 24}},   {kCouplingLabel, {10, 86, 44, 24}},
      {kCouplingList1, {56, 86, 96, 24}},       {kCouplingList2, {56, 86, 96, 24}},
      {kImpedanceLabel, {156, 86, 42, 24}},     {kImpedanceList1, {200, 86, 90, 24}},
      {kImpedanceList2, {200, 86, 90, 24}},     {kAttenuationCheck1, {10, 117, 140, 24}},
      {kAttenuationCheck2, {10, 117, 140, 24}}, {kFilterCheck1, {156, 117, 134, 24}},
      {kFilterCheck2, {156, 117, 134, 24}},     {kCommonLabel, {10, 146, 44, 24}},
      {kCommonList, {56, 146, 96, 24}},
  };
  return rects;
}

// The thirteen picture buttons in panel order: eight page keys, Run and Stop, then the three
// channel connectors. Each has one picture for the unchecked state and one for the checked (lit)
// state. PanelView::renderControl gives no caption text to any id found here.
constexpr std::array<SideButton, 13> kSideButtons = {{
    {kFreqRatioPage, picture::kFreqRatioKey, picture::kFreqRatioKeyLit, "Freq Ratio"},
    {kTimePeriodPage, picture::kTimePeriodKey, picture::kTimePeriodKeyLit, "Time && Period"},
    {kVoltPage, picture::kVoltKey, picture::kVoltKeyLit, "Volt"},
    {kOtherMeasPage, picture::kOtherMeasKey, picture::kOtherMeasKeyLit, "Other Meas"},
    {kUtilityPage, picture::kUtilityKey, picture::kUtilityKeyLit, "Utility"},
    {kGatePage, picture::kGateKey, picture::kGateKeyLit, "Gate && ExtArm"},
    {kLimitPage, picture::kLimitKey, picture::kLimitKeyLit, "Limit Modes"},
    {kScalePage, picture::kScaleKey, picture::kScaleKeyLit, "Scale && Offset"},
    {kRunButton, picture::kRunKey, picture::kRunKeyLit, "Run"},
    {kStopButton, picture::kStopKey, picture::kStopKeyLit, "Stop"},
    {kCh1Button, picture::kCh1Connector, picture::kCh1ConnectorLit, "CH1"},
    {kCh2Button, picture::kCh2Connector, picture::kCh2ConnectorLit, "CH2"},
    {kCh3Button, picture::kCh3Connector, picture::kCh3ConnectorLit, "CH3"},
}};

}  // namespace

// The group table is searched first, so an id found there gets group-relative coordinates; after
// that the window table is searched. An id in neither table gives nullopt.
std::optional<QRect> controlRect(int id) {
  if (auto it = groupRects().find(id); it != groupRects().end()) return it->second;
  if (auto it = windowRects().find(id); it != windowRects().end()) return it->second;
  return std::nullopt;
}

QRect readoutWindowRect() {
  // Unites the Max caption (520, 140, 56 x 21) with the Min value box (578, 190, 250 x 21), giving
  // 520, 140, 308 x 71 around all three readout rows.
  QRect boxes = windowRects().at(ids::kMaximumLabel).united(windowRects().at(ids::kMinimumValue));
  // Grows that box by 8 pixels left, 6 right, 4 above and 2 below, giving 512, 136, 322 x 77. It
  // ends at y 213, before the Read Speed row at y 215.
  return boxes.adjusted(-8, -4, 6, 2);
}

bool insideInputGroup(int id) {
  // Membership in the group table is the whole rule. PanelView::renderControl uses it to also
  // require the panel's overall enable for these controls.
  return groupRects().count(id) != 0;
}

// Writes the table's length (13) to count and returns its first element; the array is static, so
// the pointer stays valid for the whole program.
const SideButton* sideButtons(int& count) {
  count = static_cast<int>(kSideButtons.size());
  return kSideButtons.data();
}

// A linear search of the 13 entries; returns null for any id that is not a picture button.
const SideButton* findSideButton(int id) {
  for (const SideButton& b : kSideButtons) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// Only caption-less controls have an entry. The names are plain ASCII, so fromLatin1 converts them
// unchanged.
QString spokenName(int id) {
  static const std::map<int, const char*> names = {
      {kFreqChannelList, "Frequency channel"},
      {kRatioPairList, "Ratio channels"},
      {kPeriodChannelList, "Period channel"},
      {kEdgeDirectionList, "Edge direction"},
      {kWidthPolarityList, "Width polarity"},
      {kIntervalPairList, "Interval channels"},
      {kVoltChannelList, "Volt channel"},
      {kVoltModeList, "Volt mode"},
      {kVoltQuantityList, "Volt quantity"},
      {kTimeBaseSourceList, "Time base source"},
      {kGateModeList, "Gate mode"},
      {kGateTimeEdit, "Gate time"},
      {kStartSlopeList, "Start slope"},
      {kStopModeList, "Stop mode"},
      {kStopTimeEdit, "Stop time"},
      {kArmModeList, "Arm mode"},
      {kArmSlopeList, "Arm slope"},
      {kTotalizeGateList, "Totalize gate"},
      {kTotalizeStopList, "Totalize stop"},
      {kIntervalStartArmList, "Interval start arm"},
      {kIntervalStartDelayList, "Interval start delay"},
      {kStartDelayTimeEdit, "Start delay time"},
      {kStartDelayEventsEdit, "Start delay events"},
      {kIntervalStartSlopeList, "Interval start slope"},
      {kIntervalStopArmList, "Interval stop arm"},
      {kIntervalStopSlopeList, "Interval stop slope"},
      {kIntervalStopDelayList, "Interval stop delay"},
      {kStopDelayTimeEdit, "Stop delay time"},
      {kStopDelayEventsEdit, "Stop delay events"},
      {kUpperEdit, "Upper limit"},
      {kUpperUnitList, "Upper limit unit"},
      {kLowerEdit, "Lower limit"},
      {kLowerUnitList, "Lower limit unit"},
      {kOnFailList, "On fail"},
      {kScaleEdit, "Scale"},
      {kScaleUnitList, "Scale unit"},
      {kOffsetEdit, "Offset"},
      {kOffsetUnitList, "Offset unit"},
      {kLevelModeList1, "Channel 1 level mode"},
      {kLevelModeList2, "Channel 2 level mode"},
      {kLevelPercentList1, "Channel 1 level percent"},
      {kLevelPercentList2, "Channel 2 level percent"},
      {kLevelVoltsEdit1, "Channel 1 level volts"},
      {kLevelVoltsEdit2, "Channel 2 level volts"},
      {kSlopeList1, "Channel 1 slope"},
      {kSlopeList2, "Channel 2 slope"},
      {kSensitivityList1, "Channel 1 sensitivity"},
      {kSensitivityList2, "Channel 2 sensitivity"},
      {kCouplingList1, "Channel 1 coupling"},
      {kCouplingList2, "Channel 2 coupling"},
      {kImpedanceList1, "Channel 1 impedance"},
      {kImpedanceList2, "Channel 2 impedance"},
      {kCommonList, "Common input"},
      {ids::kReadSpeedList, "Read speed"},
      {ids::kDotsList, "Dots"},
      {ids::kStopTimePicker, "Stop time"},
      {ids::kStopCountEdit, "Stop after N count"},
  };
  auto it = names.find(id);
  // An id with no entry gives an empty QString.
  return it == names.end() ? QString() : QString::fromLatin1(it->second);
}

QString objectNameOf(int id) {
  // For example, id 1000 (the device list) gives "c1000".
  return QStringLiteral("c%1").arg(id);
}

}  // namespace shell::window
