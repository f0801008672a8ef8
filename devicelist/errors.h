#pragma once
// The error a host receives from a member of the control. It keeps the classic run-time error
// number of the automation error (9, "Subscript out of range"), the only one the control raises.

#include <stdexcept>

namespace scanlist {

class SubscriptError : public std::out_of_range {
 public:
  SubscriptError() : std::out_of_range("Subscript out of range") {}
  static constexpr int kNumber = 9;
  int number() const { return kNumber; }
};

}  // namespace scanlist
