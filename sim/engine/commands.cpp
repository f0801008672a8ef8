#include "sim/engine/commands.h"

#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sim {
namespace {

using scpi::ParamKind;

// ---- settings -------------------------------------------------------------------------------

enum class Kind { Bool, Choice, Number, String };
enum class Hook { None, Measurement, Continuous };

struct SettingSpec {
  std::string_view pattern;
  Kind kind;
  std::vector<std::string_view> choices;  // Choice: mnemonics; String: accepted contents
  std::vector<std::string> units;         // Number: accepted unit suffixes
  double minimum = 0;
  double maximum = 0;
  std::string_view defaultText;  // Choice/String: default in short form ('#': the channel)
  double defaultNumber = 0;      // Bool/Number default
  Hook hook = Hook::None;
  std::vector<double> discrete;  // Number: the value snaps to the nearest of these
  bool integer = false;
};

const std::vector<std::string_view> kImmExt = {"IMMediate", "EXTernal"};
const std::vector<std::string_view> kSlopes = {"POSitive", "NEGative"};
const std::vector<std::string> kSeconds = {"S"};
const std::vector<std::string> kAnyUnit = {"HZ", "S", "DEG", "V", "PCT", "OHM"};

std::vector<SettingSpec> buildSettings() {
  // Composed patterns live here for the life of the program; a deque never moves its strings.
  static std::deque<std::string> composed;
  auto keep = [](std::string text) -> std::string_view {
    return composed.emplace_back(std::move(text));
  };
  std::vector<SettingSpec> s;
  auto choice = [&](std::string_view pattern, std::vector<std::string_view> choices,
                    std::string_view def, Hook hook = Hook::None) {
    s.push_back({pattern, Kind::Choice, std::move(choices), {}, 0, 0, def, 0, hook, {}, false});
  };
  auto boolean = [&](std::string_view pattern, double def, Hook hook = Hook::None) {
    s.push_back({pattern, Kind::Bool, {}, {}, 0, 1, "", def, hook, {}, false});
  };
  auto number = [&](std::string_view pattern, std::vector<std::string> units, double lo, double hi,
                    double def, Hook hook = Hook::None) {
    s.push_back({pattern, Kind::Number, {}, std::move(units), lo, hi, "", def, hook, {}, false});
  };

  choice("ROSCillator:SOURce", {"INTernal", "EXTernal"}, "INT");
  boolean("ROSCillator:SOURce:AUTO", 1);

  // Arming of the frequency, totalize, time-interval and phase measurements.
  for (std::string_view sub :
       {"[SENSe:]FREQuency", "[SENSe:]TOTalize", "[SENSe:]TINTerval", "[SENSe:]PHASe"}) {
    std::string base(sub);
    choice(keep(base + ":ARM[:STARt]:SOURce"), kImmExt, "IMM", Hook::Measurement);
    choice(keep(base + ":ARM[:STARt]:SLOPe"), kSlopes, "POS");
    if (sub == "[SENSe:]FREQuency" || sub == "[SENSe:]TOTalize") {
      bool totalize = sub == "[SENSe:]TOTalize";
      choice(keep(base + ":ARM:STOP:SOURce"), {"IMMediate", "EXTernal", "TIMer", "DIGits"},
             totalize ? "TIM" : "IMM", Hook::Measurement);
      choice(keep(base + ":ARM:STOP:SLOPe"), kSlopes, "POS");
      number(keep(base + ":ARM:STOP:TIMer"), kSeconds, 1e-3, 1000, 0.1, Hook::Measurement);
    }
  }
  for (std::string_view edge : {"ESTARt", "ESTOP"}) {
    std::string base = "[SENSe:]TINTerval:ARM:" + std::string(edge);
    choice(keep(base + ":LAYer#2:SOURce"), kImmExt, "IMM", Hook::Measurement);
    choice(keep(base + ":LAYer#2:SLOPe"), kSlopes, "POS");
    choice(keep(base + ":LAYer#1:SOURce"), {"IMMediate", "TIMer", "INTernal1", "INTernal2"}, "IMM");
    number(keep(base + ":TIMer"), kSeconds, 1e-8, 1.0, 1e-7);
    number(keep(base + ":ECOunt"), {}, 1, 99999999, 1);
    s.back().integer = true;
  }

  choice("[SENSe:]VOLTage:MODE", {"SLOW", "FAST"}, "SLOW", Hook::Measurement);

  boolean("CALCulate#2:LIMit[:STATe]", 0);
  number("CALCulate#2:LIMit:UPPer[:DATA]", kAnyUnit, -1e15, 1e15, 0);
  number("CALCulate#2:LIMit:LOWer[:DATA]", kAnyUnit, -1e15, 1e15, 0);
  boolean("INITiate:AUTO", 0);
  choice("SYSTem:COMMunicate:SERial:CONTrol:DTR", {"ON", "OFF", "LIMit", "STANdard", "IBFull"},
         "OFF");
  choice("SYSTem:COMMunicate:SERial:CONTrol:RTS", {"ON", "OFF", "STANdard", "IBFull"}, "OFF");
  boolean("CALCulate#1:MATH[:STATe]", 0);
  boolean("CALCulate#3:AVERage[:STATe]", 0);
  choice("CALCulate#3:AVERage:TYPE", {"MAXimum", "MINimum", "MEAN", "SDEViation"}, "MEAN");
  number("CALCulate#3:AVERage:COUNt", {}, 2, 1e6, 100);
  s.back().integer = true;

  boolean("EVENt#:LEVel[:ABSolute]:AUTO", 1);
  number("EVENt#:LEVel:RELative", {"PCT"}, 0, 100, 50);
  number("EVENt#:LEVel[:ABSolute]", {"V"}, -51.25, 51.25, 0);
  choice("EVENt#:SLOPe", kSlopes, "POS");
  number("EVENt#:HYSTeresis:RELative", {"PCT"}, 0, 100, 0);
  s.push_back({"EVENt#:FEED",
               Kind::String,
               {"INPut1", "INPut2"},
               {},
               0,
               0,
               "INP#",
               0,
               Hook::Measurement,
               {},
               false});
  choice("INPut#:COUPling", {"AC", "DC"}, "AC");
  number("INPut#:IMPedance", {"OHM"}, 50, 1e6, 1e6);
  s.back().discrete = {50, 1e6};
  number("INPut#:ATTenuation", {}, 1, 10, 1);
  s.back().discrete = {1, 10};
  boolean("INPut#:FILTer[:LPASs][:STATe]", 0);

  boolean("INITiate:CONTinuous", 0, Hook::Continuous);
  choice("SYSTem:COMMunicate:RLSTate", {"LOCal", "REMote", "RWLock"}, "LOC");
  boolean("DISPlay[:WINDow]:STATe", 1);
  return s;
}

const std::vector<SettingSpec>& settings() {
  static const std::vector<SettingSpec> table = buildSettings();
  return table;
}

const SettingSpec* findSettingSpec(std::string_view pattern) {
  static const std::unordered_map<std::string_view, const SettingSpec*> index = [] {
    std::unordered_map<std::string_view, const SettingSpec*> m;
    for (const SettingSpec& s : settings()) m[s.pattern] = &s;
    return m;
  }();
  auto it = index.find(pattern);
  return it == index.end() ? nullptr : it->second;
}

std::string settingKey(std::string_view pattern, int suffix) {
  return std::string(pattern) + "|" + std::to_string(suffix);
}

// "INTernal1" -> "INT1": the short form the instrument answers with.
std::string shortForm(std::string_view mnemonic) {
  std::string out;
  for (char c : mnemonic) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

// Character data against a mnemonic with an optional numeric suffix ("INT1" vs "INTernal1").
bool wordMatches(std::string_view mnemonic, std::string_view word) {
  auto splitDigits = [](std::string_view s) {
    std::size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    return std::pair{s.substr(0, i), s.substr(i)};
  };
  auto [mLetters, mDigits] = splitDigits(mnemonic);
  auto [wLetters, wDigits] = splitDigits(word);
  return mDigits == wDigits && scpi::mnemonicMatches(mLetters, wLetters);
}

SettingValue defaultValue(const SettingSpec& spec, int suffix) {
  SettingValue v;
  v.number = spec.defaultNumber;
  std::string text(spec.defaultText);
  if (auto hash = text.find('#'); hash != std::string::npos) {
    text.replace(hash, 1, std::to_string(suffix));
  }
  v.text = text;
  return v;
}

std::string formatSetting(const SettingSpec& spec, const SettingValue& v) {
  switch (spec.kind) {
    case Kind::Bool:
      return v.number != 0 ? "1" : "0";
    case Kind::Choice:
      return v.text;
    case Kind::Number:
      return scpi::formatNr3(v.number);
    case Kind::String:
      return "\"" + v.text + "\"";
  }
  return "";
}

bool checkParamCount(Instrument& in, const scpi::Unit& unit, std::size_t count) {
  if (unit.params.size() < count) {
    in.pushError(-109);
    return false;
  }
  if (unit.params.size() > count) {
    in.pushError(-108);
    return false;
  }
  return true;
}

// MINimum / MAXimum / DEFault or a number with its suffix.
std::optional<double> readNumber(Instrument& in, const SettingSpec& spec, std::string_view text) {
  if (scpi::classifyParam(text) == ParamKind::Character) {
    if (scpi::mnemonicMatches("MINimum", text)) return spec.minimum;
    if (scpi::mnemonicMatches("MAXimum", text)) return spec.maximum;
    if (scpi::mnemonicMatches("DEFault", text)) return spec.defaultNumber;
    in.pushError(-224);
    return std::nullopt;
  }
  if (scpi::classifyParam(text) != ParamKind::Numeric) {
    in.pushError(-104);
    return std::nullopt;
  }
  scpi::NumberResult r = scpi::parseNumber(text, spec.units);
  if (!r.number) {
    in.pushError(r.error);
    return std::nullopt;
  }
  return r.number->value;
}

void runSetting(CommandContext& c, const SettingSpec& spec, int suffix) {
  Instrument& in = c.instrument;
  std::string key = settingKey(spec.pattern, suffix);
  if (c.unit.query) {
    if (!checkParamCount(in, c.unit, 0)) return;
    const SettingValue* stored = in.findSetting(key);
    SettingValue v = stored != nullptr ? *stored : defaultValue(spec, suffix);
    c.response.parts.push_back({Instrument::Part::Text, formatSetting(spec, v), 0, false});
    return;
  }
  if (!checkParamCount(in, c.unit, 1)) return;
  const std::string& param = c.unit.params[0];
  ParamKind kind = scpi::classifyParam(param);
  SettingValue value;
  switch (spec.kind) {
    case Kind::Bool:
      if (kind == ParamKind::Character && scpi::mnemonicMatches("ON", param)) {
        value.number = 1;
      } else if (kind == ParamKind::Character && scpi::mnemonicMatches("OFF", param)) {
        value.number = 0;
      } else if (kind == ParamKind::Numeric) {
        scpi::NumberResult r = scpi::parseNumber(param, {});
        if (!r.number) return in.pushError(r.error);
        value.number = std::lround(r.number->value) != 0 ? 1 : 0;
      } else {
        return in.pushError(kind == ParamKind::Character ? -224 : -104);
      }
      break;
    case Kind::Choice: {
      if (kind != ParamKind::Character) return in.pushError(-104);
      bool found = false;
      for (std::string_view choice : spec.choices) {
        if (wordMatches(choice, param)) {
          value.text = shortForm(choice);
          found = true;
          break;
        }
      }
      if (!found) return in.pushError(-224);
      break;
    }
    case Kind::Number: {
      std::optional<double> n = readNumber(in, spec, param);
      if (!n) return;
      // The absolute trigger level is checked against the widest (x10 attenuator) range: clients
      // set the level before the attenuator, and the level takes effect with both in place.
      if (*n < spec.minimum || *n > spec.maximum) return in.pushError(-222);
      if (!spec.discrete.empty()) {
        double best = spec.discrete.front();
        for (double d : spec.discrete) {
          if (std::fabs(d - *n) < std::fabs(best - *n)) best = d;
        }
        *n = best;
      }
      if (spec.integer) *n = std::round(*n);
      value.number = *n;
      break;
    }
    case Kind::String: {
      if (kind != ParamKind::String) return in.pushError(-104);
      std::optional<std::string> content = scpi::unquote(param);
      if (!content) return in.pushError(-151);
      bool found = false;
      for (std::string_view choice : spec.choices) {
        if (wordMatches(choice, *content)) {
          value.text = shortForm(choice);
          found = true;
          break;
        }
      }
      if (!found) return in.pushError(-224);
      break;
    }
  }
  in.storeSetting(key, value);
  if (spec.hook == Hook::Measurement) in.measurementChanged(c.now);
  if (spec.hook == Hook::Continuous) in.setContinuous(value.number != 0, c.now);
}

// ---- measurement functions ------------------------------------------------------------------

struct FunctionSpec {
  std::string_view pattern;  // as in FUNC and after CONFigure
  Function function;
  int maxChannel;  // highest channel the function may measure; 0: channels not selectable
};

const std::vector<FunctionSpec>& functionSpecs() {
  static const std::vector<FunctionSpec> table = {
      {"FREQuency", Function::Freq, 3},
      {"FREQuency:RATio", Function::Ratio, 3},
      {"PERiod", Function::Period, 3},
      {"RTIMe", Function::RiseTime, 0},
      {"FTIMe", Function::FallTime, 0},
      {"PWIDth", Function::PosWidth, 0},
      {"NWIDth", Function::NegWidth, 0},
      {"TINTerval", Function::Interval, 0},
      {"PHASe", Function::Phase, 0},
      {"DCYCle", Function::DutyCycle, 0},
      {"TOTalize[:TIMed]", Function::Totalize, 1},
      {"TOTalize:CONTinuous", Function::Totalize, 1},
      {"VOLTage:PTPeak", Function::VoltPtp, 2},
      {"VOLTage:MAXimum", Function::VoltMax, 2},
      {"VOLTage:MINimum", Function::VoltMin, 2},
      {"VOLTage:CENTer", Function::VoltCenter, 2},
  };
  return table;
}

// Validates the channels given for a function; returns 0 or the error code.
int applyChannels(const FunctionSpec& spec, const std::vector<int>& channels,
                  FunctionSetting& out) {
  out = FunctionSetting{spec.function, 1, 2};
  if (spec.function == Function::Ratio) {
    if (channels.empty()) return 0;
    if (channels.size() != 2) return -221;
    std::pair pair{channels[0], channels[1]};
    bool valid = pair == std::pair{1, 2} || pair == std::pair{1, 3} || pair == std::pair{2, 1} ||
                 pair == std::pair{3, 1};
    if (!valid) return -221;
    out.channelA = channels[0];
    out.channelB = channels[1];
    return 0;
  }
  int maximum = spec.maxChannel == 0 ? 2 : spec.maxChannel;
  for (int ch : channels) {
    if (ch < 1 || ch > maximum) return -221;
  }
  if (spec.maxChannel > 0 && !channels.empty()) {
    if (channels.size() > 1) return -221;
    out.channelA = channels[0];
  }
  return 0;
}

const FunctionSpec* matchFunction(const std::vector<scpi::Mnemonic>& nodes,
                                  std::string_view prefix) {
  static std::unordered_map<std::string, std::vector<scpi::PatternNode>> compiled;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  for (const FunctionSpec& spec : functionSpecs()) {
    std::string pattern = std::string(prefix) + std::string(spec.pattern);
    auto it = compiled.find(pattern);
    if (it == compiled.end()) it = compiled.emplace(pattern, scpi::compilePattern(pattern)).first;
    if (scpi::matchPattern(it->second, nodes)) return &spec;
  }
  return nullptr;
}

// ---- command table --------------------------------------------------------------------------

using Handler = void (*)(CommandContext&, const std::vector<int>&);

struct CommandSpec {
  std::string_view pattern;
  bool allowSet;
  bool allowQuery;
  Handler handler;
};

void textReply(CommandContext& c, std::string text) {
  c.response.parts.push_back({Instrument::Part::Text, std::move(text), 0, false});
}

void handleFunction(CommandContext& c, const std::vector<int>&) {
  if (c.unit.query) {
    if (checkParamCount(c.instrument, c.unit, 0))
      textReply(c, "\"" + c.instrument.functionName() + "\"");
    return;
  }
  if (!checkParamCount(c.instrument, c.unit, 1)) return;
  const std::string& param = c.unit.params[0];
  if (scpi::classifyParam(param) != ParamKind::String) return c.instrument.pushError(-104);
  std::optional<std::string> text = scpi::unquote(param);
  if (!text) return c.instrument.pushError(-151);
  FunctionSetting f;
  if (int err = parseFunctionText(*text, f); err != 0) return c.instrument.pushError(err);
  c.instrument.setFunction(f, c.now);
}

void handleConfigure(CommandContext& c, const std::vector<int>&) {
  if (c.unit.query) {
    if (checkParamCount(c.instrument, c.unit, 0))
      textReply(c, "\"" + c.instrument.functionName() + "\"");
    return;
  }
  c.instrument.pushError(-113);  // "CONFigure" alone names no function
}

void handleFetch(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) {
    c.instrument.addReadingPart(c.response, false, false, c.now);
  }
}

void handleRead(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) {
    c.instrument.addReadingPart(c.response, false, true, c.now);
  }
}

void handleCalcData(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) {
    c.instrument.addReadingPart(c.response, true, false, c.now);
  }
}

void handleInitiate(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) c.instrument.initiateOnce(c.now);
}

void handleAbort(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) c.instrument.abortMeasurement(c.now);
}

void handleTrace(CommandContext& c, const std::vector<int>&) {
  Instrument& in = c.instrument;
  std::size_t wanted = c.unit.query ? 1 : 2;
  if (!checkParamCount(in, c.unit, wanted)) return;
  const std::string& name = c.unit.params[0];
  double* target = nullptr;
  if (scpi::mnemonicMatches("SCALe", name)) target = &in.traceScale();
  if (scpi::mnemonicMatches("OFFSet", name)) target = &in.traceOffset();
  if (target == nullptr) return in.pushError(-224);
  if (c.unit.query) return textReply(c, scpi::formatNr3(*target));
  static const SettingSpec anyNumber{"", Kind::Number, {}, kAnyUnit, -1e15, 1e15, "",
                                     0,  Hook::None,   {}, false};
  std::optional<double> n = readNumber(in, anyNumber, c.unit.params[1]);
  if (!n) return;
  if (*n < anyNumber.minimum || *n > anyNumber.maximum) return in.pushError(-222);
  *target = *n;
}

void handleSystemError(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) textReply(c, c.instrument.popError());
}

void handleSystemVersion(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) textReply(c, "1999.0");
}

void handlePreset(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) c.instrument.reset(c.now);
}

void handleStatusPreset(CommandContext& c, const std::vector<int>&) {
  if (checkParamCount(c.instrument, c.unit, 0)) c.instrument.ese() = 0;
}

const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> table = {
      {"[SENSe:]FUNCtion[:ON]", true, true, handleFunction},
      {"CONFigure", false, true, handleConfigure},
      {"FETCh[:SCALar]", false, true, handleFetch},
      {"READ[:SCALar]", false, true, handleRead},
      {"CALCulate#1:DATA", false, true, handleCalcData},
      {"INITiate[:IMMediate]", true, false, handleInitiate},
      {"ABORt", true, false, handleAbort},
      {"TRACe[:DATA]", true, true, handleTrace},
      {"SYSTem:ERRor[:NEXT]", false, true, handleSystemError},
      {"SYSTem:VERSion", false, true, handleSystemVersion},
      {"SYSTem:PRESet", true, false, handlePreset},
      {"STATus:PRESet", true, false, handleStatusPreset},
  };
  return table;
}

// Compiled patterns of every command, setting and CONFigure form, in matching order.
struct Entry {
  std::vector<scpi::PatternNode> pattern;
  const CommandSpec* command = nullptr;
  const SettingSpec* setting = nullptr;
  const FunctionSpec* configure = nullptr;
};

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> all;
    for (const CommandSpec& c : commands()) all.push_back({scpi::compilePattern(c.pattern), &c});
    for (const SettingSpec& s : settings()) {
      all.push_back({scpi::compilePattern(s.pattern), nullptr, &s});
    }
    for (const FunctionSpec& f : functionSpecs()) {
      all.push_back({scpi::compilePattern("CONFigure[:SCALar]:" + std::string(f.pattern)), nullptr,
                     nullptr, &f});
    }
    return all;
  }();
  return table;
}

void runConfigure(CommandContext& c, const FunctionSpec& spec) {
  Instrument& in = c.instrument;
  if (c.unit.query) return in.pushError(-113);
  std::vector<int> channels;
  for (const std::string& p : c.unit.params) {
    switch (scpi::classifyParam(p)) {
      case ParamKind::ChannelList: {
        auto list = scpi::parseChannelList(p);
        if (!list) return in.pushError(-102);
        channels.insert(channels.end(), list->begin(), list->end());
        break;
      }
      case ParamKind::Numeric:
      case ParamKind::Character:
        break;  // expected value and resolution: accepted, the simulation needs neither
      default:
        return in.pushError(-104);
    }
  }
  FunctionSetting f;
  if (int err = applyChannels(spec, channels, f); err != 0) return in.pushError(err);
  in.setFunction(f, c.now);
}

}  // namespace

bool executeCommand(CommandContext& c, const std::vector<scpi::Mnemonic>& nodes) {
  // Headers repeat endlessly in a measurement loop: remember where each one matched.
  thread_local std::unordered_map<std::string, std::pair<std::size_t, std::vector<int>>> cache;
  std::string key;
  for (const scpi::Mnemonic& m : nodes) {
    key += m.name;
    key += std::to_string(m.suffix);
    key += ':';
  }
  const Entry* entry = nullptr;
  std::vector<int> captures;
  if (auto it = cache.find(key); it != cache.end()) {
    entry = &entries()[it->second.first];
    captures = it->second.second;
  } else {
    const std::vector<Entry>& all = entries();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (auto m = scpi::matchPattern(all[i].pattern, nodes)) {
        entry = &all[i];
        captures = *m;
        if (cache.size() > 4096) cache.clear();
        cache.emplace(key, std::pair{i, captures});
        break;
      }
    }
  }
  if (entry == nullptr) return false;
  for (int suffix : captures) {
    if (suffix < 1 || suffix > 3) {
      c.instrument.pushError(-114);
      return true;
    }
  }
  if (entry->command != nullptr) {
    const CommandSpec& spec = *entry->command;
    if ((c.unit.query && !spec.allowQuery) || (!c.unit.query && !spec.allowSet)) return false;
    spec.handler(c, captures);
  } else if (entry->setting != nullptr) {
    int suffix = captures.empty() ? 1 : captures.front();
    if (suffix > 2) {
      c.instrument.pushError(-114);
      return true;
    }
    runSetting(c, *entry->setting, suffix);
  } else {
    runConfigure(c, *entry->configure);
  }
  return true;
}

void executeCommon(CommandContext& c) {
  Instrument& in = c.instrument;
  const std::string& name = c.unit.nodes.front().name;
  bool q = c.unit.query;
  auto noParams = [&] { return checkParamCount(in, c.unit, 0); };
  auto readByte = [&](std::uint8_t& target) {
    if (!checkParamCount(in, c.unit, 1)) return;
    scpi::NumberResult r = scpi::parseNumber(c.unit.params[0], {});
    if (!r.number) return in.pushError(r.error);
    if (r.number->value < 0 || r.number->value > 255) return in.pushError(-222);
    target = static_cast<std::uint8_t>(std::lround(r.number->value));
  };
  if (name == "IDN" && q) {
    if (!noParams()) return;
    const Identity& id = in.identity();
    textReply(c, id.maker + "," + id.model + "," + id.serial + "," + id.firmware);
  } else if (name == "RST" && !q) {
    if (noParams()) in.reset(c.now);
  } else if (name == "CLS" && !q) {
    if (!noParams()) return;
    in.clearErrors();
    in.esr() = 0;
  } else if (name == "ESR" && q) {
    if (!noParams()) return;
    textReply(c, "+" + std::to_string(in.esr()));
    in.esr() = 0;
  } else if ((name == "ESE" || name == "SRE") && q) {
    if (noParams()) textReply(c, "+" + std::to_string(name == "ESE" ? in.ese() : in.sre()));
  } else if (name == "ESE" && !q) {
    readByte(in.ese());
  } else if (name == "SRE" && !q) {
    readByte(in.sre());
  } else if (name == "STB" && q) {
    if (noParams()) textReply(c, "+" + std::to_string(in.statusByte(c.session)));
  } else if (name == "OPC" && !q) {
    if (noParams()) in.operationCompleteCommand(c.now);
  } else if (name == "OPC" && q) {
    if (noParams()) in.addOperationCompletePart(c.response, c.now);
  } else if (name == "WAI" && !q) {
    noParams();
  } else if (name == "TRG" && !q) {
    if (noParams()) {
      in.triggerLocked(c.now);
      in.transcript().recordEvent(0, "scpi", "*TRG");
    }
  } else if (name == "TST" && q) {
    if (noParams()) textReply(c, "+0");
  } else if (name == "OPT" && q) {
    if (noParams()) textReply(c, "0");
  } else {
    in.pushError(-113);
  }
}

SettingValue currentSetting(const Instrument& instrument, std::string_view pattern, int suffix) {
  const SettingSpec* spec = findSettingSpec(pattern);
  if (spec == nullptr) return {};
  if (const SettingValue* v = instrument.findSetting(settingKey(pattern, suffix))) return *v;
  return defaultValue(*spec, suffix);
}

int parseFunctionText(std::string_view text, FunctionSetting& out) {
  // "FREQ 2", "FREQ:RAT 1,3", "PER (@3)", ":VOLT:PTP 1"
  while (!text.empty() && (text.front() == ' ' || text.front() == ':')) text.remove_prefix(1);
  std::size_t space = text.find(' ');
  std::string_view head = text.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? "" : text.substr(space + 1);
  scpi::ParsedMessage parsed = scpi::parseMessage(head);
  if (parsed.error || parsed.units.size() != 1 || parsed.units[0].common ||
      !parsed.units[0].params.empty() || parsed.units[0].query) {
    return -224;
  }
  const FunctionSpec* spec = matchFunction(parsed.units[0].nodes, "");
  if (spec == nullptr) return -224;
  std::vector<int> channels;
  std::string digits;
  for (char ch : rest) {
    if (ch >= '0' && ch <= '9') {
      digits += ch;
    } else if (ch == ',' || ch == ' ' || ch == '(' || ch == ')' || ch == '@') {
      if (!digits.empty()) channels.push_back(std::stoi(digits));
      digits.clear();
    } else {
      return -224;
    }
    if (digits.size() > 3) return -224;
  }
  if (!digits.empty()) channels.push_back(std::stoi(digits));
  return applyChannels(*spec, channels, out);
}

}  // namespace sim
