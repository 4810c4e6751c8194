#pragma once
// The backup files of a restore, in restore order, each with what its header says, how
// to open it, where it goes and the WITH-clause tail built for it. Plain values; one
// thread at a time.
#include "jobs/model/DatabaseSelection.h"

#include <memory>
#include <string>
#include <vector>

namespace jobs {

// Compares two LSN texts: -1, 0 or 1. Numbers compare as numbers and come before texts
// that are no numbers, which compare as text; so the order stays consistent for any mix.
int CompareLSN(const std::string& A, const std::string& B);

enum TRecoveryMode : int { rmRecovery = 0, rmNoRecovery = 1, rmStandby = 2 };

class TRestoreFileInfo {
 public:
  TRestoreFileInfo();  // a new identifier, selected

  std::string FID;
  std::string FServerName;
  double FBackupDate = 0;
  std::string FDatabaseName;
  std::string FSourceFile;  // may hold wildcards
  int FEncryption = 0;      // 0 AES 128, 1 AES 256, below 0 not encrypted
  std::string FPassword;    // protected form
  int FBackupType = 0;
  std::string FFirstLSN, FLastLSN, FCheckpointLSN, FDatabaseBackupLSN;
  TFileGroupList FFileGroups;
  std::string FRestoreToDatabase;
  bool FNewDatabase = false;
  TRecoveryMode FRecoveryMode = rmRecovery;
  std::string FUndoFile;
  bool FPointInTime = false;
  double FStopAt = 0;
  TFileGroupList FMoveTargets;
  int FStatus = 0;  // 0 readable; -100 not found, -102 no password, -103 wrong password
  std::string FStatusText;  // why the file could not be read, as its reader said; empty when FStatus is 0
  bool FSelected = true;
  std::string FParams;  // WITH-clause tail

  // Copies every field but the identifier and the selected flag (the copy stays selected).
  void Assign(const TRestoreFileInfo& Source);

  // Restore order: the earlier backup first; for equal dates the smaller last LSN. LSNs
  // are decimal numbers of up to 25 digits and compare as numbers (a text that is not
  // a number compares as text).
  bool IsBefore(const TRestoreFileInfo& Other) const;
};

class TRestoreFileList {
 public:
  std::string FDataFolder;  // where log shipping puts restored database files

  TRestoreFileList() = default;
  TRestoreFileList(const TRestoreFileList& Source) { Assign(Source); }
  TRestoreFileList& operator=(const TRestoreFileList& Source) {
    Assign(Source);
    return *this;
  }

  TRestoreFileInfo* Add();
  // REQUIRES: 0 <= Index < Count().
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TRestoreFileInfo* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

  // The index of the last file with that identifier; -1 when none has it.
  int IndexOfID(const std::string& ID) const;
  // The data folder and a copy of every file (new identifiers, all selected).
  void Assign(const TRestoreFileList& Source);
  // Ascending by IsBefore; files that compare equal keep their order.
  void Sort();

 private:
  std::vector<std::unique_ptr<TRestoreFileInfo>> FItems;
};

}  // namespace jobs
