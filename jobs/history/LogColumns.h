#pragma once
// The columns of the history tables backuplog and restorelog after their id, in table
// order, each bound to the field of the properties that holds it. Every writer and reader
// of history rows (the local file, the agent's history replies, the console's refresh)
// maps columns to fields through these tables, so a column is named in one place only.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "jobs/history/LogInfo.h"

namespace jobs {

template <typename Props>
struct TLogColumn {
  const char* Name;
  std::variant<std::string Props::*, double Props::*, int Props::*, std::int64_t Props::*> Field;
};

template <typename Props>
using TLogColumns = std::vector<TLogColumn<Props>>;

inline const TLogColumns<TBackupLogProperties>& BackupLogColumns() {
  using P = TBackupLogProperties;
  static const TLogColumns<P> columns = {
      {"backup_set_uuid", &P::BackupSetUUID}, {"start_time", &P::StartTime},
      {"end_time", &P::EndTime},              {"backup_type", &P::BackupType},
      {"dbname", &P::DBName},                 {"encryption", &P::Encryption},
      {"filename", &P::FileName},             {"compression_ratio", &P::CompressionRatio},
      {"compression_level", &P::CompressionLevel}, {"datasize", &P::DataSize},
      {"compressed_size", &P::CompressedSize}, {"user_name", &P::UserName},
      {"verified", &P::Verified},             {"first_lsn", &P::FirstLSN},
      {"last_lsn", &P::LastLSN},              {"checkpoint_lsn", &P::CheckpointLSN},
      {"database_backup_lsn", &P::DatabaseBackupLSN}, {"returncode", &P::ReturnCode},
      {"returninfo", &P::ReturnInfo}};
  return columns;
}

inline const TLogColumns<TRestoreLogProperties>& RestoreLogColumns() {
  using P = TRestoreLogProperties;
  static const TLogColumns<P> columns = {
      {"msdb_restore_history_id", &P::MSDBRestoreHistoryID}, {"start_time", &P::StartTime},
      {"end_time", &P::EndTime},              {"restore_type", &P::RestoreType},
      {"dbname", &P::DBName},                 {"encryption", &P::Encryption},
      {"filename", &P::FileName},             {"compression_ratio", &P::CompressionRatio},
      {"compression_level", &P::CompressionLevel}, {"datasize", &P::DataSize},
      {"compressed_size", &P::CompressedSize}, {"user_name", &P::UserName},
      {"recover_state", &P::RecoverState},    {"returncode", &P::ReturnCode},
      {"returninfo", &P::ReturnInfo}};
  return columns;
}

// The column names joined by ", ".
template <typename Props>
std::string ColumnList(const TLogColumns<Props>& Columns) {
  std::string list;
  for (const auto& column : Columns) {
    if (!list.empty()) list += ", ";
    list += column.Name;
  }
  return list;
}

}  // namespace jobs
