#pragma once
// Which backup files a restore point of the server history needs: the full backup it
// rests on, the newest differential of that full backup before the point, and the log
// backups after that differential up to the point, each log's first LSN meeting the
// previous one's last LSN. Pure functions over a fetched history (oldest entry first);
// any thread.
#include <optional>
#include <string>
#include <vector>

#include "jobs/history/LogInfo.h"

namespace console {

struct TRequiredFiles {
  bool Found = false;              // the index named a backup entry of the history
  std::vector<std::string> Names;  // file names, in restore order
  std::string Problem;             // the log chain has a gap: the set cannot be restored
};

// The index of the first backup entry whose BackupSetUUID is ID; -1 when none.
int FindHistoryEntry(const jobs::TLogList& History, const std::string& ID);

// The files that restore the database to the backup of entry Index. Only successful
// backups (ReturnCode not negative) of the same database (exact name) take part; restore
// entries are passed over. A full or filegroup point needs only itself. A log point whose
// log ends at or before the end of its base needs only the base. With StopAt, a log point's
// base is the newest that ended by then (the oldest full backup when none did).
TRequiredFiles CollectRequiredFiles(const jobs::TLogList& History, int Index, std::optional<double> StopAt = std::nullopt);

// The backup sets of Database (any letter case) in History, to tell a backup made later.
std::vector<std::string> BackupSetIDs(const jobs::TLogList& History, const std::string& Database);
// The newest successful log backup of Database (any letter case) whose backup set is not
// among Known: the tail-log backup made since Known was taken; -1 when none.
int FindNewLogBackup(const jobs::TLogList& History, const std::string& Database, const std::vector<std::string>& Known);

// Whether a restore whose newest file is Newest reaches the latest point, so that the
// tail-log backup at TailIndex belongs after it: in the tail's own chain Newest is the
// backup right before the tail, with no later backup passed over. A restore to an earlier
// point keeps the tail out, or it would replay what the restore is meant to undo.
bool TailContinuesRestore(const jobs::TLogList& History, int TailIndex, const std::string& Newest);

}  // namespace console
