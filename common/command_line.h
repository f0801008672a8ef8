#pragma once
// The command line of our programs, parsed the same way everywhere:
//   --name            an option without a value
//   --name VALUE      an option with a value; the next argument is the value whatever it looks
//   --name=VALUE      like (so "--dc-offset -0.5" works)
//   -h                a short alias, where a program declares one
//   --                ends the options: every later argument is an operand
//   -                 and arguments such as "-5" or "-.5" are operands (numbers, standard input)
// --help (-h) and --version are answered by every program: the help text or "<program>
// <version>" on standard output, exit status 0. A usage error is one line on standard error,
// "<program>: <what> (see <program> --help)", and exit status 2. Options may be repeated; the
// program decides what a repetition means (the programs here let the last one win).

#include <optional>
#include <string>
#include <vector>

namespace common {

// The project's version, as CMake's PROJECT_VERSION.
const char* projectVersion();

class CommandLine {
 public:
  enum class Value { None, Required };
  // Whether options may follow operands ("list --json") or the first operand ends the options
  // (a program whose operands are words to pass on, such as commands to an instrument).
  enum class Order { Anywhere, OptionsFirst };

  CommandLine(std::string program, std::string help);

  // An option of the program. `name` is its long form ("--timeout"); `alias` an optional other
  // spelling ("-t"). Parsed options carry the long form.
  CommandLine& option(std::string name, Value value = Value::None, std::string alias = {});
  // An option that belongs to another parser (the GUI toolkit's own options, given with one
  // dash): skipped with its value, neither reported nor an error.
  CommandLine& foreign(std::string name, Value value = Value::None);
  // The options that Qt's application object reads itself (-platform NAME, -geometry WxH+X+Y,
  // -style NAME, -reverse ...), as foreign options: a GUI program parses its own options before
  // it creates the application object, so --help and --version work without a display.
  CommandLine& toolkitOptions();

  struct Option {
    std::string name;
    std::optional<std::string> value;
  };
  struct Parsed {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::vector<Option> options;  // in command-line order
    std::vector<std::string> operands;
    std::string error;  // for UsageError

    bool has(const std::string& name) const;
    // The value of the last occurrence, if any.
    std::optional<std::string> value(const std::string& name) const;
  };
  Parsed parse(int argc, const char* const* argv, Order order = Order::Anywhere) const;
  Parsed parse(const std::vector<std::string>& args, Order order = Order::Anywhere) const;

  // Answers --help, --version or a usage error as described above and returns the exit status;
  // nullopt when the program is to run.
  std::optional<int> answer(const Parsed& parsed) const;
  // A usage error found by the program itself (a bad value, a missing operand); returns 2.
  int usageError(const std::string& message) const;

  const std::string& program() const { return program_; }

 private:
  struct Spec {
    std::string name, alias;
    Value value;
    bool foreign;
  };
  const Spec* find(const std::string& name) const;

  std::string program_, help_;
  std::vector<Spec> specs_;
};

inline constexpr int kUsageStatus = 2;

}  // namespace common
