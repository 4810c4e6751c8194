#include "jobs/LogStorage.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "jobs/SQLModule.h"

namespace jobs {

namespace {

// The tables' DDL is the template store's own (AUTOINCREMENT there keeps ids of purged
// rows from being handed out again); IF NOT EXISTS lets an existing file keep its rows.
std::string CreateTableIfMissing(std::string_view TemplateName) {
  constexpr std::string_view kCreate = "CREATE TABLE ";
  std::string sql = TemplateOrText(TemplateName);
  if (sql.starts_with(kCreate)) sql.insert(kCreate.size(), "IF NOT EXISTS ");
  return sql;
}

constexpr const char* kBackupColumns =
    "backup_set_uuid, start_time, end_time, backup_type, dbname, encryption, filename, "
    "compression_ratio, compression_level, datasize, compressed_size, user_name, verified, "
    "first_lsn, last_lsn, checkpoint_lsn, database_backup_lsn, returncode, returninfo";

constexpr const char* kRestoreColumns =
    "msdb_restore_history_id, start_time, end_time, restore_type, dbname, encryption, filename, "
    "compression_ratio, compression_level, datasize, compressed_size, user_name, recover_state, "
    "returncode, returninfo";

std::string Placeholders(int Count) {
  std::string text;
  for (int i = 1; i <= Count; ++i) text += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return text;
}

std::int64_t Int(const TSqlValue& V) {
  if (const auto* i = std::get_if<std::int64_t>(&V)) return *i;
  if (const auto* d = std::get_if<double>(&V)) return static_cast<std::int64_t>(*d);
  return 0;
}

double Real(const TSqlValue& V) {
  if (const auto* d = std::get_if<double>(&V)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&V)) return static_cast<double>(*i);
  return 0;
}

std::string Text(const TSqlValue& V) {
  if (const auto* s = std::get_if<std::string>(&V)) return *s;
  return {};
}

int Small(const TSqlValue& V) { return static_cast<int>(Int(V)); }

std::vector<TSqlValue> BackupValues(const TBackupLogProperties& P) {
  return {P.BackupSetUUID, P.StartTime, P.EndTime, P.BackupType, P.DBName,
          std::int64_t{P.Encryption}, P.FileName, std::int64_t{P.CompressionRatio},
          std::int64_t{P.CompressionLevel}, P.DataSize, P.CompressedSize, P.UserName,
          std::int64_t{P.Verified}, P.FirstLSN, P.LastLSN, P.CheckpointLSN, P.DatabaseBackupLSN,
          std::int64_t{P.ReturnCode}, P.ReturnInfo};
}

std::vector<TSqlValue> RestoreValues(const TRestoreLogProperties& P) {
  return {P.MSDBRestoreHistoryID, P.StartTime, P.EndTime, P.RestoreType, P.DBName,
          std::int64_t{P.Encryption}, P.FileName, std::int64_t{P.CompressionRatio},
          std::int64_t{P.CompressionLevel}, P.DataSize, P.CompressedSize, P.UserName,
          std::int64_t{P.RecoverState}, std::int64_t{P.ReturnCode}, P.ReturnInfo};
}

TBackupLogProperties BackupRow(const std::vector<TSqlValue>& R) {
  TBackupLogProperties P;
  P.ID = Int(R[0]);
  P.BackupSetUUID = Text(R[1]);
  P.StartTime = Real(R[2]);
  P.EndTime = Real(R[3]);
  P.BackupType = Text(R[4]);
  P.DBName = Text(R[5]);
  P.Encryption = Small(R[6]);
  P.FileName = Text(R[7]);
  P.CompressionRatio = Small(R[8]);
  P.CompressionLevel = Small(R[9]);
  P.DataSize = Int(R[10]);
  P.CompressedSize = Int(R[11]);
  P.UserName = Text(R[12]);
  P.Verified = Small(R[13]);
  P.FirstLSN = Text(R[14]);
  P.LastLSN = Text(R[15]);
  P.CheckpointLSN = Text(R[16]);
  P.DatabaseBackupLSN = Text(R[17]);
  P.ReturnCode = Small(R[18]);
  P.ReturnInfo = Text(R[19]);
  return P;
}

TRestoreLogProperties RestoreRow(const std::vector<TSqlValue>& R) {
  TRestoreLogProperties P;
  P.ID = Int(R[0]);
  P.MSDBRestoreHistoryID = Int(R[1]);
  P.StartTime = Real(R[2]);
  P.EndTime = Real(R[3]);
  P.RestoreType = Text(R[4]);
  P.DBName = Text(R[5]);
  P.Encryption = Small(R[6]);
  P.FileName = Text(R[7]);
  P.CompressionRatio = Small(R[8]);
  P.CompressionLevel = Small(R[9]);
  P.DataSize = Int(R[10]);
  P.CompressedSize = Int(R[11]);
  P.UserName = Text(R[12]);
  P.RecoverState = Small(R[13]);
  P.ReturnCode = Small(R[14]);
  P.ReturnInfo = Text(R[15]);
  return P;
}

bool EndsWithAkb(const std::string& Name) {
  if (Name.size() < 4) return false;
  std::string tail = Name.substr(Name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".akb";
}

}  // namespace

void TLogStorage::CreateTables() {
  Execute(CreateTableIfMissing("CreateBackupLog"));
  Execute(CreateTableIfMissing("CreateRestoreLog"));
}

std::int64_t TLogStorage::AddBackupLog(const TBackupLogProperties& Props) {
  const std::int64_t id = Insert(std::string("INSERT INTO backuplog (") + kBackupColumns +
                                     ") VALUES (" + Placeholders(19) + ")",
                                 BackupValues(Props));
  TLogInfo* entry = FEntries.Add();
  entry->FKind = lkBackup;
  entry->FBackup = Props;
  entry->FBackup.ID = id;
  return id;
}

std::int64_t TLogStorage::AddRestoreLog(const TRestoreLogProperties& Props) {
  const std::int64_t id = Insert(std::string("INSERT INTO restorelog (") + kRestoreColumns +
                                     ") VALUES (" + Placeholders(15) + ")",
                                 RestoreValues(Props));
  TLogInfo* entry = FEntries.Add();
  entry->FKind = lkRestore;
  entry->FRestore = Props;
  entry->FRestore.ID = id;
  return id;
}

bool TLogStorage::SetBackupResult(std::int64_t ID, int ReturnCode, const std::string& ReturnInfo) {
  const int changed = Execute("UPDATE backuplog SET returncode = ?1, returninfo = ?2 WHERE id = ?3",
                              {std::int64_t{ReturnCode}, ReturnInfo, ID});
  for (int i = 0; i < FEntries.Count(); ++i) {
    TLogInfo* entry = FEntries.Items(i);
    if (entry->FKind != lkBackup || entry->FBackup.ID != ID) continue;
    entry->FBackup.ReturnCode = ReturnCode;
    entry->FBackup.ReturnInfo = ReturnInfo;
  }
  return changed > 0;
}

bool TLogStorage::SetRestoreResult(std::int64_t ID, int ReturnCode, const std::string& ReturnInfo) {
  const int changed = Execute("UPDATE restorelog SET returncode = ?1, returninfo = ?2 WHERE id = ?3",
                              {std::int64_t{ReturnCode}, ReturnInfo, ID});
  for (int i = 0; i < FEntries.Count(); ++i) {
    TLogInfo* entry = FEntries.Items(i);
    if (entry->FKind != lkRestore || entry->FRestore.ID != ID) continue;
    entry->FRestore.ReturnCode = ReturnCode;
    entry->FRestore.ReturnInfo = ReturnInfo;
  }
  return changed > 0;
}

void TLogStorage::DeleteLogsBefore(double Cutoff) {
  Execute("DELETE FROM backuplog WHERE start_time < ?1", {Cutoff});
  Execute("DELETE FROM restorelog WHERE start_time < ?1", {Cutoff});
}

std::vector<TBackupLogProperties> TLogStorage::ReadBackupLogs(std::int64_t AfterID) {
  const TQueryResult result = Query(std::string("SELECT id, ") + kBackupColumns +
                                        " FROM backuplog WHERE id > ?1 ORDER BY id",
                                    {AfterID});
  std::vector<TBackupLogProperties> rows;
  for (const auto& row : result.Rows) rows.push_back(BackupRow(row));
  return rows;
}

std::vector<TRestoreLogProperties> TLogStorage::ReadRestoreLogs(std::int64_t AfterID) {
  const TQueryResult result = Query(std::string("SELECT id, ") + kRestoreColumns +
                                        " FROM restorelog WHERE id > ?1 ORDER BY id",
                                    {AfterID});
  std::vector<TRestoreLogProperties> rows;
  for (const auto& row : result.Rows) rows.push_back(RestoreRow(row));
  return rows;
}

double LocalDayNumber(std::int64_t UnixSeconds) {
  const std::time_t t = static_cast<std::time_t>(UnixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  constexpr double kUnixEpochDay = 25569;  // 1970-01-01
  return kUnixEpochDay + static_cast<double>(UnixSeconds + local.tm_gmtoff) / 86400.0;
}

void DeleteOldBackupFiles(const std::string& Folder, double Cutoff) {
  namespace fs = std::filesystem;
  if (Folder.empty()) return;  // never a guess at which folder was meant
  std::error_code error;
  fs::directory_iterator it{fs::path(Folder), error};
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code entryError;
    if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) continue;
    if (!EndsWithAkb(entry.path().filename().string())) continue;
    const fs::file_time_type written = entry.last_write_time(entryError);
    if (entryError) continue;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    if (LocalDayNumber(seconds) < Cutoff) fs::remove(entry.path(), entryError);
  }
}

}  // namespace jobs
