#pragma once
// Dates and times as the record files keep them: a day number counted from 30 December 1899,
// whose whole part is the date and whose fraction is the time of day. Time of day alone is a
// fraction on day 0. All values are local wall-clock time; no time zone is involved.

#include <cstdint>
#include <ctime>
#include <string>

namespace records {

// A local calendar time to the second.
struct LocalTime {
  int year = 1899;
  int month = 12;  // 1 to 12
  int day = 30;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalTime&) const = default;
};

// The local time now, and a seam for tests.
class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual LocalTime now() const = 0;
};

class SystemLocalClock : public LocalClock {
 public:
  LocalTime now() const override;
};

LocalTime localTimeOf(std::time_t t);

// Date and time to day number.
double dayNumber(const LocalTime& t);
// Only the time of day: (h*3600 + m*60 + s) / 86400, rounded once.
double timeOfDayFraction(int hour, int minute, int second);
// Day number back to a calendar time, rounded to the nearest second. Negative day numbers follow
// the same convention as the files' engine: the whole part counts days back from the zero date
// and the fraction is still the time of that day.
LocalTime fromDayNumber(double days);

// The time of day of a day number in whole seconds, 0 to 86399 (rounded to the nearest second).
int secondsOfDay(double days);
// Writes "HH : MM : SS" (10 characters) for a day number; returns the end.
char* writeSpacedTime(char* out, double days);

// The start stamp as every slot list shows it: "%y / %m / %d -- %H : %M : %S".
std::string stampText(double days);
// The time of day of a reading: "%H:%M:%S" (the View Record grid) and "%H : %M : %S" (search
// results and the CSV file).
std::string timeText(double days);
std::string spacedTimeText(double days);

}  // namespace records
