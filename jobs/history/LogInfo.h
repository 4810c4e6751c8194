#pragma once
// History entries of backups and restores: one row of backuplog or restorelog of the
// history database "log.dat", and the owning list the console keeps fetched history in.
// Times are day numbers (local time); sizes are in KB.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jobs {

// The line the agent ends the returninfo of a run a user stopped with, up to its time.
inline constexpr std::string_view kStoppedRunLine = "The operation was stopped at ";
// A run a user stopped: it failed, and its returninfo says it was stopped.
inline bool WasStopped(int ReturnCode, const std::string& ReturnInfo) {
  return ReturnCode < 0 && ReturnInfo.find(kStoppedRunLine) != std::string::npos;
}

struct TBackupLogProperties {
  std::int64_t ID = 0;  // the row's own id, set when the row is written
  std::string BackupSetUUID;
  double StartTime = 0;
  double EndTime = 0;
  std::string BackupType;
  std::string DBName;
  int Encryption = 0;
  std::string FileName;
  int CompressionRatio = 0;
  int CompressionLevel = 0;
  std::int64_t DataSize = 0;
  std::int64_t CompressedSize = 0;
  std::string UserName;
  int Verified = 0;
  std::string FirstLSN;
  std::string LastLSN;
  std::string CheckpointLSN;
  std::string DatabaseBackupLSN;
  int ReturnCode = 0;
  std::string ReturnInfo;

  bool operator==(const TBackupLogProperties&) const = default;
};

struct TRestoreLogProperties {
  std::int64_t ID = 0;  // the row's own id, set when the row is written
  std::int64_t MSDBRestoreHistoryID = 0;
  double StartTime = 0;
  double EndTime = 0;
  std::string RestoreType;
  std::string DBName;
  int Encryption = 0;
  std::string FileName;
  int CompressionRatio = 0;
  int CompressionLevel = 0;
  std::int64_t DataSize = 0;
  std::int64_t CompressedSize = 0;
  std::string UserName;
  int RecoverState = 0;
  int ReturnCode = 0;
  std::string ReturnInfo;

  bool operator==(const TRestoreLogProperties&) const = default;
};

enum TLogKind : int { lkBackup = 0, lkRestore = 1 };

struct TLogInfo {
  TLogKind FKind = lkBackup;
  TBackupLogProperties FBackup;    // valid for lkBackup
  TRestoreLogProperties FRestore;  // valid for lkRestore

  const std::string& GetDatabaseName() const {
    return FKind == lkRestore ? FRestore.DBName : FBackup.DBName;
  }
};

// Owning list of entries. REQUIRES: one thread at a time.
class TLogList {
 public:
  TLogInfo* Add() {
    ++FVersion;
    FItems.push_back(std::make_unique<TLogInfo>());
    return FItems.back().get();
  }
  void Clear() {
    ++FVersion;
    FItems.clear();
  }
  int Count() const { return static_cast<int>(FItems.size()); }
  TLogInfo* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
  // Changes with every Add and Clear: a view built at one version shows the list as it is
  // while the version stays.
  std::uint64_t Version() const { return FVersion; }

 private:
  std::vector<std::unique_ptr<TLogInfo>> FItems;
  std::uint64_t FVersion = 0;
};

}  // namespace jobs
