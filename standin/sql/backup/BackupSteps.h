#pragma once
// Inside the backup/ room: the pieces BACKUP (BackupExecutor.cpp) and RESTORE
// (RestoreRun.cpp) share.
#include <map>
#include <string>
#include <vector>

#include "standin/sql/backup/BackupContext.h"
#include "standin/sql/backup/BackupMedia.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql::backup {

constexpr int64_t kPageBytes = 8192;

// A failure of a BACKUP or RESTORE statement: one or more errors, then 3013.
struct BackupFailure {
  std::vector<SqlError> errors;
};

[[noreturn]] inline void Fail(int number, const std::string& text) {
  throw BackupFailure{{SqlError{number, 16, text}}};
}

inline int64_t Pages(int64_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes; }
inline Value Lsn(int64_t lsn) { return lsn ? Value::Int(lsn) : Value::Null(); }

// "FULL", "BULK_LOGGED" or "SIMPLE", from a database's status bits.
std::string RecoveryModel(int status);
std::string Fixed3(double v);  // "%.3f"
// A message of severity 0, as 3014 and 4035 are.
ServerMessage Info(int number, const std::string& text);
// The device a BACKUP or RESTORE names, with the buffers and sizes its options ask for.
DeviceRequest DeviceRequestOf(const std::string& device, std::map<std::string, Value>& options, const Catalog& catalog);
// A media set of one family on `device` in msdb's history; returns its media_set_id.
int64_t AddMediaSet(SqliteDb& msdb, const std::string& device, bool virtual_device, uint32_t block_size);

}  // namespace standin::sql::backup
