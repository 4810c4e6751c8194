#pragma once
// The log of one user database: every committed change as a record with its LSN, kept
// in the database's first log file (a SQLite file), and the backup bookkeeping that
// SQL Server keeps beside its log (differential base, start of the log chain, restore
// progress). One object per database, shared by every session (Catalog::Log).
//
// Thread-safe. The write gate orders writers against backups: a session holds it
// shared from its first change in a transaction until that change is in the log; a
// backup holds it exclusively while it copies, so that what it copies and the LSNs it
// records agree.
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {

enum class LogRecordKind { Changes = 1, Checkpoint = 2 };

struct LogRecord {
  int64_t lsn = 0;
  std::string committed_at;  // "YYYY-MM-DD HH:MM:SS.mmm", local time
  LogRecordKind kind = LogRecordKind::Changes;
  std::string payload;       // ChangeSet bytes; empty for a checkpoint
};

// Bookkeeping kept with the log. LSN 0 means "none".
struct LogState {
  int64_t next_lsn = kFirstLsn;
  int64_t differential_base_lsn = 0;  // checkpoint LSN of the last full backup
  std::string differential_base_guid; // backup_set_uuid of that full backup
  int64_t log_chain_lsn = 0;          // where the next log backup begins; 0: no chain
  std::string family_guid;            // the database's identity across restores
  int64_t redo_lsn = 0;               // while restoring: where roll-forward continues
  int64_t restore_base_lsn = 0;       // while restoring: checkpoint LSN of the full restored
  // While restoring: data files whose copy is ahead of redo_lsn (a file restore), with the
  // LSN their own roll-forward continues from.
  std::map<int, int64_t> file_redo_lsn;
  // The recovery fork the database is on: a new one begins at every recovery after a
  // restore, at fork_point_lsn, branching from previous_fork_guid. While restoring: the
  // fork the restored backups have brought it to. Empty until the first backup names one.
  std::string recovery_fork_guid;
  std::string previous_fork_guid;
  int64_t fork_point_lsn = 0;
  // While restoring: when the last change rolled forward so far was committed, or the
  // restored data backup began ("YYYY-MM-DD HH:MM:SS.mmm"); a STOPAT before it is too early.
  std::string redo_time;
  static constexpr int64_t kFirstLsn = 21000000001000001;
};

class DatabaseLog {
 public:
  // Opens the log in `path`, creating its tables when missing.
  explicit DatabaseLog(const std::string& path);

  int64_t Append(LogRecordKind kind, const std::string& committed_at, const std::string& payload);
  // Stores a record with its own LSN (roll-forward of a restore); next_lsn moves past it.
  void Insert(const LogRecord& record);
  // Records with from <= lsn < to, in LSN order.
  std::vector<LogRecord> Records(int64_t from, int64_t to);
  // Forgets records below `lsn`.
  void Truncate(int64_t lsn);
  int64_t LiveBytes();

  LogState State();
  void SetState(const LogState& state);

  std::shared_timed_mutex& gate() { return gate_; }

 private:
  void WriteState(const LogState& state);
  void WriteStateRows(const LogState& state);

  std::mutex mutex_;
  SqliteDb db_;
  std::shared_timed_mutex gate_;
};

}  // namespace standin::sql
