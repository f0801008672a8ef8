#include "meterlog/platform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

namespace meterlog {

namespace {
std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kDays1899To1970 = 25569;
}  // namespace

std::uintptr_t LoopTicker::setTimer(int intervalMs, std::function<void()> procedure) {
  std::uintptr_t id = nextId_++;
  timers_[id] = Timer{intervalMs, steadyMs() + intervalMs, std::move(procedure)};
  return id;
}

void LoopTicker::killTimer(std::uintptr_t id) {
  timers_.erase(id);
}

void LoopTicker::runUntil(const std::function<bool()>& done) {
  while (!timers_.empty() && !done()) {
    auto next = timers_.begin();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.dueMs < next->second.dueMs) next = it;
    std::int64_t wait = next->second.dueMs - steadyMs();
    if (wait > 0) {
      // Sleep in small steps so `done` (e.g. an interrupt flag) is seen promptly.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(wait, 50)));
      continue;
    }
    std::uintptr_t id = next->first;
    next->second.dueMs = steadyMs() + next->second.intervalMs;
    auto procedure = next->second.procedure;  // the procedure may kill or replace its timer
    procedure();
    (void)id;
  }
}

double dateFromParts(int year, int month, int day, int hour, int minute, double second) {
  auto days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
              kDays1899To1970;
  return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

double SystemClock::now() const {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return dateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec + static_cast<double>(ms) / 1000.0);
}

bool parseDateTime(const std::string& text, double& date) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  int n = std::sscanf(text.c_str(), " %d%c%d%c%d %d:%d:%d", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s);
  if (n < 5 || sep1 != sep2 || (sep1 != '/' && sep1 != '-')) return false;
  if (n == 6) return false;  // an hour without minutes
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
      s > 59 || y < 100 || y > 9999)
    return false;
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kMonthDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
  date = dateFromParts(y, mo, d, h, mi, s);
  return true;
}

std::string formatDateTime(double date) {
  auto days = static_cast<std::int64_t>(std::floor(date));
  auto secs = static_cast<std::int64_t>(std::llround((date - static_cast<double>(days)) * 86400.0));
  if (secs >= 86400) {
    ++days;
    secs -= 86400;
  }
  std::int64_t z = days - kDays1899To1970 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04lld/%02u/%02u %02lld:%02lld:%02lld",
                static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  return buffer;
}

int StderrPrompter::message(const std::string& text, const std::string& caption, Icon,
                            Buttons buttons) {
  std::cerr << caption << ": " << text << "\n";
  return common::defaultButton(buttons);
}

}  // namespace meterlog
