#include "measure/panel_model.h"

#include <algorithm>
#include <array>
#include <string>

#include "measure/control_ids.h"

namespace measure {
namespace {

using F = MeasurementFunction;
using namespace ids;

const std::vector<TextRef> kChannels3 = {{511, "CH1"}, {512, "CH2"}, {520, "CH3"}};
const std::vector<TextRef> kChannels2 = {{511, "CH1"}, {512, "CH2"}};
const std::vector<TextRef> kPosNeg = {{533, "Pos"}, {534, "Neg"}};
const std::vector<TextRef> kAutoExt = {{598, "Auto"}, {600, "Ext"}};
const std::vector<TextRef> kDelayKinds = {{807, "None"}, {602, "Time"}, {808, "Event"}};

std::vector<TextRef> plainEntries(const std::vector<std::string>& names) {
  std::vector<TextRef> out;
  for (const std::string& n : names) out.push_back({0, n});
  return out;
}

std::vector<TextRef> percentEntries() {
  std::vector<TextRef> out;
  for (int p = 0; p <= 100; p += 10) out.push_back({0, std::to_string(p)});
  return out;
}

// Channel input controls, channel 1 and channel 2, in the same order.
const std::vector<int> kInputs1 = {kLevelModeList1, kLevelPercentList1, kLevelVoltsEdit1,
                                   kSlopeList1,     kSensitivityList1,  kCouplingList1,
                                   kImpedanceList1, kAttenuationCheck1, kFilterCheck1};
const std::vector<int> kInputs2 = {kLevelModeList2, kLevelPercentList2, kLevelVoltsEdit2,
                                   kSlopeList2,     kSensitivityList2,  kCouplingList2,
                                   kImpedanceList2, kAttenuationCheck2, kFilterCheck2};
const std::vector<int> kInputLabels = {kLevelLabel,    kSlopeLabel,     kSensitivityLabel,
                                       kCouplingLabel, kImpedanceLabel, kPercentUnitLabel,
                                       kVoltsUnitLabel};

const std::vector<int> kFreqRatioControls = {kFreqButton, kFreqChannelList, kRatioButton,
                                             kRatioPairList};
const std::vector<int> kTimePeriodControls = {
    kPeriodButton, kPeriodChannelList, kEdgeButton,   kEdgeDirectionList,
    kWidthButton,  kWidthPolarityList, kIntvalButton, kIntervalPairList};
const std::vector<int> kVoltControls = {kVoltLabel,    kVoltChannelList, kVoltModeLabel,
                                        kVoltModeList, kVoltShowLabel,   kVoltQuantityList};
const std::vector<int> kOtherMeasControls = {kPhaseButton, kDutyCycleButton, kTotalButton};
const std::vector<int> kUtilityControls = {kTimeBaseCheck, kTimeBaseSourceList};
const std::vector<int> kGateControls = {kGateModeList,
                                        kGateLabel,
                                        kGateTimeEdit,
                                        kGateTimeUnitLabel,
                                        kStartSlopeList,
                                        kStartLabel,
                                        kStopModeList,
                                        kStopLabel,
                                        kStopTimeUnitLabel,
                                        kStopTimeEdit,
                                        kArmModeList,
                                        kArmSlopeList,
                                        kArmSlopeLabel,
                                        kTotalizeGateList,
                                        kTotalizeStopList,
                                        kIntervalStartArmList,
                                        kIntervalStartArmLabel,
                                        kIntervalStartDelayList,
                                        kIntervalStartDelayLabel,
                                        kStartDelayTimeEdit,
                                        kStartDelayTimeUnitLabel,
                                        kStartDelayEventsEdit,
                                        kIntervalStartSlopeList,
                                        kIntervalStartSlopeLabel,
                                        kIntervalStopDelayList,
                                        kIntervalStopDelayLabel,
                                        kStopDelayTimeEdit,
                                        kStopDelayTimeUnitLabel,
                                        kStopDelayEventsEdit,
                                        kIntervalStopSlopeList,
                                        kIntervalStopSlopeLabel,
                                        kIntervalStopArmList,
                                        kIntervalStopArmLabel};
const std::vector<int> kLimitControls = {kLimitCheck,    kUpperLabel,  kUpperEdit,
                                         kUpperUnitList, kLowerLabel,  kLowerEdit,
                                         kLowerUnitList, kOnFailLabel, kOnFailList};
const std::vector<int> kScaleControls = {kScaleOffsetCheck, kScaleLabel,  kScaleEdit,
                                         kScaleUnitList,    kOffsetLabel, kOffsetEdit,
                                         kOffsetUnitList};

const std::array<const std::vector<int>*, 8> kPageControls = {
    &kFreqRatioControls, &kTimePeriodControls, &kVoltControls,  &kOtherMeasControls,
    &kUtilityControls,   &kGateControls,       &kLimitControls, &kScaleControls};

const std::vector<int> kMeasurementPageButtons = {kFreqRatioPage, kTimePeriodPage, kVoltPage,
                                                  kOtherMeasPage};
const std::vector<int> kSettingsPageButtons = {kUtilityPage, kGatePage, kLimitPage, kScalePage};

struct FunctionButton {
  int id;
  F function;
  Page page;
};
const std::array<FunctionButton, 9> kFunctionButtons = {{
    {kFreqButton, F::Freq, Page::FreqRatio},
    {kRatioButton, F::Ratio, Page::FreqRatio},
    {kPeriodButton, F::Period, Page::TimePeriod},
    {kEdgeButton, F::Edge, Page::TimePeriod},
    {kWidthButton, F::Width, Page::TimePeriod},
    {kIntvalButton, F::Intval, Page::TimePeriod},
    {kPhaseButton, F::Phase, Page::OtherMeas},
    {kDutyCycleButton, F::DutyCycle, Page::OtherMeas},
    {kTotalButton, F::Total, Page::OtherMeas},
}};

const FunctionButton* findFunctionButton(int id) {
  for (const FunctionButton& b : kFunctionButtons) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

bool contains(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

int measurementPageButton(MeasurementFunction f) {
  switch (f) {
    case F::Period:
    case F::Edge:
    case F::Width:
    case F::Intval:
      return kTimePeriodPage;
    case F::Volt:
      return kVoltPage;
    case F::Phase:
    case F::DutyCycle:
    case F::Total:
      return kOtherMeasPage;
    default:
      return kFreqRatioPage;
  }
}

PanelModel::PanelModel(common::Prompter& prompter) : prompter_(prompter) {
  using K = ControlKind;
  // Freq Ratio, Time && Period, Volt and Other Meas pages
  addControl(kFreqButton, K::Button, {581, "Freq"});
  addControl(kFreqChannelList, K::List, {}, kChannels3);
  addControl(kRatioButton, K::Button, {582, "Ratio"});
  addControl(kRatioPairList, K::List, {},
             {{631, "1_to_2"}, {632, "1_to_3"}, {633, "2_to_1"}, {634, "3_to_1"}});
  addControl(kPeriodButton, K::Button, {583, "Period"});
  addControl(kPeriodChannelList, K::List, {}, kChannels3);
  addControl(kEdgeButton, K::Button, {584, "Edge"});
  addControl(kEdgeDirectionList, K::List, {}, {{587, "Rise"}, {588, "Fall"}});
  addControl(kWidthButton, K::Button, {585, "Width"});
  addControl(kWidthPolarityList, K::List, {}, kPosNeg);
  addControl(kIntvalButton, K::Button, {586, "Intval"});
  addControl(kIntervalPairList, K::List, {}, {{631, "1_to_2"}});
  addControl(kVoltLabel, K::Label, {589, "Volt"});
  addControl(kVoltChannelList, K::List, {}, kChannels2);
  addControl(kVoltModeLabel, K::Label, {590, "Mode"});
  addControl(kVoltModeList, K::List, {}, {{592, "Slow"}, {593, "Fast"}});
  addControl(kVoltShowLabel, K::Label, {591, "Show"});
  addControl(kVoltQuantityList, K::List, {},
             {{635, "Vpp"}, {636, "Vmax"}, {637, "Vmin"}, {638, "Vc"}});
  addControl(kPhaseButton, K::Button, {594, "Phase 1to2"});
  addControl(kDutyCycleButton, K::Button, {595, "Duty Cycle"});
  addControl(kTotalButton, K::Button, {596, "Total CH1"});

  // Utility
  addControl(kTimeBaseCheck, K::Check, {597, "TimeBase"});
  addControl(kTimeBaseSourceList, K::List, {}, {{598, "Auto"}, {599, "Int"}, {600, "Ext"}});

  // Gate && ExtArm
  addControl(kGateLabel, K::Label, {601, "Gate"});
  addControl(kGateModeList, K::List, {}, {{602, "Time"}, {600, "Ext"}, {598, "Auto"}});
  addControl(kGateTimeEdit, K::Edit);
  addControl(kGateTimeUnitLabel, K::Label, {0, "(sec)"});
  addControl(kStartLabel, K::Label, {604, "Start"});
  addControl(kStartSlopeList, K::List, {}, kPosNeg);
  addControl(kStopLabel, K::Label, {605, "Stop"});
  addControl(kStopModeList, K::List, {},
             {{598, "Auto"}, {533, "Pos"}, {534, "Neg"}, {602, "Time"}});
  addControl(kStopTimeEdit, K::Edit);
  addControl(kStopTimeUnitLabel, K::Label, {0, "(sec)"});
  addControl(kArmModeList, K::List, {}, kAutoExt);
  addControl(kArmSlopeLabel, K::Label, {514, "Slop"});
  addControl(kArmSlopeList, K::List, {}, kPosNeg);
  addControl(kTotalizeGateList, K::List, {}, {{602, "Time"}, {598, "Auto"}, {600, "Ext"}});
  addControl(kTotalizeStopList, K::List, {}, {{533, "Pos"}, {534, "Neg"}, {602, "Time"}});
  addControl(kIntervalStartArmLabel, K::Label, {0, "*ARM"});
  addControl(kIntervalStartArmList, K::List, {}, kAutoExt);
  addControl(kIntervalStartDelayLabel, K::Label, {0, "*Dely"});
  addControl(kIntervalStartDelayList, K::List, {}, kDelayKinds);
  addControl(kStartDelayTimeEdit, K::Edit);
  control(kStartDelayTimeEdit).maxLength = 10;
  addControl(kStartDelayTimeUnitLabel, K::Label, {0, "(sec)"});
  addControl(kStartDelayEventsEdit, K::Edit);
  addControl(kIntervalStartSlopeLabel, K::Label, {0, "*Slop"});
  addControl(kIntervalStartSlopeList, K::List, {}, kPosNeg);
  addControl(kIntervalStopArmLabel, K::Label, {0, "Stop*"});
  addControl(kIntervalStopArmList, K::List, {}, kAutoExt);
  addControl(kIntervalStopSlopeLabel, K::Label, {0, "Slop*"});
  addControl(kIntervalStopSlopeList, K::List, {}, kPosNeg);
  addControl(kIntervalStopDelayLabel, K::Label, {0, "Dely*"});
  addControl(kIntervalStopDelayList, K::List, {}, kDelayKinds);
  addControl(kStopDelayTimeEdit, K::Edit);
  control(kStopDelayTimeEdit).maxLength = 10;
  addControl(kStopDelayTimeUnitLabel, K::Label, {0, "(sec)"});
  addControl(kStopDelayEventsEdit, K::Edit);

  // Limit Modes
  addControl(kLimitCheck, K::Check, {641, "Set Limit"});
  addControl(kUpperLabel, K::Label, {606, "Upper"});
  addControl(kUpperEdit, K::Edit);
  addControl(kUpperUnitList, K::List, {}, plainEntries(limitUnitNames(F::Freq)));
  addControl(kLowerLabel, K::Label, {607, "Lower"});
  addControl(kLowerEdit, K::Edit);
  addControl(kLowerUnitList, K::List, {}, plainEntries(limitUnitNames(F::Freq)));
  addControl(kOnFailLabel, K::Label, {628, "OnFail"});
  addControl(kOnFailList, K::List, {}, {{629, "Go on"}, {605, "Stop"}});

  // Scale && Offset
  const std::vector<TextRef> multipliers = plainEntries({"u", "m", "1", "K", "M"});
  addControl(kScaleOffsetCheck, K::Check, {642, "Set Scale/Offset"});
  addControl(kScaleLabel, K::Label, {609, "Scale"});
  addControl(kScaleEdit, K::Edit);
  addControl(kScaleUnitList, K::List, {}, multipliers);
  addControl(kOffsetLabel, K::Label, {610, "Offset"});
  addControl(kOffsetEdit, K::Edit);
  addControl(kOffsetUnitList, K::List, {}, multipliers);

  // Channel inputs
  addControl(kInputGroup, K::Group, {511, "CH1"});
  addControl(kLevelLabel, K::Label, {513, "Level"});
  addControl(kSlopeLabel, K::Label, {514, "Slope"});
  addControl(kSensitivityLabel, K::Label, {515, "Sens"});
  addControl(kCouplingLabel, K::Label, {516, "Coupl"});
  addControl(kImpedanceLabel, K::Label, {517, "Imped"});
  addControl(kPercentUnitLabel, K::Label, {0, "(%)"});
  addControl(kVoltsUnitLabel, K::Label, {0, "(V)"});
  for (const std::vector<int>* inputs : {&kInputs1, &kInputs2}) {
    const std::vector<int>& in = *inputs;
    addControl(in[0], K::List, {}, {{531, "Auto"}, {532, "Absolute"}});
    addControl(in[1], K::List, {}, percentEntries());
    addControl(in[2], K::Edit);
    addControl(in[3], K::List, {}, {{533, "Pos"}, {534, "Neg"}});
    addControl(in[4], K::List, {}, {{535, "High"}, {536, "Middle"}, {537, "Low"}});
    addControl(in[5], K::List, {}, {{538, "AC"}, {539, "DC"}});
    addControl(in[6], K::List, {}, {{540, "1M ohm"}, {541, "50 ohm"}});
    addControl(in[7], K::Check, {518, "x10 Atten"});
    addControl(in[8], K::Check, {519, "100k Filter"});
  }
  addControl(kCommonLabel, K::Label, {0, "Com."});
  addControl(kCommonList, K::List, {}, plainEntries({"OFF", "ON"}));

  addControl(kMeasurementLabel, K::Label);

  // Side buttons: icons only; the caption is the tooltip.
  addControl(kFreqRatioPage, K::Button, {0, "Freq Ratio"});
  addControl(kTimePeriodPage, K::Button, {0, "Time & Period"});
  addControl(kVoltPage, K::Button, {0, "Volt"});
  addControl(kOtherMeasPage, K::Button, {0, "Other Meas"});
  addControl(kUtilityPage, K::Button, {0, "Utility"});
  addControl(kGatePage, K::Button, {0, "Gate & ExtArm"});
  addControl(kLimitPage, K::Button, {0, "Limit Modes"});
  addControl(kScalePage, K::Button, {0, "Scale & Offset"});
  addControl(kCh1Button, K::Button, {0, "CH1"});
  addControl(kCh2Button, K::Button, {0, "CH2"});
  addControl(kCh3Button, K::Button, {0, "CH3"});
  addControl(kRunButton, K::Button, {0, "Run"});
  addControl(kStopButton, K::Button, {0, "Stop"});

  // Initial state: the page controls hidden until a page opens, the side buttons shown except
  // CH3, channel 1's inputs in the group, the first button of each function page checked.
  for (int id : kMeasurementPageButtons) setVisible(id, true);
  for (int id : kSettingsPageButtons) setVisible(id, true);
  setVisible({kCh1Button, kCh2Button, kRunButton, kStopButton, kMeasurementLabel, kInputGroup},
             true);
  setChecked(kFreqButton, true);
  setChecked(kPeriodButton, true);
  setChecked(kPhaseButton, true);
  ShowChannelInputs(1);
}

// ---- controls ---------------------------------------------------------------------------------

void PanelModel::addControl(int id, ControlKind kind, TextRef caption,
                            std::vector<TextRef> entries) {
  Control c;
  c.kind = kind;
  c.caption = std::move(caption);
  c.entries = std::move(entries);
  controls_[id] = std::move(c);
}

PanelModel::Control& PanelModel::control(int id) {
  return controls_.at(id);
}

const PanelModel::Control* PanelModel::findControl(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

int* PanelModel::listField(int id) {
  PanelSettings& s = settings_;
  switch (id) {
    case kFreqChannelList:
      return &s.choices.freqChannel;
    case kRatioPairList:
      return &s.choices.ratioPair;
    case kPeriodChannelList:
      return &s.choices.periodChannel;
    case kEdgeDirectionList:
      return &s.choices.edgeDirection;
    case kWidthPolarityList:
      return &s.choices.widthPolarity;
    case kIntervalPairList:
      return &s.choices.intervalPair;
    case kVoltChannelList:
      return &s.choices.voltChannel;
    case kVoltModeList:
      return &s.choices.voltMode;
    case kVoltQuantityList:
      return &s.choices.voltQuantity;
    case kTimeBaseSourceList:
      return &s.timeBase.source;
    case kGateModeList:
      return &s.gate.gateMode;
    case kStartSlopeList:
      return &s.gate.startSlope;
    case kStopModeList:
      return &s.gate.stopMode;
    case kArmModeList:
      return &s.gate.armMode;
    case kArmSlopeList:
      return &s.gate.armSlope;
    case kTotalizeGateList:
      return &s.gate.totalizeGate;
    case kTotalizeStopList:
      return &s.gate.totalizeStop;
    case kIntervalStartArmList:
      return &s.gate.intervalStartArm;
    case kIntervalStartDelayList:
      return &s.gate.intervalStartDelay;
    case kIntervalStartSlopeList:
      return &s.gate.intervalStartSlope;
    case kIntervalStopArmList:
      return &s.gate.intervalStopArm;
    case kIntervalStopSlopeList:
      return &s.gate.intervalStopSlope;
    case kIntervalStopDelayList:
      return &s.gate.intervalStopDelay;
    case kUpperUnitList:
      return &s.limit.upperUnit;
    case kLowerUnitList:
      return &s.limit.lowerUnit;
    case kOnFailList:
      return &s.limit.onFail;
    case kScaleUnitList:
      return &s.scaleOffset.scaleUnit;
    case kOffsetUnitList:
      return &s.scaleOffset.offsetUnit;
    case kLevelModeList1:
      return &s.channel1.levelMode;
    case kLevelPercentList1:
      return &s.channel1.levelPercent;
    case kSlopeList1:
      return &s.channel1.slope;
    case kSensitivityList1:
      return &s.channel1.sensitivity;
    case kCouplingList1:
      return &s.channel1.coupling;
    case kImpedanceList1:
      return &s.channel1.impedance;
    case kLevelModeList2:
      return &s.channel2.levelMode;
    case kLevelPercentList2:
      return &s.channel2.levelPercent;
    case kSlopeList2:
      return &s.channel2.slope;
    case kSensitivityList2:
      return &s.channel2.sensitivity;
    case kCouplingList2:
      return &s.channel2.coupling;
    case kImpedanceList2:
      return &s.channel2.impedance;
    case kCommonList:
      return &s.commonInput;
    default:
      return nullptr;
  }
}

const int* PanelModel::listField(int id) const {
  return const_cast<PanelModel*>(this)->listField(id);
}

std::string* PanelModel::editField(int id) {
  PanelSettings& s = settings_;
  switch (id) {
    case kGateTimeEdit:
      return &s.gate.gateTime;
    case kStopTimeEdit:
      return &s.gate.stopTime;
    case kStartDelayTimeEdit:
      return &s.gate.startDelayTime;
    case kStartDelayEventsEdit:
      return &s.gate.startDelayEvents;
    case kStopDelayTimeEdit:
      return &s.gate.stopDelayTime;
    case kStopDelayEventsEdit:
      return &s.gate.stopDelayEvents;
    case kUpperEdit:
      return &s.limit.upper;
    case kLowerEdit:
      return &s.limit.lower;
    case kScaleEdit:
      return &s.scaleOffset.scale;
    case kOffsetEdit:
      return &s.scaleOffset.offset;
    case kLevelVoltsEdit1:
      return &s.channel1.levelVolts;
    case kLevelVoltsEdit2:
      return &s.channel2.levelVolts;
    default:
      return nullptr;
  }
}

const std::string* PanelModel::editField(int id) const {
  return const_cast<PanelModel*>(this)->editField(id);
}

bool* PanelModel::checkField(int id) {
  PanelSettings& s = settings_;
  switch (id) {
    case kTimeBaseCheck:
      return &s.timeBase.on;
    case kLimitCheck:
      return &s.limit.on;
    case kScaleOffsetCheck:
      return &s.scaleOffset.on;
    case kAttenuationCheck1:
      return &s.channel1.attenuationX10;
    case kFilterCheck1:
      return &s.channel1.filter100k;
    case kAttenuationCheck2:
      return &s.channel2.attenuationX10;
    case kFilterCheck2:
      return &s.channel2.filter100k;
    default:
      return nullptr;
  }
}

const bool* PanelModel::checkField(int id) const {
  return const_cast<PanelModel*>(this)->checkField(id);
}

std::vector<int> PanelModel::controlIds() const {
  std::vector<int> out;
  for (const auto& [id, c] : controls_) out.push_back(id);
  return out;
}

ControlKind PanelModel::kind(int id) const {
  const Control* c = findControl(id);
  return c != nullptr ? c->kind : ControlKind::Label;
}

TextRef PanelModel::caption(int id) const {
  if (id == kInputGroup) return kChannels3.at(static_cast<std::size_t>(inputChannel_ - 1));
  const Control* c = findControl(id);
  return c != nullptr ? c->caption : TextRef{};
}

bool PanelModel::visible(int id) const {
  const Control* c = findControl(id);
  return c != nullptr && c->visible;
}

bool PanelModel::enabled(int id) const {
  const Control* c = findControl(id);
  return c != nullptr && c->enabled;
}

bool PanelModel::checked(int id) const {
  if (const bool* field = checkField(id)) return *field;
  const Control* c = findControl(id);
  return c != nullptr && c->checked;
}

int PanelModel::selection(int id) const {
  const int* field = listField(id);
  return field != nullptr ? *field : -1;
}

const std::vector<TextRef>& PanelModel::entries(int id) const {
  static const std::vector<TextRef> none;
  const Control* c = findControl(id);
  return c != nullptr ? c->entries : none;
}

std::string PanelModel::selectedEntryText(int id) const {
  const std::vector<TextRef>& list = entries(id);
  int index = selection(id);
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return {};
  return list[static_cast<std::size_t>(index)].english;
}

std::string PanelModel::text(int id) const {
  const std::string* field = editField(id);
  return field != nullptr ? *field : std::string();
}

std::size_t PanelModel::maxLength(int id) const {
  const Control* c = findControl(id);
  return c != nullptr ? c->maxLength : 0;
}

void PanelModel::setVisible(int id, bool visible) {
  if (auto it = controls_.find(id); it != controls_.end()) it->second.visible = visible;
}

void PanelModel::setVisible(const std::vector<int>& ids, bool visible) {
  for (int id : ids) setVisible(id, visible);
}

void PanelModel::setEnabled(const std::vector<int>& ids, bool enabled) {
  for (int id : ids) {
    if (auto it = controls_.find(id); it != controls_.end()) it->second.enabled = enabled;
  }
}

void PanelModel::setChecked(int id, bool checked) {
  if (bool* field = checkField(id)) {
    *field = checked;
  } else if (auto it = controls_.find(id); it != controls_.end()) {
    it->second.checked = checked;
  }
}

// A list keeps any index the window reports, valid or not: a combo box can be without a
// selection, and the commands decide what an invalid one means.
void PanelModel::storeSelection(int id, int index) {
  if (int* field = listField(id)) *field = index;
}

// ---- forwarded actions ------------------------------------------------------------------------

ClickAction PanelModel::click(int id) {
  if (findFunctionButton(id) != nullptr) {
    SelectFunction(id);
  } else if (contains(kMeasurementPageButtons, id)) {
    OpenMeasurementPage(id);
  } else if (contains(kSettingsPageButtons, id)) {
    OpenSettingsPage(id);
  } else if (id == kCh1Button || id == kCh2Button || id == kCh3Button) {
    clickChannelButton(id);
  } else if (id == kRunButton) {
    return clickRun();
  } else if (id == kStopButton) {
    return clickStop();
  } else if (bool* field = checkField(id)) {
    *field = !*field;
  }
  return ClickAction::None;
}

void PanelModel::select(int id, int index) {
  switch (id) {
    case kFreqChannelList:
    case kRatioPairList:
    case kPeriodChannelList:
    case kEdgeDirectionList:
    case kIntervalPairList:
    case kVoltChannelList:
      ChangeChoice(id, index);
      break;
    case kLevelModeList1:
    case kLevelModeList2:
      ChangeLevelMode(id, index);
      break;
    case kGateModeList:
    case kStopModeList:
    case kArmModeList:
    case kTotalizeGateList:
    case kTotalizeStopList:
    case kIntervalStartArmList:
    case kIntervalStartDelayList:
    case kIntervalStopDelayList:
    case kIntervalStopArmList:
      ChangeGateChoice(id, index);
      break;
    default:
      storeSelection(id, index);
  }
}

void PanelModel::editText(int id, const std::string& text) {
  std::string* field = editField(id);
  if (field == nullptr) return;
  std::size_t limit = maxLength(id);
  *field = limit > 0 && text.size() > limit ? text.substr(0, limit) : text;
}

// ---- function buttons and choices -------------------------------------------------------------

void PanelModel::SelectFunction(int buttonId) {
  const FunctionButton* button = findFunctionButton(buttonId);
  if (button == nullptr) return;
  // The buttons of a page act as a radio group: a click on the checked one checks it again and
  // changes nothing.
  if (checked(buttonId)) return;
  for (const FunctionButton& other : kFunctionButtons) {
    if (other.page == button->page) setChecked(other.id, other.id == buttonId);
  }
  F f = button->function;
  settings_.function = f;
  enableAllInputs();
  if (f == F::Edge) {
    applyEdgePresets();
  } else {
    settings_.channel1.levelPercent = choice::kPercent50;
    settings_.channel2.levelPercent = choice::kPercent50;
  }
  routeChannels(f);
  applyInputRules(f);
  updateLabel();
}

void PanelModel::ChangeChoice(int listId, int index) {
  storeSelection(listId, index);
  F f = settings_.function;
  // Only the list of the current function changes the routing (the lists of other functions are
  // hidden while their page is closed).
  switch (listId) {
    case kFreqChannelList:
      if (f == F::Freq) routeChannels(f);
      break;
    case kRatioPairList:
      if (f == F::Ratio) routeChannels(f);
      break;
    case kPeriodChannelList:
      if (f == F::Period) routeChannels(f);
      break;
    case kIntervalPairList:
      if (f == F::Intval) routeChannels(f);
      break;
    case kVoltChannelList:
      if (f == F::Volt) routeChannels(f);
      break;
    case kEdgeDirectionList:
      if (f == F::Edge) {
        applyEdgePresets();
        routeChannels(f);
      }
      break;
    default:
      break;
  }
}

// Which channel buttons show, which input commands go out and which channel the input group
// shows, for a function and its current choice.
void PanelModel::routeChannels(F f) {
  bool show1 = false, show2 = false, show3 = false;
  bool use1 = false, use2 = false;
  int page = 1;
  auto single = [&](int channel) {
    if (channel == choice::kCh2) {
      show2 = use2 = true;
      page = 2;
    } else if (channel == choice::kCh3) {
      show3 = true;
      page = 3;
    } else {
      show1 = use1 = true;
    }
  };
  switch (f) {
    case F::Freq:
      single(settings_.choices.freqChannel);
      break;
    case F::Period:
      single(settings_.choices.periodChannel);
      break;
    case F::Volt:
      // Only CH1 and CH2 exist in the volt channel list.
      single(settings_.choices.voltChannel == choice::kCh2 ? choice::kCh2 : choice::kCh1);
      break;
    case F::Ratio: {
      int pair = settings_.choices.ratioPair;
      show1 = use1 = true;
      if (pair == choice::k1To3 || pair == choice::k3To1) {
        show3 = true;
      } else {
        show2 = use2 = true;
        if (pair == choice::k2To1) page = 2;
      }
      break;
    }
    case F::Total:
      show1 = use1 = true;
      break;
    case F::None:
      return;
    default:  // Edge, Width, Intval, Phase, DutyCycle
      show1 = show2 = use1 = use2 = true;
      break;
  }
  settings_.useChannel1 = use1;
  settings_.useChannel2 = use2;
  setVisible(kCh1Button, show1);
  setVisible(kCh2Button, show2);
  setVisible(kCh3Button, show3);
  ShowChannelInputs(page);
}

// The disabling of input controls that a function needs, and the common-input pair of Intval.
void PanelModel::applyInputRules(F f) {
  if (f == F::Edge) {
    setEnabled({kSlopeList1, kSlopeList2, kSensitivityList2, kCouplingList2, kImpedanceList2,
                kAttenuationCheck2, kFilterCheck2},
               false);
  } else if (f == F::Width || f == F::DutyCycle) {
    setEnabled({kSlopeList1, kSlopeList2}, false);
  } else if (f == F::Volt) {
    setEnabled(
        {kLevelModeList1, kLevelPercentList1, kLevelVoltsEdit1, kSlopeList1, kSensitivityList1,
         kLevelModeList2, kLevelPercentList2, kLevelVoltsEdit2, kSlopeList2, kSensitivityList2},
        false);
  }
  setVisible({kCommonLabel, kCommonList}, f == F::Intval);
}

// Rise triggers channel 1 low and channel 2 high on the edge; Fall the reverse.
void PanelModel::applyEdgePresets() {
  int direction = settings_.choices.edgeDirection;
  if (direction == choice::kRise) {
    settings_.channel1.levelPercent = choice::kPercent10;
    settings_.channel2.levelPercent = choice::kPercent90;
  } else if (direction == choice::kFall) {
    settings_.channel1.levelPercent = choice::kPercent90;
    settings_.channel2.levelPercent = choice::kPercent10;
  }
}

void PanelModel::enableAllInputs() {
  setEnabled(kInputs1, true);
  setEnabled(kInputs2, true);
}

// ---- channel inputs ---------------------------------------------------------------------------

void PanelModel::ShowChannelInputs(int channel) {
  if (channel < 1 || channel > 3) return;
  inputChannel_ = channel;
  setChecked(kCh1Button, channel == 1);
  setChecked(kCh2Button, channel == 2);
  setChecked(kCh3Button, channel == 3);
  setVisible(kInputs1, channel == 1);
  setVisible(kInputs2, channel == 2);
  setVisible(kInputLabels, channel != 3);
  if (channel != 3) showLevelControls(channel);
}

void PanelModel::showLevelControls(int channel) {
  const ChannelInput& in = channel == 1 ? settings_.channel1 : settings_.channel2;
  bool absolute = in.levelMode == choice::kLevelAbsolute;
  setVisible(channel == 1 ? kLevelPercentList1 : kLevelPercentList2, !absolute);
  setVisible(kPercentUnitLabel, !absolute);
  setVisible(channel == 1 ? kLevelVoltsEdit1 : kLevelVoltsEdit2, absolute);
  setVisible(kVoltsUnitLabel, absolute);
}

void PanelModel::ChangeLevelMode(int listId, int index) {
  if (listId != kLevelModeList1 && listId != kLevelModeList2) return;
  storeSelection(listId, index);
  int channel = listId == kLevelModeList1 ? 1 : 2;
  if (inputChannel_ == channel) showLevelControls(channel);
}

void PanelModel::clickChannelButton(int buttonId) {
  if (!identified()) {
    setChecked(buttonId, false);
    return;
  }
  ShowChannelInputs(buttonId == kCh1Button ? 1 : buttonId == kCh2Button ? 2 : 3);
}

// ---- pages ------------------------------------------------------------------------------------

void PanelModel::hideLowerPanel() {
  for (const std::vector<int>* page : kPageControls) setVisible(*page, false);
}

void PanelModel::OpenMeasurementPage(int pageButtonId) {
  auto it = std::find(kMeasurementPageButtons.begin(), kMeasurementPageButtons.end(), pageButtonId);
  if (it == kMeasurementPageButtons.end()) return;
  if (!identified()) {
    setChecked(pageButtonId, false);
    return;
  }
  for (int id : kMeasurementPageButtons) setChecked(id, id == pageButtonId);
  hideLowerPanel();
  Page page = static_cast<Page>(it - kMeasurementPageButtons.begin());
  openPage_ = page;
  settings_.previousFunction = code(settings_.function);
  enableAllInputs();
  if (is6284()) {
    setVisible(*kPageControls[static_cast<std::size_t>(page)], true);
    F f = settings_.function;
    if (page == Page::Volt) {
      f = F::Volt;
    } else {
      for (const FunctionButton& b : kFunctionButtons) {
        if (b.page == page && checked(b.id)) {
          f = b.function;
          break;
        }
      }
    }
    settings_.function = f;
    // The page routes the channels and applies the input rules of its function, but keeps the
    // levels: only a function button's click resets them.
    routeChannels(f);
    applyInputRules(f);
  }
  if (code(settings_.function) != settings_.previousFunction && !runActive_) {
    resetSettingsPages();
  }
  updateLabel();
}

void PanelModel::resetSettingsPages() {
  for (int id : kSettingsPageButtons) setChecked(id, false);
  settings_.timeBase.on = false;
  settings_.limit.on = false;
  settings_.scaleOffset.on = false;
}

void PanelModel::turnOffUtility() {
  if (checked(kUtilityPage)) {
    setChecked(kUtilityPage, false);
    settings_.timeBase.on = false;
  }
}

void PanelModel::refuse(const std::string& message) {
  prompter_.message(message, kProgramTitle, common::Prompter::Icon::Error,
                    common::Prompter::Buttons::Ok);
}

void PanelModel::OpenSettingsPage(int pageButtonId) {
  auto it = std::find(kSettingsPageButtons.begin(), kSettingsPageButtons.end(), pageButtonId);
  if (it == kSettingsPageButtons.end()) return;
  if (!identified()) {
    setChecked(pageButtonId, false);
    return;
  }
  Page page = static_cast<Page>(4 + (it - kSettingsPageButtons.begin()));
  if (openPage_ == page) {
    closeSettingsPage(page);
    return;
  }
  F f = settings_.function;
  switch (page) {
    case Page::Utility:
      setChecked(kGatePage, false);
      setChecked(kUtilityPage, true);
      hideLowerPanel();
      openPage_ = page;
      settings_.timeBase.on = true;
      if (is6284()) setVisible(kUtilityControls, true);
      break;
    case Page::GateArm:
      if (f == F::Volt) {
        setChecked(kGatePage, false);
        refuse("Volt does not support Gate configure !");
        OpenMeasurementPage(kVoltPage);
        return;
      }
      setChecked(kGatePage, true);
      turnOffUtility();
      hideLowerPanel();
      openPage_ = page;
      if (is6284()) showGateFields();
      break;
    case Page::LimitModes:
    case Page::ScaleOffset: {
      bool limit = page == Page::LimitModes;
      setChecked(kGatePage, false);
      if (f == F::Volt || f == F::Total) {
        setChecked(pageButtonId, false);
        std::string name = f == F::Volt ? "Volt" : "Total_CH1";
        refuse(name + " does not support " + (limit ? "Limit" : "Scale") + " configure !");
        OpenMeasurementPage(f == F::Volt ? kVoltPage : kOtherMeasPage);
        return;
      }
      setChecked(pageButtonId, true);
      turnOffUtility();
      hideLowerPanel();
      openPage_ = page;
      if (limit) {
        settings_.limit.on = true;
        if (is6284()) setVisible(kLimitControls, true);
        if (code(f) != settings_.previousFunction) refillLimitUnits();
      } else {
        settings_.scaleOffset.on = true;
        if (is6284()) setVisible(kScaleControls, true);
      }
      break;
    }
    default:
      break;
  }
}

void PanelModel::closeSettingsPage(Page page) {
  switch (page) {
    case Page::Utility:
      settings_.timeBase.on = false;
      setChecked(kUtilityPage, false);
      break;
    case Page::GateArm:
      setChecked(kGatePage, false);
      break;
    case Page::LimitModes:
      settings_.limit.on = false;
      setChecked(kLimitPage, false);
      break;
    case Page::ScaleOffset:
      settings_.scaleOffset.on = false;
      setChecked(kScalePage, false);
      break;
    default:
      return;
  }
  OpenMeasurementPage(measurementPageButton(settings_.function));
  if (page == Page::Utility || page == Page::GateArm) {
    // The Limit and Scale buttons show which of those features stays on.
    setChecked(kLimitPage, settings_.limit.on);
    setChecked(kScalePage, settings_.scaleOffset.on);
  }
}

void PanelModel::refillLimitUnits() {
  std::vector<TextRef> units = plainEntries(limitUnitNames(settings_.function));
  control(kUpperUnitList).entries = units;
  control(kLowerUnitList).entries = units;
  settings_.limit.upperUnit = choice::kUnitOne;
  settings_.limit.lowerUnit = choice::kUnitOne;
}

void PanelModel::ChangeGateChoice(int listId, int index) {
  storeSelection(listId, index);
  if (openPage_ == Page::GateArm && is6284()) showGateFields();
}

// The fields of the gate page that the function and the current choices use.
void PanelModel::showGateFields() {
  setVisible(kGateControls, false);
  const GateArmSettings& g = settings_.gate;
  auto gateTime = [&] { setVisible({kGateTimeEdit, kGateTimeUnitLabel}, true); };
  auto stopTime = [&] { setVisible({kStopTimeEdit, kStopTimeUnitLabel}, true); };
  switch (settings_.function) {
    case F::Freq:
    case F::Ratio:
    case F::Period:
      setVisible({kGateLabel, kGateModeList}, true);
      if (g.gateMode == choice::kGateTime) {
        gateTime();
      } else if (g.gateMode == choice::kGateExt) {
        setVisible({kStartLabel, kStartSlopeList, kStopLabel, kStopModeList}, true);
        if (g.stopMode == choice::kStopTime) stopTime();
      }
      break;
    case F::Edge:
    case F::Width:
    case F::Phase:
    case F::DutyCycle:
      setVisible({kGateLabel, kArmModeList}, true);
      if (g.armMode == choice::kArmExt) setVisible({kArmSlopeLabel, kArmSlopeList}, true);
      break;
    case F::Total:
      setVisible({kGateLabel, kTotalizeGateList}, true);
      if (g.totalizeGate == choice::kTotalTime) {
        gateTime();
      } else if (g.totalizeGate == choice::kTotalExt) {
        setVisible({kStartLabel, kStartSlopeList, kStopLabel, kTotalizeStopList}, true);
        if (g.totalizeStop == choice::kTotalStopTime) stopTime();
      }
      break;
    case F::Intval:
      setVisible({kIntervalStartArmLabel, kIntervalStartArmList, kIntervalStopDelayLabel,
                  kIntervalStopDelayList},
                 true);
      if (g.intervalStartArm == choice::kArmExt) {
        setVisible({kIntervalStartDelayLabel, kIntervalStartDelayList, kIntervalStartSlopeLabel,
                    kIntervalStartSlopeList, kIntervalStopArmLabel, kIntervalStopArmList},
                   true);
        if (g.intervalStartDelay == choice::kDelayTime) {
          setVisible({kStartDelayTimeEdit, kStartDelayTimeUnitLabel}, true);
        } else if (g.intervalStartDelay == choice::kDelayEvent) {
          setVisible(kStartDelayEventsEdit, true);
        }
        if (g.intervalStopArm == choice::kArmExt) {
          setVisible({kIntervalStopSlopeLabel, kIntervalStopSlopeList}, true);
        }
      }
      if (g.intervalStopDelay == choice::kDelayTime) {
        setVisible({kStopDelayTimeEdit, kStopDelayTimeUnitLabel}, true);
      } else if (g.intervalStopDelay == choice::kDelayEvent) {
        setVisible(kStopDelayEventsEdit, true);
      }
      break;
    default:
      break;
  }
}

// ---- run, search and identification ----------------------------------------------------------

ClickAction PanelModel::clickRun() {
  if (!identified()) {
    setChecked(kRunButton, false);
    return ClickAction::None;
  }
  setChecked(kRunButton, true);
  if (runActive_) return ClickAction::None;
  setChecked(kStopButton, false);
  return ClickAction::StartRun;
}

ClickAction PanelModel::clickStop() {
  if (!identified()) {
    setChecked(kStopButton, false);
    return ClickAction::None;
  }
  if (runActive_) return ClickAction::StopRun;
  setChecked(kStopButton, true);
  setChecked(kRunButton, false);
  return ClickAction::None;
}

void PanelModel::setRunActive(bool active) {
  runActive_ = active;
  setChecked(kRunButton, active);
  setChecked(kStopButton, !active);
}

void PanelModel::updateLabel() {
  if (!runActive_) labelFunction_ = settings_.function;
}

void PanelModel::instrumentsFound(bool any) {
  panelEnabled_ = any;
  std::vector<int> sideButtons = {kCh1Button, kCh2Button, kRunButton, kStopButton};
  sideButtons.insert(sideButtons.end(), kMeasurementPageButtons.begin(),
                     kMeasurementPageButtons.end());
  sideButtons.insert(sideButtons.end(), kSettingsPageButtons.begin(), kSettingsPageButtons.end());
  if (any) {
    setVisible(sideButtons, true);
    return;
  }
  hideLowerPanel();
  for (int id : sideButtons) setChecked(id, false);
}

void PanelModel::applyIdentification(bool replyHasModel) {
  std::string previousModel = identifiedModel_;
  if (replyHasModel && identifiedModel_ != kIdentifiedModel) {
    identifiedModel_ = kIdentifiedModel;
    setChecked(kFreqButton, true);
    settings_.choices.freqChannel = choice::kCh1;
    setChecked(kRatioButton, false);
    OpenMeasurementPage(kFreqRatioPage);
    clickStop();
  }
  if (identifiedModel_ != previousModel) {
    settings_.channel1 = ChannelInput{};
    OpenMeasurementPage(kFreqRatioPage);
    settings_.previousFunction = code(F::None);
  }
}

void PanelModel::clearIdentification() {
  identifiedModel_ = kNoModel;
}

}  // namespace measure
