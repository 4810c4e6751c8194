/*
 * Keeps a database's log in a SQLite file: log_records holds one row per record keyed by LSN,
 * log_state one row of backup bookkeeping, file_redo one row per file under restore, and
 * log_recovery at most one row for the recovery fork. Every public method takes mutex_, so calls
 * from sessions are serialized within the process. Writes of more than one statement run in BEGIN
 * IMMEDIATE transactions that roll back and rethrow on any exception. Append hands out LSNs from
 * log_state.next_lsn, Insert stores records whose LSN is already fixed, and State and SetState
 * read and replace all the bookkeeping together.
 */
#include "standin/sql/store/DatabaseLog.h"

namespace standin::sql {

DatabaseLog::DatabaseLog(const std::string& path) : db_(path) {
  db_.Exec(
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE IF NOT EXISTS log_records (lsn INTEGER PRIMARY KEY, committed_at TEXT, kind INTEGER, payload BLOB);"
      "CREATE TABLE IF NOT EXISTS log_state (id INTEGER PRIMARY KEY CHECK (id = 1), next_lsn INTEGER, "
      "differential_base_lsn INTEGER, differential_base_guid TEXT, log_chain_lsn INTEGER, family_guid TEXT, "
      "redo_lsn INTEGER, restore_base_lsn INTEGER);"
      "CREATE TABLE IF NOT EXISTS file_redo (fileid INTEGER PRIMARY KEY, lsn INTEGER);"
      "CREATE TABLE IF NOT EXISTS log_recovery (id INTEGER PRIMARY KEY CHECK (id = 1), recovery_fork_guid TEXT, "
      "previous_fork_guid TEXT, fork_point_lsn INTEGER, redo_time TEXT);");
  // Seeds the single log_state row with defaults only on a new file, so next_lsn starts at
  // LogState::kFirstLsn and State and Append can index the first row without checking that there
  // is one.
  if (db_.Query("SELECT 1 FROM log_state").empty()) WriteState(LogState{});
}

int64_t DatabaseLog::Append(LogRecordKind kind, const std::string& committed_at, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  // IMMEDIATE takes SQLite's write lock before next_lsn is read, so the read, the insert and the
  // increment form one step for the file; for example, with next_lsn 21000000001000001 the record
  // gets that LSN and next_lsn becomes 21000000001000002.
  db_.Exec("BEGIN IMMEDIATE");
  try {
    int64_t lsn = db_.Query("SELECT next_lsn FROM log_state")[0][0].i;
    db_.Query("INSERT INTO log_records VALUES (?1, ?2, ?3, ?4)",
              {Value::Int(lsn), Value::Text(committed_at), Value::Int(static_cast<int>(kind)), Value::Binary(payload)});
    db_.Query("UPDATE log_state SET next_lsn = ?1", {Value::Int(lsn + 1)});
    db_.Exec("COMMIT");
    return lsn;
  } catch (...) {
    db_.Exec("ROLLBACK");
    throw;
  }
}

void DatabaseLog::Insert(const LogRecord& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  db_.Query("INSERT OR REPLACE INTO log_records VALUES (?1, ?2, ?3, ?4)",
            {Value::Int(r.lsn), Value::Text(r.committed_at), Value::Int(static_cast<int>(r.kind)),
             Value::Binary(r.payload)});
  // max keeps next_lsn from moving back: with next_lsn 100, inserting LSN 50 leaves it at 100,
  // while inserting LSN 120 makes it 121. The two statements run without an explicit transaction.
  db_.Query("UPDATE log_state SET next_lsn = max(next_lsn, ?1)", {Value::Int(r.lsn + 1)});
}

std::vector<LogRecord> DatabaseLog::Records(int64_t from, int64_t to) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LogRecord> out;
  // The range is half-open, so when from >= to the result is empty.
  for (auto& row : db_.Query("SELECT lsn, committed_at, kind, payload FROM log_records WHERE lsn >= ?1 AND lsn < ?2 "
                             "ORDER BY lsn",
                             {Value::Int(from), Value::Int(to)})) {
    out.push_back(LogRecord{row[0].i, row[1].s, static_cast<LogRecordKind>(row[2].i), row[3].s});
  }
  return out;
}

void DatabaseLog::Truncate(int64_t lsn) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only records go; next_lsn in log_state is untouched, so LSNs keep rising after a truncation.
  db_.Query("DELETE FROM log_records WHERE lsn < ?1", {Value::Int(lsn)});
}

int64_t DatabaseLog::LiveBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each record counts its payload length plus 32, and coalesce turns the sum over an empty table
  // into 0.
  auto rows = db_.Query("SELECT coalesce(sum(length(payload) + 32), 0) FROM log_records");
  return rows[0][0].i;
}

LogState DatabaseLog::State() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto row = db_.Query(
      "SELECT next_lsn, differential_base_lsn, differential_base_guid, log_chain_lsn, family_guid, redo_lsn, "
      "restore_base_lsn FROM log_state")[0];
  LogState s;
  s.next_lsn = row[0].i;
  s.differential_base_lsn = row[1].i;
  s.differential_base_guid = row[2].s;
  s.log_chain_lsn = row[3].i;
  s.family_guid = row[4].s;
  s.redo_lsn = row[5].i;
  s.restore_base_lsn = row[6].i;
  for (auto& file : db_.Query("SELECT fileid, lsn FROM file_redo")) s.file_redo_lsn[static_cast<int>(file[0].i)] = file[1].i;
  // The id = 1 check allows at most one row; with none, the fork fields keep their LogState
  // defaults.
  for (auto& recovery : db_.Query("SELECT recovery_fork_guid, previous_fork_guid, fork_point_lsn, redo_time FROM log_recovery")) {
    s.recovery_fork_guid = recovery[0].s;
    s.previous_fork_guid = recovery[1].s;
    s.fork_point_lsn = recovery[2].i;
    s.redo_time = recovery[3].s;
  }
  return s;
}

void DatabaseLog::SetState(const LogState& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteState(state);
}

// Takes no lock itself: SetState holds mutex_ around it, and the constructor calls it before the
// object is shared.
void DatabaseLog::WriteState(const LogState& s) {
  db_.Exec("BEGIN IMMEDIATE");
  try {
    WriteStateRows(s);
    db_.Exec("COMMIT");
  } catch (...) {
    db_.Exec("ROLLBACK");
    throw;
  }
}

void DatabaseLog::WriteStateRows(const LogState& s) {
  // file_redo is cleared and refilled, so a file absent from file_redo_lsn loses its entry; the
  // caller's transaction makes this visible together with the log_state row.
  db_.Exec("DELETE FROM file_redo");
  for (const auto& [fileid, lsn] : s.file_redo_lsn)
    db_.Query("INSERT INTO file_redo VALUES (?1, ?2)", {Value::Int(fileid), Value::Int(lsn)});
  db_.Query("INSERT OR REPLACE INTO log_state VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {Value::Int(s.next_lsn), Value::Int(s.differential_base_lsn), Value::Text(s.differential_base_guid),
             Value::Int(s.log_chain_lsn), Value::Text(s.family_guid), Value::Int(s.redo_lsn),
             Value::Int(s.restore_base_lsn)});
  db_.Query("INSERT OR REPLACE INTO log_recovery VALUES (1, ?1, ?2, ?3, ?4)",
            {Value::Text(s.recovery_fork_guid), Value::Text(s.previous_fork_guid), Value::Int(s.fork_point_lsn),
             Value::Text(s.redo_time)});
}

}  // namespace standin::sql
