#include "measure/tests/configuration_cases.h"

#include <initializer_list>

#include "measure/control_ids.h"

namespace measure::testing {
namespace {

using namespace ids;
using Commands = std::vector<std::string>;

Commands cat(std::initializer_list<Commands> parts) {
  Commands out;
  for (const Commands& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Blocks that many sequences share, written out once.
const Commands kFreqGateDefault = {"FREQuency:ARM:STARt:SOURce IMM",
                                   "FREQuency:ARM:STOP:SOURce TIMer",
                                   "FREQuency:ARM:STOP:TIMer 0.1"};
const Commands kLimitOff = {"CALCulate2:LIMit:STATe OFF"};
const Commands kSerialOff = {"SYST:COMM:SER:CONT:DTR OFF"};
const Commands kMathOff = {"CALC:MATH:STATE OFF"};
const Commands kAverageOff = {"CALC3:AVER:STATE OFF"};
const Commands kStep4Off = {"CALCulate2:LIMit:STATe OFF", "SYST:COMM:SER:CONT:DTR OFF",
                            "CALC:MATH:STATE OFF", "CALC3:AVER:STATE OFF"};
const Commands kCh1Default = {"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 50", "EVEN:SLOP POS",
                              "EVEN:HYST:REL 0", "INP:COUP AC",     "INP:IMP 1000000",
                              "INP:ATT 1",       "INP:FILT 0"};
const Commands kCh2Default = {"EVEN2:LEV:AUTO 1", "EVEN2:LEV:REL 50", "EVEN2:SLOP POS",
                              "EVEN2:HYST:REL 0", "INP2:COUP AC",     "INP2:IMP 1000000",
                              "INP2:ATT 1",       "INP2:FILT 0"};
const Commands kCh1NoSlope = {"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 50", "EVEN:HYST:REL 0",
                              "INP:COUP AC",     "INP:IMP 1000000", "INP:ATT 1",
                              "INP:FILT 0"};
const Commands kCh2NoSlope = {"EVEN2:LEV:AUTO 1", "EVEN2:LEV:REL 50", "EVEN2:HYST:REL 0",
                              "INP2:COUP AC",     "INP2:IMP 1000000", "INP2:ATT 1",
                              "INP2:FILT 0"};
const Commands kCh1Volt = {"INP:COUP AC", "INP:IMP 1000000", "INP:ATT 1", "INP:FILT 0"};
const Commands kCh2Volt = {"INP2:COUP AC", "INP2:IMP 1000000", "INP2:ATT 1", "INP2:FILT 0"};
const Commands kIntervalArmDefault = {
    ":TINTerval:ARM:ESTART:LAYer2:SOURce IMM", ":TINTerval:ARM:ESTART:LAYer1:SOURce IMM",
    ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM", ":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM"};
const Commands kIntervalStartAuto = {":TINTerval:ARM:ESTART:LAYer2:SOURce IMM",
                                     ":TINTerval:ARM:ESTART:LAYer1:SOURce IMM",
                                     ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM"};
const Commands kFeedInput2 = {"EVENt2:FEED \"INPut2\""};

// User actions, as the window forwards them.
void timePeriodPage(PanelModel& p, int button) {
  p.click(kTimePeriodPage);
  p.click(button);
}
void otherMeasPage(PanelModel& p, int button) {
  p.click(kOtherMeasPage);
  p.click(button);
}
void intval(PanelModel& p) {
  timePeriodPage(p, kIntvalButton);
}

std::vector<ConfigCase> buildCases() {
  std::vector<ConfigCase> c;
  auto add = [&](std::string name, std::function<void(PanelModel&)> setup, Commands expected,
                 std::vector<std::pair<int, std::string>> texts = {}) {
    c.push_back({std::move(name), std::move(setup), std::move(expected), std::move(texts)});
  };
  auto none = [](PanelModel&) {};

  // ---- every function with every choice (default settings otherwise) ----
  add("Freq CH1", none, cat({{"FUNC 'FREQ 1'"}, kFreqGateDefault, kStep4Off, kCh1Default}));
  add(
      "Freq CH2", [](PanelModel& p) { p.select(kFreqChannelList, 1); },
      cat({{"FUNC 'FREQ 2'"}, kFreqGateDefault, kStep4Off, kCh2Default}));
  add(
      "Freq CH3 sends no input command", [](PanelModel& p) { p.select(kFreqChannelList, 2); },
      cat({{"FUNC 'FREQ 3'"}, kFreqGateDefault, kStep4Off}));
  add(
      "Ratio 1_to_2", [](PanelModel& p) { p.click(kRatioButton); },
      cat({{"CONF:FREQ:RAT (@1),(@2)"}, kFreqGateDefault, kStep4Off, kCh1Default, kCh2Default}));
  add(
      "Ratio 1_to_3",
      [](PanelModel& p) {
        p.click(kRatioButton);
        p.select(kRatioPairList, 1);
      },
      cat({{"CONF:FREQ:RAT (@1),(@3)"}, kFreqGateDefault, kStep4Off, kCh1Default}));
  add(
      "Ratio 2_to_1",
      [](PanelModel& p) {
        p.click(kRatioButton);
        p.select(kRatioPairList, 2);
      },
      cat({{"CONF:FREQ:RAT (@2),(@1)"}, kFreqGateDefault, kStep4Off, kCh1Default, kCh2Default}));
  add(
      "Ratio 3_to_1 sends channel 1 only",
      [](PanelModel& p) {
        p.click(kRatioButton);
        p.select(kRatioPairList, 3);
      },
      cat({{"CONF:FREQ:RAT (@3),(@1)"}, kFreqGateDefault, kStep4Off, kCh1Default}));
  add(
      "Period CH1", [](PanelModel& p) { p.click(kTimePeriodPage); },
      cat({{"CONF:PER (@1)"}, kFreqGateDefault, kStep4Off, kCh1Default}));
  add(
      "Period CH2",
      [](PanelModel& p) {
        p.click(kTimePeriodPage);
        p.select(kPeriodChannelList, 1);
      },
      cat({{"CONF:PER (@2)"}, kFreqGateDefault, kStep4Off, kCh2Default}));
  add(
      "Period CH3",
      [](PanelModel& p) {
        p.click(kTimePeriodPage);
        p.select(kPeriodChannelList, 2);
      },
      cat({{"CONF:PER (@3)"}, kFreqGateDefault, kStep4Off}));
  add(
      "Edge Rise", [](PanelModel& p) { timePeriodPage(p, kEdgeButton); },
      cat({{"CONF:RTIM", "TINTerval:ARM:STARt:SOURce IMM"},
           kStep4Off,
           {"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 10", "EVEN:HYST:REL 0", "INP:COUP AC",
            "INP:IMP 1000000", "INP:ATT 1", "INP:FILT 0", "EVEN2:LEV:AUTO 1",
            "EVEN2:LEV:REL 90"}}));
  add(
      "Edge Fall",
      [](PanelModel& p) {
        timePeriodPage(p, kEdgeButton);
        p.select(kEdgeDirectionList, 1);
      },
      cat({{"CONF:FTIM", "TINTerval:ARM:STARt:SOURce IMM"},
           kStep4Off,
           {"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 90", "EVEN:HYST:REL 0", "INP:COUP AC",
            "INP:IMP 1000000", "INP:ATT 1", "INP:FILT 0", "EVEN2:LEV:AUTO 1",
            "EVEN2:LEV:REL 10"}}));
  add(
      "Width Pos", [](PanelModel& p) { timePeriodPage(p, kWidthButton); },
      cat({{"CONF:PWID", "TINTerval:ARM:STARt:SOURce IMM"}, kStep4Off, kCh1NoSlope, kCh2NoSlope}));
  add(
      "Width Neg",
      [](PanelModel& p) {
        timePeriodPage(p, kWidthButton);
        p.select(kWidthPolarityList, 1);
      },
      cat({{"CONF:NWID", "TINTerval:ARM:STARt:SOURce IMM"}, kStep4Off, kCh1NoSlope, kCh2NoSlope}));
  add("Intval, common input OFF", intval,
      cat({{"CONF:TINT"}, kIntervalArmDefault, kStep4Off, kCh1Default, kCh2Default, kFeedInput2}));
  add(
      "Intval, common input ON",
      [](PanelModel& p) {
        intval(p);
        p.select(kCommonList, 1);
      },
      cat({{"CONF:TINT"},
           kIntervalArmDefault,
           kStep4Off,
           kCh1Default,
           kCh2Default,
           {"EVENt2:FEED \"INPut1\""}}));
  struct VoltChoice {
    int channel, quantity, mode;
    Commands expected;
  };
  const std::vector<VoltChoice> volts = {
      {0, 0, 0, cat({{"CONF:VOLT:PTP (@1)", "VOLT:MODE SLOW"}, kCh1Volt})},
      {0, 1, 1, cat({{"CONF:VOLT:MAX (@1)", "VOLT:MODE FAST"}, kCh1Volt})},
      {0, 2, 0, cat({{"CONF:VOLT:MIN (@1)", "VOLT:MODE SLOW"}, kCh1Volt})},
      {0, 3, 1, cat({{"CONF:VOLT:CENT (@1)", "VOLT:MODE FAST"}, kCh1Volt})},
      {1, 0, 1, cat({{"CONF:VOLT:PTP (@2)", "VOLT:MODE FAST"}, kCh2Volt})},
      {1, 1, 0, cat({{"CONF:VOLT:MAX (@2)", "VOLT:MODE SLOW"}, kCh2Volt})},
      {1, 2, 1, cat({{"CONF:VOLT:MIN (@2)", "VOLT:MODE FAST"}, kCh2Volt})},
      // Channel 2 with Vc and Fast: only channel 2's coupling, impedance, attenuation, filter.
      {1,
       3,
       1,
       {"CONF:VOLT:CENT (@2)", "VOLT:MODE FAST", "INP2:COUP AC", "INP2:IMP 1000000", "INP2:ATT 1",
        "INP2:FILT 0"}},
  };
  for (const VoltChoice& v : volts) {
    static const char* const kChannel[] = {"CH1", "CH2"};
    static const char* const kQuantity[] = {"Vpp", "Vmax", "Vmin", "Vc"};
    static const char* const kMode[] = {"Slow", "Fast"};
    add(
        std::string("Volt ") + kChannel[v.channel] + " " + kQuantity[v.quantity] + " " +
            kMode[v.mode],
        [v](PanelModel& p) {
          p.click(kVoltPage);
          p.select(kVoltChannelList, v.channel);
          p.select(kVoltQuantityList, v.quantity);
          p.select(kVoltModeList, v.mode);
        },
        v.expected);
  }
  add(
      "Phase", [](PanelModel& p) { p.click(kOtherMeasPage); },
      cat({{"CONF:PHAS", "PHASe:ARM:STARt:SOURce IMMediate"},
           kStep4Off,
           kCh1Default,
           kCh2Default}));
  add(
      "DutyCycle", [](PanelModel& p) { otherMeasPage(p, kDutyCycleButton); },
      cat({{"CONF:DCYC", "TINTerval:ARM:STARt:SOURce IMM"}, kStep4Off, kCh1NoSlope, kCh2NoSlope}));
  add(
      "Total", [](PanelModel& p) { otherMeasPage(p, kTotalButton); },
      cat({{"CONF:TOTalize:TIMED (@1)", "TOTalize:ARM:STOP:TIMer 0.1S"}, kCh1Default}));

  // ---- time base ----
  add(
      "time base Auto", [](PanelModel& p) { p.click(kUtilityPage); },
      cat({{"FUNC 'FREQ 1'", "ROSC:SOURCE:AUTO ON"}, kFreqGateDefault, kStep4Off, kCh1Default}));
  add(
      "time base Int",
      [](PanelModel& p) {
        p.click(kUtilityPage);
        p.select(kTimeBaseSourceList, 1);
      },
      cat({{"FUNC 'FREQ 1'", "ROSC:SOURCE INT"}, kFreqGateDefault, kStep4Off, kCh1Default}));
  add(
      "time base Ext",
      [](PanelModel& p) {
        p.click(kUtilityPage);
        p.select(kTimeBaseSourceList, 2);
      },
      cat({{"FUNC 'FREQ 1'", "ROSC:SOURCE EXT"}, kFreqGateDefault, kStep4Off, kCh1Default}));
  add(
      "time base with Volt",
      [](PanelModel& p) {
        p.click(kVoltPage);
        p.click(kUtilityPage);
        p.select(kTimeBaseSourceList, 1);
      },
      cat({{"CONF:VOLT:PTP (@1)", "VOLT:MODE SLOW", "ROSC:SOURCE INT"}, kCh1Volt}));
  add(
      "time base off once the Utility page closes",
      [](PanelModel& p) {
        p.click(kUtilityPage);
        p.click(kUtilityPage);
      },
      cat({{"FUNC 'FREQ 1'"}, kFreqGateDefault, kStep4Off, kCh1Default}));

  // ---- gate of Freq, Ratio, Period ----
  add("gate Time 0.5",
      [](PanelModel& p) {
        p.click(kGatePage);
        p.editText(kGateTimeEdit, "0.5");
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce IMM", "FREQuency:ARM:STOP:SOURce TIMer",
            "FREQuency:ARM:STOP:TIMer 0.5"},
           kStep4Off,
           kCh1Default}),
      {{kGateTimeEdit, "0.5"}, {kStopTimeEdit, "0.5"}});
  add("gate Time 0.0005 becomes 1",
      [](PanelModel& p) {
        p.click(kGatePage);
        p.editText(kGateTimeEdit, "0.0005");
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce IMM", "FREQuency:ARM:STOP:SOURce TIMer",
            "FREQuency:ARM:STOP:TIMer 1"},
           kStep4Off,
           kCh1Default}),
      {{kGateTimeEdit, "1"}, {kStopTimeEdit, "1"}});
  add("gate Time 0.001 is kept", [](PanelModel& p) { p.editText(kGateTimeEdit, "0.001"); },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce IMM", "FREQuency:ARM:STOP:SOURce TIMer",
            "FREQuency:ARM:STOP:TIMer 0.001"},
           kStep4Off,
           kCh1Default}),
      {{kGateTimeEdit, "0.001"}, {kStopTimeEdit, "0.001"}});
  add(
      "gate Ext, start Pos, stop Auto",
      [](PanelModel& p) {
        p.click(kGatePage);
        p.select(kGateModeList, 1);
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce EXTernal",
            "FREQuency:ARM:STARt:SLOPe POSitive", "FREQuency:ARM:STOP:SOURce IMM"},
           kStep4Off,
           kCh1Default}));
  add(
      "gate Ext, start Neg, stop Pos",
      [](PanelModel& p) {
        p.click(kGatePage);
        p.select(kGateModeList, 1);
        p.select(kStartSlopeList, 1);
        p.select(kStopModeList, 1);
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce EXTernal",
            "FREQuency:ARM:STARt:SLOPe NEGative", "FREQuency:ARM:STOP:SOURce EXTernal",
            "FREQuency:ARM:STOP:SLOPe POSitive"},
           kStep4Off,
           kCh1Default}));
  add(
      "gate Ext, stop Neg",
      [](PanelModel& p) {
        p.click(kGatePage);
        p.select(kGateModeList, 1);
        p.select(kStopModeList, 2);
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce EXTernal",
            "FREQuency:ARM:STARt:SLOPe POSitive", "FREQuency:ARM:STOP:SOURce EXTernal",
            "FREQuency:ARM:STOP:SLOPe NEGative"},
           kStep4Off,
           kCh1Default}));
  add("gate Ext, stop Time 0.1 also sets the gate time",
      [](PanelModel& p) {
        p.click(kGatePage);
        p.editText(kGateTimeEdit, "0.5");
        p.select(kGateModeList, 1);
        p.select(kStopModeList, 3);
        p.editText(kStopTimeEdit, "0.1");
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce EXTernal",
            "FREQuency:ARM:STARt:SLOPe POSitive", "FREQuency:ARM:STOP:SOURce TIMer",
            "FREQuency:ARM:STOP:TIMer 0.1S"},
           kStep4Off,
           kCh1Default}),
      {{kGateTimeEdit, "0.1"}, {kStopTimeEdit, "0.1"}});
  add("gate Ext, stop Time 0 becomes 1",
      [](PanelModel& p) {
        p.select(kGateModeList, 1);
        p.select(kStopModeList, 3);
        p.editText(kStopTimeEdit, "0");
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce EXTernal",
            "FREQuency:ARM:STARt:SLOPe POSitive", "FREQuency:ARM:STOP:SOURce TIMer",
            "FREQuency:ARM:STOP:TIMer 1S"},
           kStep4Off,
           kCh1Default}),
      {{kGateTimeEdit, "1"}, {kStopTimeEdit, "1"}});
  add(
      "gate Auto",
      [](PanelModel& p) {
        p.click(kGatePage);
        p.select(kGateModeList, 2);
      },
      cat({{"FUNC 'FREQ 1'", "FREQuency:ARM:STARt:SOURce IMM", "FREQuency:ARM:STOP:SOURce IMM"},
           kStep4Off,
           kCh1Default}));
  add(
      "Ratio gate Auto",
      [](PanelModel& p) {
        p.click(kRatioButton);
        p.select(kGateModeList, 2);
      },
      cat({{"CONF:FREQ:RAT (@1),(@2)", "FREQuency:ARM:STARt:SOURce IMM",
            "FREQuency:ARM:STOP:SOURce IMM"},
           kStep4Off,
           kCh1Default,
           kCh2Default}));
  add("Period gate Ext, stop Time",
      [](PanelModel& p) {
        p.click(kTimePeriodPage);
        p.click(kGatePage);
        p.select(kGateModeList, 1);
        p.select(kStopModeList, 3);
        p.editText(kStopTimeEdit, "2");
      },
      cat({{"CONF:PER (@1)", "FREQuency:ARM:STARt:SOURce EXTernal",
            "FREQuency:ARM:STARt:SLOPe POSitive", "FREQuency:ARM:STOP:SOURce TIMer",
            "FREQuency:ARM:STOP:TIMer 2S"},
           kStep4Off,
           kCh1Default}),
      {{kGateTimeEdit, "2"}});

  // ---- arming of Edge, Width, DutyCycle, Phase ----
  add(
      "Edge arm Ext Pos",
      [](PanelModel& p) {
        timePeriodPage(p, kEdgeButton);
        p.select(kArmModeList, 1);
      },
      cat({{"CONF:RTIM", "TINTerval:ARM:STARt:SOURce EXTernal",
            "TINTerval:ARM:STARt:SLOPe POSitive"},
           kStep4Off,
           {"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 10", "EVEN:HYST:REL 0", "INP:COUP AC",
            "INP:IMP 1000000", "INP:ATT 1", "INP:FILT 0", "EVEN2:LEV:AUTO 1",
            "EVEN2:LEV:REL 90"}}));
  add(
      "Width arm Ext Neg",
      [](PanelModel& p) {
        timePeriodPage(p, kWidthButton);
        p.select(kArmModeList, 1);
        p.select(kArmSlopeList, 1);
      },
      cat({{"CONF:PWID", "TINTerval:ARM:STARt:SOURce EXTernal",
            "TINTerval:ARM:STARt:SLOPe NEGative"},
           kStep4Off,
           kCh1NoSlope,
           kCh2NoSlope}));
  add(
      "DutyCycle arm Ext Pos",
      [](PanelModel& p) {
        otherMeasPage(p, kDutyCycleButton);
        p.select(kArmModeList, 1);
      },
      cat({{"CONF:DCYC", "TINTerval:ARM:STARt:SOURce EXTernal",
            "TINTerval:ARM:STARt:SLOPe POSitive"},
           kStep4Off,
           kCh1NoSlope,
           kCh2NoSlope}));
  add(
      "Phase arm Ext Neg",
      [](PanelModel& p) {
        p.click(kOtherMeasPage);
        p.select(kArmModeList, 1);
        p.select(kArmSlopeList, 1);
      },
      cat({{"CONF:PHAS", "PHASe:ARM:STARt:SOURce EXTernal", "PHASe:ARM:STARt:SLOPe NEGative"},
           kStep4Off,
           kCh1Default,
           kCh2Default}));

  // ---- totalize gate ----
  add("Total gate Time 0.0001 becomes 1",
      [](PanelModel& p) {
        otherMeasPage(p, kTotalButton);
        p.editText(kGateTimeEdit, "0.0001");
      },
      cat({{"CONF:TOTalize:TIMED (@1)", "TOTalize:ARM:STOP:TIMer 1S"}, kCh1Default}),
      {{kGateTimeEdit, "1"}, {kStopTimeEdit, "1"}});
  add(
      "Total gate Auto",
      [](PanelModel& p) {
        otherMeasPage(p, kTotalButton);
        p.select(kTotalizeGateList, 1);
      },
      cat({{"CONF:TOTalize:TIMED (@1)", "TOTalize:ARM:STARt:SOURce IMM"}, kCh1Default}));
  add(
      "Total gate Ext Pos, stop Pos",
      [](PanelModel& p) {
        otherMeasPage(p, kTotalButton);
        p.select(kTotalizeGateList, 2);
      },
      cat({{"CONF:TOTalize:TIMED (@1)", "TOTalize:ARM:STARt:SOURce EXTernal",
            "TOTalize:ARM:STARt:SLOPe POSitive", "TOTalize:ARM:STOP:SOURce EXTernal",
            "TOTalize:ARM:STOP:SLOPe POSitive"},
           kCh1Default}));
  add(
      "Total gate Ext Neg, stop Neg",
      [](PanelModel& p) {
        otherMeasPage(p, kTotalButton);
        p.select(kTotalizeGateList, 2);
        p.select(kStartSlopeList, 1);
        p.select(kTotalizeStopList, 1);
      },
      cat({{"CONF:TOTalize:TIMED (@1)", "TOTalize:ARM:STARt:SOURce EXTernal",
            "TOTalize:ARM:STARt:SLOPe NEGative", "TOTalize:ARM:STOP:SOURce EXTernal",
            "TOTalize:ARM:STOP:SLOPe NEGative"},
           kCh1Default}));
  add("Total gate Ext, stop Time 0.2 also sets the gate time",
      [](PanelModel& p) {
        otherMeasPage(p, kTotalButton);
        p.select(kTotalizeGateList, 2);
        p.select(kTotalizeStopList, 2);
        p.editText(kStopTimeEdit, "0.2");
      },
      cat({{"CONF:TOTalize:TIMED (@1)", "TOTalize:ARM:STARt:SOURce EXTernal",
            "TOTalize:ARM:STARt:SLOPe POSitive", "TOTalize:ARM:STOP:SOURce TIMer",
            "TOTalize:ARM:STOP:TIMer 0.2S"},
           kCh1Default}),
      {{kGateTimeEdit, "0.2"}, {kStopTimeEdit, "0.2"}});

  // ---- interval arming ----
  auto intervalCase = [&](std::string name, std::function<void(PanelModel&)> choices,
                          Commands arming, std::vector<std::pair<int, std::string>> texts = {}) {
    add(
        "Intval " + name,
        [choices](PanelModel& p) {
          intval(p);
          p.click(kGatePage);
          choices(p);
        },
        cat({{"CONF:TINT"}, arming, kStep4Off, kCh1Default, kCh2Default, kFeedInput2}),
        std::move(texts));
  };
  intervalCase("*ARM Auto, Dely* Time 2 becomes 0.999",
               [](PanelModel& p) {
                 p.select(kIntervalStopDelayList, 1);
                 p.editText(kStopDelayTimeEdit, "2");
               },
               cat({kIntervalStartAuto,
                    {":TINTerval:ARM:ESTOP:LAYer1:SOURce TIM", "TINTerval:ARM:ESTOP:TIMer 0.999"}}),
               {{kStopDelayTimeEdit, "0.999"}});
  intervalCase(
      "*ARM Auto, Dely* Time 0.00000001 becomes 0.0000001",
      [](PanelModel& p) {
        p.select(kIntervalStopDelayList, 1);
        p.editText(kStopDelayTimeEdit, "0.00000001");
      },
      cat({kIntervalStartAuto,
           {":TINTerval:ARM:ESTOP:LAYer1:SOURce TIM", "TINTerval:ARM:ESTOP:TIMer 0.0000001"}}),
      {{kStopDelayTimeEdit, "0.0000001"}});
  intervalCase("*ARM Auto, Dely* Time 0.5",
               [](PanelModel& p) {
                 p.select(kIntervalStopDelayList, 1);
                 p.editText(kStopDelayTimeEdit, "0.5");
               },
               cat({kIntervalStartAuto,
                    {":TINTerval:ARM:ESTOP:LAYer1:SOURce TIM", "TINTerval:ARM:ESTOP:TIMer 0.5"}}),
               {{kStopDelayTimeEdit, "0.5"}});
  intervalCase(
      "*ARM Auto, Dely* Event 0 becomes 1",
      [](PanelModel& p) {
        p.select(kIntervalStopDelayList, 2);
        p.editText(kStopDelayEventsEdit, "0");
      },
      cat({kIntervalStartAuto,
           {":TINTerval:ARM:ESTOP:LAYer1:SOURce INTernal2", "TINTerval:ARM:ESTOP:ECOunt 1"}}),
      {{kStopDelayEventsEdit, "1"}});
  intervalCase("*ARM Auto, Dely* Event 123456789 becomes 99999999",
               [](PanelModel& p) {
                 p.select(kIntervalStopDelayList, 2);
                 p.editText(kStopDelayEventsEdit, "123456789");
               },
               cat({kIntervalStartAuto,
                    {":TINTerval:ARM:ESTOP:LAYer1:SOURce INTernal2",
                     "TINTerval:ARM:ESTOP:ECOunt 99999999"}}),
               {{kStopDelayEventsEdit, "99999999"}});
  intervalCase(
      "*ARM Auto, Dely* Event 25",
      [](PanelModel& p) {
        p.select(kIntervalStopDelayList, 2);
        p.editText(kStopDelayEventsEdit, "25");
      },
      cat({kIntervalStartAuto,
           {":TINTerval:ARM:ESTOP:LAYer1:SOURce INTernal2", "TINTerval:ARM:ESTOP:ECOunt 25"}}));
  intervalCase(
      "*ARM Ext, *Dely None, Stop* Auto", [](PanelModel& p) { p.select(kIntervalStartArmList, 1); },
      {":TINTerval:ARM:ESTART:LAYer2:SOURce EXT", ":TINTerval:ARM:ESTART:LAYer1:SOURce IMM",
       ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM", "TINTerval:ARM:ESTART:LAYer2:SLOPe POSitive",
       ":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM"});
  intervalCase(
      "*ARM Ext, *Dely None, Stop* Ext, slopes Neg",
      [](PanelModel& p) {
        p.select(kIntervalStartArmList, 1);
        p.select(kIntervalStartSlopeList, 1);
        p.select(kIntervalStopArmList, 1);
        p.select(kIntervalStopSlopeList, 1);
      },
      {":TINTerval:ARM:ESTART:LAYer2:SOURce EXT", ":TINTerval:ARM:ESTART:LAYer1:SOURce IMM",
       ":TINTerval:ARM:ESTOP:LAYer2:SOURce EXT", "TINTerval:ARM:ESTART:LAYer2:SLOPe NEGative",
       "TINTerval:ARM:ESTOP:LAYer2:SLOPe NEGative", ":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM"});
  intervalCase(
      "*ARM Ext, *Dely Time 5 becomes 0.999",
      [](PanelModel& p) {
        p.select(kIntervalStartArmList, 1);
        p.select(kIntervalStartDelayList, 1);
        p.editText(kStartDelayTimeEdit, "5");
      },
      {":TINTerval:ARM:ESTART:LAYer2:SOURce EXT", ":TINTerval:ARM:ESTART:LAYer1:SOURce TIM",
       ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM", "TINTerval:ARM:ESTART:TIMer 0.999",
       "TINTerval:ARM:ESTART:LAYer2:SLOPe POSitive", ":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM"},
      {{kStartDelayTimeEdit, "0.999"}});
  intervalCase(
      "*ARM Ext, *Dely Time 0.0000005 is kept",
      [](PanelModel& p) {
        p.select(kIntervalStartArmList, 1);
        p.select(kIntervalStartDelayList, 1);
        p.editText(kStartDelayTimeEdit, "0.0000005");
      },
      {":TINTerval:ARM:ESTART:LAYer2:SOURce EXT", ":TINTerval:ARM:ESTART:LAYer1:SOURce TIM",
       ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM", "TINTerval:ARM:ESTART:TIMer 0.0000005",
       "TINTerval:ARM:ESTART:LAYer2:SLOPe POSitive", ":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM"});
  intervalCase(
      "*ARM Ext, *Dely Event 0.5 becomes 1",
      [](PanelModel& p) {
        p.select(kIntervalStartArmList, 1);
        p.select(kIntervalStartDelayList, 2);
        p.editText(kStartDelayEventsEdit, "0.5");
      },
      {":TINTerval:ARM:ESTART:LAYer2:SOURce EXT", ":TINTerval:ARM:ESTART:LAYer1:SOURce INTernal1",
       ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM", "TINTerval:ARM:ESTARt:ECOunt 1",
       "TINTerval:ARM:ESTART:LAYer2:SLOPe POSitive", ":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM"},
      {{kStartDelayEventsEdit, "1"}});
  intervalCase(
      "*ARM Ext, *Dely Event 100000000 becomes 99999999",
      [](PanelModel& p) {
        p.select(kIntervalStartArmList, 1);
        p.select(kIntervalStartDelayList, 2);
        p.editText(kStartDelayEventsEdit, "100000000");
      },
      {":TINTerval:ARM:ESTART:LAYer2:SOURce EXT", ":TINTerval:ARM:ESTART:LAYer1:SOURce INTernal1",
       ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM", "TINTerval:ARM:ESTARt:ECOunt 99999999",
       "TINTerval:ARM:ESTART:LAYer2:SLOPe POSitive", ":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM"},
      {{kStartDelayEventsEdit, "99999999"}});
  intervalCase(
      "*ARM Ext, *Dely Event 10, Stop* Ext, Dely* Time 0.001",
      [](PanelModel& p) {
        p.select(kIntervalStartArmList, 1);
        p.select(kIntervalStartDelayList, 2);
        p.editText(kStartDelayEventsEdit, "10");
        p.select(kIntervalStopArmList, 1);
        p.select(kIntervalStopDelayList, 1);
        p.editText(kStopDelayTimeEdit, "0.001");
      },
      {":TINTerval:ARM:ESTART:LAYer2:SOURce EXT", ":TINTerval:ARM:ESTART:LAYer1:SOURce INTernal1",
       ":TINTerval:ARM:ESTOP:LAYer2:SOURce EXT", "TINTerval:ARM:ESTARt:ECOunt 10",
       "TINTerval:ARM:ESTART:LAYer2:SLOPe POSitive", "TINTerval:ARM:ESTOP:LAYer2:SLOPe POSitive",
       ":TINTerval:ARM:ESTOP:LAYer1:SOURce TIM", "TINTerval:ARM:ESTOP:TIMer 0.001"});

  // ---- limits ----
  // Opens the Limit Modes page (limit on; units refilled for the function) and fills it.
  auto limits = [](PanelModel& p, std::string upper, int upperUnit, std::string lower,
                   int lowerUnit) {
    p.click(kLimitPage);
    p.editText(kUpperEdit, upper);
    p.select(kUpperUnitList, upperUnit);
    p.editText(kLowerEdit, lower);
    p.select(kLowerUnitList, lowerUnit);
  };
  auto limitCommands = [](std::string upper, std::string lower, std::string onFail) {
    return Commands{"CALCulate2:LIMit:STATe ON", "CALCulate2:LIMit:UPPer " + upper,
                    "CALCulate2:LIMit:LOWer " + lower, onFail};
  };
  add("Freq limit 10 KHz, lower 0.0", [&](PanelModel& p) { limits(p, "10", 3, "0.0", 2); },
      cat({{"FUNC 'FREQ 1'"},
           kFreqGateDefault,
           limitCommands("10 KHZ", "0HZ", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default}),
      {{kUpperEdit, "10"}, {kLowerEdit, "0"}});
  add(
      "Freq limit 5 Hz (two blanks), 1 uHz, on fail Stop",
      [&](PanelModel& p) {
        limits(p, "5", 2, "1", 0);
        p.select(kOnFailList, 1);
      },
      cat({{"FUNC 'FREQ 1'"},
           kFreqGateDefault,
           limitCommands("5  HZ", "1 uHZ", "INIT:AUTO ON"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default}));
  add(
      "Freq limit 5 mHz in micro, 2 MHz", [&](PanelModel& p) { limits(p, "5", 1, "2", 4); },
      cat({{"FUNC 'FREQ 1'"},
           kFreqGateDefault,
           limitCommands("5000.000000 uHZ", "2 MHZ", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default}));
  add(
      "Ratio limit 3 K, 0.5",
      [&](PanelModel& p) {
        p.click(kRatioButton);
        limits(p, "3", 3, "0.5", 2);
      },
      cat({{"CONF:FREQ:RAT (@1),(@2)"},
           kFreqGateDefault,
           limitCommands("3 KHZ", "0.5  HZ", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default,
           kCh2Default}));
  add("Period limit 5 nSec, lower 0",
      [&](PanelModel& p) {
        p.click(kTimePeriodPage);
        limits(p, "5", 1, "0", 2);
      },
      cat({{"CONF:PER (@1)"},
           kFreqGateDefault,
           limitCommands("5 nS", "0S", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default}),
      {{kLowerEdit, "0"}});
  add(
      "Period limit 7 pSec, 2 Sec",
      [&](PanelModel& p) {
        p.click(kTimePeriodPage);
        limits(p, "7", 0, "2", 4);
      },
      cat({{"CONF:PER (@1)"},
           kFreqGateDefault,
           limitCommands("7 pS", "2  S", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default}));
  add(
      "Intval limit 3 mSec, 4 uSec",
      [&](PanelModel& p) {
        intval(p);
        limits(p, "3", 3, "4", 2);
      },
      cat({{"CONF:TINT"},
           kIntervalArmDefault,
           limitCommands("3 mS", "4 uS", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default,
           kCh2Default,
           kFeedInput2}));
  add(
      "Width limit 6 Sec",
      [&](PanelModel& p) {
        timePeriodPage(p, kWidthButton);
        limits(p, "6", 4, "1", 1);
      },
      cat({{"CONF:PWID", "TINTerval:ARM:STARt:SOURce IMM"},
           limitCommands("6  S", "1 nS", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1NoSlope,
           kCh2NoSlope}));
  add(
      "Phase limit 90 Deg, 1 mDeg",
      [&](PanelModel& p) {
        p.click(kOtherMeasPage);
        limits(p, "90", 2, "1", 1);
      },
      cat({{"CONF:PHAS", "PHASe:ARM:STARt:SOURce IMMediate"},
           limitCommands("90  Deg", "1000.000000 uDeg", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default,
           kCh2Default}));
  add(
      "Phase limit 2 KDeg, 3 uDeg",
      [&](PanelModel& p) {
        p.click(kOtherMeasPage);
        limits(p, "2", 3, "3", 0);
      },
      cat({{"CONF:PHAS", "PHASe:ARM:STARt:SOURce IMMediate"},
           limitCommands("2 KDeg", "3 uDeg", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1Default,
           kCh2Default}));
  add(
      "DutyCycle limit 50 in 1, 1 in m",
      [&](PanelModel& p) {
        otherMeasPage(p, kDutyCycleButton);
        limits(p, "50", 2, "1", 1);
      },
      cat({{"CONF:DCYC", "TINTerval:ARM:STARt:SOURce IMM"},
           limitCommands("50.0000000000000000", "0.0010000000000000", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1NoSlope,
           kCh2NoSlope}));
  add(
      "DutyCycle limit 2 K, 4 u",
      [&](PanelModel& p) {
        otherMeasPage(p, kDutyCycleButton);
        limits(p, "2", 3, "4", 0);
      },
      cat({{"CONF:DCYC", "TINTerval:ARM:STARt:SOURce IMM"},
           limitCommands("2000.0000000000000000", "0.0000040000000000", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1NoSlope,
           kCh2NoSlope}));
  add("DutyCycle limit 3 M, lower 0",
      [&](PanelModel& p) {
        otherMeasPage(p, kDutyCycleButton);
        limits(p, "3", 4, "0", 2);
      },
      cat({{"CONF:DCYC", "TINTerval:ARM:STARt:SOURce IMM"},
           limitCommands("3000000.0000000000000000", "0", "INIT:AUTO OFF"),
           kSerialOff,
           kMathOff,
           kAverageOff,
           kCh1NoSlope,
           kCh2NoSlope}),
      {{kLowerEdit, "0"}});

  // ---- scale and offset ----
  auto scaleOffset = [](PanelModel& p, std::string scale, int scaleUnit, std::string offset,
                        int offsetUnit) {
    p.click(kScalePage);
    p.editText(kScaleEdit, scale);
    p.select(kScaleUnitList, scaleUnit);
    p.editText(kOffsetEdit, offset);
    p.select(kOffsetUnitList, offsetUnit);
  };
  auto mathCommands = [](std::string scale, std::string offset) {
    return Commands{"CALC:MATH:STATE ON", "TRACE SCALE," + scale, "TRACE OFFSET," + offset};
  };
  auto freqWithMath = [](Commands math) {
    return cat({{"FUNC 'FREQ 1'"},
                kFreqGateDefault,
                kLimitOff,
                kSerialOff,
                math,
                kAverageOff,
                kCh1Default});
  };
  add("scale 1.0 in 1, offset 0.0 (defaults)", [](PanelModel& p) { p.click(kScalePage); },
      freqWithMath(mathCommands("1.0000000000000000", "0.0HZ")), {{kOffsetEdit, "0.0"}});
  add("scale 0 becomes 0.0", [&](PanelModel& p) { scaleOffset(p, "0", 2, "0.0", 2); },
      freqWithMath(mathCommands("0.0", "0.0HZ")), {{kScaleEdit, "0.0"}});
  add(
      "scale 2 u, offset 5 u", [&](PanelModel& p) { scaleOffset(p, "2", 0, "5", 0); },
      freqWithMath(mathCommands("0.0000020000000000", "5 uHZ")));
  add(
      "scale 3 m, offset 5 m", [&](PanelModel& p) { scaleOffset(p, "3", 1, "5", 1); },
      freqWithMath(mathCommands("0.0030000000000000", "5000.000000 uHZ")));
  add(
      "scale 4 K, offset 6 in 1", [&](PanelModel& p) { scaleOffset(p, "4", 3, "6", 2); },
      freqWithMath(mathCommands("4000.0000000000000000", "6  HZ")));
  add(
      "scale 5 M, offset 7 K", [&](PanelModel& p) { scaleOffset(p, "5", 4, "7", 3); },
      freqWithMath(mathCommands("5000000.0000000000000000", "7 KHZ")));
  add(
      "offset 8 M is sent as kilo", [&](PanelModel& p) { scaleOffset(p, "1.0", 2, "8", 4); },
      freqWithMath(mathCommands("1.0000000000000000", "8000.000000 KHZ")));
  add("offset that is no number becomes 0.0",
      [&](PanelModel& p) { scaleOffset(p, "1.0", 2, "abc", 2); },
      freqWithMath(mathCommands("1.0000000000000000", "0.0HZ")), {{kOffsetEdit, "0.0"}});
  add(
      "Period offset 2 in 1",
      [&](PanelModel& p) {
        p.click(kTimePeriodPage);
        scaleOffset(p, "1.0", 2, "2", 2);
      },
      cat({{"CONF:PER (@1)"},
           kFreqGateDefault,
           kLimitOff,
           kSerialOff,
           mathCommands("1.0000000000000000", "2  S"),
           kAverageOff,
           kCh1Default}));
  add(
      "Phase offset 45 in 1",
      [&](PanelModel& p) {
        p.click(kOtherMeasPage);
        scaleOffset(p, "1.0", 2, "45", 2);
      },
      cat({{"CONF:PHAS", "PHASe:ARM:STARt:SOURce IMMediate"},
           kLimitOff,
           kSerialOff,
           mathCommands("1.0000000000000000", "45  Deg"),
           kAverageOff,
           kCh1Default,
           kCh2Default}));
  add(
      "DutyCycle offset 3 K as a plain number",
      [&](PanelModel& p) {
        otherMeasPage(p, kDutyCycleButton);
        scaleOffset(p, "1.0", 2, "3", 3);
      },
      cat({{"CONF:DCYC", "TINTerval:ARM:STARt:SOURce IMM"},
           kLimitOff,
           kSerialOff,
           mathCommands("1.0000000000000000", "3000.0000000000000000"),
           kAverageOff,
           kCh1NoSlope,
           kCh2NoSlope}));
  add(
      "DutyCycle offset 0",
      [&](PanelModel& p) {
        otherMeasPage(p, kDutyCycleButton);
        scaleOffset(p, "1.0", 2, "0", 2);
      },
      cat({{"CONF:DCYC", "TINTerval:ARM:STARt:SOURce IMM"},
           kLimitOff,
           kSerialOff,
           mathCommands("1.0000000000000000", "0.0"),
           kAverageOff,
           kCh1NoSlope,
           kCh2NoSlope}));
  add(
      "limit and scale/offset together on Period",
      [&](PanelModel& p) {
        p.click(kTimePeriodPage);
        limits(p, "2", 3, "1", 3);
        scaleOffset(p, "2", 2, "1", 3);
      },
      cat({{"CONF:PER (@1)"},
           kFreqGateDefault,
           limitCommands("2 mS", "1 mS", "INIT:AUTO OFF"),
           kSerialOff,
           mathCommands("2.0000000000000000", "1 KS"),
           kAverageOff,
           kCh1Default}));

  // ---- Volt and Total never send limit, serial, scale/offset or statistics commands ----
  // During a run the page change keeps the switches on, so only the configuration clears them.
  add(
      "Volt with limit and scale switched on",
      [](PanelModel& p) {
        p.click(kLimitPage);
        p.click(kScalePage);
        p.setRunActive(true);
        p.click(kVoltPage);
      },
      cat({{"CONF:VOLT:PTP (@1)", "VOLT:MODE SLOW"}, kCh1Volt}));
  add(
      "Total with limit and scale switched on",
      [](PanelModel& p) {
        p.click(kLimitPage);
        p.click(kScalePage);
        p.setRunActive(true);
        otherMeasPage(p, kTotalButton);
      },
      cat({{"CONF:TOTalize:TIMED (@1)", "TOTalize:ARM:STOP:TIMer 0.1S"}, kCh1Default}));

  // ---- channel inputs ----
  auto absolute = [](PanelModel& p, std::string level) {
    p.select(kLevelModeList1, 1);
    p.editText(kLevelVoltsEdit1, level);
  };
  auto freqCh1 = [](Commands inputs) {
    return cat({{"FUNC 'FREQ 1'"}, kFreqGateDefault, kStep4Off, inputs});
  };
  const Commands ch1RestDefault = {"EVEN:SLOP POS",   "EVEN:HYST:REL 0", "INP:COUP AC",
                                   "INP:IMP 1000000", "INP:ATT 1",       "INP:FILT 0"};
  add(
      "absolute level 5.125", [&](PanelModel& p) { absolute(p, "5.125"); },
      freqCh1(cat({{"EVEN:LEV:AUTO 0", "EVEN:LEV:ABS 5.125"}, ch1RestDefault})));
  add(
      "absolute level -5.125", [&](PanelModel& p) { absolute(p, "-5.125"); },
      freqCh1(cat({{"EVEN:LEV:AUTO 0", "EVEN:LEV:ABS -5.125"}, ch1RestDefault})));
  add("absolute level 0.0 becomes 0", [&](PanelModel& p) { absolute(p, "0.0"); },
      freqCh1(cat({{"EVEN:LEV:AUTO 0", "EVEN:LEV:ABS 0"}, ch1RestDefault})),
      {{kLevelVoltsEdit1, "0"}});
  add("absolute level left empty becomes 0", [&](PanelModel& p) { absolute(p, ""); },
      freqCh1(cat({{"EVEN:LEV:AUTO 0", "EVEN:LEV:ABS 0"}, ch1RestDefault})),
      {{kLevelVoltsEdit1, "0"}});
  add(
      "absolute level 50 with x10 attenuation",
      [&](PanelModel& p) {
        absolute(p, "50");
        p.click(kAttenuationCheck1);
      },
      freqCh1({"EVEN:LEV:AUTO 0", "EVEN:LEV:ABS 50", "EVEN:SLOP POS", "EVEN:HYST:REL 0",
               "INP:COUP AC", "INP:IMP 1000000", "INP:ATT 10", "INP:FILT 0"}));
  add(
      "channel 1 Neg, Middle, DC, 50 ohm, filter",
      [](PanelModel& p) {
        p.select(kSlopeList1, 1);
        p.select(kSensitivityList1, 1);
        p.select(kCouplingList1, 1);
        p.select(kImpedanceList1, 1);
        p.click(kFilterCheck1);
      },
      freqCh1({"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 50", "EVEN:SLOP NEG", "EVEN:HYST:REL 50",
               "INP:COUP DC", "INP:IMP 50", "INP:ATT 1", "INP:FILT 1"}));
  add(
      "channel 1 Low sensitivity, level 0 %",
      [](PanelModel& p) {
        p.select(kSensitivityList1, 2);
        p.select(kLevelPercentList1, 0);
      },
      freqCh1({"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 0", "EVEN:SLOP POS", "EVEN:HYST:REL 100",
               "INP:COUP AC", "INP:IMP 1000000", "INP:ATT 1", "INP:FILT 0"}));
  add(
      "channel 2 settings with Ratio 1_to_2",
      [](PanelModel& p) {
        p.click(kRatioButton);
        p.select(kLevelModeList2, 1);
        p.editText(kLevelVoltsEdit2, "-3.5");
        p.select(kSlopeList2, 1);
        p.select(kSensitivityList2, 2);
        p.select(kCouplingList2, 1);
        p.select(kImpedanceList2, 1);
        p.click(kAttenuationCheck2);
        p.click(kFilterCheck2);
        p.select(kLevelPercentList1, 10);
      },
      cat({{"CONF:FREQ:RAT (@1),(@2)"},
           kFreqGateDefault,
           kStep4Off,
           {"EVEN:LEV:AUTO 1", "EVEN:LEV:REL 100", "EVEN:SLOP POS", "EVEN:HYST:REL 0",
            "INP:COUP AC", "INP:IMP 1000000", "INP:ATT 1", "INP:FILT 0", "EVEN2:LEV:AUTO 0",
            "EVEN2:LEV:ABS -3.5", "EVEN2:SLOP NEG", "EVEN2:HYST:REL 100", "INP2:COUP DC",
            "INP2:IMP 50", "INP2:ATT 10", "INP2:FILT 1"}}));
  return c;
}

}  // namespace

const std::vector<ConfigCase>& configurationCases() {
  static const std::vector<ConfigCase> cases = buildCases();
  return cases;
}

}  // namespace measure::testing
