#include "measure/configure.h"

#include <initializer_list>
#include <string>

#include "common/c_number.h"
#include "measure/control_ids.h"

namespace measure {
namespace {

using F = MeasurementFunction;

// Lists that decide a command must hold one of their entries; a list without a valid selection
// (a combo box can have none) sends no command for it.
bool inRange(int index, int count) {
  return index >= 0 && index < count;
}

const char* slopeWord(int slope) {
  return slope == choice::kPos ? "POSitive" : "NEGative";
}

// A gate or stop time below 1 ms (or not a number at all) becomes "1".
void clampGateTime(std::string& entry) {
  if (!(common::atof(entry) >= 0.001)) entry = "1";
}

// Interval arming delays: 0.1 us to 0.999 s.
void clampDelayTime(std::string& entry) {
  double v = common::atof(entry);
  if (v > 0.999) {
    entry = "0.999";
  } else if (!(v >= 1e-7)) {
    entry = "0.0000001";
  }
}

// Interval arming event counts: 1 to 99999999.
void clampEventCount(std::string& entry) {
  double v = common::atof(entry);
  if (v > 99999999) {
    entry = "99999999";
  } else if (!(v >= 1)) {
    entry = "1";
  }
}

class Configurator {
 public:
  Configurator(PanelModel& panel, CommandSink& sink, common::Prompter& prompter,
               const std::function<void()>& runStop, const TextLookup& text)
      : panel_(panel),
        s_(panel.settings()),
        sink_(sink),
        prompter_(prompter),
        runStop_(runStop),
        text_(text) {}

  bool run() {
    F f = s_.function;
    sendFunction();
    bool voltOrTotal = f == F::Volt || f == F::Total;
    if (voltOrTotal) {
      s_.limit.on = false;
      s_.scaleOffset.on = false;
      s_.statisticsOn = false;
    }
    if (s_.timeBase.on) sendTimeBase();
    sendGate();
    if (!voltOrTotal) {
      sendLimits();
      // The serial line's limit output and the statistics are never offered: both stay off.
      send("SYST:COMM:SER:CONT:DTR OFF");
      sendScaleOffset();
      send("CALC3:AVER:STATE OFF");
    }
    bool prescaled = (f == F::Freq && s_.choices.freqChannel == choice::kCh3) ||
                     (f == F::Period && s_.choices.periodChannel == choice::kCh3);
    if (!prescaled) {
      if (s_.useChannel1 && !sendInputs(1)) return false;
      if (s_.useChannel2 && !sendInputs(2)) return false;
    }
    if (f == F::Intval) {
      send(s_.commonInput == choice::kCommonOn ? "EVENt2:FEED \"INPut1\""
                                               : "EVENt2:FEED \"INPut2\"");
    }
    return true;
  }

 private:
  void send(const std::string& command) { sink_.SendCommand(command); }

  void sendFunction() {
    const FunctionChoices& c = s_.choices;
    switch (s_.function) {
      case F::Freq:
        if (inRange(c.freqChannel, 3)) {
          send("FUNC 'FREQ " + std::to_string(c.freqChannel + 1) + "'");
        }
        break;
      case F::Ratio: {
        static const char* const kPairs[] = {"(@1),(@2)", "(@1),(@3)", "(@2),(@1)", "(@3),(@1)"};
        if (inRange(c.ratioPair, 4)) send(std::string("CONF:FREQ:RAT ") + kPairs[c.ratioPair]);
        break;
      }
      case F::Period:
        if (inRange(c.periodChannel, 3)) {
          send("CONF:PER (@" + std::to_string(c.periodChannel + 1) + ")");
        }
        break;
      case F::Edge:
        if (inRange(c.edgeDirection, 2)) {
          send(c.edgeDirection == choice::kRise ? "CONF:RTIM" : "CONF:FTIM");
        }
        break;
      case F::Width:
        if (inRange(c.widthPolarity, 2)) {
          send(c.widthPolarity == choice::kPos ? "CONF:PWID" : "CONF:NWID");
        }
        break;
      case F::Intval:
        send("CONF:TINT");
        break;
      case F::Volt: {
        static const char* const kQuantities[] = {"PTP", "MAX", "MIN", "CENT"};
        if (inRange(c.voltChannel, 2) && inRange(c.voltQuantity, 4)) {
          send(std::string("CONF:VOLT:") + kQuantities[c.voltQuantity] + " (@" +
               std::to_string(c.voltChannel + 1) + ")");
        }
        if (inRange(c.voltMode, 2)) {
          send(c.voltMode == choice::kSlow ? "VOLT:MODE SLOW" : "VOLT:MODE FAST");
        }
        break;
      }
      case F::Phase:
        send("CONF:PHAS");
        break;
      case F::DutyCycle:
        send("CONF:DCYC");
        break;
      case F::Total:
        send("CONF:TOTalize:TIMED (@1)");
        break;
      case F::None:
        break;
    }
  }

  void sendTimeBase() {
    switch (s_.timeBase.source) {
      case choice::kTimeBaseAuto:
        send("ROSC:SOURCE:AUTO ON");
        break;
      case choice::kTimeBaseInt:
        send("ROSC:SOURCE INT");
        break;
      case choice::kTimeBaseExt:
        send("ROSC:SOURCE EXT");
        break;
      default:
        break;
    }
  }

  void sendGate() {
    GateArmSettings& g = s_.gate;
    switch (s_.function) {
      case F::Freq:
      case F::Ratio:
      case F::Period:
        if (g.gateMode == choice::kGateTime) {
          clampGateTime(g.gateTime);
          send("FREQuency:ARM:STARt:SOURce IMM");
          send("FREQuency:ARM:STOP:SOURce TIMer");
          send("FREQuency:ARM:STOP:TIMer " + g.gateTime);
          g.stopTime = g.gateTime;
        } else if (g.gateMode == choice::kGateExt) {
          send("FREQuency:ARM:STARt:SOURce EXTernal");
          send(std::string("FREQuency:ARM:STARt:SLOPe ") + slopeWord(g.startSlope));
          switch (g.stopMode) {
            case choice::kStopAuto:
              send("FREQuency:ARM:STOP:SOURce IMM");
              break;
            case choice::kStopPos:
            case choice::kStopNeg:
              send("FREQuency:ARM:STOP:SOURce EXTernal");
              send(std::string("FREQuency:ARM:STOP:SLOPe ") +
                   (g.stopMode == choice::kStopPos ? "POSitive" : "NEGative"));
              break;
            case choice::kStopTime:
              clampGateTime(g.stopTime);
              send("FREQuency:ARM:STOP:SOURce TIMer");
              send("FREQuency:ARM:STOP:TIMer " + g.stopTime + "S");
              g.gateTime = g.stopTime;
              break;
            default:
              break;
          }
        } else if (g.gateMode == choice::kGateAuto) {
          send("FREQuency:ARM:STARt:SOURce IMM");
          send("FREQuency:ARM:STOP:SOURce IMM");
        }
        break;
      case F::Edge:
      case F::Width:
      case F::DutyCycle:
        sendArm("TINTerval", "IMM");
        break;
      case F::Phase:
        sendArm("PHASe", "IMMediate");
        break;
      case F::Total:
        sendTotalizeGate();
        break;
      case F::Intval:
        sendIntervalArming();
        break;
      case F::Volt:
      case F::None:
        break;
    }
  }

  void sendArm(const std::string& subsystem, const char* immediate) {
    const GateArmSettings& g = s_.gate;
    if (g.armMode == choice::kArmAuto) {
      send(subsystem + ":ARM:STARt:SOURce " + immediate);
    } else if (g.armMode == choice::kArmExt) {
      send(subsystem + ":ARM:STARt:SOURce EXTernal");
      send(subsystem + ":ARM:STARt:SLOPe " + slopeWord(g.armSlope));
    }
  }

  void sendTotalizeGate() {
    GateArmSettings& g = s_.gate;
    if (g.totalizeGate == choice::kTotalTime) {
      clampGateTime(g.gateTime);
      send("TOTalize:ARM:STOP:TIMer " + g.gateTime + "S");
      g.stopTime = g.gateTime;
    } else if (g.totalizeGate == choice::kTotalAuto) {
      send("TOTalize:ARM:STARt:SOURce IMM");
    } else if (g.totalizeGate == choice::kTotalExt) {
      send("TOTalize:ARM:STARt:SOURce EXTernal");
      send(std::string("TOTalize:ARM:STARt:SLOPe ") + slopeWord(g.startSlope));
      switch (g.totalizeStop) {
        case choice::kTotalStopPos:
        case choice::kTotalStopNeg:
          send("TOTalize:ARM:STOP:SOURce EXTernal");
          send(std::string("TOTalize:ARM:STOP:SLOPe ") +
               (g.totalizeStop == choice::kTotalStopPos ? "POSitive" : "NEGative"));
          break;
        case choice::kTotalStopTime:
          clampGateTime(g.stopTime);
          send("TOTalize:ARM:STOP:SOURce TIMer");
          send("TOTalize:ARM:STOP:TIMer " + g.stopTime + "S");
          g.gateTime = g.stopTime;
          break;
        default:
          break;
      }
    }
  }

  void sendIntervalArming() {
    GateArmSettings& g = s_.gate;
    if (g.intervalStartArm == choice::kArmAuto) {
      send(":TINTerval:ARM:ESTART:LAYer2:SOURce IMM");
      send(":TINTerval:ARM:ESTART:LAYer1:SOURce IMM");
      send(":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM");
    } else if (g.intervalStartArm == choice::kArmExt) {
      const char* startSource = g.intervalStartDelay == choice::kDelayTime    ? "TIM"
                                : g.intervalStartDelay == choice::kDelayEvent ? "INTernal1"
                                                                              : "IMM";
      bool stopExt = g.intervalStopArm == choice::kArmExt;
      send(":TINTerval:ARM:ESTART:LAYer2:SOURce EXT");
      send(std::string(":TINTerval:ARM:ESTART:LAYer1:SOURce ") + startSource);
      send(std::string(":TINTerval:ARM:ESTOP:LAYer2:SOURce ") + (stopExt ? "EXT" : "IMM"));
      if (g.intervalStartDelay == choice::kDelayTime) {
        clampDelayTime(g.startDelayTime);
        send("TINTerval:ARM:ESTART:TIMer " + g.startDelayTime);
      } else if (g.intervalStartDelay == choice::kDelayEvent) {
        clampEventCount(g.startDelayEvents);
        send("TINTerval:ARM:ESTARt:ECOunt " + g.startDelayEvents);
      }
      send(std::string("TINTerval:ARM:ESTART:LAYer2:SLOPe ") + slopeWord(g.intervalStartSlope));
      if (stopExt) {
        send(std::string("TINTerval:ARM:ESTOP:LAYer2:SLOPe ") + slopeWord(g.intervalStopSlope));
      }
    }
    switch (g.intervalStopDelay) {
      case choice::kDelayNone:
        send(":TINTerval:ARM:ESTOP:LAYer1:SOURce IMM");
        break;
      case choice::kDelayTime:
        send(":TINTerval:ARM:ESTOP:LAYer1:SOURce TIM");
        clampDelayTime(g.stopDelayTime);
        send("TINTerval:ARM:ESTOP:TIMer " + g.stopDelayTime);
        break;
      case choice::kDelayEvent:
        send(":TINTerval:ARM:ESTOP:LAYer1:SOURce INTernal2");
        clampEventCount(g.stopDelayEvents);
        send("TINTerval:ARM:ESTOP:ECOunt " + g.stopDelayEvents);
        break;
      default:
        break;
    }
  }

  // ---- limits, scale and offset ----

  // The unit word after a limit or offset value for the function; DutyCycle and None have none.
  static const char* suffixOf(F f) {
    if (f == F::Freq || f == F::Ratio) return "HZ";
    if (isTimeFunction(f)) return "S";
    if (f == F::Phase) return "Deg";
    return "";
  }

  // "value letter" for a value entry and a unit position; a zero value becomes "0" in the entry
  // and in the text.
  static std::string limitText(F f, std::string& value, int unit) {
    if (common::atof(value) == 0) {
      value = "0";
      return "0";
    }
    if (isTimeFunction(f)) {
      static const char* const kLetters[] = {"p", "n", "u", "m", " "};
      return value + " " + (inRange(unit, 5) ? kLetters[unit] : "");
    }
    return multipliedText(value, unit, {"u", "u", " ", "K", "M"}, choice::kUnitMilli);
  }

  // The value with its letter; at the position `scaledUnit` the value is given in the next
  // smaller unit (times 1000, printed with "%f").
  static std::string multipliedText(const std::string& value, int unit,
                                    std::initializer_list<const char*> letters, int scaledUnit) {
    if (!inRange(unit, static_cast<int>(letters.size()))) return value + " ";
    std::string number =
        unit == scaledUnit ? common::cformat("%f", common::atof(value) * 1000) : value;
    return number + " " + letters.begin()[unit];
  }

  // A limit text as a plain number: the letter's multiplier applied, printed with "%.16f".
  static std::string plainNumber(const std::string& text, const std::string& value) {
    double n;
    if (text.find('u', 1) != std::string::npos) {
      n = common::atof(text) * 1e-6;
    } else if (text.find('K') != std::string::npos) {
      n = common::atof(text) * 1000;
    } else if (text.find('M') != std::string::npos) {
      n = common::atof(text) * 1000000;
    } else {
      n = common::atof(value);
    }
    return n == 0 ? "0" : common::cformat("%.16f", n);
  }

  void sendLimits() {
    LimitSettings& l = s_.limit;
    if (!l.on) {
      send("CALCulate2:LIMit:STATe OFF");
      return;
    }
    F f = s_.function;
    send("CALCulate2:LIMit:STATe ON");
    std::string upper = limitText(f, l.upper, l.upperUnit);
    std::string lower = limitText(f, l.lower, l.lowerUnit);
    if (f == F::DutyCycle) {
      send("CALCulate2:LIMit:UPPer " + plainNumber(upper, l.upper));
      send("CALCulate2:LIMit:LOWer " + plainNumber(lower, l.lower));
    } else if (f == F::Freq || f == F::Ratio || isTimeFunction(f) || f == F::Phase) {
      send("CALCulate2:LIMit:UPPer " + upper + suffixOf(f));
      send("CALCulate2:LIMit:LOWer " + lower + suffixOf(f));
    }
    if (l.onFail == choice::kOnFailStop) {
      send("INIT:AUTO ON");
    } else if (l.onFail == choice::kOnFailGoOn) {
      send("INIT:AUTO OFF");
    }
  }

  void sendScaleOffset() {
    ScaleOffsetSettings& so = s_.scaleOffset;
    if (!so.on) {
      send("CALC:MATH:STATE OFF");
      return;
    }
    F f = s_.function;
    send("CALC:MATH:STATE ON");
    std::string scale;
    if (common::atof(so.scale) == 0) {
      so.scale = "0.0";
      scale = "0.0";
    } else {
      scale = plainNumber(
          multipliedText(so.scale, so.scaleUnit, {"u", "u", " ", "K", "M"}, choice::kUnitMilli),
          so.scale);
    }
    send("TRACE SCALE," + scale);
    std::string offset;
    if (common::atof(so.offset) == 0) {
      so.offset = "0.0";
      offset = "0.0";
    } else {
      // Mega is written as a thousand kilo, so the letter never reads as milli.
      offset = multipliedText(
          so.offset, so.offsetUnit, {"u", "u", " ", "K", "K"},
          so.offsetUnit == choice::kUnitMega ? choice::kUnitMega : choice::kUnitMilli);
      if (f == F::DutyCycle) offset = plainNumber(offset, so.offset);
    }
    send("TRACE OFFSET," + offset + (f == F::DutyCycle ? "" : suffixOf(f)));
  }

  // ---- channel inputs ----

  bool sendInputs(int channel) {
    using namespace ids;
    ChannelInput& in = channel == 1 ? s_.channel1 : s_.channel2;
    const std::string even = channel == 1 ? "EVEN" : "EVEN2";
    const std::string inp = channel == 1 ? "INP" : "INP2";
    int levelMode = channel == 1 ? kLevelModeList1 : kLevelModeList2;
    int percent = channel == 1 ? kLevelPercentList1 : kLevelPercentList2;
    int slope = channel == 1 ? kSlopeList1 : kSlopeList2;
    int sensitivity = channel == 1 ? kSensitivityList1 : kSensitivityList2;
    int coupling = channel == 1 ? kCouplingList1 : kCouplingList2;
    int impedance = channel == 1 ? kImpedanceList1 : kImpedanceList2;
    int attenuation = channel == 1 ? kAttenuationCheck1 : kAttenuationCheck2;
    int filter = channel == 1 ? kFilterCheck1 : kFilterCheck2;

    // The level mode list stands for the level: the pages enable or disable the level's
    // controls together.
    if (panel_.enabled(levelMode)) {
      if (in.levelMode == choice::kLevelAuto) {
        send(even + ":LEV:AUTO 1");
        std::string percentText = panel_.selectedEntryText(percent);
        if (!percentText.empty()) send(even + ":LEV:REL " + percentText);
      } else if (in.levelMode == choice::kLevelAbsolute) {
        double limit = in.attenuationX10 ? 51.25 : 5.125;
        double volts = common::atof(in.levelVolts);
        // Written so that a "nan" entry is refused as well.
        if (!(volts >= -limit && volts <= limit)) {
          if (runStop_) runStop_();
          std::string message =
              in.attenuationX10
                  ? text_(769,
                          "Out of range! Please re-enter a Level's value between (-51.25) to "
                          "51.25.")
                  : text_(768,
                          "Out of range! Please re-enter a Level's value between (-5.125) to "
                          "5.125.");
          prompter_.message(message, "ERROR", common::Prompter::Icon::Error,
                            common::Prompter::Buttons::Ok);
          return false;
        }
        if (volts == 0) in.levelVolts = "0";
        send(even + ":LEV:AUTO 0");
        send(even + ":LEV:ABS " + in.levelVolts);
      }
    }
    if (panel_.enabled(slope)) {
      send(even + (in.slope == choice::kPos ? ":SLOP POS" : ":SLOP NEG"));
    }
    if (panel_.enabled(sensitivity)) {
      send(even + (in.sensitivity == choice::kSensHigh     ? ":HYST:REL 0"
                   : in.sensitivity == choice::kSensMiddle ? ":HYST:REL 50"
                                                           : ":HYST:REL 100"));
    }
    if (panel_.enabled(coupling)) {
      send(inp + (in.coupling == choice::kCouplingAc ? ":COUP AC" : ":COUP DC"));
    }
    if (panel_.enabled(impedance)) {
      send(inp + (in.impedance == choice::kImpedance1M ? ":IMP 1000000" : ":IMP 50"));
    }
    if (panel_.enabled(attenuation)) send(inp + (in.attenuationX10 ? ":ATT 10" : ":ATT 1"));
    if (panel_.enabled(filter)) send(inp + (in.filter100k ? ":FILT 1" : ":FILT 0"));
    return true;
  }

  PanelModel& panel_;
  PanelSettings& s_;
  CommandSink& sink_;
  common::Prompter& prompter_;
  const std::function<void()>& runStop_;
  const TextLookup& text_;
};

}  // namespace

bool ConfigureInstrument(PanelModel& panel, const std::string& identifiedModel, CommandSink& sink,
                         common::Prompter& prompter, const std::function<void()>& runStop,
                         const TextLookup& text) {
  if (identifiedModel != kIdentifiedModel) return true;
  return Configurator(panel, sink, prompter, runStop, text).run();
}

std::string ReadingQuery(const PanelModel& panel, const std::string& identifiedModel) {
  if (panel.settings().scaleOffset.on && identifiedModel == kIdentifiedModel) return "calc:data?";
  return "fetch?\n";
}

}  // namespace measure
