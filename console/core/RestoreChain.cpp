#include "console/core/RestoreChain.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

#include "console/core/Messages.h"
#include "jobs/model/RestoreFileInfo.h"
#include "platform/Text.h"

namespace console {

namespace {

// The entries before Index that may belong to Point's restore set.
bool Usable(const jobs::TLogInfo& Entry, const jobs::TBackupLogProperties& Point) {
  return Entry.FKind == jobs::lkBackup && Entry.FBackup.ReturnCode >= 0 && Entry.FBackup.DBName == Point.DBName &&
         Entry.FBackup.BackupSetUUID != Point.BackupSetUUID;
}

// The newest usable entry in (Low, High) of Type whose Key equals Value and that ended by
// StopAt (a base that ends after the point would restore past it); -1 when none.
template <typename Key>
int Newest(const jobs::TLogList& History, int Low, int High, const jobs::TBackupLogProperties& Point,
           const char* Type, Key KeyOf, const std::string& Value, double StopAt) {
  for (int n = High - 1; n > Low; --n) {
    const jobs::TLogInfo& entry = *History.Items(n);
    if (entry.FBackup.EndTime > StopAt) continue;
    if (Usable(entry, Point) && entry.FBackup.BackupType == Type && KeyOf(entry.FBackup) == Value) return n;
  }
  return -1;
}

// The newest usable entry before High of Type that ended by StopAt; -1 when none.
int NewestOfType(const jobs::TLogList& History, int High, const jobs::TBackupLogProperties& Point, const char* Type,
                 double StopAt) {
  const auto any = [](const jobs::TBackupLogProperties&) { return std::string(); };
  return Newest(History, -1, High, Point, Type, any, std::string(), StopAt);
}

}  // namespace

int FindHistoryEntry(const jobs::TLogList& History, const std::string& ID) {
  for (int i = 0; i < History.Count(); ++i) {
    const jobs::TLogInfo& entry = *History.Items(i);
    if (entry.FKind == jobs::lkBackup && entry.FBackup.BackupSetUUID == ID) return i;
  }
  return -1;
}

TRequiredFiles CollectRequiredFiles(const jobs::TLogList& History, int Index, std::optional<double> StopAt) {
  TRequiredFiles result;
  if (Index < 0 || Index >= History.Count() || History.Items(Index)->FKind != jobs::lkBackup) return result;
  result.Found = true;
  const jobs::TBackupLogProperties& point = History.Items(Index)->FBackup;
  if (point.BackupType != "I" && point.BackupType != "L") {
    result.Names.push_back(point.FileName);
    return result;
  }
  const auto firstLSN = [](const jobs::TBackupLogProperties& p) { return p.FirstLSN; };
  const auto baseLSN = [](const jobs::TBackupLogProperties& p) { return p.DatabaseBackupLSN; };
  constexpr double kNoLimit = std::numeric_limits<double>::infinity();
  const double baseBy = point.BackupType == "L" && StopAt ? *StopAt : kNoLimit;
  // A point before the end of the full backup the log rests on lies in the log chain that
  // ran up to that full backup, resting on the full the last log before it names (never
  // merely the newest full before: a restore over the database may have left that one's
  // path). With none, the chain rests on the designated one, and the point shows itself too
  // early against the files' dates.
  int full = Newest(History, -1, Index, point, "D", firstLSN, point.DatabaseBackupLSN, baseBy);
  std::string fullKey = point.DatabaseBackupLSN;
  if (full < 0) {
    const int designated = Newest(History, -1, Index, point, "D", firstLSN, point.DatabaseBackupLSN, kNoLimit);
    const int before = designated < 0 ? -1 : NewestOfType(History, designated, point, "L", baseBy);
    if (before >= 0) {
      fullKey = History.Items(before)->FBackup.DatabaseBackupLSN;
      full = Newest(History, -1, before, point, "D", firstLSN, fullKey, baseBy);
    }
    if (full < 0) {
      full = designated;
      fullKey = point.DatabaseBackupLSN;
    }
  }
  if (full >= 0) result.Names.push_back(History.Items(full)->FBackup.FileName);
  if (point.BackupType == "I") {
    result.Names.push_back(point.FileName);
    return result;
  }
  const int differential = Newest(History, full, Index, point, "I", baseLSN, fullKey, baseBy);
  if (differential >= 0) result.Names.push_back(History.Items(differential)->FBackup.FileName);
  const int base = differential >= 0 ? differential : full;
  // A log that ends where its base ends, or before, holds nothing the base lacks: the server
  // refuses it as too early, and the base alone reaches the point.
  if (base >= 0 && jobs::CompareLSN(point.LastLSN, History.Items(base)->FBackup.LastLSN) <= 0) return result;

  // Back from the point, each log ending where the one after it begins, until a log
  // reaches back over the end of the base.
  std::vector<std::string> logs{point.FileName};
  const jobs::TBackupLogProperties* current = &point;
  const auto reachesBase = [&] {
    return base >= 0 && jobs::CompareLSN(current->FirstLSN, History.Items(base)->FBackup.LastLSN) <= 0;
  };
  for (int n = Index - 1; n > base && !reachesBase(); --n) {
    const jobs::TLogInfo& entry = *History.Items(n);
    if (!Usable(entry, point) || entry.FBackup.BackupType != "L") continue;
    if (jobs::CompareLSN(entry.FBackup.LastLSN, current->FirstLSN) != 0) continue;
    logs.push_back(entry.FBackup.FileName);
    current = &entry.FBackup;
  }
  if (base >= 0 && !reachesBase()) {
    result.Problem = std::string(msg::kLogChainBroken) + current->FileName;
  }
  result.Names.insert(result.Names.end(), logs.rbegin(), logs.rend());
  return result;
}

namespace {

bool SameDatabase(const jobs::TLogInfo& Entry, const std::string& Database) {
  return Entry.FKind == jobs::lkBackup && platform::SameText(Entry.FBackup.DBName, Database);
}

}  // namespace

std::vector<std::string> BackupSetIDs(const jobs::TLogList& History, const std::string& Database) {
  std::vector<std::string> ids;
  for (int i = 0; i < History.Count(); ++i)
    if (SameDatabase(*History.Items(i), Database)) ids.push_back(History.Items(i)->FBackup.BackupSetUUID);
  return ids;
}

int FindNewLogBackup(const jobs::TLogList& History, const std::string& Database, const std::vector<std::string>& Known) {
  for (int i = History.Count() - 1; i >= 0; --i) {
    const jobs::TLogInfo& entry = *History.Items(i);
    if (SameDatabase(entry, Database) && entry.FBackup.BackupType == "L" && entry.FBackup.ReturnCode >= 0 &&
        std::find(Known.begin(), Known.end(), entry.FBackup.BackupSetUUID) == Known.end())
      return i;
  }
  return -1;
}

bool TailContinuesRestore(const jobs::TLogList& History, int TailIndex, const std::string& Newest) {
  const TRequiredFiles chain = CollectRequiredFiles(History, TailIndex);
  return chain.Found && chain.Problem.empty() && chain.Names.size() >= 2 && chain.Names[chain.Names.size() - 2] == Newest;
}

}  // namespace console
