#pragma once
// SQL Server Agent schedules. TScheduleInfo mirrors the parameters of one schedule of
// msdb..sp_add_jobschedule and the rows of sp_help_jobschedule; TScheduleList is one job
// slot: a job of this system on the server with its schedules. Plain values: no thread
// affinity, one thread at a time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jobs {

enum TScheduleKind : int { skAgentStart = 0, skCPUIdle = 1, skRecurring = 2, skOneTime = 3 };

enum TScheduleFrequency : int { sfDaily = 0, sfWeekly = 1, sfMonthly = 2 };

// How dates and times look in descriptions: the system's short date and long time
// formats. Injected so that descriptions do not depend on the machine's locale.
struct TDateTimeFormats {
  std::function<std::string(double DayNumber)> ShortDate;
  std::function<std::string(double DayNumber)> LongTime;
};

// The C library's formats of the current locale (%x and %X).
TDateTimeFormats LocaleDateTimeFormats();

// "yyyymmdd" of a day number as SQL Server Agent stores dates, e.g. "20080301".
std::string FormatAgentDate(double Value);
// The time of day as the integer hhnnss without leading zeros: 00:05:00 gives "500".
std::string FormatAgentTime(double Value);
// The other way; an impossible date gives 0.
double AgentDateToDayNumber(int Value);
double AgentTimeToDayFraction(int Value);

class TScheduleInfo {
 public:
  TScheduleKind FKind = skAgentStart;
  double FOneTime = 0;
  TScheduleFrequency FFrequency = sfDaily;
  int FEveryDays = 0;
  int FEveryWeeks = 0;
  int FWeekDays = 0;  // Sunday 1, Monday 2, ... Saturday 64
  bool FByDayOfMonth = false;
  int FDayOfMonth = 0;
  int FEveryMonths = 0;
  int FWeekOrder = 0;  // 0 first .. 3 fourth, 4 last
  int FWeekDay = 0;    // 0 Monday .. 6 Sunday
  int FEveryMonthsRelative = 0;
  bool FOnceADay = false;
  double FOnceTime = 0;
  int FInterval = 0;
  bool FIntervalInMinutes = false;
  double FStartTime = 0;
  double FEndTime = 0;
  double FStartDate = 0;
  double FEndDate = 0;  // 0 = no end date

  void Assign(const TScheduleInfo& Source) { *this = Source; }
  bool operator==(const TScheduleInfo&) const = default;

  // The English description shown in the views, e.g.
  // "Occurs every 2 week(s) on Monday, Friday at 22:00:00. Starting on 01.03.2008."
  std::string GetDescription(const TDateTimeFormats& Formats) const;

  // Reads one row of sp_help_jobschedule (its integers in this order).
  void LoadFromAgentSchedule(int freq_type, int freq_interval, int freq_subday_type,
                             int freq_subday_interval, int freq_relative_interval,
                             int freq_recurrence_factor, int active_start_date,
                             int active_end_date, int active_start_time, int active_end_time);

  // The parameters that create this schedule, appended to a call of
  // msdb..sp_add_jobschedule after the job and schedule names: ", @freq_type = 64" etc.
  std::string GetAgentScheduleParams() const;
};

// One job slot. Clear frees the schedules and keeps the job facts.
class TScheduleList {
 public:
  static constexpr double kNoNextRun = 2958101;  // 9999-01-01

  std::string FJobName;
  std::string FJobID;
  double FLastRun = 0;
  int FLastRunOutcome = 0;
  double FNextRun = kNoNextRun;
  int FBackupType = -1;  // -1 = the slot holds no job
  bool FRunning = false;  // SQL Server Agent was running the job at the last refresh

  TScheduleList() = default;
  TScheduleList(const TScheduleList& Source) { Assign(Source); }
  TScheduleList& operator=(const TScheduleList& Source) {
    Assign(Source);
    return *this;
  }

  // Job facts, then a copy of every schedule.
  void Assign(const TScheduleList& Source);
  TScheduleInfo* Add();
  // REQUIRES: 0 <= Index < Count().
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TScheduleInfo* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

 private:
  std::vector<std::unique_ptr<TScheduleInfo>> FItems;
};

}  // namespace jobs
