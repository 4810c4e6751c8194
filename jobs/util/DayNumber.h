#pragma once
// Day numbers (days since 30 December 1899, the fraction is the time of day) split into
// calendar fields and back. Pure arithmetic, no time zone: the number is local time.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace jobs {

// Day 0, the one place that names it.
inline constexpr std::chrono::sys_days kDayNumberEpoch{std::chrono::year{1899} / std::chrono::December / 30};

struct TCivilDateTime {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0;
  int DayOfWeek = 6;  // 0 Sunday .. 6 Saturday
};

// Rounded to the nearest second (a time that rounds to 24:00:00 is the next day's 0:00).
TCivilDateTime DayNumberToCivil(double Value);

// The fields as strftime takes them (no daylight-saving flag, no day of the year).
std::tm CivilToTm(const TCivilDateTime& Civil);

// The day number of a calendar date; false when the date does not exist.
bool CivilToDayNumber(int Year, int Month, int Day, double* Value);

// The day fraction of a time of day; no range check.
double TimeToDayFraction(int Hour, int Minute, int Second);

}  // namespace jobs
