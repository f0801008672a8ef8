// VISA resource search expressions ("GPIB[0-9]*::?*INSTR"): '?' any one character, '*' zero or
// more and '+' one or more of the preceding item, "[list]" and "[^list]" with ranges, "(a|b)"
// groups and alternatives, '\' escapes. Matching is case-insensitive over the whole string and
// runs in time linear in the input (a Thompson automaton; no backtracking).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace visa {

class ResourcePattern {
 public:
  // nullopt for an invalid expression (VI_ERROR_INV_EXPR).
  static std::optional<ResourcePattern> compile(std::string_view expression);

  bool matches(std::string_view text) const;

  // The literal letters every match must start with ("GPIB" for "GPIB[0-9]*::?*INSTR"), upper
  // case; empty when the expression starts with anything else.
  const std::string& literalPrefix() const;

  ResourcePattern(ResourcePattern&&) noexcept;
  ResourcePattern& operator=(ResourcePattern&&) noexcept;
  ~ResourcePattern();

 private:
  struct Program;
  explicit ResourcePattern(std::unique_ptr<Program> program);
  std::unique_ptr<Program> program_;
};

}  // namespace visa
