#pragma once
// The measurement model: what the front panel can measure and every setting that goes into the
// instrument at run start. Plain data; the page logic (panel_model.h) edits it and the
// configuration (configure.h) turns it into SCPI commands.

#include <functional>
#include <string>
#include <vector>

#include "common/vocabulary.h"

namespace measure {

using common::code;
using common::isOtherFunction;
using common::isTimeFunction;
using common::MeasurementFunction;

// A translatable text: a language-file id and the English default. Id 0 marks a text that is
// shown as it is (numbers, unit names).
struct TextRef {
  int id = 0;
  std::string english;
  bool operator==(const TextRef&) const = default;
};

using common::englishText;
using common::TextLookup;

// Positions in the option lists. A list may also have no valid selection (-1), as a combo box
// can; each command that depends on a list says what it does then.
namespace choice {
// frequency / period channel (lists 1011, 1015), volt channel (1023: first two only)
inline constexpr int kCh1 = 0, kCh2 = 1, kCh3 = 2;
// ratio pair (1013)
inline constexpr int k1To2 = 0, k1To3 = 1, k2To1 = 2, k3To1 = 3;
// edge direction (1017)
inline constexpr int kRise = 0, kFall = 1;
// polarities and slopes (1019, 1037, 1045, 1080/1088, 1115, 1124)
inline constexpr int kPos = 0, kNeg = 1;
// volt mode (1025) and quantity (1027)
inline constexpr int kSlow = 0, kFast = 1;
inline constexpr int kVpp = 0, kVmax = 1, kVmin = 2, kVc = 3;
// channel inputs
inline constexpr int kLevelAuto = 0, kLevelAbsolute = 1;
inline constexpr int kSensHigh = 0, kSensMiddle = 1, kSensLow = 2;
inline constexpr int kCouplingAc = 0, kCouplingDc = 1;
inline constexpr int kImpedance1M = 0, kImpedance50 = 1;
inline constexpr int kPercent10 = 1, kPercent50 = 5, kPercent90 = 9;
// common input (1104)
inline constexpr int kCommonOff = 0, kCommonOn = 1;
// time base source (1032)
inline constexpr int kTimeBaseAuto = 0, kTimeBaseInt = 1, kTimeBaseExt = 2;
// gate mode of Freq, Ratio, Period (1033)
inline constexpr int kGateTime = 0, kGateExt = 1, kGateAuto = 2;
// external stop mode (1039)
inline constexpr int kStopAuto = 0, kStopPos = 1, kStopNeg = 2, kStopTime = 3;
// arm mode (1044) and the interval arms (1108, 1126)
inline constexpr int kArmAuto = 0, kArmExt = 1;
// totalize gate (1047) and totalize stop (the list beside it)
inline constexpr int kTotalTime = 0, kTotalAuto = 1, kTotalExt = 2;
inline constexpr int kTotalStopPos = 0, kTotalStopNeg = 1, kTotalStopTime = 2;
// interval delay kinds (1110, 1118)
inline constexpr int kDelayNone = 0, kDelayTime = 1, kDelayEvent = 2;
// limit on fail (1106)
inline constexpr int kOnFailGoOn = 0, kOnFailStop = 1;
// limit, scale and offset units: position 0 to 4 (micro, milli, one, kilo, mega)
inline constexpr int kUnitMicro = 0, kUnitMilli = 1, kUnitOne = 2, kUnitKilo = 3, kUnitMega = 4;
}  // namespace choice

// The inputs of channel 1 or 2 (channel 3, the prescaled input, has no settings).
struct ChannelInput {
  int levelMode = choice::kLevelAuto;
  int levelPercent = choice::kPercent50;  // position in "0", "10", ... "100"
  std::string levelVolts;                 // typed volts for Absolute
  int slope = choice::kPos;
  int sensitivity = choice::kSensHigh;
  int coupling = choice::kCouplingAc;
  int impedance = choice::kImpedance1M;
  bool attenuationX10 = false;
  bool filter100k = false;
  bool operator==(const ChannelInput&) const = default;
};

struct FunctionChoices {
  int freqChannel = choice::kCh1;     // 1011
  int ratioPair = choice::k1To2;      // 1013
  int periodChannel = choice::kCh1;   // 1015
  int edgeDirection = choice::kRise;  // 1017
  int widthPolarity = choice::kPos;   // 1019
  int intervalPair = 0;               // 1021 (its only entry is "1_to_2")
  int voltChannel = choice::kCh1;     // 1023
  int voltMode = choice::kSlow;       // 1025
  int voltQuantity = choice::kVpp;    // 1027
};

struct TimeBaseSettings {
  bool on = false;                     // check 1031
  int source = choice::kTimeBaseAuto;  // 1032
};

struct GateArmSettings {
  int gateMode = choice::kGateTime;       // 1033
  std::string gateTime = "0.1";           // 1035, seconds
  int startSlope = choice::kPos;          // 1037
  int stopMode = choice::kStopAuto;       // 1039
  std::string stopTime = "0.1";           // 1042, seconds
  int armMode = choice::kArmAuto;         // 1044
  int armSlope = choice::kPos;            // 1045
  int totalizeGate = choice::kTotalTime;  // 1047
  int totalizeStop = choice::kTotalStopPos;
  int intervalStartArm = choice::kArmAuto;      // 1108 "*ARM"
  int intervalStartDelay = choice::kDelayNone;  // 1110 "*Dely"
  std::string startDelayTime;                   // 1112, seconds, at most 10 characters
  std::string startDelayEvents;                 // 1114
  int intervalStartSlope = choice::kPos;        // 1115 "*Slop"
  int intervalStopArm = choice::kArmAuto;       // 1126 "Stop*"
  int intervalStopSlope = choice::kPos;         // 1124 "Slop*"
  int intervalStopDelay = choice::kDelayNone;   // 1118 "Dely*"
  std::string stopDelayTime;                    // 1121, seconds, at most 10 characters
  std::string stopDelayEvents;                  // 1123
};

struct LimitSettings {
  bool on = false;                   // check 1049
  std::string upper = "0.0";         // 1050
  int upperUnit = choice::kUnitOne;  // 1048
  std::string lower = "0.0";         // 1053
  int lowerUnit = choice::kUnitOne;  // 1052
  int onFail = choice::kOnFailGoOn;  // 1106
};

struct ScaleOffsetSettings {
  bool on = false;                    // check 1058
  std::string scale = "1.0";          // 1057
  int scaleUnit = choice::kUnitOne;   // 1056
  std::string offset = "0.0";         // 1061
  int offsetUnit = choice::kUnitOne;  // 1060
};

// Everything the panel's controls edit.
struct PanelSettings {
  MeasurementFunction function = MeasurementFunction::None;
  // The function before the last measurement-page change. An int: it starts at -2 so that the
  // first comparison with `function` always differs.
  int previousFunction = -2;
  // The function of the running measurement, copied at run start for the reading formatters.
  MeasurementFunction runFunction = MeasurementFunction::None;

  FunctionChoices choices;
  bool useChannel1 = true;  // send channel 1's input commands
  bool useChannel2 = false;
  ChannelInput channel1;
  ChannelInput channel2;
  int commonInput = choice::kCommonOff;  // 1104 "Com.": Intval's stop event from input 1

  TimeBaseSettings timeBase;
  GateArmSettings gate;
  LimitSettings limit;
  ScaleOffsetSettings scaleOffset;
  // Never offered on the panel; they stay off, so configuration sends their off commands.
  bool statisticsOn = false;
  bool limitOutputOn = false;  // the serial line's limit output
};

// The function's label (language id and English default); {0, ""} for None.
TextRef functionLabel(MeasurementFunction f);

// The text of measurement label 1119: the function's label, a blank, and "Measurement" (id 806).
// With no function the text begins with the blank.
std::string MeasurementLabel(MeasurementFunction f, const TextLookup& text = englishText);

// The five unit names of the limit lists for a function (positions 0 to 4).
std::vector<std::string> limitUnitNames(MeasurementFunction f);

}  // namespace measure
