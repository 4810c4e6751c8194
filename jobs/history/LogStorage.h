#pragma once
// The history database "log.dat": one backuplog row per database a backup run tried and
// one restorelog row per file a restore run tried. Ids are never reused, also after rows
// were purged. A result is recorded on the row by the row's own id (an empty backup set
// id of a failed run must not address every earlier failed row). The layout is in
// FORMAT.md beside this file.
//
// Threads: as TDataStorage, one object per thread. Errors: EDataStorageError.
#include "jobs/history/DataStorage.h"
#include "jobs/history/LogInfo.h"

#include <string>
#include <vector>

namespace jobs {

class TLogStorage : public TDataStorage {
 public:
  // Writes one backuplog row (every column but id); returns the new id and keeps a copy,
  // with that id, in Entries().
  std::int64_t AddBackupLog(const TBackupLogProperties& Props);
  std::int64_t AddRestoreLog(const TRestoreLogProperties& Props);

  // Sets returncode and returninfo of the row with that id (and of its entry, when this
  // object wrote it). False when no row has that id.
  bool SetBackupResult(std::int64_t ID, int ReturnCode, const std::string& ReturnInfo);
  bool SetRestoreResult(std::int64_t ID, int ReturnCode, const std::string& ReturnInfo);

  // Deletes the backuplog rows, then the restorelog rows, that started before Cutoff.
  void DeleteLogsBefore(double Cutoff);

  // The rows whose id is above AfterID, by id.
  std::vector<TBackupLogProperties> ReadBackupLogs(std::int64_t AfterID = 0);
  std::vector<TRestoreLogProperties> ReadRestoreLogs(std::int64_t AfterID = 0);

  // The entries this object has written since it was created.
  TLogList& Entries() { return FEntries; }

 protected:
  void CreateTables() override;

 private:
  TLogList FEntries;
};

// The local day number of a moment, for comparing file times with cutoffs.
double LocalDayNumber(std::int64_t UnixSeconds);

}  // namespace jobs
