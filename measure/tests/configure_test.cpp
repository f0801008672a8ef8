// The command sequences of ConfigureInstrument: the shared table of cases, the refused levels,
// the other-model and Volt/Total exceptions, and the reading query.

#include "measure/configure.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "measure/control_ids.h"
#include "measure/tests/configuration_cases.h"

namespace measure {
namespace {

using namespace ids;
using testing::ConfigCase;
using testing::configurationCases;
using testing::IdentifiedPanel;
using testing::RecordingSink;
using Icon = common::Prompter::Icon;
using Commands = std::vector<std::string>;

class ConfigurationSequence : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ConfigurationSequence, SendsExactlyTheExpectedCommands) {
  const ConfigCase& c = configurationCases().at(GetParam());
  IdentifiedPanel panel;
  c.setup(panel.model);
  RecordingSink sink;
  int stops = 0;
  bool ok = ConfigureInstrument(panel.model, "6284", sink, panel.prompter, [&] { ++stops; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(sink.commands, c.expected);
  EXPECT_EQ(stops, 0);
  EXPECT_TRUE(panel.prompter.calls().empty());
  for (const auto& [id, text] : c.textsAfter) {
    EXPECT_EQ(panel.model.text(id), text) << "entry " << id;
  }
  // Sending again gives the same commands: the written-back entries are stable.
  RecordingSink again;
  ConfigureInstrument(panel.model, "6284", again, panel.prompter);
  EXPECT_EQ(again.commands, c.expected);
}

std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (char ch : configurationCases().at(info.param).name) {
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name + "_" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(AllCases, ConfigurationSequence,
                         ::testing::Range<std::size_t>(0, configurationCases().size()), caseName);

// ---- refused absolute levels ----

const Commands kFreqUpToInputs = {"FUNC 'FREQ 1'",
                                  "FREQuency:ARM:STARt:SOURce IMM",
                                  "FREQuency:ARM:STOP:SOURce TIMer",
                                  "FREQuency:ARM:STOP:TIMer 0.1",
                                  "CALCulate2:LIMit:STATe OFF",
                                  "SYST:COMM:SER:CONT:DTR OFF",
                                  "CALC:MATH:STATE OFF",
                                  "CALC3:AVER:STATE OFF"};
const char* const k768 = "Out of range! Please re-enter a Level's value between (-5.125) to 5.125.";
const char* const k769 = "Out of range! Please re-enter a Level's value between (-51.25) to 51.25.";

struct LevelCase {
  std::string volts;
  bool attenuation;
  bool accepted;
  const char* message;  // when refused
};

class AbsoluteLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(AbsoluteLevel, IsAcceptedOrRefusedWithItsMessage) {
  const LevelCase& c = GetParam();
  IdentifiedPanel panel;
  panel.model.select(kLevelModeList1, 1);
  panel.model.editText(kLevelVoltsEdit1, c.volts);
  if (c.attenuation) panel.model.click(kAttenuationCheck1);
  RecordingSink sink;
  std::vector<std::string> events;  // stops and messages in the order they happen
  struct OrderedPrompter : common::Prompter {
    std::vector<std::string>* events;
    common::testing::RecordingPrompter recorder;
    int message(const std::string& text, const std::string& caption, Icon icon,
                Buttons buttons) override {
      events->push_back("message");
      return recorder.message(text, caption, icon, buttons);
    }
  } prompter;
  prompter.events = &events;
  bool ok =
      ConfigureInstrument(panel.model, "6284", sink, prompter, [&] { events.push_back("stop"); });
  EXPECT_EQ(ok, c.accepted);
  if (c.accepted) {
    EXPECT_TRUE(events.empty());
    ASSERT_GT(sink.commands.size(), kFreqUpToInputs.size() + 1);
    EXPECT_EQ(sink.commands[kFreqUpToInputs.size()], "EVEN:LEV:AUTO 0");
    EXPECT_EQ(sink.commands[kFreqUpToInputs.size() + 1], "EVEN:LEV:ABS " + c.volts);
    return;
  }
  // The commands before the level stay sent; nothing after it goes out.
  EXPECT_EQ(sink.commands, kFreqUpToInputs);
  EXPECT_EQ(events, (std::vector<std::string>{"stop", "message"}));
  ASSERT_EQ(prompter.recorder.calls().size(), 1u);
  const auto& call = prompter.recorder.calls()[0];
  EXPECT_EQ(call.text, c.message);
  EXPECT_EQ(call.caption, "ERROR");
  EXPECT_EQ(call.icon, Icon::Error);
  EXPECT_EQ(call.buttons, common::Prompter::Buttons::Ok);
  EXPECT_EQ(panel.model.text(kLevelVoltsEdit1), c.volts);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, AbsoluteLevel,
    ::testing::Values(LevelCase{"5.125", false, true, nullptr},
                      LevelCase{"-5.125", false, true, nullptr},
                      LevelCase{"5.126", false, false, k768},
                      LevelCase{"-5.126", false, false, k768}, LevelCase{"50", true, true, nullptr},
                      LevelCase{"-51.25", true, true, nullptr},
                      LevelCase{"51.3", true, false, k769}, LevelCase{"51.3", false, false, k768},
                      LevelCase{"  4.5V", false, true, nullptr},  // atof reads the number part
                      LevelCase{"1e3", true, false, k769}, LevelCase{"nan", false, false, k768},
                      LevelCase{"-inf", true, false, k769}));

TEST(AbsoluteLevelRefusal, OnChannel2KeepsChannel1CommandsSent) {
  IdentifiedPanel panel;
  panel.model.click(kRatioButton);
  panel.model.select(kLevelModeList2, 1);
  panel.model.editText(kLevelVoltsEdit2, "6");
  RecordingSink sink;
  int stops = 0;
  EXPECT_FALSE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter, [&] { ++stops; }));
  EXPECT_EQ(stops, 1);
  Commands expected = {"CONF:FREQ:RAT (@1),(@2)",
                       "FREQuency:ARM:STARt:SOURce IMM",
                       "FREQuency:ARM:STOP:SOURce TIMer",
                       "FREQuency:ARM:STOP:TIMer 0.1",
                       "CALCulate2:LIMit:STATe OFF",
                       "SYST:COMM:SER:CONT:DTR OFF",
                       "CALC:MATH:STATE OFF",
                       "CALC3:AVER:STATE OFF",
                       "EVEN:LEV:AUTO 1",
                       "EVEN:LEV:REL 50",
                       "EVEN:SLOP POS",
                       "EVEN:HYST:REL 0",
                       "INP:COUP AC",
                       "INP:IMP 1000000",
                       "INP:ATT 1",
                       "INP:FILT 0"};
  EXPECT_EQ(sink.commands, expected);
  ASSERT_EQ(panel.prompter.calls().size(), 1u);
  EXPECT_EQ(panel.prompter.calls()[0].text, k768);
}

TEST(AbsoluteLevelRefusal, MessageComesFromTheLanguageTable) {
  IdentifiedPanel panel;
  panel.model.select(kLevelModeList1, 1);
  panel.model.editText(kLevelVoltsEdit1, "60");
  panel.model.click(kAttenuationCheck1);
  RecordingSink sink;
  TextLookup lookup = [](int id, const std::string&) { return "text " + std::to_string(id); };
  EXPECT_FALSE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter, {}, lookup));
  ASSERT_EQ(panel.prompter.calls().size(), 1u);
  EXPECT_EQ(panel.prompter.calls()[0].text, "text 769");
}

TEST(AbsoluteLevelRefusal, DisabledLevelIsNeitherValidatedNorSent) {
  // On the Volt page the level controls are disabled: an out-of-range entry does not matter.
  IdentifiedPanel panel;
  panel.model.select(kLevelModeList1, 1);
  panel.model.editText(kLevelVoltsEdit1, "99");
  panel.model.click(kVoltPage);
  RecordingSink sink;
  EXPECT_TRUE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter));
  EXPECT_EQ(sink.commands, (Commands{"CONF:VOLT:PTP (@1)", "VOLT:MODE SLOW", "INP:COUP AC",
                                     "INP:IMP 1000000", "INP:ATT 1", "INP:FILT 0"}));
  EXPECT_TRUE(panel.prompter.calls().empty());
}

// ---- other models, Volt and Total ----

TEST(Configuration, AnotherModelReceivesNothing) {
  IdentifiedPanel panel;
  panel.model.select(kLevelModeList1, 1);
  panel.model.editText(kLevelVoltsEdit1, "99");  // would be refused for a 6284
  RecordingSink sink;
  int stops = 0;
  EXPECT_TRUE(ConfigureInstrument(panel.model, "0", sink, panel.prompter, [&] { ++stops; }));
  EXPECT_TRUE(sink.commands.empty());
  EXPECT_EQ(stops, 0);
  EXPECT_TRUE(panel.prompter.calls().empty());
}

TEST(Configuration, VoltAndTotalClearTheLimitScaleAndStatisticsSwitches) {
  for (int button : {0, kTotalButton}) {
    IdentifiedPanel panel;
    panel.model.click(kLimitPage);
    panel.model.click(kScalePage);
    panel.model.settings().statisticsOn = true;
    panel.model.setRunActive(true);  // keeps the switches through the page change
    if (button == 0) {
      panel.model.click(kVoltPage);
    } else {
      panel.model.click(kOtherMeasPage);
      panel.model.click(button);
    }
    ASSERT_TRUE(panel.model.settings().limit.on);
    ASSERT_EQ(ReadingQuery(panel.model, "6284"), "calc:data?");
    RecordingSink sink;
    ASSERT_TRUE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter));
    for (const std::string& command : sink.commands) {
      EXPECT_EQ(command.find("CALC"), std::string::npos) << command;
      EXPECT_EQ(command.find("TRACE"), std::string::npos) << command;
      EXPECT_EQ(command.find("SYST:COMM"), std::string::npos) << command;
    }
    EXPECT_FALSE(panel.model.settings().limit.on);
    EXPECT_FALSE(panel.model.settings().scaleOffset.on);
    EXPECT_FALSE(panel.model.settings().statisticsOn);
    EXPECT_FALSE(panel.model.checked(kLimitCheck));
    EXPECT_EQ(ReadingQuery(panel.model, "6284"), "fetch?\n");
  }
}

TEST(Configuration, ListWithoutSelectionSendsNoFunctionCommand) {
  IdentifiedPanel panel;
  panel.model.select(kFreqChannelList, -1);
  RecordingSink sink;
  ASSERT_TRUE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter));
  ASSERT_FALSE(sink.commands.empty());
  EXPECT_EQ(sink.commands.front(), "FREQuency:ARM:STARt:SOURce IMM");
}

// ---- the reading query ----

TEST(ReadingQuery, CalcDataOnlyWithScaleOffsetOnForTheModel) {
  IdentifiedPanel panel;
  EXPECT_EQ(ReadingQuery(panel.model, "6284"), "fetch?\n");
  panel.model.click(kScalePage);
  EXPECT_EQ(ReadingQuery(panel.model, "6284"), "calc:data?");
  EXPECT_EQ(ReadingQuery(panel.model, "0"), "fetch?\n");
  panel.model.click(kScalePage);  // closing the page switches scale/offset off
  EXPECT_EQ(ReadingQuery(panel.model, "6284"), "fetch?\n");
}

}  // namespace
}  // namespace measure
