#pragma once
// Which backup history entries the history report lists: the report type (all, with
// warnings, failed) and a range of start times whose ends are both included. Restores
// are never listed. Times are day numbers (local time). Pure functions; any thread.
#include <string>
#include <vector>

#include "jobs/history/LogInfo.h"

namespace jobs {
class TServerList;
}

namespace console {

enum TReportType : int { rtAllBackups = 0, rtBackupsWithWarnings = 1, rtFailedBackups = 2 };

struct TReportFilter {
  TReportType Type = rtAllBackups;
  double RangeStart = 0;
  double RangeEnd = 0;
};

// "All backup history", "Backups with warnings", "Failed backups".
std::string ReportTypeText(TReportType Type);

// The date part of Date plus the time of day of Time.
double GetRangeTime(double Date, double Time);

// True when Entry is a backup that started within the range and whose return code fits
// the type: warnings are codes of 1 or more, failures codes below 0.
bool IsReported(const jobs::TLogInfo& Entry, const TReportFilter& Filter);

// One backup taken into the report and the server name (not the alias) it ran on.
struct TReportRecord {
  jobs::TBackupLogProperties Backup;
  std::string ServerName;
};

// The reported entries of the servers at ServerIndexes (in that order), each server's
// history in list order. Indexes outside the list are skipped. REQUIRES: the thread that
// may read the servers' history (the console's UI thread).
std::vector<TReportRecord> CollectReportRecords(const jobs::TServerList& Servers, const std::vector<int>& ServerIndexes,
                                                const TReportFilter& Filter);

// The report's title: the type's text and the range, both ends in the locale's short date
// and long time: "Failed backups (<start> - <end>)".
std::string ReportTitle(const TReportFilter& Filter);

// A day number in the locale's short date and long time format.
std::string FormatReportDateTime(double Value);

}  // namespace console
