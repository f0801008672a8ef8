// The page logic of the panel driven without a window: function buttons, channel routing, input
// rules, measurement and settings pages, refusals, identification, Run/Stop and the labels.

#include "measure/panel_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "measure/control_ids.h"
#include "measure/tests/configuration_cases.h"

namespace measure {
namespace {

using namespace ids;
using F = MeasurementFunction;
using testing::IdentifiedPanel;
using Icon = common::Prompter::Icon;

const std::vector<int> kAllSideButtons = {
    kFreqRatioPage, kTimePeriodPage, kVoltPage,  kOtherMeasPage, kUtilityPage, kGatePage,
    kLimitPage,     kScalePage,      kCh1Button, kCh2Button,     kCh3Button};
const std::vector<int> kInputs1 = {kLevelModeList1, kLevelPercentList1, kLevelVoltsEdit1,
                                   kSlopeList1,     kSensitivityList1,  kCouplingList1,
                                   kImpedanceList1, kAttenuationCheck1, kFilterCheck1};
const std::vector<int> kInputs2 = {kLevelModeList2, kLevelPercentList2, kLevelVoltsEdit2,
                                   kSlopeList2,     kSensitivityList2,  kCouplingList2,
                                   kImpedanceList2, kAttenuationCheck2, kFilterCheck2};

// The ids of the shown controls among the page controls (1010 ... 1127 and 1263/1264).
std::set<int> visiblePageControls(const PanelModel& p) {
  std::set<int> out;
  for (int id : p.controlIds()) {
    bool pageControl = (id >= 1010 && id <= 1062) || (id >= 1106 && id <= 1127 && id != 1119) ||
                       id == kUpperLabel || id == kScaleLabel;
    if (pageControl && p.visible(id)) out.insert(id);
  }
  return out;
}

std::set<int> disabledInputs(const PanelModel& p) {
  std::set<int> out;
  for (const std::vector<int>* inputs : {&kInputs1, &kInputs2}) {
    for (int id : *inputs) {
      if (!p.enabled(id)) out.insert(id);
    }
  }
  return out;
}

// ---- before identification ----

TEST(PanelBeforeIdentification, SideButtonsAreInert) {
  common::testing::RecordingPrompter prompter;
  PanelModel p(prompter);
  p.instrumentsFound(true);
  ASSERT_EQ(p.identifiedModel(), "0");
  for (int id : kAllSideButtons) {
    EXPECT_EQ(p.click(id), ClickAction::None);
    EXPECT_FALSE(p.checked(id)) << id;
  }
  EXPECT_EQ(p.click(kRunButton), ClickAction::None);
  EXPECT_FALSE(p.checked(kRunButton));
  EXPECT_EQ(p.click(kStopButton), ClickAction::None);
  EXPECT_TRUE(visiblePageControls(p).empty());
  EXPECT_EQ(p.openPage(), Page::None);
  EXPECT_EQ(p.settings().function, F::None);
  EXPECT_FALSE(p.settings().timeBase.on);
  EXPECT_FALSE(p.settings().limit.on);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST(PanelBeforeIdentification, InitialChecksAndDefaults) {
  common::testing::RecordingPrompter prompter;
  PanelModel p(prompter);
  EXPECT_TRUE(p.checked(kFreqButton));
  EXPECT_TRUE(p.checked(kPeriodButton));
  EXPECT_TRUE(p.checked(kPhaseButton));
  for (int id :
       {kRatioButton, kEdgeButton, kWidthButton, kIntvalButton, kDutyCycleButton, kTotalButton}) {
    EXPECT_FALSE(p.checked(id)) << id;
  }
  EXPECT_EQ(p.settings().previousFunction, -2);
  EXPECT_TRUE(p.settings().useChannel1);
  EXPECT_FALSE(p.settings().useChannel2);
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList1), "50");
  EXPECT_EQ(p.text(kGateTimeEdit), "0.1");
  EXPECT_EQ(p.text(kStopTimeEdit), "0.1");
  EXPECT_EQ(p.text(kScaleEdit), "1.0");
  EXPECT_EQ(p.text(kUpperEdit), "0.0");
  EXPECT_EQ(p.selectedEntryText(kUpperUnitList), "Hz");
  EXPECT_EQ(p.selectedEntryText(kScaleUnitList), "1");
  EXPECT_EQ(p.selectedEntryText(kOnFailList), "Go on");
}

TEST(PanelSearch, NothingFoundHidesThePanelAndUnchecksTheSideButtons) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kLimitPage);
  p.instrumentsFound(false);
  EXPECT_FALSE(p.panelEnabled());
  EXPECT_TRUE(visiblePageControls(p).empty());
  for (int id : {kFreqRatioPage, kLimitPage, kRunButton, kStopButton, kCh1Button, kCh2Button}) {
    EXPECT_FALSE(p.checked(id)) << id;
  }
  p.instrumentsFound(true);
  EXPECT_TRUE(p.panelEnabled());
  for (int id : {kFreqRatioPage, kScalePage, kRunButton, kStopButton, kCh1Button, kCh2Button}) {
    EXPECT_TRUE(p.visible(id)) << id;
  }
}

// ---- identification ----

TEST(Identification, StartsOnFreqWithChannel1) {
  common::testing::RecordingPrompter prompter;
  PanelModel p(prompter);
  p.instrumentsFound(true);
  // Leftovers from an earlier instrument: Ratio chosen on CH3, channel 1 inputs changed.
  p.settings().choices.freqChannel = 2;
  p.settings().channel1.levelMode = 1;
  p.settings().channel1.levelVolts = "2.5";
  p.settings().channel1.coupling = 1;
  p.settings().channel1.attenuationX10 = true;
  p.settings().channel2.coupling = 1;
  p.applyIdentification(true);

  EXPECT_EQ(p.identifiedModel(), "6284");
  EXPECT_EQ(p.settings().function, F::Freq);
  EXPECT_EQ(p.settings().previousFunction, -1);
  EXPECT_TRUE(p.checked(kFreqButton));
  EXPECT_FALSE(p.checked(kRatioButton));
  EXPECT_EQ(p.selection(kFreqChannelList), 0);
  EXPECT_TRUE(p.checked(kFreqRatioPage));
  EXPECT_TRUE(p.checked(kStopButton));
  EXPECT_FALSE(p.checked(kRunButton));
  EXPECT_EQ(p.openPage(), Page::FreqRatio);
  EXPECT_EQ(visiblePageControls(p),
            (std::set<int>{kFreqButton, kFreqChannelList, kRatioButton, kRatioPairList}));
  EXPECT_TRUE(p.settings().useChannel1);
  EXPECT_FALSE(p.settings().useChannel2);
  EXPECT_TRUE(p.visible(kCh1Button));
  EXPECT_TRUE(p.checked(kCh1Button));
  EXPECT_FALSE(p.visible(kCh2Button));
  EXPECT_FALSE(p.visible(kCh3Button));
  EXPECT_EQ(p.settings().channel1, ChannelInput{});
  EXPECT_EQ(p.settings().channel2.coupling, 1);  // only channel 1 is reset
  EXPECT_EQ(p.labelFunction(), F::Freq);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST(Identification, AgainForTheSameModelChangesNothing) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kTimePeriodPage);
  p.click(kWidthButton);
  p.select(kCouplingList1, 1);
  p.applyIdentification(true);
  EXPECT_EQ(p.settings().function, F::Width);
  EXPECT_EQ(p.settings().channel1.coupling, 1);
  EXPECT_EQ(p.openPage(), Page::TimePeriod);
}

TEST(Identification, ReplyWithoutTheModelLeavesThePanelInert) {
  common::testing::RecordingPrompter prompter;
  PanelModel p(prompter);
  p.applyIdentification(false);
  EXPECT_EQ(p.identifiedModel(), "0");
  p.click(kFreqRatioPage);
  EXPECT_FALSE(p.checked(kFreqRatioPage));
  // And a refresh takes an identified panel back to inert.
  IdentifiedPanel panel;
  panel.model.clearIdentification();
  panel.model.click(kVoltPage);
  EXPECT_FALSE(panel.model.checked(kVoltPage));
  EXPECT_EQ(panel.model.settings().function, F::Freq);
}

// ---- function buttons ----

struct ButtonCase {
  int pageButton;
  int button;
  F function;
  std::vector<int> pageButtons;
};

const std::vector<ButtonCase> kButtonCases = {
    {kFreqRatioPage, kFreqButton, F::Freq, {kFreqButton, kRatioButton}},
    {kFreqRatioPage, kRatioButton, F::Ratio, {kFreqButton, kRatioButton}},
    {kTimePeriodPage,
     kPeriodButton,
     F::Period,
     {kPeriodButton, kEdgeButton, kWidthButton, kIntvalButton}},
    {kTimePeriodPage,
     kEdgeButton,
     F::Edge,
     {kPeriodButton, kEdgeButton, kWidthButton, kIntvalButton}},
    {kTimePeriodPage,
     kWidthButton,
     F::Width,
     {kPeriodButton, kEdgeButton, kWidthButton, kIntvalButton}},
    {kTimePeriodPage,
     kIntvalButton,
     F::Intval,
     {kPeriodButton, kEdgeButton, kWidthButton, kIntvalButton}},
    {kOtherMeasPage, kPhaseButton, F::Phase, {kPhaseButton, kDutyCycleButton, kTotalButton}},
    {kOtherMeasPage,
     kDutyCycleButton,
     F::DutyCycle,
     {kPhaseButton, kDutyCycleButton, kTotalButton}},
    {kOtherMeasPage, kTotalButton, F::Total, {kPhaseButton, kDutyCycleButton, kTotalButton}},
};

TEST(FunctionButtons, BehaveAsARadioGroupPerPage) {
  for (const ButtonCase& c : kButtonCases) {
    SCOPED_TRACE(c.button);
    IdentifiedPanel panel;
    PanelModel& p = panel.model;
    p.click(c.pageButton);
    // Start from another button of the page so that every button is clicked unchecked.
    for (int other : c.pageButtons) {
      if (other != c.button) {
        p.click(other);
        break;
      }
    }
    p.click(c.button);
    EXPECT_EQ(p.settings().function, c.function);
    for (int id : c.pageButtons) EXPECT_EQ(p.checked(id), id == c.button) << id;
    EXPECT_EQ(p.labelFunction(), c.function);

    // A second click on the checked button leaves everything as it was.
    p.select(kLevelPercentList1, 3);
    PanelSettings before = p.settings();
    p.click(c.button);
    EXPECT_TRUE(p.checked(c.button));
    EXPECT_EQ(p.settings().function, c.function);
    EXPECT_EQ(p.settings().channel1, before.channel1);
    EXPECT_EQ(p.settings().channel2, before.channel2);
    EXPECT_TRUE(panel.prompter.calls().empty());
  }
}

TEST(FunctionButtons, ButtonsOfOtherPagesKeepTheirChecks) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kRatioButton);
  EXPECT_TRUE(p.checked(kPeriodButton));
  EXPECT_TRUE(p.checked(kPhaseButton));
  p.click(kTimePeriodPage);
  p.click(kIntvalButton);
  EXPECT_TRUE(p.checked(kRatioButton));
  EXPECT_FALSE(p.checked(kFreqButton));
}

TEST(FunctionButtons, ResetTheLevelsToFiftyPercentExceptEdge) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.select(kLevelPercentList1, 2);
  p.select(kLevelPercentList2, 7);
  p.click(kRatioButton);
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList1), "50");
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList2), "50");

  p.click(kTimePeriodPage);
  p.click(kEdgeButton);  // Rise
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList1), "10");
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList2), "90");
  p.select(kEdgeDirectionList, 1);  // Fall
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList1), "90");
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList2), "10");
  EXPECT_EQ(p.inputChannel(), 1);

  // The direction list only presets while Edge is the function.
  p.click(kPeriodButton);
  p.select(kLevelPercentList1, 4);
  p.select(kEdgeDirectionList, 0);
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList1), "40");
}

TEST(FunctionButtons, PageChangeKeepsTheLevels) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.select(kLevelPercentList1, 3);
  p.click(kTimePeriodPage);
  p.click(kFreqRatioPage);
  EXPECT_EQ(p.selectedEntryText(kLevelPercentList1), "30");
}

// ---- channel routing ----

struct RouteCase {
  std::string name;
  std::function<void(PanelModel&)> setup;
  bool use1, use2;
  bool show1, show2, show3;
  int inputChannel;
};

TEST(ChannelRouting, FollowsTheFunctionAndItsChoice) {
  auto button = [](int page, int id) {
    return [page, id](PanelModel& p) {
      p.click(page);
      p.click(id);
    };
  };
  auto choose = [](std::function<void(PanelModel&)> first, int list, int index) {
    return [first, list, index](PanelModel& p) {
      first(p);
      p.select(list, index);
    };
  };
  auto freq = [](PanelModel&) {};
  auto ratio = button(kFreqRatioPage, kRatioButton);
  auto period = [](PanelModel& p) { p.click(kTimePeriodPage); };
  auto volt = [](PanelModel& p) { p.click(kVoltPage); };
  const std::vector<RouteCase> cases = {
      {"Freq CH1", freq, true, false, true, false, false, 1},
      {"Freq CH2", choose(freq, kFreqChannelList, 1), false, true, false, true, false, 2},
      {"Freq CH3", choose(freq, kFreqChannelList, 2), false, false, false, false, true, 3},
      {"Ratio 1_to_2", ratio, true, true, true, true, false, 1},
      {"Ratio 1_to_3", choose(ratio, kRatioPairList, 1), true, false, true, false, true, 1},
      {"Ratio 2_to_1", choose(ratio, kRatioPairList, 2), true, true, true, true, false, 2},
      {"Ratio 3_to_1", choose(ratio, kRatioPairList, 3), true, false, true, false, true, 1},
      {"Period CH1", period, true, false, true, false, false, 1},
      {"Period CH2", choose(period, kPeriodChannelList, 1), false, true, false, true, false, 2},
      {"Period CH3", choose(period, kPeriodChannelList, 2), false, false, false, false, true, 3},
      {"Edge", button(kTimePeriodPage, kEdgeButton), true, true, true, true, false, 1},
      {"Width", button(kTimePeriodPage, kWidthButton), true, true, true, true, false, 1},
      {"Intval", button(kTimePeriodPage, kIntvalButton), true, true, true, true, false, 1},
      {"Volt CH1", volt, true, false, true, false, false, 1},
      {"Volt CH2", choose(volt, kVoltChannelList, 1), false, true, false, true, false, 2},
      {"Phase", button(kOtherMeasPage, kPhaseButton), true, true, true, true, false, 1},
      {"DutyCycle", button(kOtherMeasPage, kDutyCycleButton), true, true, true, true, false, 1},
      {"Total", button(kOtherMeasPage, kTotalButton), true, false, true, false, false, 1},
      // Back from CH3 to CH1 with the list.
      {"Freq CH3 then CH1",
       [](PanelModel& p) {
         p.select(kFreqChannelList, 2);
         p.select(kFreqChannelList, 0);
       },
       true, false, true, false, false, 1},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    IdentifiedPanel panel;
    PanelModel& p = panel.model;
    c.setup(p);
    EXPECT_EQ(p.settings().useChannel1, c.use1);
    EXPECT_EQ(p.settings().useChannel2, c.use2);
    EXPECT_EQ(p.visible(kCh1Button), c.show1);
    EXPECT_EQ(p.visible(kCh2Button), c.show2);
    EXPECT_EQ(p.visible(kCh3Button), c.show3);
    EXPECT_EQ(p.inputChannel(), c.inputChannel);
    EXPECT_TRUE(p.checked(c.inputChannel == 1   ? kCh1Button
                          : c.inputChannel == 2 ? kCh2Button
                                                : kCh3Button));
  }
}

TEST(ChannelRouting, ListOfAnotherFunctionDoesNotRoute) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kTimePeriodPage);  // Period on CH1
  p.select(kFreqChannelList, 1);
  EXPECT_TRUE(p.settings().useChannel1);
  EXPECT_EQ(p.inputChannel(), 1);
  // The stored choice is used once Freq is the function again.
  p.click(kFreqRatioPage);
  EXPECT_EQ(p.settings().function, F::Freq);
  EXPECT_TRUE(p.settings().useChannel2);
  EXPECT_EQ(p.inputChannel(), 2);
}

// ---- input rules ----

TEST(InputRules, DisableWhatTheFunctionDoesNotUse) {
  struct Case {
    std::string name;
    std::function<void(PanelModel&)> setup;
    std::set<int> disabled;
    bool common;
  };
  const std::vector<Case> cases = {
      {"Freq", [](PanelModel&) {}, {}, false},
      {"Edge",
       [](PanelModel& p) {
         p.click(kTimePeriodPage);
         p.click(kEdgeButton);
       },
       {kSlopeList1, kSlopeList2, kSensitivityList2, kCouplingList2, kImpedanceList2,
        kAttenuationCheck2, kFilterCheck2},
       false},
      {"Width",
       [](PanelModel& p) {
         p.click(kTimePeriodPage);
         p.click(kWidthButton);
       },
       {kSlopeList1, kSlopeList2},
       false},
      {"DutyCycle",
       [](PanelModel& p) {
         p.click(kOtherMeasPage);
         p.click(kDutyCycleButton);
       },
       {kSlopeList1, kSlopeList2},
       false},
      {"Intval",
       [](PanelModel& p) {
         p.click(kTimePeriodPage);
         p.click(kIntvalButton);
       },
       {},
       true},
      {"Volt",
       [](PanelModel& p) { p.click(kVoltPage); },
       {kLevelModeList1, kLevelPercentList1, kLevelVoltsEdit1, kSlopeList1, kSensitivityList1,
        kLevelModeList2, kLevelPercentList2, kLevelVoltsEdit2, kSlopeList2, kSensitivityList2},
       false},
      // Reopening a page applies its function's rules: Edge stays checked on Time && Period.
      {"Edge again through its page",
       [](PanelModel& p) {
         p.click(kTimePeriodPage);
         p.click(kEdgeButton);
         p.click(kVoltPage);
         p.click(kTimePeriodPage);
       },
       {kSlopeList1, kSlopeList2, kSensitivityList2, kCouplingList2, kImpedanceList2,
        kAttenuationCheck2, kFilterCheck2},
       false},
      {"Volt then Phase enables everything again",
       [](PanelModel& p) {
         p.click(kVoltPage);
         p.click(kOtherMeasPage);
       },
       {},
       false},
      {"Intval then Total hides the common input",
       [](PanelModel& p) {
         p.click(kTimePeriodPage);
         p.click(kIntvalButton);
         p.click(kOtherMeasPage);
         p.click(kTotalButton);
       },
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdentifiedPanel panel;
    c.setup(panel.model);
    EXPECT_EQ(disabledInputs(panel.model), c.disabled);
    EXPECT_EQ(panel.model.visible(kCommonLabel), c.common);
    EXPECT_EQ(panel.model.visible(kCommonList), c.common);
  }
}

TEST(InputPage, ShowsOneChannelAndItsLevelKind) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kRatioButton);  // CH1 and CH2 buttons shown
  EXPECT_EQ(p.caption(kInputGroup), (TextRef{511, "CH1"}));
  for (int id : kInputs1) EXPECT_EQ(p.visible(id), id != kLevelVoltsEdit1) << id;
  for (int id : kInputs2) EXPECT_FALSE(p.visible(id)) << id;
  EXPECT_TRUE(p.visible(kPercentUnitLabel));
  EXPECT_FALSE(p.visible(kVoltsUnitLabel));

  p.select(kLevelModeList1, 1);  // Absolute
  EXPECT_FALSE(p.visible(kLevelPercentList1));
  EXPECT_TRUE(p.visible(kLevelVoltsEdit1));
  EXPECT_FALSE(p.visible(kPercentUnitLabel));
  EXPECT_TRUE(p.visible(kVoltsUnitLabel));

  p.select(kLevelModeList2, 1);  // channel 2 is not shown: channel 1's display stays
  EXPECT_TRUE(p.visible(kLevelVoltsEdit1));

  p.click(kCh2Button);
  EXPECT_EQ(p.inputChannel(), 2);
  EXPECT_EQ(p.caption(kInputGroup), (TextRef{512, "CH2"}));
  EXPECT_TRUE(p.checked(kCh2Button));
  EXPECT_FALSE(p.checked(kCh1Button));
  for (int id : kInputs1) EXPECT_FALSE(p.visible(id)) << id;
  EXPECT_TRUE(p.visible(kLevelVoltsEdit2));
  EXPECT_FALSE(p.visible(kLevelPercentList2));
  p.select(kLevelModeList2, 0);
  EXPECT_TRUE(p.visible(kLevelPercentList2));
  EXPECT_TRUE(p.visible(kPercentUnitLabel));
  EXPECT_FALSE(p.visible(kLevelVoltsEdit2));

  p.ShowChannelInputs(3);
  EXPECT_EQ(p.caption(kInputGroup), (TextRef{520, "CH3"}));
  for (int id : kInputs1) EXPECT_FALSE(p.visible(id)) << id;
  for (int id : kInputs2) EXPECT_FALSE(p.visible(id)) << id;
  for (int id : {kLevelLabel, kSlopeLabel, kPercentUnitLabel, kVoltsUnitLabel}) {
    EXPECT_FALSE(p.visible(id)) << id;
  }
}

// ---- measurement pages ----

TEST(MeasurementPages, ShowTheirControlsAndChooseTheirFunction) {
  struct Case {
    int button;
    Page page;
    F function;
    std::set<int> controls;
  };
  const std::vector<Case> cases = {
      {kFreqRatioPage,
       Page::FreqRatio,
       F::Freq,
       {kFreqButton, kFreqChannelList, kRatioButton, kRatioPairList}},
      {kTimePeriodPage,
       Page::TimePeriod,
       F::Period,
       {kPeriodButton, kPeriodChannelList, kEdgeButton, kEdgeDirectionList, kWidthButton,
        kWidthPolarityList, kIntvalButton, kIntervalPairList}},
      {kVoltPage,
       Page::Volt,
       F::Volt,
       {kVoltLabel, kVoltChannelList, kVoltModeLabel, kVoltModeList, kVoltShowLabel,
        kVoltQuantityList}},
      {kOtherMeasPage, Page::OtherMeas, F::Phase, {kPhaseButton, kDutyCycleButton, kTotalButton}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    IdentifiedPanel panel;
    PanelModel& p = panel.model;
    p.click(kTimePeriodPage);  // start from another page than most
    p.click(c.button);
    EXPECT_EQ(p.openPage(), c.page);
    EXPECT_EQ(p.settings().function, c.function);
    EXPECT_EQ(visiblePageControls(p), c.controls);
    for (int id : {kFreqRatioPage, kTimePeriodPage, kVoltPage, kOtherMeasPage}) {
      EXPECT_EQ(p.checked(id), id == c.button) << id;
    }
    EXPECT_EQ(p.labelFunction(), c.function);
  }
}

TEST(MeasurementPages, FunctionChangeSwitchesTheSettingsPagesOff) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kUtilityPage);
  p.click(kLimitPage);  // turns Utility off
  p.click(kScalePage);
  ASSERT_TRUE(p.settings().limit.on);
  ASSERT_TRUE(p.settings().scaleOffset.on);
  ASSERT_TRUE(p.checked(kLimitPage));

  // The same function again: everything stays.
  p.click(kFreqRatioPage);
  EXPECT_TRUE(p.settings().limit.on);
  EXPECT_TRUE(p.settings().scaleOffset.on);
  EXPECT_TRUE(p.checked(kScalePage));

  p.click(kTimePeriodPage);  // Freq -> Period
  EXPECT_EQ(p.settings().previousFunction, code(F::Freq));
  EXPECT_FALSE(p.settings().timeBase.on);
  EXPECT_FALSE(p.settings().limit.on);
  EXPECT_FALSE(p.settings().scaleOffset.on);
  for (int id : {kUtilityPage, kGatePage, kLimitPage, kScalePage}) {
    EXPECT_FALSE(p.checked(id)) << id;
  }
}

TEST(MeasurementPages, DuringARunTheLabelAndTheSettingsStay) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kLimitPage);
  p.setRunActive(true);
  EXPECT_TRUE(p.checked(kRunButton));
  EXPECT_FALSE(p.checked(kStopButton));
  p.click(kOtherMeasPage);
  p.click(kDutyCycleButton);
  EXPECT_EQ(p.settings().function, F::DutyCycle);
  EXPECT_EQ(p.labelFunction(), F::Freq);
  EXPECT_TRUE(p.settings().limit.on);
  EXPECT_TRUE(p.checked(kLimitPage));

  p.setRunActive(false);
  p.click(kTimePeriodPage);
  EXPECT_EQ(p.labelFunction(), F::Period);
  EXPECT_FALSE(p.settings().limit.on);
}

// ---- settings pages ----

TEST(SettingsPages, UtilityTogglesTheTimeBase) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kUtilityPage);
  EXPECT_EQ(p.openPage(), Page::Utility);
  EXPECT_TRUE(p.checked(kUtilityPage));
  EXPECT_TRUE(p.settings().timeBase.on);
  EXPECT_TRUE(p.checked(kTimeBaseCheck));
  EXPECT_EQ(visiblePageControls(p), (std::set<int>{kTimeBaseCheck, kTimeBaseSourceList}));
  EXPECT_TRUE(p.checked(kFreqRatioPage));  // the function's page button stays checked

  p.click(kUtilityPage);  // second click closes it
  EXPECT_FALSE(p.settings().timeBase.on);
  EXPECT_FALSE(p.checked(kUtilityPage));
  EXPECT_EQ(p.openPage(), Page::FreqRatio);
  EXPECT_TRUE(p.visible(kFreqButton));
}

TEST(SettingsPages, GateClosesUtilityAndReturnsToTheFunctionPage) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kOtherMeasPage);
  p.click(kUtilityPage);
  p.click(kGatePage);
  EXPECT_EQ(p.openPage(), Page::GateArm);
  EXPECT_TRUE(p.checked(kGatePage));
  EXPECT_FALSE(p.checked(kUtilityPage));
  EXPECT_FALSE(p.settings().timeBase.on);
  EXPECT_EQ(visiblePageControls(p), (std::set<int>{kGateLabel, kArmModeList}));

  p.click(kUtilityPage);  // Utility unchecks Gate
  EXPECT_FALSE(p.checked(kGatePage));
  p.click(kGatePage);
  p.click(kGatePage);  // closes: back to Other Meas
  EXPECT_FALSE(p.checked(kGatePage));
  EXPECT_EQ(p.openPage(), Page::OtherMeas);
  EXPECT_EQ(p.settings().function, F::Phase);
  EXPECT_TRUE(p.visible(kPhaseButton));
}

TEST(SettingsPages, LimitAndScaleButtonsShowTheActiveFeatures) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kLimitPage);
  EXPECT_TRUE(p.settings().limit.on);
  EXPECT_EQ(visiblePageControls(p),
            (std::set<int>{kLimitCheck, kUpperLabel, kUpperEdit, kUpperUnitList, kLowerLabel,
                           kLowerEdit, kLowerUnitList, kOnFailLabel, kOnFailList}));
  p.click(kScalePage);
  EXPECT_TRUE(p.settings().scaleOffset.on);
  EXPECT_EQ(visiblePageControls(p),
            (std::set<int>{kScaleOffsetCheck, kScaleLabel, kScaleEdit, kScaleUnitList, kOffsetLabel,
                           kOffsetEdit, kOffsetUnitList}));
  EXPECT_TRUE(p.checked(kLimitPage));  // still on while another page is open

  p.click(kGatePage);
  p.click(kGatePage);  // closing Gate shows both features as checked
  EXPECT_TRUE(p.checked(kLimitPage));
  EXPECT_TRUE(p.checked(kScalePage));
  p.click(kUtilityPage);
  p.click(kUtilityPage);
  EXPECT_TRUE(p.checked(kLimitPage));
  EXPECT_TRUE(p.checked(kScalePage));
  EXPECT_TRUE(p.settings().limit.on);

  p.click(kLimitPage);  // opens Limit again (another page was open)
  EXPECT_EQ(p.openPage(), Page::LimitModes);
  p.click(kLimitPage);  // and closes it: limit off
  EXPECT_FALSE(p.settings().limit.on);
  EXPECT_FALSE(p.checked(kLimitPage));
  EXPECT_TRUE(p.checked(kScalePage));
  EXPECT_EQ(p.openPage(), Page::FreqRatio);

  p.click(kScalePage);
  p.click(kScalePage);
  EXPECT_FALSE(p.settings().scaleOffset.on);
  EXPECT_FALSE(p.checked(kScalePage));
}

TEST(SettingsPages, LimitClosesUtility) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kUtilityPage);
  p.click(kScalePage);
  EXPECT_FALSE(p.checked(kUtilityPage));
  EXPECT_FALSE(p.settings().timeBase.on);
}

TEST(SettingsPages, CheckBoxesFollowTheirSwitch) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kLimitPage);
  p.click(kLimitCheck);  // the user unticks "Set Limit" on the page
  EXPECT_FALSE(p.settings().limit.on);
  p.click(kLimitCheck);
  EXPECT_TRUE(p.settings().limit.on);
}

struct RefusalCase {
  std::string name;
  std::function<void(PanelModel&)> chooseFunction;
  int settingsButton;
  std::string message;
  Page pageAfter;
};

TEST(SettingsPages, VoltAndTotalRefuseWithOneMessage) {
  auto volt = [](PanelModel& p) { p.click(kVoltPage); };
  auto total = [](PanelModel& p) {
    p.click(kOtherMeasPage);
    p.click(kTotalButton);
  };
  const std::vector<RefusalCase> cases = {
      {"Volt gate", volt, kGatePage, "Volt does not support Gate configure !", Page::Volt},
      {"Volt limit", volt, kLimitPage, "Volt does not support Limit configure !", Page::Volt},
      {"Volt scale", volt, kScalePage, "Volt does not support Scale configure !", Page::Volt},
      {"Total limit", total, kLimitPage, "Total_CH1 does not support Limit configure !",
       Page::OtherMeas},
      {"Total scale", total, kScalePage, "Total_CH1 does not support Scale configure !",
       Page::OtherMeas},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    IdentifiedPanel panel;
    PanelModel& p = panel.model;
    c.chooseFunction(p);
    if (c.pageAfter == Page::OtherMeas) {
      p.click(kGatePage);  // Total has a gate page; the refused page closes it
      ASSERT_TRUE(p.checked(kGatePage));
    }
    p.click(c.settingsButton);
    ASSERT_EQ(panel.prompter.calls().size(), 1u);
    const auto& call = panel.prompter.calls()[0];
    EXPECT_EQ(call.text, c.message);
    EXPECT_EQ(call.caption, "Model 6284_AP");
    EXPECT_EQ(call.icon, Icon::Error);
    EXPECT_EQ(call.buttons, common::Prompter::Buttons::Ok);
    EXPECT_EQ(p.openPage(), c.pageAfter);
    EXPECT_FALSE(p.checked(c.settingsButton));
    EXPECT_FALSE(p.checked(kGatePage));
    EXPECT_FALSE(p.settings().limit.on);
    EXPECT_FALSE(p.settings().scaleOffset.on);
    EXPECT_FALSE(visiblePageControls(p).empty());
  }
}

TEST(SettingsPages, TotalHasAGatePageAndVoltAUtilityPage) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.click(kOtherMeasPage);
  p.click(kTotalButton);
  p.click(kGatePage);
  EXPECT_EQ(p.openPage(), Page::GateArm);
  p.click(kVoltPage);
  p.click(kUtilityPage);
  EXPECT_EQ(p.openPage(), Page::Utility);
  EXPECT_TRUE(panel.prompter.calls().empty());
}

TEST(SettingsPages, LimitUnitsFollowTheFunction) {
  struct Case {
    std::function<void(PanelModel&)> choose;
    std::vector<std::string> units;
  };
  const std::vector<Case> cases = {
      {[](PanelModel&) {}, {"uHz", "mHz", "Hz", "KHz", "MHz"}},
      {[](PanelModel& p) { p.click(kRatioButton); }, {"u", "m", "1", "K", "M"}},
      {[](PanelModel& p) { p.click(kTimePeriodPage); }, {"pSec", "nSec", "uSec", "mSec", "Sec"}},
      {[](PanelModel& p) { p.click(kOtherMeasPage); }, {"uDeg", "mDeg", "Deg", "KDeg", "MDeg"}},
      {[](PanelModel& p) {
         p.click(kOtherMeasPage);
         p.click(kDutyCycleButton);
       },
       {"u", "m", "1", "K", "M"}},
  };
  for (const Case& c : cases) {
    IdentifiedPanel panel;
    PanelModel& p = panel.model;
    c.choose(p);
    p.select(kUpperUnitList, 4);
    p.click(kLimitPage);
    std::vector<std::string> upper, lower;
    for (const TextRef& t : p.entries(kUpperUnitList)) upper.push_back(t.english);
    for (const TextRef& t : p.entries(kLowerUnitList)) lower.push_back(t.english);
    EXPECT_EQ(upper, c.units);
    EXPECT_EQ(lower, c.units);
    EXPECT_EQ(p.selection(kUpperUnitList), 2);
    EXPECT_EQ(p.selection(kLowerUnitList), 2);

    // Reopened for the same function, the lists keep the user's choice.
    p.select(kUpperUnitList, 0);
    p.click(kLimitPage);
    p.click(kLimitPage);
    EXPECT_EQ(p.selection(kUpperUnitList), 0);
  }
}

// ---- gate fields ----

TEST(GateFields, ShowWhatTheChoicesUse) {
  struct Case {
    std::string name;
    std::function<void(PanelModel&)> choose;  // before the Gate page opens
    std::vector<std::pair<int, int>> selections;
    std::set<int> shown;
  };
  auto intval = [](PanelModel& p) {
    p.click(kTimePeriodPage);
    p.click(kIntvalButton);
  };
  auto edge = [](PanelModel& p) {
    p.click(kTimePeriodPage);
    p.click(kEdgeButton);
  };
  auto total = [](PanelModel& p) {
    p.click(kOtherMeasPage);
    p.click(kTotalButton);
  };
  auto freq = [](PanelModel&) {};
  const std::set<int> intvalBase = {kIntervalStartArmLabel, kIntervalStartArmList,
                                    kIntervalStopDelayLabel, kIntervalStopDelayList};
  const std::set<int> intvalExt = {kIntervalStartArmLabel,   kIntervalStartArmList,
                                   kIntervalStopDelayLabel,  kIntervalStopDelayList,
                                   kIntervalStartDelayLabel, kIntervalStartDelayList,
                                   kIntervalStartSlopeLabel, kIntervalStartSlopeList,
                                   kIntervalStopArmLabel,    kIntervalStopArmList};
  auto with = [](std::set<int> base, std::initializer_list<int> more) {
    base.insert(more);
    return base;
  };
  const std::vector<Case> cases = {
      {"Freq Time", freq, {}, {kGateLabel, kGateModeList, kGateTimeEdit, kGateTimeUnitLabel}},
      {"Freq Ext Auto",
       freq,
       {{kGateModeList, 1}},
       {kGateLabel, kGateModeList, kStartLabel, kStartSlopeList, kStopLabel, kStopModeList}},
      {"Freq Ext Time",
       freq,
       {{kGateModeList, 1}, {kStopModeList, 3}},
       {kGateLabel, kGateModeList, kStartLabel, kStartSlopeList, kStopLabel, kStopModeList,
        kStopTimeEdit, kStopTimeUnitLabel}},
      {"Freq Auto", freq, {{kGateModeList, 2}}, {kGateLabel, kGateModeList}},
      {"Edge Auto", edge, {}, {kGateLabel, kArmModeList}},
      {"Edge Ext",
       edge,
       {{kArmModeList, 1}},
       {kGateLabel, kArmModeList, kArmSlopeLabel, kArmSlopeList}},
      {"Total Time", total, {}, {kGateLabel, kTotalizeGateList, kGateTimeEdit, kGateTimeUnitLabel}},
      {"Total Auto", total, {{kTotalizeGateList, 1}}, {kGateLabel, kTotalizeGateList}},
      {"Total Ext Time",
       total,
       {{kTotalizeGateList, 2}, {kTotalizeStopList, 2}},
       {kGateLabel, kTotalizeGateList, kStartLabel, kStartSlopeList, kStopLabel, kTotalizeStopList,
        kStopTimeEdit, kStopTimeUnitLabel}},
      {"Intval Auto", intval, {}, intvalBase},
      {"Intval Auto, Dely* Event",
       intval,
       {{kIntervalStopDelayList, 2}},
       with(intvalBase, {kStopDelayEventsEdit})},
      {"Intval Auto, *Dely Time is not shown without *ARM Ext",
       intval,
       {{kIntervalStartDelayList, 1}},
       intvalBase},
      {"Intval Ext", intval, {{kIntervalStartArmList, 1}}, intvalExt},
      {"Intval Ext, *Dely Time, Stop* Ext, Dely* Time",
       intval,
       {{kIntervalStartArmList, 1},
        {kIntervalStartDelayList, 1},
        {kIntervalStopArmList, 1},
        {kIntervalStopDelayList, 1}},
       with(intvalExt, {kStartDelayTimeEdit, kStartDelayTimeUnitLabel, kIntervalStopSlopeLabel,
                        kIntervalStopSlopeList, kStopDelayTimeEdit, kStopDelayTimeUnitLabel})},
      {"Intval Ext, *Dely Event",
       intval,
       {{kIntervalStartArmList, 1}, {kIntervalStartDelayList, 2}},
       with(intvalExt, {kStartDelayEventsEdit})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdentifiedPanel panel;
    PanelModel& p = panel.model;
    c.choose(p);
    p.click(kGatePage);
    for (const auto& [list, index] : c.selections) p.select(list, index);
    EXPECT_EQ(visiblePageControls(p), c.shown);
  }
}

TEST(GateFields, ChoicesMadeElsewhereShowWhenThePageOpens) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  p.select(kGateModeList, 2);  // the Freq Ratio page is open: nothing appears
  EXPECT_FALSE(p.visible(kGateLabel));
  p.click(kGatePage);
  EXPECT_EQ(visiblePageControls(p), (std::set<int>{kGateLabel, kGateModeList}));
}

TEST(Edits, DelayTimesKeepAtMostTenCharacters) {
  IdentifiedPanel panel;
  panel.model.editText(kStartDelayTimeEdit, "0.000000123456");
  EXPECT_EQ(panel.model.text(kStartDelayTimeEdit), "0.00000012");
  panel.model.editText(kStopDelayTimeEdit, "12345678901");
  EXPECT_EQ(panel.model.text(kStopDelayTimeEdit), "1234567890");
  panel.model.editText(kUpperEdit, "12345678901");
  EXPECT_EQ(panel.model.text(kUpperEdit), "12345678901");
}

// ---- Run and Stop ----

TEST(RunStopButtons, AskForRunStartAndRunStop) {
  IdentifiedPanel panel;
  PanelModel& p = panel.model;
  EXPECT_EQ(p.click(kStopButton), ClickAction::None);  // no run: just shows Stop
  EXPECT_TRUE(p.checked(kStopButton));
  EXPECT_EQ(p.click(kRunButton), ClickAction::StartRun);
  EXPECT_TRUE(p.checked(kRunButton));
  EXPECT_FALSE(p.checked(kStopButton));
  p.setRunActive(true);
  EXPECT_EQ(p.click(kRunButton), ClickAction::None);  // stays checked during a run
  EXPECT_TRUE(p.checked(kRunButton));
  EXPECT_EQ(p.click(kStopButton), ClickAction::StopRun);
  p.setRunActive(false);
  EXPECT_FALSE(p.checked(kRunButton));
  EXPECT_TRUE(p.checked(kStopButton));
}

// ---- labels and units ----

TEST(Labels, MeasurementLabelPerFunction) {
  const std::vector<std::pair<F, std::string>> cases = {
      {F::None, " Measurement"},
      {F::Freq, "Freq Measurement"},
      {F::Ratio, "Ratio Measurement"},
      {F::Period, "Period Measurement"},
      {F::Edge, "Edge Measurement"},
      {F::Width, "Width Measurement"},
      {F::Intval, "Intval Measurement"},
      {F::Volt, "Volt Measurement"},
      {F::Phase, "Phase 1to2 Measurement"},
      {F::DutyCycle, "Duty Cycle Measurement"},
      {F::Total, "Total CH1 Measurement"},
  };
  for (const auto& [f, text] : cases) EXPECT_EQ(MeasurementLabel(f), text);
  TextLookup lookup = [](int id, const std::string& english) {
    return id == 806 ? std::string("Messung") : "[" + std::to_string(id) + " " + english + "]";
  };
  EXPECT_EQ(MeasurementLabel(F::DutyCycle, lookup), "[595 Duty Cycle] Messung");
  EXPECT_EQ(MeasurementLabel(F::None, lookup), " Messung");
}

TEST(Functions, CodesAndGroups) {
  EXPECT_EQ(code(F::None), -1);
  EXPECT_EQ(code(F::Volt), 2);
  EXPECT_EQ(code(F::Total), 33);
  for (F f : {F::Period, F::Edge, F::Width, F::Intval}) EXPECT_TRUE(isTimeFunction(f));
  for (F f : {F::Freq, F::Ratio, F::Volt, F::Phase}) EXPECT_FALSE(isTimeFunction(f));
  for (F f : {F::Phase, F::DutyCycle, F::Total}) EXPECT_TRUE(isOtherFunction(f));
  EXPECT_FALSE(isOtherFunction(F::Intval));
  EXPECT_EQ(measurementPageButton(F::Intval), kTimePeriodPage);
  EXPECT_EQ(measurementPageButton(F::Total), kOtherMeasPage);
  EXPECT_EQ(measurementPageButton(F::Ratio), kFreqRatioPage);
}

}  // namespace
}  // namespace measure
