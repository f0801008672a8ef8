#pragma once
// What the library needs of its surroundings besides VISA and the spreadsheet: a periodic timer
// that calls back on the calling thread, the date-time, message boxes and the help viewer.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/prompter.h"

namespace meterlog {

// A single-threaded periodic timer: procedures run on the thread that owns the spreadsheet
// objects, never concurrently. Ids are never 0 (0 means "no timer").
class Ticker {
 public:
  virtual ~Ticker() = default;
  virtual std::uintptr_t setTimer(int intervalMs, std::function<void()> procedure) = 0;
  virtual void killTimer(std::uintptr_t id) = 0;  // unknown ids and 0 are ignored
};

// Runs the timers itself: runUntil() sleeps to each due time and calls the procedure.
class LoopTicker : public Ticker {
 public:
  std::uintptr_t setTimer(int intervalMs, std::function<void()> procedure) override;
  void killTimer(std::uintptr_t id) override;
  // Runs due timers until `done` returns true (checked between ticks) or no timer is left.
  void runUntil(const std::function<bool()>& done);
  bool empty() const { return timers_.empty(); }

 private:
  struct Timer {
    int intervalMs;
    std::int64_t dueMs;
    std::function<void()> procedure;
  };
  std::map<std::uintptr_t, Timer> timers_;
  std::uintptr_t nextId_ = 1;
};

// The computer's date-time as a spreadsheet date: days since 30 Dec 1899, local time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
};

class SystemClock : public Clock {
 public:
  double now() const override;
};

// Writes each message to standard error and answers with the default button.
class StderrPrompter : public common::Prompter {
 public:
  int message(const std::string& text, const std::string& caption, Icon icon,
              Buttons buttons) override;
};

struct Platform {
  common::Prompter* prompter = nullptr;  // null: StderrPrompter
  Ticker* ticker = nullptr;              // null: a LoopTicker of the thread
  Clock* clock = nullptr;                // null: SystemClock
  // Opens a help file; null: the desktop's opener (xdg-open).
  std::function<void(const std::string&)> openHelp;
};

// Date helpers on spreadsheet dates.
double dateFromParts(int year, int month, int day, int hour, int minute, double second);
// Parses "yyyy/mm/dd hh:nn:ss" (also "-" between date parts, seconds optional, date only).
// Returns false on text that is no date.
bool parseDateTime(const std::string& text, double& date);
std::string formatDateTime(double date);  // "yyyy/mm/dd hh:nn:ss"

}  // namespace meterlog
