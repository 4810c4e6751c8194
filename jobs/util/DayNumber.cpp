/*
 * Converts between day numbers counted from kDayNumberEpoch and calendar fields, using std::chrono
 * civil-date arithmetic with no time zone. DayNumberToCivil splits a value into whole days and
 * seconds of the day, then lets year_month_day and weekday fill the fields. CivilToTm copies those
 * fields into a std::tm. CivilToDayNumber and TimeToDayFraction go the other way for the date and
 * time parts, and their sum is a full day number.
 */
#include "jobs/util/DayNumber.h"

#include <chrono>
#include <cmath>

namespace jobs {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

TCivilDateTime DayNumberToCivil(double Value) {
  // Whole seconds since the epoch; a negative number counts back from it.
  const auto total = static_cast<std::int64_t>(std::llround(Value * kSecondsPerDay));
  // Division truncates toward zero, so a negative remainder is moved into 0..86399 by borrowing a
  // day. For example, -0.25 gives total -21600, days 0 and seconds -21600, which becomes seconds
  // 64800 and days -1: 18:00 on the day before the epoch.
  std::int64_t days = total / kSecondsPerDay;
  std::int64_t seconds = total % kSecondsPerDay;
  if (seconds < 0) {
    seconds += kSecondsPerDay;
    --days;
  }
  const std::chrono::sys_days day = kDayNumberEpoch + std::chrono::days{days};
  const std::chrono::year_month_day ymd{day};
  TCivilDateTime civil;
  civil.Year = static_cast<int>(ymd.year());
  civil.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  civil.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  civil.Hour = static_cast<int>(seconds / 3600);
  civil.Minute = static_cast<int>(seconds / 60 % 60);
  civil.Second = static_cast<int>(seconds % 60);
  civil.DayOfWeek = static_cast<int>(std::chrono::weekday{day}.c_encoding());
  return civil;
}

bool CivilToDayNumber(int Year, int Month, int Day, double* Value) {
  // This pre-check keeps the unsigned casts from wrapping a negative month or day. ok() then
  // rejects days that a month lacks, such as the 31st of a 30-day month.
  if (Month < 1 || Month > 12 || Day < 1 || Day > 31) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{Year},
                                        std::chrono::month{static_cast<unsigned>(Month)},
                                        std::chrono::day{static_cast<unsigned>(Day)}};
  if (!ymd.ok()) return false;
  *Value = static_cast<double>((std::chrono::sys_days{ymd} - kDayNumberEpoch).count());
  return true;
}

double TimeToDayFraction(int Hour, int Minute, int Second) {
  return (Hour * 3600.0 + Minute * 60.0 + Second) / kSecondsPerDay;
}

std::tm CivilToTm(const TCivilDateTime& Civil) {
  std::tm tm{};
  tm.tm_year = Civil.Year - 1900;
  tm.tm_mon = Civil.Month - 1;
  tm.tm_mday = Civil.Day;
  tm.tm_hour = Civil.Hour;
  tm.tm_min = Civil.Minute;
  tm.tm_sec = Civil.Second;
  tm.tm_wday = Civil.DayOfWeek;
  return tm;
}

}  // namespace jobs
