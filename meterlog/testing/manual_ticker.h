#pragma once
// Test ticker and clock: timers fire only when the test calls tick(); the clock says what the test
// sets.

#include <map>

#include "meterlog/platform.h"

namespace meterlog::testing {

class ManualTicker : public Ticker {
 public:
  std::uintptr_t setTimer(int intervalMs, std::function<void()> procedure) override {
    std::uintptr_t id = next_++;
    timers_[id] = {intervalMs, std::move(procedure)};
    return id;
  }
  void killTimer(std::uintptr_t id) override { timers_.erase(id); }

  bool active() const { return !timers_.empty(); }
  int interval() const { return timers_.empty() ? 0 : timers_.begin()->second.first; }
  // Fires the (single) timer once; false when none is set.
  bool tick() {
    if (timers_.empty()) return false;
    auto procedure = timers_.begin()->second.second;
    procedure();
    return true;
  }

 private:
  std::map<std::uintptr_t, std::pair<int, std::function<void()>>> timers_;
  std::uintptr_t next_ = 1;
};

class FixedClock : public Clock {
 public:
  double now() const override { return value; }
  double value = 47000.5;
};

}  // namespace meterlog::testing
