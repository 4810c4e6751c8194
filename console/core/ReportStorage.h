#pragma once
// "Reporting.dat", the history report's work file (SQLite): the backups one report run
// lists (table reporting) and the four status pictures (table graphres). It lives for
// one use of the report window: Recreate deletes an old file and makes a new one. The
// layout is in FORMAT.md beside this file.
//
// Threads: as jobs::TDataStorage, one object is used by one thread at a time (the report
// window hands it to its generating worker and waits for it). Errors: EDataStorageError
// whose text names the file and SQLite's reason (a damaged file, a missing one).
#include <string>
#include <vector>

#include "console/core/ReportFilter.h"
#include "jobs/history/DataStorage.h"

namespace console {

enum TReportStatus : int { rsSucceeded = 1, rsFailed = 2, rsWarnings = 3, rsStopped = 4 };

// 1 for return code 0, 2 below 0, 3 above 0; 4 for a run a user stopped (jobs::WasStopped),
// as the History view tells it from a failure.
TReportStatus ReportStatusOf(int ReturnCode, const std::string& ReturnInfo);

// One reporting row joined with its status picture.
struct TReportRow {
  double StartTime = 0;  // day numbers, to the second
  double EndTime = 0;
  std::string BackupType;  // "Full", "Differential", "Transaction Log" or "Filegroup"
  std::string DBName;
  int CompressionRatio = 0;
  int CompressionLevel = 0;
  std::string DataSize;  // as shown: "1.50 MB"
  std::int64_t CompressedSize = 0;
  std::string UserName;
  std::string ServerName;
  int Status = rsSucceeded;
  std::string Graph;  // the status picture's PNG bytes; empty when none was stored

  bool operator==(const TReportRow&) const = default;
};

class TReportStorage : public jobs::TDataStorage {
 public:
  // StatusPictures: the PNG bytes stored for statuses 1 to 4 when the file is made
  // (missing ones stay NULL).
  explicit TReportStorage(std::vector<std::string> StatusPictures = {});

  // Deletes FileName when it exists (a file that cannot be deleted is used as it is), then
  // Open. Throws EDataStorageError naming the file when it cannot be opened or made.
  void Recreate(const std::string& FileName);

  // One reporting row from a history entry of the server named ServerName.
  void AddBackupRecord(const jobs::TBackupLogProperties& Record, const std::string& ServerName);
  // The same for many records, in few statements.
  void AddBackupRecords(const std::vector<TReportRecord>& Records);
  // Deletes every reporting row.
  void ClearReport();
  // Every reporting row with its picture, by server name, then start time.
  std::vector<TReportRow> ReadReport();

 protected:
  void CreateTables() override;

 private:
  // Throws, naming the file, when it has gone since Open (SQLite would make an empty one).
  void RequireFile() const;
  std::vector<std::string> FStatusPictures;
};

}  // namespace console
