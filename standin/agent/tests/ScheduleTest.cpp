// When schedules fire: a table of schedules, the time asked from, and the next run.
#include <gtest/gtest.h>

#include "standin/agent/Schedule.h"

namespace standin::agent {
namespace {

AgentSchedule Make(int type, int interval, int subday_type, int subday_interval, int relative, int factor,
                   int start_date, int end_date, int start_time, int end_time) {
  AgentSchedule s;
  s.freq_type = type;
  s.freq_interval = interval;
  s.freq_subday_type = subday_type;
  s.freq_subday_interval = subday_interval;
  s.freq_relative_interval = relative;
  s.freq_recurrence_factor = factor;
  s.active_start_date = start_date;
  s.active_end_date = end_date;
  s.active_start_time = start_time;
  s.active_end_time = end_time;
  return s;
}

struct Case {
  const char* what;
  AgentSchedule schedule;
  int from_date, from_time;
  int next_date, next_time;  // 0, 0: never
};

constexpr int kForever = 99991231;

TEST(NextRunTime, TableOfSchedules) {
  // 1 January 2024 is a Monday; 2024 is a leap year.
  AgentSchedule disabled = Make(kDaily, 1, kAtTime, 0, 0, 1, 20240101, kForever, 0, 235959);
  disabled.enabled = false;
  std::vector<Case> cases{
      {"once, ahead", Make(kOnce, 0, 0, 0, 0, 0, 20240115, kForever, 93000, 235959), 20240110, 120000, 20240115, 93000},
      {"once, at the moment asked", Make(kOnce, 0, 0, 0, 0, 0, 20240115, kForever, 93000, 235959), 20240115, 93000, 20240115, 93000},
      {"once, past", Make(kOnce, 0, 0, 0, 0, 0, 20240115, kForever, 93000, 235959), 20240116, 0, 0, 0},
      {"daily at 22:00, today's time gone", Make(kDaily, 1, kAtTime, 0, 0, 1, 20240101, kForever, 220000, 235959), 20240110, 221500, 20240111, 220000},
      {"every 3 days from the start date", Make(kDaily, 3, kAtTime, 0, 0, 1, 20240101, kForever, 10000, 235959), 20240102, 0, 20240104, 10000},
      {"every 30 minutes in a window", Make(kDaily, 1, kMinutes, 30, 0, 1, 20240101, kForever, 80000, 180000), 20240110, 81500, 20240110, 83000},
      {"window end is inclusive", Make(kDaily, 1, kMinutes, 30, 0, 1, 20240101, kForever, 80000, 180000), 20240110, 180000, 20240110, 180000},
      {"after the window: next day's start", Make(kDaily, 1, kMinutes, 30, 0, 1, 20240101, kForever, 80000, 180000), 20240110, 180001, 20240111, 80000},
      {"before the window", Make(kDaily, 1, kMinutes, 15, 0, 1, 20240101, kForever, 100000, 110000), 20240110, 93000, 20240110, 100000},
      {"hours counted from an odd start", Make(kDaily, 1, kHours, 1, 0, 1, 20240101, kForever, 100700, 120000), 20240110, 110000, 20240110, 110700},
      {"every 2 hours all day", Make(kDaily, 1, kHours, 2, 0, 1, 20240101, kForever, 0, 235959), 20240110, 50000, 20240110, 60000},
      {"every 10 seconds", Make(kDaily, 1, kSeconds, 10, 0, 1, 20240101, kForever, 0, 235959), 20240110, 5, 20240110, 10},
      {"every 2 weeks Monday and Friday", Make(kWeekly, 2 | 32, kAtTime, 0, 0, 2, 20240101, kForever, 220000, 235959), 20240102, 0, 20240105, 220000},
      {"every 2 weeks skips the odd week", Make(kWeekly, 2 | 32, kAtTime, 0, 0, 2, 20240101, kForever, 220000, 235959), 20240106, 0, 20240115, 220000},
      {"weekdays, from a Friday evening", Make(kWeekly, 62, kAtTime, 0, 0, 1, 20240101, kForever, 90000, 235959), 20240105, 100000, 20240108, 90000},
      {"Sunday and Saturday", Make(kWeekly, 65, kAtTime, 0, 0, 1, 20240101, kForever, 0, 235959), 20240101, 1, 20240106, 0},
      {"monthly on the 15th", Make(kMonthly, 15, kAtTime, 0, 0, 1, 20240101, kForever, 0, 235959), 20240116, 0, 20240215, 0},
      {"day 31 in a 30-day month", Make(kMonthly, 31, kAtTime, 0, 0, 1, 20240101, kForever, 0, 235959), 20240401, 0, 20240430, 0},
      {"day 31 in a leap February", Make(kMonthly, 31, kAtTime, 0, 0, 1, 20240101, kForever, 0, 235959), 20240201, 0, 20240229, 0},
      {"every 3 months", Make(kMonthly, 1, kAtTime, 0, 0, 3, 20240101, kForever, 0, 235959), 20240102, 0, 20240401, 0},
      {"every 5 months across a year", Make(kMonthly, 10, kAtTime, 0, 0, 5, 20231101, kForever, 0, 235959), 20240501, 0, 20240910, 0},
      {"first Monday", Make(kMonthlyRelative, 2, kAtTime, 0, 1, 1, 20240101, kForever, 80000, 235959), 20240102, 0, 20240205, 80000},
      {"last Sunday", Make(kMonthlyRelative, 1, kAtTime, 0, 16, 1, 20240101, kForever, 0, 235959), 20240101, 0, 20240128, 0},
      {"fourth Friday", Make(kMonthlyRelative, 6, kAtTime, 0, 8, 1, 20240101, kForever, 0, 235959), 20240301, 0, 20240322, 0},
      {"second weekday", Make(kMonthlyRelative, 9, kAtTime, 0, 2, 1, 20240101, kForever, 0, 235959), 20240101, 120000, 20240102, 0},
      {"last weekend day", Make(kMonthlyRelative, 10, kAtTime, 0, 16, 1, 20240101, kForever, 0, 235959), 20240201, 0, 20240225, 0},
      {"third day", Make(kMonthlyRelative, 8, kAtTime, 0, 4, 1, 20240101, kForever, 0, 235959), 20240104, 0, 20240203, 0},
      {"start date ahead", Make(kDaily, 1, kAtTime, 0, 0, 1, 20240301, kForever, 0, 235959), 20240101, 0, 20240301, 0},
      {"end date passed", Make(kDaily, 1, kAtTime, 0, 0, 1, 20240101, 20240110, 0, 235959), 20240111, 0, 0, 0},
      {"last day of the active range", Make(kDaily, 1, kAtTime, 0, 0, 1, 20240101, 20240110, 120000, 235959), 20240110, 0, 20240110, 120000},
      {"disabled", disabled, 20240101, 0, 0, 0},
      {"agent start has no clock time", Make(kAgentStart, 0, 0, 0, 0, 0, 20240101, kForever, 0, 235959), 20240101, 0, 0, 0},
      {"idle has no clock time", Make(kIdle, 0, 0, 0, 0, 0, 20240101, kForever, 0, 235959), 20240101, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto next = NextRunTime(c.schedule, ToLocalSeconds(c.from_date, c.from_time));
    if (c.next_date == 0) {
      EXPECT_FALSE(next.has_value()) << DatePart(*next) << " " << TimePart(*next);
      continue;
    }
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(DatePart(*next), c.next_date);
    EXPECT_EQ(TimePart(*next), c.next_time);
  }
}

TEST(NextRunTime, WhatTheConsoleCreatesIsValid) {
  // The parameter sets the schedule editor sends with sp_add_jobschedule.
  EXPECT_TRUE(IsValidSchedule(Make(kDaily, 1, kAtTime, 0, 0, 1, 20080301, kForever, 500, 235959)));
  EXPECT_TRUE(IsValidSchedule(Make(kWeekly, 62, kMinutes, 30, 0, 2, 20080301, 20081231, 80000, 180000)));
  EXPECT_TRUE(IsValidSchedule(Make(kMonthlyRelative, 1, kHours, 2, 16, 1, 20080301, kForever, 0, 235959)));
  EXPECT_TRUE(IsValidSchedule(Make(kOnce, 0, 0, 0, 0, 0, 20080301, kForever, 220000, 235959)));
  struct Bad { const char* what; AgentSchedule s; };
  for (const Bad& b : {Bad{"unknown type", Make(3, 1, kAtTime, 0, 0, 1, 20080301, kForever, 0, 235959)},
                       Bad{"daily every 0 days", Make(kDaily, 0, kAtTime, 0, 0, 1, 20080301, kForever, 0, 235959)},
                       Bad{"weekly without days", Make(kWeekly, 0, kAtTime, 0, 0, 1, 20080301, kForever, 0, 235959)},
                       Bad{"relative 3", Make(kMonthlyRelative, 1, kAtTime, 0, 3, 1, 20080301, kForever, 0, 235959)},
                       Bad{"day 32", Make(kMonthly, 32, kAtTime, 0, 0, 1, 20080301, kForever, 0, 235959)},
                       Bad{"time 24:00", Make(kDaily, 1, kAtTime, 0, 0, 1, 20080301, kForever, 240000, 235959)},
                       Bad{"date 20080230", Make(kDaily, 1, kAtTime, 0, 0, 1, 20080230, kForever, 0, 235959)},
                       Bad{"ends before it starts", Make(kDaily, 1, kAtTime, 0, 0, 1, 20080301, 20080201, 0, 235959)},
                       Bad{"every 5 seconds", Make(kDaily, 1, kSeconds, 5, 0, 1, 20080301, kForever, 0, 235959)}})
    EXPECT_FALSE(IsValidSchedule(b.s)) << b.what;
}

TEST(ScheduleDescription, SaysWhenTheScheduleFires) {
  AgentSchedule disabled = Make(kDaily, 1, kAtTime, 0, 0, 1, 20240101, kForever, 230000, 235959);
  disabled.enabled = false;
  struct Described {
    AgentSchedule s;
    const char* text;
  };
  for (const Described& d : {
           Described{Make(kOnce, 0, 0, 0, 0, 0, 20240115, kForever, 93005, 235959), "Once on 2024-01-15 at 09:30:05"},
           Described{Make(kDaily, 1, kAtTime, 0, 0, 1, 20240101, kForever, 230000, 235959), "Every day at 23:00:00"},
           Described{Make(kDaily, 3, kMinutes, 15, 0, 1, 20240101, kForever, 80000, 180000),
                     "Every 3 day(s) every 15 minute(s) between 08:00:00 and 18:00:00"},
           Described{Make(kWeekly, 2 | 32, kAtTime, 0, 0, 1, 20240101, kForever, 220000, 235959),
                     "Every week on Monday, Friday at 22:00:00"},
           Described{Make(kWeekly, 1, kHours, 6, 0, 2, 20240101, kForever, 0, 235959),
                     "Every 2 week(s) on Sunday every 6 hour(s) between 00:00:00 and 23:59:59"},
           Described{Make(kMonthly, 15, kAtTime, 0, 0, 1, 20240101, kForever, 10000, 235959),
                     "Every month on day 15 at 01:00:00"},
           Described{Make(kMonthlyRelative, 10, kAtTime, 0, 16, 3, 20240101, kForever, 0, 235959),
                     "Every 3 month(s) on the last weekend day at 00:00:00"},
           Described{Make(kMonthlyRelative, 2, kSeconds, 30, 1, 1, 20240101, kForever, 0, 10000),
                     "Every month on the first Monday every 30 second(s) between 00:00:00 and 01:00:00"},
           Described{Make(kAgentStart, 0, 0, 0, 0, 0, 20240101, kForever, 0, 235959),
                     "Start automatically when SQL Server Agent starts"},
           Described{Make(kIdle, 0, 0, 0, 0, 0, 20240101, kForever, 0, 235959), "Start whenever the CPU(s) become idle"},
           Described{disabled, "Every day at 23:00:00 (disabled)"},
       })
    EXPECT_EQ(ScheduleDescription(d.s), d.text);
}

TEST(LocalSeconds, DatesAndTimesRoundTrip) {
  for (auto [date, time] : {std::pair{19000101, 0}, {20240229, 235959}, {99991231, 500}, {19991231, 120000}}) {
    LocalSeconds t = ToLocalSeconds(date, time);
    EXPECT_EQ(DatePart(t), date);
    EXPECT_EQ(TimePart(t), time);
  }
  EXPECT_EQ(ToLocalSeconds(20240102, 0) - ToLocalSeconds(20240101, 235959), 1);
}

}  // namespace
}  // namespace standin::agent
