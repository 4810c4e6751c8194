#pragma once
// SQL Server Agent schedules as msdb keeps them (sysschedules), and when they fire.
// Times are local wall-clock times, as the agent reads them; the integers are msdb's
// own forms: dates yyyymmdd, times hhmmss. Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace standin::agent {

enum FreqType : int {
  kOnce = 1, kDaily = 4, kWeekly = 8, kMonthly = 16, kMonthlyRelative = 32, kAgentStart = 64, kIdle = 128,
};
enum FreqSubdayType : int { kAtTime = 1, kSeconds = 2, kMinutes = 4, kHours = 8 };

struct AgentSchedule {
  bool enabled = true;
  int freq_type = kOnce;
  int freq_interval = 0;           // daily: every N days; weekly: day mask (1 Sunday .. 64 Saturday);
                                   // monthly: day of month; relative: 1 Sunday .. 7 Saturday, 8 day,
                                   // 9 weekday, 10 weekend day
  int freq_subday_type = kAtTime;
  int freq_subday_interval = 0;
  int freq_relative_interval = 0;  // 1 first, 2 second, 4 third, 8 fourth, 16 last
  int freq_recurrence_factor = 0;  // weekly, monthly: every N weeks or months (0 counts as 1)
  int active_start_date = 19900101;
  int active_end_date = 99991231;
  int active_start_time = 0;
  int active_end_time = 235959;
};

// A local date and time as a count of seconds since 1 January 1900 00:00.
using LocalSeconds = int64_t;

LocalSeconds ToLocalSeconds(int yyyymmdd, int hhmmss);
int DatePart(LocalSeconds t);  // yyyymmdd
int TimePart(LocalSeconds t);  // hhmmss

// The first time at or after `from` at which the schedule fires by the clock: nullopt
// for a disabled schedule, one that has run out, and freq_type 64 and 128, which fire
// on events (the agent's start, the server becoming idle) rather than by the clock.
std::optional<LocalSeconds> NextRunTime(const AgentSchedule& schedule, LocalSeconds from);

// Whether the parameters make a schedule SQL Server Agent accepts (freq_type known,
// intervals in range, dates and times valid).
bool IsValidSchedule(const AgentSchedule& schedule);

// The schedule in words, as sp_help_jobschedule's schedule_description shows it:
// "Every 2 week(s) on Monday, Friday at 22:00:00".
std::string ScheduleDescription(const AgentSchedule& schedule);

}  // namespace standin::agent
