/*
 * Tests TScheduleInfo, which turns a job schedule into an English description and into a text of
 * SQL Server Agent schedule parameters, and which reads agent schedule rows back. A table of cases
 * fixes the description and the parameter text for each kind and frequency. Each parameter text is
 * then parsed back into row integers and loaded again, which must give the same kind, text and
 * description. Further tests check single rows, the agent date and time texts, the job facts a
 * TScheduleList keeps, and day-number conversion.
 */
#include "jobs/util/DayNumber.h"
#include "jobs/model/ScheduleInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace {

using namespace jobs;

// Returns the day number of a calendar date. For a date that does not exist, the expectation fails
// the test and the result is 0.
double Date(int Y, int M, int D) {
  double value = 0;
  EXPECT_TRUE(CivilToDayNumber(Y, M, D, &value));
  return value;
}

// Returns a fraction of a day, so a date plus a time forms one day-number value, as in Date(2008,
// 3, 2) + Time(22, 0).
double Time(int H, int N, int S = 0) { return TimeToDayFraction(H, N, S); }

// Fixed dd.mm.yyyy and hh:mm:ss formatters make the expected description texts exact.
TDateTimeFormats FixedFormats() {
  return {[](double V) {
            const TCivilDateTime c = DayNumberToCivil(V);
            char text[16];
            std::snprintf(text, sizeof text, "%02d.%02d.%04d", c.Day, c.Month, c.Year);
            return std::string(text);
          },
          [](double V) {
            const TCivilDateTime c = DayNumberToCivil(V);
            char text[16];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.Hour, c.Minute, c.Second);
            return std::string(text);
          }};
}

// Builds a recurring schedule starting on 1 March 2008, the date that appears as
// @active_start_date = 20080301 in the expected texts.
TScheduleInfo Recurring(TScheduleFrequency Frequency) {
  TScheduleInfo s;
  s.FKind = skRecurring;
  s.FFrequency = Frequency;
  s.FStartDate = Date(2008, 3, 1);
  return s;
}

// Makes the schedule run once a day at the given time.
TScheduleInfo OnceAt(TScheduleInfo s, double Time) {
  s.FOnceADay = true;
  s.FOnceTime = Time;
  return s;
}

// Makes the schedule run every Interval minutes, or hours when Minutes is false, between From and
// To.
TScheduleInfo Every(TScheduleInfo s, int Interval, bool Minutes, double From, double To) {
  s.FOnceADay = false;
  s.FInterval = Interval;
  s.FIntervalInMinutes = Minutes;
  s.FStartTime = From;
  s.FEndTime = To;
  return s;
}

struct ScheduleCase {
  const char* name;
  TScheduleInfo schedule;
  std::string description;
  std::string params;
};

std::vector<ScheduleCase> Cases() {
  std::vector<ScheduleCase> cases;
  // This is the parameter text of a single daily run at 22:00. In every once-a-day case here, the
  // end of the active window is written as 235959.
  const std::string once22 =
      ", @active_start_time = 220000, @active_end_time = 235959, @freq_subday_type = 1, "
      "@freq_subday_interval = 0";
  // An unset end date of 0 is written as 99991231.
  const std::string from0301 = ", @active_start_date = 20080301, @active_end_date = 99991231";
  {
    TScheduleInfo s;
    s.FKind = skAgentStart;
    cases.push_back({"agent start", s, "Occurs whenever SQL Server Agent starts.", ", @freq_type = 64"});
    s.FKind = skCPUIdle;
    cases.push_back({"cpu idle", s, "Occurs whenever the CPU becomes idle.", ", @freq_type = 128"});
    s.FKind = skOneTime;
    // 2 March 2008 is a Sunday, which the description names. The parameter text gives the date as
    // yyyymmdd and the time as hhmmss.
    s.FOneTime = Date(2008, 3, 2) + Time(22, 0);
    cases.push_back({"one time on a Sunday", s, "Occurs on Sunday, 02.03.2008 at 22:00:00.",
                     ", @freq_type = 1, @active_start_date = 20080302, @active_start_time = 220000"});
  }
  {
    TScheduleInfo s = OnceAt(Recurring(sfWeekly), Time(22, 0));
    s.FEveryWeeks = 2;
    // Week days are bits: 2 | 32 = 34 selects Monday and Friday, and the value is written
    // unchanged as @freq_interval.
    s.FWeekDays = 2 | 32;
    cases.push_back({"every 2 weeks Monday Friday", s,
                     "Occurs every 2 week(s) on Monday, Friday at 22:00:00. Starting on 01.03.2008.",
                     from0301 + once22 +
                         ", @freq_type = 8, @freq_relative_interval = 0, @freq_recurrence_factor = 2, "
                         "@freq_interval = 34"});
    // 62 = 2+4+8+16+32 covers Monday to Friday, which the description shortens to "weekday".
    s.FWeekDays = 62;
    cases.push_back({"every 2 weeks on weekdays", s,
                     "Occurs every 2 week(s) on weekday at 22:00:00. Starting on 01.03.2008.",
                     from0301 + once22 +
                         ", @freq_type = 8, @freq_relative_interval = 0, @freq_recurrence_factor = 2, "
                         "@freq_interval = 62"});
    s.FEveryWeeks = 1;
    // 65 = 1 | 64 selects Sunday and Saturday, and with FEveryWeeks 1 the description leaves out
    // the week count. 00:05 is written as 500 because leading zeros of hhmmss are dropped.
    s.FWeekDays = 65;
    s.FOnceTime = Time(0, 5);
    cases.push_back({"every week Sunday Saturday at 00:05", s,
                     "Occurs every Sunday, Saturday at 00:05:00. Starting on 01.03.2008.",
                     from0301 +
                         ", @active_start_time = 500, @active_end_time = 235959, @freq_subday_type = 1, "
                         "@freq_subday_interval = 0, @freq_type = 8, @freq_relative_interval = 0, "
                         "@freq_recurrence_factor = 1, @freq_interval = 65"});
    // With no days selected, text is still produced: an empty day list in the description and
    // @freq_interval = 0.
    s.FWeekDays = 0;
    cases.push_back({"weekly without days", s, "Occurs every at 00:05:00. Starting on 01.03.2008.",
                     from0301 +
                         ", @active_start_time = 500, @active_end_time = 235959, @freq_subday_type = 1, "
                         "@freq_subday_interval = 0, @freq_type = 8, @freq_relative_interval = 0, "
                         "@freq_recurrence_factor = 1, @freq_interval = 0"});
  }
  {
    // Every 30 minutes from 08:00 to 18:00 gives @freq_subday_type = 4 and a window of 80000 to
    // 180000.
    TScheduleInfo s = Every(Recurring(sfMonthly), 30, true, Time(8, 0), Time(18, 0));
    s.FByDayOfMonth = false;
    // Week order 0 and week day 0 mean the first Monday, which is written as
    // @freq_relative_interval = 1 and @freq_interval = 2.
    s.FWeekOrder = 0;
    s.FWeekDay = 0;
    s.FEveryMonthsRelative = 1;
    // A set end date replaces 99991231, and the description then adds "and 31.12.2008".
    s.FEndDate = Date(2008, 12, 31);
    cases.push_back({"first Monday every 30 minutes with end date", s,
                     "Occurs every first Monday of every 1 month(s) every 30 Minutes between 08:00:00 and "
                     "18:00:00. Starting on 01.03.2008 and 31.12.2008.",
                     ", @active_start_date = 20080301, @active_end_date = 20081231, @freq_subday_interval = "
                     "30, @freq_subday_type = 4 , @active_start_time = 80000 , @active_end_time = 180000, "
                     "@freq_type = 32, @freq_relative_interval = 1, @freq_recurrence_factor = 1, "
                     "@freq_interval = 2"});
    // Order 4 means "last" and is written as relative interval 16. Week day 6 is Sunday and is
    // written as 1, so the agent counts Sunday as 1 while FWeekDay counts from Monday as 0.
    s.FWeekOrder = 4;
    s.FWeekDay = 6;
    s.FEveryMonthsRelative = 2;
    s.FEndDate = 0;
    cases.push_back({"last Sunday every 2 months", s,
                     "Occurs every last Sunday of every 2 month(s) every 30 Minutes between 08:00:00 and "
                     "18:00:00. Starting on 01.03.2008.",
                     from0301 +
                         ", @freq_subday_interval = 30, @freq_subday_type = 4 , @active_start_time = 80000 "
                         ", @active_end_time = 180000, @freq_type = 32, @freq_relative_interval = 16, "
                         "@freq_recurrence_factor = 2, @freq_interval = 1"});
  }
  {
    TScheduleInfo s = OnceAt(Recurring(sfMonthly), Time(22, 0));
    s.FByDayOfMonth = true;
    // By day of month, the row uses @freq_type = 16, with the day as @freq_interval and
    // FEveryMonths as @freq_recurrence_factor. One month is described as "every 1 month", and more
    // as "month(s)".
    s.FEveryMonths = 1;
    s.FDayOfMonth = 15;
    cases.push_back({"day 15 of every month", s,
                     "Occurs every 1 month on day 15 at 22:00:00. Starting on 01.03.2008.",
                     from0301 + once22 +
                         ", @freq_type = 16, @freq_relative_interval = 0, @freq_recurrence_factor = 1, "
                         "@freq_interval = 15"});
    s.FEveryMonths = 3;
    cases.push_back({"day 15 of every 3 months", s,
                     "Occurs every 3 month(s) on day 15 at 22:00:00. Starting on 01.03.2008.",
                     from0301 + once22 +
                         ", @freq_type = 16, @freq_relative_interval = 0, @freq_recurrence_factor = 3, "
                         "@freq_interval = 15"});
  }
  {
    // Hourly intervals use @freq_subday_type = 8, against 4 for minutes. Midnight is written as 0
    // and 23:59:59 as 235959.
    TScheduleInfo s = Every(Recurring(sfDaily), 2, false, Time(0, 0), Time(23, 59, 59));
    s.FEveryDays = 3;
    cases.push_back({"every 3 days every 2 hours from midnight", s,
                     "Occurs every 3 day every 2 Hours between 00:00:00 and 23:59:59. Starting on 01.03.2008.",
                     from0301 +
                         ", @freq_subday_interval = 2, @freq_subday_type = 8 , @active_start_time = 0 , "
                         "@active_end_time = 235959, @freq_type = 4, @freq_relative_interval = 0, "
                         "@freq_recurrence_factor = 1, @freq_interval = 3"});
    s = OnceAt(Recurring(sfDaily), Time(22, 0));
    s.FEveryDays = 1;
    cases.push_back({"every day", s, "Occurs every day at 22:00:00. Starting on 01.03.2008.",
                     from0301 + once22 +
                         ", @freq_type = 4, @freq_relative_interval = 0, @freq_recurrence_factor = 1, "
                         "@freq_interval = 1"});
  }
  return cases;
}

// The integers of an sp_help_jobschedule row, read out of a parameter text.
std::map<std::string, int> ParseParams(const std::string& Params) {
  std::map<std::string, int> values;
  std::stringstream in(Params);
  std::string part;
  while (std::getline(in, part, ',')) {
    // Each comma-separated part has the form "@name = value", and parts lacking either marker are
    // skipped, such as the empty part before the leading comma.
    const size_t at = part.find('@');
    const size_t eq = part.find('=');
    if (at == std::string::npos || eq == std::string::npos) continue;
    std::string name = part.substr(at + 1, eq - at - 1);
    // Trims the spaces before '='. A part such as "@freq_subday_type = 4 " leaves spaces around
    // the value, which stoi skips.
    name.erase(name.find_last_not_of(' ') + 1);
    values[name] = std::stoi(part.substr(eq + 1));
  }
  return values;
}

// Missing keys read as 0 through operator[], so one-time and agent-start rows get zeros for every
// recurring field.
TScheduleInfo LoadRow(std::map<std::string, int> p) {
  TScheduleInfo s;
  s.LoadFromAgentSchedule(p["freq_type"], p["freq_interval"], p["freq_subday_type"],
                          p["freq_subday_interval"], p["freq_relative_interval"],
                          p["freq_recurrence_factor"], p["active_start_date"], p["active_end_date"],
                          p["active_start_time"], p["active_end_time"]);
  return s;
}

TEST(ScheduleInfo, DescriptionsAndParameterTexts) {
  for (const ScheduleCase& c : Cases()) {
    EXPECT_EQ(c.schedule.GetDescription(FixedFormats()), c.description) << c.name;
    EXPECT_EQ(c.schedule.GetAgentScheduleParams(), c.params) << c.name;
  }
}

TEST(ScheduleInfo, ReadingBackTheParameterTextGivesTheSameSchedule) {
  for (const ScheduleCase& c : Cases()) {
    // Reading the parameter text back must reproduce it exactly, so the writer and the reader
    // agree on every field they share.
    const TScheduleInfo back = LoadRow(ParseParams(c.params));
    EXPECT_EQ(back.FKind, c.schedule.FKind) << c.name;
    EXPECT_EQ(back.GetAgentScheduleParams(), c.params) << c.name;
    EXPECT_EQ(back.GetDescription(FixedFormats()), c.description) << c.name;
  }
}

TEST(ScheduleInfo, ReadsAgentRows) {
  TScheduleInfo last;  // freq_type 32, relative 16, interval 1: the last Sunday
  // The arguments in order are freq_type, interval, subday type, subday interval, relative
  // interval, recurrence factor, start and end date, and start and end time.
  last.LoadFromAgentSchedule(32, 1, 1, 0, 16, 1, 20080301, 99991231, 220000, 235959);
  EXPECT_EQ(last.FKind, skRecurring);
  EXPECT_EQ(last.FFrequency, sfMonthly);
  EXPECT_FALSE(last.FByDayOfMonth);
  EXPECT_EQ(last.FWeekOrder, 4);
  EXPECT_EQ(last.FWeekDay, 6);
  // 99991231 reads back as an end date of 0, the unset value.
  EXPECT_EQ(last.FEndDate, 0);
  EXPECT_TRUE(last.FOnceADay);
  EXPECT_DOUBLE_EQ(last.FOnceTime, Time(22, 0));
  // A change to "every N hours" starts from msdb's window, not from 00:00:00 to 00:00:00.
  EXPECT_DOUBLE_EQ(last.FStartTime, Time(22, 0));
  EXPECT_DOUBLE_EQ(last.FEndTime, Time(23, 59, 59));

  // The agent's relative intervals are the powers of two 1 to 16, which map to FWeekOrder 0 to 4.
  const struct { int relative, order; } orders[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}};
  for (const auto& o : orders) {
    TScheduleInfo s;
    s.LoadFromAgentSchedule(32, 2, 1, 0, o.relative, 1, 20080301, 99991231, 0, 0);
    EXPECT_EQ(s.FWeekOrder, o.order) << o.relative;
    EXPECT_EQ(s.FWeekDay, 0) << "Agent's 2 is Monday";
  }

  TScheduleInfo byDay;
  // freq_subday_type 8 with subday interval 4 reads as every 4 hours, so FIntervalInMinutes is
  // false.
  byDay.LoadFromAgentSchedule(16, 10, 8, 4, 0, 2, 20080301, 20081231, 80000, 180000);
  EXPECT_TRUE(byDay.FByDayOfMonth);
  EXPECT_EQ(byDay.FDayOfMonth, 10);
  EXPECT_EQ(byDay.FEveryMonths, 2);
  EXPECT_FALSE(byDay.FIntervalInMinutes);
  EXPECT_EQ(byDay.FInterval, 4);
  EXPECT_DOUBLE_EQ(byDay.FEndDate, Date(2008, 12, 31));
  EXPECT_NE(byDay.GetAgentScheduleParams().find("@freq_type = 16"), std::string::npos);

  TScheduleInfo once;
  // A one-time row uses only its start date and time; 500 reads as 00:05 and is added to the day.
  once.LoadFromAgentSchedule(1, 0, 0, 0, 0, 0, 20080302, 0, 500, 0);
  EXPECT_EQ(once.FKind, skOneTime);
  EXPECT_DOUBLE_EQ(once.FOneTime, Date(2008, 3, 2) + Time(0, 5));
}

TEST(ScheduleInfo, AgentDateAndTimeTexts) {
  // The date text drops the time of day, and the time text drops the date and the leading zeros:
  // 00:05:00 becomes 500 and midnight becomes 0.
  EXPECT_EQ(FormatAgentDate(Date(2008, 3, 1) + Time(23, 59, 59)), "20080301");
  EXPECT_EQ(FormatAgentTime(Time(0, 5)), "500");
  EXPECT_EQ(FormatAgentTime(0), "0");
  EXPECT_EQ(FormatAgentTime(Date(2008, 3, 1) + Time(23, 59, 59)), "235959");
  // A date that does not exist, such as 30 February, reads as 0, just like an empty date.
  EXPECT_EQ(AgentDateToDayNumber(20080230), 0) << "no such day";
  EXPECT_EQ(AgentDateToDayNumber(0), 0);
}

TEST(ScheduleList, NewSlotHoldsNoJobAndClearKeepsJobFacts) {
  TScheduleList slot;
  EXPECT_EQ(slot.FBackupType, -1);
  // FBackupType -1 and a next run on 1 January 9999 are the values of a slot that holds no job.
  EXPECT_EQ(FormatAgentDate(slot.FNextRun), "99990101");
  slot.FJobName = "Arkwell full";
  slot.FJobID = "{J}";
  slot.Add()->FKind = skCPUIdle;
  // Clear removes only the schedules, so the job name and ID survive.
  slot.Clear();
  EXPECT_EQ(slot.Count(), 0);
  EXPECT_EQ(slot.FJobName, "Arkwell full");
  EXPECT_EQ(slot.FJobID, "{J}");
}

TEST(ScheduleList, AssignCopiesJobFactsAndSchedulesDeeply) {
  TScheduleList source;
  source.FJobName = "job";
  source.FJobID = "{ID}";
  source.FBackupType = 2;
  source.FLastRun = 39500.5;
  source.FLastRunOutcome = 1;
  source.FNextRun = 39501;
  source.Add()->FKind = skCPUIdle;
  source.Add()->FKind = skOneTime;
  TScheduleList copy;
  copy.Add();
  copy.Add();
  copy.Add();
  // Assign replaces the three existing schedules instead of adding to them, copies the job facts,
  // and creates new schedule objects equal to the source's.
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_NE(copy.Items(0), source.Items(0));
  EXPECT_EQ(*copy.Items(1), *source.Items(1));
  EXPECT_EQ(copy.FJobName, "job");
  EXPECT_EQ(copy.FJobID, "{ID}");
  EXPECT_EQ(copy.FBackupType, 2);
  EXPECT_EQ(copy.FLastRun, 39500.5);
  EXPECT_EQ(copy.FLastRunOutcome, 1);
  EXPECT_EQ(copy.FNextRun, 39501);
  // Deleting index 0 shifts the remaining schedule down to index 0.
  copy.Delete(0);
  EXPECT_EQ(copy.Items(0)->FKind, skOneTime);
  EXPECT_THROW(copy.Delete(5), std::out_of_range);
}

TEST(DayNumber, KnownDaysAndRounding) {
  // Day 0 is 30 December 1899, and 1 March 2008 is day 39508.
  EXPECT_EQ(Date(1899, 12, 30), 0);
  EXPECT_EQ(Date(2008, 3, 1), 39508);
  // A time 0.4 seconds past 23:59:59 rounds down to that second and stays within the day.
  const TCivilDateTime c = DayNumberToCivil(39508 + Time(23, 59, 59) + 0.4 / 86400);
  EXPECT_EQ(c.Second, 59);
  // 0.99999999 of a day falls less than a millisecond before midnight and rounds up to 00:00 on 2
  // March.
  const TCivilDateTime next = DayNumberToCivil(39508 + 0.99999999);
  EXPECT_EQ(next.Day, 2) << "rounds up to the next midnight";
  EXPECT_EQ(next.Hour, 0);
  EXPECT_EQ(DayNumberToCivil(39508).DayOfWeek, 6);  // a Saturday
}

}  // namespace
