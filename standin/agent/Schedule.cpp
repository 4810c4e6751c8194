#include "standin/agent/Schedule.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "standin/agent/Messages.h"

namespace standin::agent {
namespace {

using namespace std::chrono;

constexpr int64_t kSecondsPerDay = 86400;

sys_days Epoch() { return sys_days{year{1900} / 1 / 1}; }

std::optional<year_month_day> DateOf(int yyyymmdd) {
  year_month_day ymd{year{yyyymmdd / 10000}, month{static_cast<unsigned>(yyyymmdd / 100 % 100)},
                     day{static_cast<unsigned>(yyyymmdd % 100)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

bool ValidTime(int hhmmss) {
  return hhmmss >= 0 && hhmmss / 10000 < 24 && hhmmss / 100 % 100 < 60 && hhmmss % 100 < 60;
}

int SecondsOfDay(int hhmmss) { return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100; }

int64_t DayNumber(int yyyymmdd) {
  auto ymd = DateOf(yyyymmdd);
  return ymd ? (sys_days{*ymd} - Epoch()).count() : 0;
}

year_month_day DateOfDay(int64_t day_number) { return year_month_day{Epoch() + days{day_number}}; }

int MonthIndex(const year_month_day& d) {
  return static_cast<int>(d.year()) * 12 + static_cast<int>(static_cast<unsigned>(d.month())) - 1;
}

unsigned DaysInMonth(const year_month_day& d) {
  return static_cast<unsigned>(year_month_day_last{d.year(), month_day_last{d.month()}}.day());
}

// 0 Sunday .. 6 Saturday.
unsigned WeekdayOf(int64_t day_number) { return weekday{Epoch() + days{day_number}}.c_encoding(); }

int Every(int factor) { return factor < 1 ? 1 : factor; }

// Days of the month that match "day `kind` (1..7 a weekday from Sunday, 8 any day,
// 9 Monday to Friday, 10 Saturday or Sunday)".
bool DayOfKind(int64_t day_number, int kind) {
  unsigned wd = WeekdayOf(day_number);
  if (kind >= 1 && kind <= 7) return wd == static_cast<unsigned>(kind - 1);
  if (kind == 8) return true;
  if (kind == 9) return wd >= 1 && wd <= 5;
  if (kind == 10) return wd == 0 || wd == 6;
  return false;
}

bool RelativeDayMatches(const AgentSchedule& s, int64_t day_number) {
  if (!DayOfKind(day_number, s.freq_interval)) return false;
  year_month_day d = DateOfDay(day_number);
  int64_t first = day_number - static_cast<int64_t>(static_cast<unsigned>(d.day())) + 1;
  int64_t last = first + DaysInMonth(d) - 1;
  if (s.freq_relative_interval == 16) {
    for (int64_t k = day_number + 1; k <= last; ++k)
      if (DayOfKind(k, s.freq_interval)) return false;
    return true;
  }
  int ordinal = 0;
  for (int64_t k = first; k <= day_number; ++k)
    if (DayOfKind(k, s.freq_interval)) ++ordinal;
  int wanted = s.freq_relative_interval == 1 ? 1 : s.freq_relative_interval == 2 ? 2
             : s.freq_relative_interval == 4 ? 3 : s.freq_relative_interval == 8 ? 4 : 0;
  return ordinal == wanted;
}

bool DayMatches(const AgentSchedule& s, int64_t day_number, int64_t start_day) {
  year_month_day d = DateOfDay(day_number);
  year_month_day start = DateOfDay(start_day);
  switch (s.freq_type) {
    case kDaily:
      return (day_number - start_day) % Every(s.freq_interval) == 0;
    case kWeekly: {
      if ((s.freq_interval & (1 << WeekdayOf(day_number))) == 0) return false;
      // Weeks run Sunday to Saturday, counted from the week of the start date.
      int64_t week = (day_number - WeekdayOf(day_number) - (start_day - WeekdayOf(start_day))) / 7;
      return week % Every(s.freq_recurrence_factor) == 0;
    }
    case kMonthly:
    case kMonthlyRelative: {
      if ((MonthIndex(d) - MonthIndex(start)) % Every(s.freq_recurrence_factor) != 0) return false;
      if (s.freq_type == kMonthlyRelative) return RelativeDayMatches(s, day_number);
      // A day beyond the month's end (31 in April) falls on its last day.
      unsigned wanted = std::min(static_cast<unsigned>(s.freq_interval), DaysInMonth(d));
      return static_cast<unsigned>(d.day()) == wanted;
    }
    default:
      return false;
  }
}

// The first firing second of a matching day at or after `from_second`.
std::optional<int> FirstTimeOfDay(const AgentSchedule& s, int from_second) {
  int start = SecondsOfDay(s.active_start_time);
  int end = SecondsOfDay(s.active_end_time);
  if (s.freq_subday_type == kAtTime || s.freq_subday_interval <= 0)
    return start >= from_second ? std::optional(start) : std::nullopt;
  if (end < start) end = static_cast<int>(kSecondsPerDay) - 1;  // a window ending before it starts runs to midnight
  int unit = s.freq_subday_type == kSeconds ? 1 : s.freq_subday_type == kMinutes ? 60 : 3600;
  int step = unit * s.freq_subday_interval;
  int t = start;
  if (from_second > start) t = start + (from_second - start + step - 1) / step * step;
  return t <= end ? std::optional(t) : std::nullopt;
}

}  // namespace

LocalSeconds ToLocalSeconds(int yyyymmdd, int hhmmss) {
  return DayNumber(yyyymmdd) * kSecondsPerDay + SecondsOfDay(hhmmss);
}

int DatePart(LocalSeconds t) {
  int64_t day_number = t >= 0 ? t / kSecondsPerDay : (t - kSecondsPerDay + 1) / kSecondsPerDay;
  year_month_day d = DateOfDay(day_number);
  return static_cast<int>(d.year()) * 10000 + static_cast<int>(static_cast<unsigned>(d.month())) * 100 +
         static_cast<int>(static_cast<unsigned>(d.day()));
}

int TimePart(LocalSeconds t) {
  int64_t s = ((t % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  return static_cast<int>(s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60);
}

bool IsValidSchedule(const AgentSchedule& s) {
  if (!DateOf(s.active_start_date) || !DateOf(s.active_end_date) || !ValidTime(s.active_start_time) ||
      !ValidTime(s.active_end_time) || s.active_end_date < s.active_start_date)
    return false;
  switch (s.freq_type) {
    case kOnce: case kAgentStart: case kIdle: return true;
    case kDaily: if (s.freq_interval < 1) return false; break;
    case kWeekly: if (s.freq_interval < 1 || s.freq_interval > 127) return false; break;
    case kMonthly: if (s.freq_interval < 1 || s.freq_interval > 31) return false; break;
    case kMonthlyRelative:
      if (s.freq_interval < 1 || s.freq_interval > 10) return false;
      if (s.freq_relative_interval != 1 && s.freq_relative_interval != 2 && s.freq_relative_interval != 4 &&
          s.freq_relative_interval != 8 && s.freq_relative_interval != 16)
        return false;
      break;
    default: return false;
  }
  switch (s.freq_subday_type) {
    case kAtTime: return true;
    case kSeconds: return s.freq_subday_interval >= 10 && s.freq_subday_interval <= 86400;
    case kMinutes: return s.freq_subday_interval >= 1 && s.freq_subday_interval <= 1440;
    case kHours: return s.freq_subday_interval >= 1 && s.freq_subday_interval <= 24;
    default: return false;
  }
}

std::optional<LocalSeconds> NextRunTime(const AgentSchedule& s, LocalSeconds from) {
  if (!s.enabled || !DateOf(s.active_start_date) || !DateOf(s.active_end_date)) return std::nullopt;
  if (s.freq_type == kOnce) {
    LocalSeconds at = ToLocalSeconds(s.active_start_date, s.active_start_time);
    return at >= from ? std::optional(at) : std::nullopt;
  }
  if (s.freq_type != kDaily && s.freq_type != kWeekly && s.freq_type != kMonthly && s.freq_type != kMonthlyRelative)
    return std::nullopt;
  int64_t start_day = DayNumber(s.active_start_date);
  int64_t end_day = DayNumber(s.active_end_date);
  int64_t from_day = from >= 0 ? from / kSecondsPerDay : -1;
  int64_t day = std::max(start_day, from_day);
  // Long enough for the sparsest schedule (the last weekday of every 99th month)
  // to come round twice.
  int64_t limit = std::min(end_day, day + 366 * 20);
  for (; day <= limit; ++day) {
    if (!DayMatches(s, day, start_day)) continue;
    int from_second = day == from_day ? static_cast<int>(from - from_day * kSecondsPerDay) : 0;
    if (auto t = FirstTimeOfDay(s, from_second)) return day * kSecondsPerDay + *t;
  }
  return std::nullopt;
}

namespace {

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string TimeText(int hhmmss) {
  return TwoDigits(hhmmss / 10000) + ":" + TwoDigits(hhmmss / 100 % 100) + ":" + TwoDigits(hhmmss % 100);
}

std::string DateText(int yyyymmdd) {
  return std::to_string(yyyymmdd / 10000) + "-" + TwoDigits(yyyymmdd / 100 % 100) + "-" + TwoDigits(yyyymmdd % 100);
}

std::string WeekdayList(int mask) {
  std::string out;
  for (int d = 0; d < 7; ++d) {
    if (!(mask & (1 << d))) continue;
    if (!out.empty()) out += ", ";
    out += messages::kWeekdayNames[d];
  }
  return out;
}

std::string RelativeText(int relative) {
  for (int i = 0; i < 5; ++i)
    if (relative == (1 << i)) return messages::kRelativeNames[i];
  return std::to_string(relative);
}

std::string DayKindText(int kind) {
  if (kind >= 1 && kind <= 7) return messages::kWeekdayNames[kind - 1];
  if (kind >= 8 && kind <= 10) return messages::kDayKindNames[kind - 8];
  return std::to_string(kind);
}

std::string DaysPart(const AgentSchedule& s) {
  int every = s.freq_recurrence_factor;
  switch (s.freq_type) {
    case kDaily:
      return s.freq_interval > 1 ? messages::Fill(messages::kDescEveryDays, {std::to_string(s.freq_interval)})
                                 : messages::kDescDaily;
    case kWeekly:
      return every > 1 ? messages::Fill(messages::kDescEveryWeeks, {std::to_string(every), WeekdayList(s.freq_interval)})
                       : messages::Fill(messages::kDescWeekly, {WeekdayList(s.freq_interval)});
    case kMonthly:
      return every > 1 ? messages::Fill(messages::kDescEveryMonths, {std::to_string(every), std::to_string(s.freq_interval)})
                       : messages::Fill(messages::kDescMonthly, {std::to_string(s.freq_interval)});
    case kMonthlyRelative: {
      std::string which = RelativeText(s.freq_relative_interval), what = DayKindText(s.freq_interval);
      return every > 1 ? messages::Fill(messages::kDescEveryMonthsRelative, {std::to_string(every), which, what})
                       : messages::Fill(messages::kDescRelative, {which, what});
    }
    default:
      return messages::Fill(messages::kDescUnknown, {std::to_string(s.freq_type)});
  }
}

std::string TimesPart(const AgentSchedule& s) {
  const char* unit = s.freq_subday_type == kSeconds   ? messages::kDescSeconds
                     : s.freq_subday_type == kMinutes ? messages::kDescMinutes
                     : s.freq_subday_type == kHours   ? messages::kDescHours
                                                      : nullptr;
  if (!unit) return messages::Fill(messages::kDescAtTime, {TimeText(s.active_start_time)});
  return messages::Fill(messages::kDescEverySubday, {std::to_string(s.freq_subday_interval), unit, TimeText(s.active_start_time),
                                           TimeText(s.active_end_time)});
}

}  // namespace

std::string ScheduleDescription(const AgentSchedule& s) {
  std::string text;
  if (s.freq_type == kOnce) text = messages::Fill(messages::kDescOnce, {DateText(s.active_start_date), TimeText(s.active_start_time)});
  else if (s.freq_type == kAgentStart) text = messages::kDescAgentStart;
  else if (s.freq_type == kIdle) text = messages::kDescIdle;
  else text = DaysPart(s) + TimesPart(s);
  if (!s.enabled) text += messages::kDescDisabled;
  return text;
}

}  // namespace standin::agent
