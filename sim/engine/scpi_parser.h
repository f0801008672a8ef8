// SCPI program-message parsing: splitting a message into units, headers into mnemonics, and
// reading parameters (numbers with suffixes, character data, strings, channel lists).
// Pure functions, no instrument state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::scpi {

// A standard SCPI error: code and its text.
struct Error {
  int code = 0;
  std::string text;
};

Error standardError(int code);  // e.g. -113 -> "Undefined header"

struct Mnemonic {
  std::string name;  // upper case, letters only
  int suffix = -1;   // numeric suffix, -1 when absent
};

struct Unit {
  bool common = false;    // "*IDN?" style
  bool absolute = false;  // header started with ':'
  bool query = false;
  std::vector<Mnemonic> nodes;      // for a common command: one node with the name after '*'
  std::vector<std::string> params;  // raw parameter texts, trimmed
};

// Splits one program message into units at ';' (outside quotes and parentheses) and parses each
// header and its parameter list. A trailing line feed, carriage return, NUL bytes and white space
// end the message. On a syntax error returns the units before it and sets `error`.
struct ParsedMessage {
  std::vector<Unit> units;
  std::optional<Error> error;
};
ParsedMessage parseMessage(std::string_view message);

// ---- Header patterns ------------------------------------------------------------------------
// A pattern such as "[SENSe:]FREQuency:ARM[:STARt]:SOURce" or "EVENt#:LEVel[:ABSolute]".
// Upper-case letters of a node are its short form. '#' after a node accepts any numeric suffix
// (captured, 1 when absent); "#2" accepts only suffix 2 (or none, meaning 1, when the digit is 1).
struct PatternNode {
  std::string longForm;   // upper case
  std::string shortForm;  // upper case
  bool optional = false;
  bool anySuffix = false;
  int fixedSuffix = 1;  // when !anySuffix: the only accepted suffix (absent counts as 1)
};
std::vector<PatternNode> compilePattern(std::string_view pattern);

// Matches input mnemonics against a pattern. On success returns the captured suffixes, in order
// of the '#' nodes (1 when absent).
std::optional<std::vector<int>> matchPattern(const std::vector<PatternNode>& pattern,
                                             const std::vector<Mnemonic>& input);

// True when `word` (any case) is the short or the long form of `mnemonic` ("IMMediate").
bool mnemonicMatches(std::string_view mnemonic, std::string_view word);

// ---- Parameters -----------------------------------------------------------------------------
enum class ParamKind { Numeric, Character, String, ChannelList, Other };
ParamKind classifyParam(std::string_view text);

// A decimal number with an optional suffix, e.g. "0.1S", "10 KHZ", "5000.000000 uHZ", "-2.5".
struct NumberValue {
  double value = 0;  // with the multiplier applied
  std::string unit;  // the unit found, upper case ("HZ", "S", ...), empty when none
};
// `allowedUnits` lists the units this parameter may carry ("HZ", "S", "DEG", "V", "OHM", "PCT");
// empty means no suffix is allowed. Returns an error -104, -131, -138 or -120 family.
struct NumberResult {
  std::optional<NumberValue> number;
  Error error;
};
NumberResult parseNumber(std::string_view text, const std::vector<std::string>& allowedUnits);

// The content of a quoted string parameter ('abc' or "abc", doubled quotes inside).
std::optional<std::string> unquote(std::string_view text);

// "(@1)", "(@1,2)", "(@1:3)" -> channel numbers.
std::optional<std::vector<int>> parseChannelList(std::string_view text);

// The number as the instrument answers it: "+1.23456789012E+004".
std::string formatNr3(double value);

}  // namespace sim::scpi
