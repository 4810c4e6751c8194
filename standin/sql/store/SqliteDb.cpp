/*
 * Wraps one SQLite connection. The constructor first restricts the database file to the server's
 * account, then opens it read-write (creating it when missing), sets how long a locked file is
 * waited for, and registers the two collations that user tables declare. Exec runs SQL that binds
 * nothing and returns nothing. Query prepares a single statement, binds parameters through
 * BindValue and copies every row out through ColumnValue before finalizing. Each failure throws
 * SqliteError with SQLite's result code and message.
 */
#include "standin/sql/store/SqliteDb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standin/sql/eval/Collation.h"
#include "standin/sql/eval/Decimal.h"

namespace standin::sql {

namespace {

// Database files hold every row: only the server's own account may read them. A new file
// is made 0600 before SQLite opens it (its journal and WAL files take the file's mode), and
// a file from a server that made them readable to all is closed to others.
void KeepPrivate(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  // O_EXCL makes this succeed only when the file did not exist, so only a new file is created with
  // kDatabaseFileMode (the umask can only narrow it). An existing file falls through to the check
  // below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDatabaseFileMode);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  struct stat existing {};
  // Only a regular file that this effective user owns and that is open to group or others is
  // changed. Masking with 0600 keeps the owner's read and write only: 0644 or 0755 becomes 0600,
  // while 0400 is left alone. A failing stat or chmod is not reported.
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && (existing.st_mode & 077) != 0 &&
      existing.st_uid == ::geteuid())
    ::chmod(path.c_str(), existing.st_mode & kDatabaseFileMode);
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path) {
  KeepPrivate(path);
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 leaves the handle null only when it could not allocate one. Otherwise the
    // handle holds the error text and must still be closed.
    std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(rc, path + ": " + text);
  }
  sqlite3_busy_timeout(db_, 5000);  // sessions, the log and backups share files
  // Each call replaces the busy handler set before it, so a locked file is retried for up to 10
  // seconds before SQLITE_BUSY comes back.
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 0);
  RegisterCollation(db_);  // user tables declare their text columns with it
  RegisterDecimalCollation(db_);  // and their decimal columns with this one
}

SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

void SqliteDb::Exec(const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec runs the statements in sql in turn and stops at the first failure; the statements
  // before it keep their effect.
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw SqliteError(rc, text);
  }
}

std::vector<std::vector<Value>> SqliteDb::Query(const std::string& sql, const std::vector<Value>& params) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) throw SqliteError(rc, sqlite3_errmsg(db_));
  // Parameters bind by position: params {Int 5, Text "a"} set ?1 to 5 and ?2 to 'a'.
  for (size_t i = 0; i < params.size(); ++i) BindValue(stmt, static_cast<int>(i + 1), params[i]);
  std::vector<std::vector<Value>> rows;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<Value> row;
    int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) row.push_back(ColumnValue(stmt, c));
    rows.push_back(std::move(row));
  }
  std::string text = sqlite3_errmsg(db_);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw SqliteError(rc, text);
  return rows;
}

void BindValue(sqlite3_stmt* stmt, int index, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: sqlite3_bind_null(stmt, index); break;
    case Value::Kind::Int: sqlite3_bind_int64(stmt, index, v.i); break;
    case Value::Kind::Float: sqlite3_bind_double(stmt, index, v.f); break;
    case Value::Kind::Text:
      sqlite3_bind_text64(stmt, index, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case Value::Kind::Binary: sqlite3_bind_blob64(stmt, index, v.s.data(), v.s.size(), SQLITE_TRANSIENT); break;
  }
}

Value ColumnValue(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER: return Value::Int(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT: return Value::Float(sqlite3_column_double(stmt, index));
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      return Value::Text(std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, index))));
    }
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, index));
      // A zero-length blob can come back as a null pointer, so an empty string of length 0 is used
      // in its place.
      return Value::Binary(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, index))));
    }
    default: return Value::Null();
  }
}

std::string QuoteIdent(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace standin::sql
