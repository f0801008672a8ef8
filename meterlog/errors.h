#pragma once
// The errors an automation caller would receive from a member: one exception type whose kind
// keeps the meaning (and the classic run-time error number) of the automation error.

#include <stdexcept>
#include <string>

namespace meterlog {

class AutomationError : public std::runtime_error {
 public:
  enum class Kind {
    Subscript = 9,        // "Subscript out of range"
    TypeMismatch = 13,    // "Type mismatch"
    Overflow = 6,         // "Overflow"
    DivisionByZero = 11,  // "Division by zero"
    ObjectNotSet = 91,    // "Object variable or With block variable not set"
  };
  AutomationError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }
  int number() const { return static_cast<int>(kind_); }

 private:
  Kind kind_;
};

}  // namespace meterlog
