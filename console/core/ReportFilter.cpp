#include "console/core/ReportFilter.h"

#include <cmath>
#include <ctime>

#include "console/core/Messages.h"
#include "jobs/server/ServerList.h"
#include "jobs/util/DayNumber.h"
#include "platform/Host.h"

namespace console {
namespace {

constexpr double kSecondsPerDay = 86400;
// Day numbers of whole seconds are not exact in binary: a little slack keeps them whole.
constexpr double kSecondSlack = 1e-4;

std::string Strftime(const std::string& Format, const std::tm& Time) {
  char text[128];
  const size_t length = std::strftime(text, sizeof text, Format.c_str(), &Time);
  return std::string(text, length);
}

std::string LocaleFormat(platform::LocaleItem Item, const char* Fallback) {
  const std::string format = platform::LocaleText(Item);
  return format.empty() ? Fallback : format;
}

}  // namespace

std::string ReportTypeText(TReportType Type) {
  switch (Type) {
    case rtBackupsWithWarnings: return std::string(msg::kReportTypeWarnings);
    case rtFailedBackups: return std::string(msg::kReportTypeFailed);
    case rtAllBackups: break;
  }
  return std::string(msg::kReportTypeAll);
}

double GetRangeTime(double Date, double Time) { return std::floor(Date) + (Time - std::floor(Time)); }

bool IsReported(const jobs::TLogInfo& Entry, const TReportFilter& Filter) {
  if (Entry.FKind != jobs::lkBackup) return false;
  const jobs::TBackupLogProperties& backup = Entry.FBackup;
  if (backup.StartTime < Filter.RangeStart || backup.StartTime > Filter.RangeEnd) return false;
  switch (Filter.Type) {
    case rtBackupsWithWarnings: return backup.ReturnCode >= 1;
    case rtFailedBackups: return backup.ReturnCode < 0;
    case rtAllBackups: break;
  }
  return true;
}

std::vector<TReportRecord> CollectReportRecords(const jobs::TServerList& Servers, const std::vector<int>& ServerIndexes,
                                                const TReportFilter& Filter) {
  std::vector<TReportRecord> records;
  for (int index : ServerIndexes) {
    if (index < 0 || index >= Servers.Count()) continue;
    jobs::TServerInfo& server = *Servers.Items(index);
    std::lock_guard<std::mutex> lock(server.DataLock());
    for (int i = 0; i < server.FHistory->Count(); ++i) {
      const jobs::TLogInfo& entry = *server.FHistory->Items(i);
      if (IsReported(entry, Filter)) records.push_back({entry.FBackup, server.ConnectionProperties().ServerName});
    }
  }
  return records;
}

std::string FormatReportDateTime(double Value) {
  // Whole seconds, cut rather than rounded: a range ending at 23:59:59.999 ends that day.
  const double seconds = std::floor(Value * kSecondsPerDay + kSecondSlack);
  const std::tm tm = jobs::CivilToTm(jobs::DayNumberToCivil(seconds / kSecondsPerDay));
  return Strftime(LocaleFormat(platform::LocaleItem::DateFormat, "%m/%d/%y"), tm) + " " +
         Strftime(LocaleFormat(platform::LocaleItem::TimeFormat, "%H:%M:%S"), tm);
}

std::string ReportTitle(const TReportFilter& Filter) {
  return ReportTypeText(Filter.Type) + " (" + FormatReportDateTime(Filter.RangeStart) + " - " +
         FormatReportDateTime(Filter.RangeEnd) + ")";
}

}  // namespace console
