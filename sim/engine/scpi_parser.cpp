#include "sim/engine/scpi_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace sim::scpi {
namespace {

constexpr std::size_t kMaxMnemonicLength = 12;

bool isSpace(char c) {
  return c == ' ' || c == '\t';
}
bool isAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string toUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at `separator` outside quotes and parentheses. Returns false when a quote is left open.
bool splitTopLevel(std::string_view text, char separator, std::vector<std::string_view>& parts) {
  char quote = 0;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          ++i;  // doubled quote inside a string
        } else {
          quote = 0;
        }
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == separator && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return quote == 0;
}

// Parses one mnemonic at text[pos]; advances pos.
std::optional<Error> parseMnemonic(std::string_view text, std::size_t& pos, Mnemonic& out) {
  std::size_t begin = pos;
  while (pos < text.size() && (isAlpha(text[pos]) || text[pos] == '_')) ++pos;
  if (pos == begin) return standardError(-102);
  if (pos - begin > kMaxMnemonicLength) return standardError(-112);
  out.name = toUpper(text.substr(begin, pos - begin));
  std::size_t digits = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  if (pos > digits) {
    if (pos - digits > 6) return standardError(-114);
    out.suffix = std::atoi(std::string(text.substr(digits, pos - digits)).c_str());
  }
  if (pos < text.size() && (isAlpha(text[pos]) || text[pos] == '_')) return standardError(-102);
  return std::nullopt;
}

std::optional<Error> parseUnit(std::string_view text, Unit& unit) {
  std::size_t pos = 0;
  if (text[pos] == '*') {
    unit.common = true;
    ++pos;
    Mnemonic m;
    if (auto err = parseMnemonic(text, pos, m)) return err;
    unit.nodes.push_back(std::move(m));
  } else {
    if (text[pos] == ':') {
      unit.absolute = true;
      ++pos;
    }
    for (;;) {
      Mnemonic m;
      if (auto err = parseMnemonic(text, pos, m)) return err;
      unit.nodes.push_back(std::move(m));
      if (pos < text.size() && text[pos] == ':') {
        ++pos;
        continue;
      }
      break;
    }
  }
  if (pos < text.size() && text[pos] == '?') {
    unit.query = true;
    ++pos;
  }
  if (pos < text.size() && !isSpace(text[pos])) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    return standardError(c < 0x20 || c > 0x7E ? -101 : -102);
  }
  std::string_view rest = trim(text.substr(pos));
  if (rest.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  if (!splitTopLevel(rest, ',', parts)) return standardError(-151);
  for (std::string_view p : parts) {
    p = trim(p);
    if (p.empty()) return standardError(-109);
    unit.params.emplace_back(p);
  }
  return std::nullopt;
}

bool hasInvalidCharacter(std::string_view text) {
  char quote = 0;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if ((u < 0x20 && c != '\t') || u > 0x7E) {
      return true;
    }
  }
  return false;
}

double multiplierOf(std::string_view prefix, std::string_view unit, bool& ok) {
  ok = true;
  if (prefix.empty()) return 1.0;
  // "MHZ" and "MOHM" are mega by long-standing convention; elsewhere M is milli.
  if (prefix == "M" && (unit == "HZ" || unit == "OHM")) return 1e6;
  struct Entry {
    std::string_view name;
    double factor;
  };
  static constexpr Entry kTable[] = {{"EX", 1e18}, {"PE", 1e15}, {"T", 1e12},  {"G", 1e9},
                                     {"MA", 1e6},  {"K", 1e3},   {"M", 1e-3},  {"U", 1e-6},
                                     {"N", 1e-9},  {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18}};
  for (const Entry& e : kTable) {
    if (e.name == prefix) return e.factor;
  }
  ok = false;
  return 1.0;
}

}  // namespace

Error standardError(int code) {
  struct Entry {
    int code;
    const char* text;
  };
  static constexpr Entry kTable[] = {
      {0, "No error"},
      {-100, "Command error"},
      {-101, "Invalid character"},
      {-102, "Syntax error"},
      {-103, "Invalid separator"},
      {-104, "Data type error"},
      {-108, "Parameter not allowed"},
      {-109, "Missing parameter"},
      {-112, "Program mnemonic too long"},
      {-113, "Undefined header"},
      {-114, "Header suffix out of range"},
      {-120, "Numeric data error"},
      {-131, "Invalid suffix"},
      {-138, "Suffix not allowed"},
      {-141, "Invalid character data"},
      {-151, "Invalid string data"},
      {-200, "Execution error"},
      {-221, "Settings conflict"},
      {-222, "Data out of range"},
      {-224, "Illegal parameter value"},
      {-230, "Data corrupt or stale"},
      {-350, "Queue overflow"},
      {-410, "Query INTERRUPTED"},
      {-420, "Query UNTERMINATED"},
  };
  for (const Entry& e : kTable) {
    if (e.code == code) return {code, e.text};
  }
  return {code, "Error"};
}

ParsedMessage parseMessage(std::string_view message) {
  ParsedMessage result;
  while (!message.empty()) {
    char c = message.back();
    if (c == '\n' || c == '\r' || c == '\0' || isSpace(c)) {
      message.remove_suffix(1);
    } else {
      break;
    }
  }
  message = trim(message);
  if (message.empty()) return result;

  std::vector<std::string_view> unitTexts;
  bool closed = splitTopLevel(message, ';', unitTexts);
  for (std::size_t i = 0; i < unitTexts.size(); ++i) {
    std::string_view text = trim(unitTexts[i]);
    bool last = i + 1 == unitTexts.size();
    if (last && !closed) {
      result.error = standardError(-151);
      return result;
    }
    if (text.empty()) continue;  // ";;" and a trailing ';' carry no unit
    if (hasInvalidCharacter(text)) {
      result.error = standardError(-101);
      return result;
    }
    Unit unit;
    if (auto err = parseUnit(text, unit)) {
      result.error = std::move(err);
      return result;
    }
    result.units.push_back(std::move(unit));
  }
  return result;
}

std::vector<PatternNode> compilePattern(std::string_view pattern) {
  std::vector<PatternNode> nodes;
  std::size_t i = 0;
  auto readNode = [&](std::string_view text, bool optional) {
    PatternNode node;
    node.optional = optional;
    std::size_t j = 0;
    for (; j < text.size() && isAlpha(text[j]); ++j) {
      node.longForm += upper(text[j]);
      if (text[j] >= 'A' && text[j] <= 'Z') node.shortForm += text[j];
    }
    if (j < text.size() && text[j] == '#') {
      ++j;
      if (j < text.size() && isDigit(text[j])) {
        node.fixedSuffix = std::atoi(std::string(text.substr(j)).c_str());
      } else {
        node.anySuffix = true;
      }
    }
    if (node.shortForm.empty()) node.shortForm = node.longForm;
    nodes.push_back(std::move(node));
  };
  while (i < pattern.size()) {
    if (pattern[i] == ':') {
      ++i;
    } else if (pattern[i] == '[') {
      std::size_t end = pattern.find(']', i);
      std::string content;
      for (char c : pattern.substr(i + 1, end - i - 1)) {
        if (c != ':') content += c;
      }
      readNode(content, true);
      i = end + 1;
    } else {
      std::size_t end = pattern.find_first_of(":[", i);
      if (end == std::string_view::npos) end = pattern.size();
      readNode(pattern.substr(i, end - i), false);
      i = end;
    }
  }
  return nodes;
}

bool mnemonicMatches(std::string_view mnemonic, std::string_view word) {
  std::string longForm;
  std::string shortForm;
  for (char c : mnemonic) {
    if (!isAlpha(c)) continue;
    longForm += upper(c);
    if (c >= 'A' && c <= 'Z') shortForm += c;
  }
  std::string w = toUpper(word);
  return w == longForm || w == shortForm;
}

std::optional<std::vector<int>> matchPattern(const std::vector<PatternNode>& pattern,
                                             const std::vector<Mnemonic>& input) {
  std::vector<int> captured;
  std::function<bool(std::size_t, std::size_t)> walk = [&](std::size_t p, std::size_t n) -> bool {
    if (p == pattern.size()) return n == input.size();
    const PatternNode& node = pattern[p];
    if (n < input.size()) {
      const Mnemonic& m = input[n];
      bool nameOk = m.name == node.longForm || m.name == node.shortForm;
      int suffix = m.suffix < 0 ? 1 : m.suffix;
      bool suffixOk = node.anySuffix || suffix == node.fixedSuffix;
      if (nameOk && suffixOk) {
        if (node.anySuffix) captured.push_back(suffix);
        if (walk(p + 1, n + 1)) return true;
        if (node.anySuffix) captured.pop_back();
      }
    }
    if (node.optional) {
      if (node.anySuffix) captured.push_back(1);
      if (walk(p + 1, n)) return true;
      if (node.anySuffix) captured.pop_back();
    }
    return false;
  };
  if (walk(0, 0)) return captured;
  return std::nullopt;
}

ParamKind classifyParam(std::string_view text) {
  if (text.empty()) return ParamKind::Other;
  char c = text.front();
  if (c == '\'' || c == '"') return ParamKind::String;
  if (c == '(') return ParamKind::ChannelList;
  if (isDigit(c) || c == '+' || c == '-' || c == '.') return ParamKind::Numeric;
  if (isAlpha(c)) return ParamKind::Character;
  return ParamKind::Other;
}

NumberResult parseNumber(std::string_view text, const std::vector<std::string>& allowedUnits) {
  NumberResult result;
  text = trim(text);
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  std::size_t digits = 0;
  while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) {
    result.error = standardError(-104);
    return result;
  }
  // An exponent needs at least one digit; otherwise the 'E' starts a suffix ("5 EX").
  std::size_t save = pos;
  std::size_t probe = pos;
  while (probe < text.size() && isSpace(text[probe])) ++probe;
  if (probe < text.size() && (text[probe] == 'E' || text[probe] == 'e')) {
    ++probe;
    while (probe < text.size() && isSpace(text[probe])) ++probe;
    if (probe < text.size() && (text[probe] == '+' || text[probe] == '-')) ++probe;
    std::size_t expDigits = probe;
    while (probe < text.size() && isDigit(text[probe])) ++probe;
    pos = probe > expDigits ? probe : save;
  }
  std::string numberText;
  for (char c : text.substr(0, pos)) {
    if (!isSpace(c)) numberText += c;
  }
  double value = std::strtod(numberText.c_str(), nullptr);
  if (!std::isfinite(value)) {
    result.error = standardError(-222);
    return result;
  }
  std::string_view suffixText = trim(text.substr(pos));
  for (char c : suffixText) {
    if (!isAlpha(c) && c != '/') {
      result.error = standardError(-120);
      return result;
    }
  }
  NumberValue number{value, ""};
  if (!suffixText.empty()) {
    if (allowedUnits.empty()) {
      result.error = standardError(-138);
      return result;
    }
    std::string suffix = toUpper(suffixText);
    bool found = false;
    for (const std::string& unit : allowedUnits) {
      if (suffix.size() >= unit.size() &&
          suffix.compare(suffix.size() - unit.size(), unit.size(), unit) == 0) {
        bool ok = false;
        double factor =
            multiplierOf(std::string_view(suffix).substr(0, suffix.size() - unit.size()), unit, ok);
        if (ok) {
          number.value = value * factor;
          number.unit = unit;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      // A bare multiplier without its unit ("10 K") is accepted as that multiple.
      bool ok = false;
      double factor = multiplierOf(suffix, "", ok);
      if (!ok) {
        result.error = standardError(-131);
        return result;
      }
      number.value = value * factor;
    }
  }
  result.number = number;
  return result;
}

std::optional<std::string> unquote(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  char q = text.front();
  if ((q != '\'' && q != '"') || text.back() != q) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == q) {
      if (i + 2 < text.size() && text[i + 1] == q) {
        out += q;
        ++i;
      } else {
        return std::nullopt;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::vector<int>> parseChannelList(std::string_view text) {
  text = trim(text);
  if (text.size() < 4 || text.front() != '(' || text.back() != ')') return std::nullopt;
  text = trim(text.substr(1, text.size() - 2));
  if (text.empty() || text.front() != '@') return std::nullopt;
  text.remove_prefix(1);
  std::vector<int> channels;
  std::vector<std::string_view> items;
  splitTopLevel(text, ',', items);
  for (std::string_view item : items) {
    item = trim(item);
    std::size_t colon = item.find(':');
    auto readInt = [](std::string_view s, int& out) {
      s = trim(s);
      if (s.empty() || s.size() > 3) return false;
      out = 0;
      for (char c : s) {
        if (!isDigit(c)) return false;
        out = out * 10 + (c - '0');
      }
      return true;
    };
    int first = 0;
    int last = 0;
    if (colon == std::string_view::npos) {
      if (!readInt(item, first)) return std::nullopt;
      last = first;
    } else if (!readInt(item.substr(0, colon), first) || !readInt(item.substr(colon + 1), last) ||
               last < first) {
      return std::nullopt;
    }
    for (int ch = first; ch <= last; ++ch) channels.push_back(ch);
  }
  return channels;
}

std::string formatNr3(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 9.91e37) value = value < 0 ? -9.91e37 : 9.91e37;
  // to_chars is several times cheaper than printf on the reading path.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 11);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));  // "-1.23456789012e+04"
  std::size_t e = text.find('e');
  std::string out;
  out.reserve(20);
  if (text.front() != '-') out += '+';
  out.append(text.substr(0, e));
  out += 'E';
  out += text[e + 1];
  std::string_view digits = text.substr(e + 2);
  for (std::size_t n = digits.size(); n < 3; ++n) out += '0';
  out.append(digits);
  return out;
}

}  // namespace sim::scpi
