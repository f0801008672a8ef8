#include "records/day_number.h"

#include <cmath>
#include <cstdio>

namespace records {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil-days algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

// 30 December 1899 counted from 1970-01-01.
// constexpr, so other files' static initialisers never see it unset.
constexpr std::int64_t kZeroDate = daysFromCivil(1899, 12, 30);

std::string twoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100 < 0 ? -(value % 100) : value % 100);
  return text;
}

}  // namespace

LocalTime SystemLocalClock::now() const {
  return localTimeOf(std::time(nullptr));
}

LocalTime localTimeOf(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double timeOfDayFraction(int hour, int minute, int second) {
  return static_cast<double>(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
}

double dayNumber(const LocalTime& t) {
  double days = static_cast<double>(daysFromCivil(t.year, t.month, t.day) - kZeroDate);
  double time = timeOfDayFraction(t.hour, t.minute, t.second);
  // Before the zero date the fraction still counts forward within its day.
  return days < 0 ? days - time : days + time;
}

LocalTime fromDayNumber(double days) {
  if (!std::isfinite(days)) return LocalTime{};
  // Keep the result inside what a calendar can show; files from elsewhere may hold anything.
  days = std::fmax(-1.0e9, std::fmin(days, 1.0e9));
  double whole = std::trunc(days);
  double fraction = std::fabs(days - whole);
  std::int64_t day = static_cast<std::int64_t>(whole);
  std::int64_t seconds = std::llround(fraction * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {  // 23:59:59.6 rounds into the next day, also before 1900
    seconds -= kSecondsPerDay;
    day += 1;
  }
  LocalTime t;
  std::int64_t year = 0;
  civilFromDays(day + kZeroDate, year, t.month, t.day);
  t.year = static_cast<int>(year);
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

int secondsOfDay(double days) {
  if (!std::isfinite(days)) return 0;
  double fraction = std::fabs(days - std::trunc(days));
  std::int64_t seconds = std::llround(fraction * kSecondsPerDay);
  return static_cast<int>(seconds >= kSecondsPerDay ? seconds - kSecondsPerDay : seconds);
}

char* writeSpacedTime(char* out, double days) {
  int seconds = secondsOfDay(days);
  int parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      *out++ = ' ';
      *out++ = ':';
      *out++ = ' ';
    }
    *out++ = static_cast<char>('0' + parts[i] / 10);
    *out++ = static_cast<char>('0' + parts[i] % 10);
  }
  return out;
}

std::string stampText(double days) {
  LocalTime t = fromDayNumber(days);
  return twoDigits(t.year) + " / " + twoDigits(t.month) + " / " + twoDigits(t.day) + " -- " +
         twoDigits(t.hour) + " : " + twoDigits(t.minute) + " : " + twoDigits(t.second);
}

std::string timeText(double days) {
  int seconds = secondsOfDay(days);
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
         twoDigits(seconds % 60);
}

std::string spacedTimeText(double days) {
  char text[16];
  return std::string(text, writeSpacedTime(text, days));
}

}  // namespace records
