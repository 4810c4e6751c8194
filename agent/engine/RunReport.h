#pragma once
// The report of a backup or restore run: one item text per database or file tried, joined
// into one text that the job returns and that goes into the notice mail; the notice mail
// itself; and what a failing mail or history write does. Line breaks are CR LF.
//
// A TRunReport belongs to the job thread that runs the run. SendRunNotice never throws for
// a failing mail: the failure shows as a warning in the report and in this run's history
// rows, and the run's outcome stays as it was.
#include <string>

#include "jobs/model/BackupInfo.h"
#include "jobs/history/LogStorage.h"
#include "jobs/model/Option.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/EventLog.h"

namespace agent {

enum class TRunKind { Backup, Restore };

class TRunReport {
 public:
  explicit TRunReport(TRunKind Kind) : FKind(Kind) {}

  // Appends an item (its text ends with a line break) after a separator line when it is not
  // the first, then the closing line of the run kind.
  void AddItem(const std::string& ItemText);
  // The run was aborted after its last item: two line breaks and the termination text.
  void AddTermination();
  // The run was stopped by a user at Time: as AddTermination, with StopText.
  void AddStop(jobs::TDateTime Time);
  // The device library could not be loaded: the report's only line.
  void AddDeviceLibraryFailure();
  // A line break and the mail failure warning with its error.
  void AddMailWarning(const std::string& Error);

  TRunKind Kind() const { return FKind; }
  int ItemCount() const { return FItems; }
  const std::string& Text() const { return FText; }

 private:
  TRunKind FKind;
  int FItems = 0;
  std::string FText;
};

// What the notice mail tells of a finished run.
struct TRunOutcome {
  std::string ServerName;      // the agent's connection's server name
  std::string BackupTypeText;  // short text of the job's backup type (backup runs)
  bool Succeeded = false;
  jobs::TDateTime StartTime = 0;
  jobs::TDateTime EndTime = 0;
};

// The job asks for a notice of this outcome: SendMail set, and SendOnFailure not set or the
// run failed.
bool NoticeWanted(const jobs::TBackupInfo& Job, bool Succeeded);
// "hh:nn:ss.zzz" of a span of days; the hours are those of the day (modulo 24).
std::string FormatDuration(jobs::TDateTime Span);
// "The operation was stopped at <Time>.", the time in the locale's format.
std::string StopText(jobs::TDateTime Time);
// The mail's text: header, times, heading and the report.
std::string BuildNoticeBody(const TRunReport& Report, const TRunOutcome& Outcome);

// When the job wants a notice, sends it with the mail server of Options to the job's SendTo.
// On failure: every history row History wrote in this run gets return code 1 for 0 and its
// text followed by the warning, and the report gets the warning. Returns false only for a
// mail that was due and failed. A history row that cannot be updated goes to Events.
bool SendRunNotice(const jobs::TBackupInfo& Job, const jobs::TOption& Options, const TRunOutcome& Outcome,
                   TRunReport& Report, jobs::TLogStorage& History, const platform::EventLog& Events);

// Writes one history row of the run; a failure is written to Events as an error and the run
// goes on. True when the row was written.
bool RecordBackupHistory(jobs::TLogStorage& History, const jobs::TBackupLogProperties& Row, const platform::EventLog& Events);
bool RecordRestoreHistory(jobs::TLogStorage& History, const jobs::TRestoreLogProperties& Row, const platform::EventLog& Events);

}  // namespace agent
