#include "common/command_line.h"

#include <cstdio>
#include <utility>

namespace common {

const char* projectVersion() {
  return MODEL6284_PROJECT_VERSION;
}

namespace {

// "-5", "-.5", "-": operands, not options, so negative numbers need no "--" before them.
bool looksLikeOperand(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return true;
  return arg[1] != '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string help)
    : program_(std::move(program)), help_(std::move(help)) {
  option("--help", Value::None, "-h");
  option("--version");
}

CommandLine& CommandLine::option(std::string name, Value value, std::string alias) {
  specs_.push_back({std::move(name), std::move(alias), value, false});
  return *this;
}

CommandLine& CommandLine::foreign(std::string name, Value value) {
  specs_.push_back({std::move(name), {}, value, true});
  return *this;
}

CommandLine& CommandLine::toolkitOptions() {
  for (const char* name : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                           "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session",
                           "-display", "-geometry", "-title", "-icon", "-style", "-stylesheet"})
    foreign(name, Value::Required);
  for (const char* name : {"-reverse", "-nograb", "-dograb", "-testability", "-widgetcount"})
    foreign(name);
  foreign("-qmljsdebugger");  // given as -qmljsdebugger=...
  return *this;
}

const CommandLine::Spec* CommandLine::find(const std::string& name) const {
  for (const Spec& spec : specs_)
    if (spec.name == name || (!spec.alias.empty() && spec.alias == name)) return &spec;
  return nullptr;
}

bool CommandLine::Parsed::has(const std::string& name) const {
  for (const Option& o : options)
    if (o.name == name) return true;
  return false;
}

std::optional<std::string> CommandLine::Parsed::value(const std::string& name) const {
  std::optional<std::string> found;
  for (const Option& o : options)
    if (o.name == name) found = o.value;
  return found;
}

CommandLine::Parsed CommandLine::parse(int argc, const char* const* argv, Order order) const {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse(args, order);
}

CommandLine::Parsed CommandLine::parse(const std::vector<std::string>& args, Order order) const {
  Parsed parsed;
  auto fail = [&parsed](std::string message) {
    parsed.action = Parsed::Action::UsageError;
    parsed.error = std::move(message);
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || looksLikeOperand(arg)) {
      parsed.operands.push_back(arg);
      if (order == Order::OptionsFirst) optionsEnded = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" (long options only: a short alias takes its value as the next argument).
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      if (std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    const Spec* spec = find(name);
    if (spec == nullptr) {
      // A foreign option may be glued to its value with '=' ("-qmljsdebugger=port:1234").
      for (const Spec& s : specs_)
        if (s.foreign && arg.rfind(s.name + "=", 0) == 0) spec = &s;
      if (spec != nullptr) continue;
      return fail("unknown option '" + name + "'");
    }
    std::optional<std::string> value;
    if (spec->value == Value::Required) {
      if (inlineValue) {
        value = std::move(inlineValue);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail("option '" + name + "' needs a value");
      }
    } else if (inlineValue) {
      return fail("option '" + name + "' takes no value");
    }
    if (spec->foreign) continue;
    if (spec->name == "--help") {
      parsed.action = Parsed::Action::Help;
      return parsed;
    }
    if (spec->name == "--version") {
      parsed.action = Parsed::Action::Version;
      return parsed;
    }
    parsed.options.push_back({spec->name, std::move(value)});
  }
  return parsed;
}

std::optional<int> CommandLine::answer(const Parsed& parsed) const {
  switch (parsed.action) {
    case Parsed::Action::Run:
      return std::nullopt;
    case Parsed::Action::Help:
      std::fputs(help_.c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Parsed::Action::Version:
      std::printf("%s %s\n", program_.c_str(), projectVersion());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Parsed::Action::UsageError:
      return usageError(parsed.error);
  }
  return std::nullopt;
}

int CommandLine::usageError(const std::string& message) const {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", program_.c_str(), message.c_str(),
               program_.c_str());
  return kUsageStatus;
}

}  // namespace common
