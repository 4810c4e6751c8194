/*
 * Converts SQL Server Agent schedules three ways: English descriptions for the views, the
 * parameter tail of msdb..sp_add_jobschedule, and back from the integer columns of
 * sp_help_jobschedule. Dates and times pass between the model's day numbers and Agent's yyyymmdd
 * and hhnnss integers through the DayNumber helpers. Descriptions format dates and times through
 * the injected TDateTimeFormats, so only LocaleDateTimeFormats reads the C locale. TScheduleList
 * owns its schedules through unique_ptr, so a pointer from Add or Items stays valid while more
 * schedules are added, until Delete or Clear frees it.
 */
#include "jobs/model/ScheduleInfo.h"

#include "jobs/util/DayNumber.h"
#include "jobs/model/JobTexts.h"

#include <cmath>
#include <ctime>

namespace jobs {

namespace {

// Agent's active_end_date for a schedule without an end. The model keeps 0 instead, and the two
// are swapped on reading and on writing.
constexpr int kNoEndDate = 99991231;

// Any index outside 0..6 gives an empty name instead of reading past the table.
std::string DayName(int SundayFirst) {
  if (SundayFirst < 0 || SundayFirst > 6) return {};
  return std::string(texts::kDayNames[SundayFirst]);
}

// Only 0..4 index texts::kOrdinals; anything else gives an empty text.
std::string OrdinalName(int Order) {
  if (Order < 0 || Order > 4) return {};
  return std::string(texts::kOrdinals[Order]);
}

// The result follows the current C locale. strftime returns 0 when the text does not fit in 128
// bytes, which gives an empty string.
std::string FormatWithStrftime(double Value, const char* Format) {
  const std::tm tm = CivilToTm(DayNumberToCivil(Value));
  char text[128];
  const size_t length = std::strftime(text, sizeof text, Format, &tm);
  return std::string(text, length);
}

// The words after "Occurs every". A daily step of 1 gives " day" and a step of 3 gives " 3 day". A
// weekly step of 2 with bits 2 and 32 gives " 2 week(s) on Monday, Friday". A weekly step of 1
// leaves the prefix off.
std::string FrequencyPart(const TScheduleInfo& S) {
  const std::string n = " ";
  switch (S.FFrequency) {
    case sfDaily:
      return S.FEveryDays == 1 ? " day" : n + std::to_string(S.FEveryDays) + " day";
    case sfWeekly: {
      std::string text;
      if (S.FEveryWeeks > 1) text = n + std::to_string(S.FEveryWeeks) + " week(s) on";
      // 62 is bits 2 through 32, Monday to Friday, which reads as " weekday".
      if (S.FWeekDays == 62) return text + " weekday";
      bool first = true;
      for (int day = 0; day < 7; ++day) {
        if (!(S.FWeekDays & (1 << day))) continue;
        text += (first ? " " : ", ") + DayName(day);
        first = false;
      }
      return text;
    }
    case sfMonthly:
      if (S.FByDayOfMonth) {
        return n + std::to_string(S.FEveryMonths) + (S.FEveryMonths == 1 ? " month" : " month(s)") +
               " on day " + std::to_string(S.FDayOfMonth);
      }
      // FWeekDay counts from Monday; the day names from Sunday.
      return n + OrdinalName(S.FWeekOrder) + " " +
             (S.FWeekDay >= 0 && S.FWeekDay <= 6 ? DayName((S.FWeekDay + 1) % 7) : std::string()) +
             " of every " + std::to_string(S.FEveryMonthsRelative) + " month(s)";
  }
  return {};
}

std::string DailyPart(const TScheduleInfo& S, const TDateTimeFormats& F) {
  // A repeating day reads, for example, " every 15 Minutes between <start> and <end>".
  if (S.FOnceADay) return " at " + F.LongTime(S.FOnceTime);
  return " every " + std::to_string(S.FInterval) + (S.FIntervalInMinutes ? " Minutes" : " Hours") +
         " between " + F.LongTime(S.FStartTime) + " and " + F.LongTime(S.FEndTime);
}

// Builds the freq_type, freq_relative_interval, freq_recurrence_factor and freq_interval that
// LoadFromAgentSchedule reads back. For a relative month, FWeekOrder 0 gives 1 and 4 (last) gives
// 16. FWeekDay 0 (Monday) gives 2 and 6 (Sunday) gives 1.
std::string RecurrenceParams(const TScheduleInfo& S) {
  const auto tail = [](int Type, int Relative, int Factor, int Interval) {
    return ", @freq_type = " + std::to_string(Type) + ", @freq_relative_interval = " +
           std::to_string(Relative) + ", @freq_recurrence_factor = " + std::to_string(Factor) +
           ", @freq_interval = " + std::to_string(Interval);
  };
  switch (S.FFrequency) {
    case sfDaily:
      return tail(4, 0, 1, S.FEveryDays);
    case sfWeekly:
      return tail(8, 0, S.FEveryWeeks, S.FWeekDays);
    case sfMonthly:
      if (S.FByDayOfMonth) return tail(16, 0, S.FEveryMonths, S.FDayOfMonth);
      return tail(32, 1 << (S.FWeekOrder & 31), S.FEveryMonthsRelative, (S.FWeekDay + 1) % 7 + 1);
  }
  return {};
}

}  // namespace

// Both formats read LC_TIME when they are called, not when they are created.
TDateTimeFormats LocaleDateTimeFormats() {
  return {[](double V) { return FormatWithStrftime(V, "%x"); },
          [](double V) { return FormatWithStrftime(V, "%X"); }};
}

// For 2008-03-01 this is 2008*10000 + 3*100 + 1 = 20080301. The time of day is ignored.
std::string FormatAgentDate(double Value) {
  const TCivilDateTime c = DayNumberToCivil(Value);
  return std::to_string(c.Year * 10000 + c.Month * 100 + c.Day);
}

std::string FormatAgentTime(double Value) {
  const TCivilDateTime c = DayNumberToCivil(Value);
  return std::to_string(c.Hour * 10000 + c.Minute * 100 + c.Second);
}

// 20080301 splits into 2008, 3 and 1. A date that CivilToDayNumber refuses yields 0.
double AgentDateToDayNumber(int Value) {
  double day = 0;
  if (!CivilToDayNumber(Value / 10000, Value / 100 % 100, Value % 100, &day)) return 0;
  return day;
}

double AgentTimeToDayFraction(int Value) {
  return TimeToDayFraction(Value / 10000, Value / 100 % 100, Value % 100);
}

// A one-time schedule gives "Occurs on <day>, <date> at <time>.". A recurring one joins
// FrequencyPart, DailyPart and the start date, and adds the end date only when there is one.
std::string TScheduleInfo::GetDescription(const TDateTimeFormats& F) const {
  switch (FKind) {
    case skAgentStart:
      return std::string(texts::kOccursAgentStart);
    case skCPUIdle:
      return std::string(texts::kOccursCPUIdle);
    case skOneTime:
      return "Occurs on " + DayName(DayNumberToCivil(FOneTime).DayOfWeek) + ", " +
             F.ShortDate(FOneTime) + " at " + F.LongTime(FOneTime) + ".";
    case skRecurring:
      break;
  }
  std::string text = "Occurs every" + FrequencyPart(*this) + DailyPart(*this, F) +
                     ". Starting on " + F.ShortDate(FStartDate);
  text += FEndDate != 0 ? " and " + F.ShortDate(FEndDate) + "." : std::string(".");
  return text;
}

// Only the fields of the kind that is read are set; every other field keeps its value. Any
// freq_type other than 1, 4, 8, 16, 32, 64 and 128 reads as recurring and leaves FFrequency and
// its fields as they were.
void TScheduleInfo::LoadFromAgentSchedule(int freq_type, int freq_interval, int freq_subday_type,
                                          int freq_subday_interval, int freq_relative_interval,
                                          int freq_recurrence_factor, int active_start_date,
                                          int active_end_date, int active_start_time,
                                          int active_end_time) {
  if (freq_type == 1) {
    FKind = skOneTime;
    FOneTime = AgentDateToDayNumber(active_start_date) + AgentTimeToDayFraction(active_start_time);
    return;
  }
  if (freq_type == 64 || freq_type == 128) {
    FKind = freq_type == 64 ? skAgentStart : skCPUIdle;
    return;
  }
  FKind = skRecurring;
  FStartDate = AgentDateToDayNumber(active_start_date);
  FEndDate = active_end_date == kNoEndDate ? 0 : AgentDateToDayNumber(active_end_date);
  // A subday interval of 0 means once a day at the start time.
  if (freq_subday_interval == 0) {
    FOnceADay = true;
    FOnceTime = AgentTimeToDayFraction(active_start_time);
    // Kept for a change to a repeating schedule, which then starts from msdb's times.
    FStartTime = FOnceTime;
    FEndTime = AgentTimeToDayFraction(active_end_time);
  } else {
    FOnceADay = false;
    FInterval = freq_subday_interval;
    // Only subday type 8 reads as hours; any other type, 4 included, reads as minutes.
    FIntervalInMinutes = freq_subday_type != 8;
    FStartTime = AgentTimeToDayFraction(active_start_time);
    FEndTime = AgentTimeToDayFraction(active_end_time);
  }
  switch (freq_type) {
    case 4:
      FFrequency = sfDaily;
      FEveryDays = freq_interval;
      break;
    case 8:
      FFrequency = sfWeekly;
      FEveryWeeks = freq_recurrence_factor;
      FWeekDays = freq_interval;
      break;
    case 16:
      FFrequency = sfMonthly;
      FByDayOfMonth = true;
      FEveryMonths = freq_recurrence_factor;
      FDayOfMonth = freq_interval;
      break;
    case 32: {
      FFrequency = sfMonthly;
      FByDayOfMonth = false;
      FEveryMonthsRelative = freq_recurrence_factor;
      int order = 0;
      // Counts the halvings down to 1: 1 gives 0, 2 gives 1, 8 gives 3 and 16 gives 4 (last).
      for (int value = freq_relative_interval; value > 1; value /= 2) ++order;
      FWeekOrder = order;
      // 1 (Sunday) gives 6, 2 (Monday) gives 0 and 7 (Saturday) gives 5. The added 7 and the
      // second modulo keep a negative input within 0..6.
      FWeekDay = ((freq_interval + 5) % 7 + 7) % 7;  // Agent's 1 Sunday .. 7 Saturday
      break;
    }
    default:
      break;
  }
}

// Kinds 64 and 128 take no dates, and a one-time schedule takes only its start. A recurring
// schedule writes its dates, then its daily times, then RecurrenceParams.
std::string TScheduleInfo::GetAgentScheduleParams() const {
  switch (FKind) {
    case skAgentStart:
      return ", @freq_type = 64";
    case skCPUIdle:
      return ", @freq_type = 128";
    case skOneTime:
      return ", @freq_type = 1, @active_start_date = " + FormatAgentDate(FOneTime) +
             ", @active_start_time = " + FormatAgentTime(FOneTime);
    case skRecurring:
      break;
  }
  std::string text = ", @active_start_date = " + FormatAgentDate(FStartDate) +
                     ", @active_end_date = " +
                     (FEndDate != 0 ? FormatAgentDate(FEndDate) : std::to_string(kNoEndDate));
  // Once a day always writes end time 235959, subday type 1 and interval 0; FEndTime is not
  // written.
  if (FOnceADay) {
    text += ", @active_start_time = " + FormatAgentTime(FOnceTime) +
            ", @active_end_time = 235959, @freq_subday_type = 1, @freq_subday_interval = 0";
  } else {
    text += ", @freq_subday_interval = " + std::to_string(FInterval) +
            (FIntervalInMinutes ? ", @freq_subday_type = 4" : ", @freq_subday_type = 8") +
            " , @active_start_time = " + FormatAgentTime(FStartTime) +
            " , @active_end_time = " + FormatAgentTime(FEndTime);
  }
  return text + RecurrenceParams(*this);
}

void TScheduleList::Assign(const TScheduleList& Source) {
  // Without this guard, Clear would free the source's schedules before they were copied.
  if (this == &Source) return;
  FBackupType = Source.FBackupType;
  FLastRun = Source.FLastRun;
  FLastRunOutcome = Source.FLastRunOutcome;
  FNextRun = Source.FNextRun;
  FRunning = Source.FRunning;
  FJobName = Source.FJobName;
  FJobID = Source.FJobID;
  // The job facts are copied before Clear, which drops only the schedules.
  Clear();
  for (const auto& item : Source.FItems) Add()->Assign(*item);
}

TScheduleInfo* TScheduleList::Add() {
  FItems.push_back(std::make_unique<TScheduleInfo>());
  return FItems.back().get();
}

void TScheduleList::Delete(int Index) {
  // at() throws before erase, so a bad index never reaches erase.
  FItems.at(static_cast<size_t>(Index));  // throws std::out_of_range for a bad index
  FItems.erase(FItems.begin() + Index);
}

}  // namespace jobs
