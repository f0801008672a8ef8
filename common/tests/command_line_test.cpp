// The programs' shared option parser and JSON writer.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/json_writer.h"

namespace common {
namespace {

using Action = CommandLine::Parsed::Action;

CommandLine sample() {
  CommandLine cli("prog", "usage: prog\n");
  cli.option("--flag", CommandLine::Value::None, "-f")
      .option("--value", CommandLine::Value::Required)
      .foreign("-platform", CommandLine::Value::Required)
      .foreign("-reverse");
  return cli;
}

// Options as "name=value" or "name", then "|", then the operands; or the action and error.
std::string summary(const CommandLine::Parsed& p) {
  if (p.action == Action::Help) return "help";
  if (p.action == Action::Version) return "version";
  if (p.action == Action::UsageError) return "error: " + p.error;
  std::string s;
  for (const auto& o : p.options) s += o.name + (o.value ? "=" + *o.value : "") + " ";
  s += "|";
  for (const auto& x : p.operands) s += " " + x;
  return s;
}

TEST(CommandLine, ParsesOptionsValuesAndOperands) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
    CommandLine::Order order = CommandLine::Order::Anywhere;
  };
  using O = CommandLine::Order;
  const Case cases[] = {
      {{}, "|"},
      {{"--flag", "-f", "a"}, "--flag --flag | a"},
      {{"--value", "x", "--value=y=z", "--value="}, "--value=x --value=y=z --value= |"},
      // The next word is the value whatever it looks like.
      {{"--value", "--flag"}, "--value=--flag |"},
      {{"--value", "-0.5"}, "--value=-0.5 |"},
      // Operands that start with a dash: numbers and "-".
      {{"-5", "-.5", "-", "a"}, "| -5 -.5 - a"},
      {{"a", "--flag", "b"}, "--flag | a b"},
      {{"a", "--flag", "b"}, "| a --flag b", O::OptionsFirst},
      {{"--flag", "--", "--value", "-x"}, "--flag | --value -x"},
      {{"--", "--"}, "| --"},
      // Qt's options are skipped with their values, also when glued with '='.
      {{"-platform", "offscreen", "-reverse", "-platform=xcb", "a"}, "| a"},
      {{"--help", "--bogus"}, "help"},
      {{"-h"}, "help"},
      {{"a", "--version"}, "version"},
      {{"--", "--version"}, "| --version"},
      {{"--bogus"}, "error: unknown option '--bogus'"},
      {{"--bogus=1"}, "error: unknown option '--bogus'"},
      {{"-x"}, "error: unknown option '-x'"},
      {{"-f=1"}, "error: unknown option '-f=1'"},
      {{"--flag=1"}, "error: option '--flag' takes no value"},
      {{"--help=1"}, "error: option '--help' takes no value"},
      {{"a", "--value"}, "error: option '--value' needs a value"},
      {{"-platform"}, "error: option '-platform' needs a value"},
      {{"--bogus", "--help"}, "error: unknown option '--bogus'"},
  };
  const CommandLine cli = sample();
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(summary(cli.parse(c.args, c.order)), c.expected) << joined;
  }
}

TEST(CommandLine, LastValueWinsAndArgvIsReadFromItsSecondWord) {
  const char* argv[] = {"prog", "--value", "1", "--value=2", "op"};
  CommandLine::Parsed p = sample().parse(5, argv);
  EXPECT_EQ(p.value("--value"), "2");
  EXPECT_FALSE(p.value("--flag"));
  EXPECT_FALSE(p.has("--flag"));
  EXPECT_EQ(p.operands, std::vector<std::string>{"op"});
}

TEST(Json, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},                              // cut short at the end
      {"\xc3(", R"("\ufffd(")"},                              // continuation missing
      {"\x80\xbf", R"("\ufffd\ufffd")"},                      // stray continuation bytes
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong '/'
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // overlong, three bytes
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},           // U+10FFFF itself
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.json;
}

TEST(Json, WriterPlacesCommasAndNumbersReadBack) {
  JsonWriter json;
  json.beginArray();
  json.beginObject().key("a").value(1).key("b").value("x").key("c").null().endObject();
  json.beginObject().endObject();
  json.value(0.1).value(-1.52587890625e-05).value(true).value(std::int64_t{1} << 53);
  json.value(std::numeric_limits<double>::infinity());
  json.beginArray().value(false).endArray();
  json.endArray();
  EXPECT_EQ(json.text(),
            R"([{"a":1,"b":"x","c":null},{},0.1,-1.52587890625e-05,true,9007199254740992,)"
            R"(null,[false]])");
}

}  // namespace
}  // namespace common
