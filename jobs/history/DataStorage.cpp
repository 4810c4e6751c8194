/*
 * Runs the SQLite side of TDataStorage. Execute, Insert and Query each get the connection through
 * Connection, prepare and bind one TStatement, step it to the end and read what they need. A
 * TCloseAfter guard declared before the statement closes the connection on return or exception.
 * Because locals are destroyed in reverse order, the statement is finalized before the connection
 * closes, and values kept on the connection (changed rows, last row id) are read before either
 * goes. Open runs CreateTables under the same kind of guard.
 */
#include "jobs/history/DataStorage.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>

namespace jobs {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr unsigned kNewFileMode = 0600;  // histories name files, users and servers

[[noreturn]] void Fail(sqlite3* Db, const std::string& What) {
  throw EDataStorageError(What + ": " + (Db ? sqlite3_errmsg(Db) : "out of memory"));
}

// One prepared statement with its parameters bound; finalized when it goes.
class TStatement {
 public:
  TStatement(sqlite3* Db, const std::string& Sql, const std::vector<TSqlValue>& Params) : FDb(Db) {
    if (sqlite3_prepare_v2(Db, Sql.c_str(), static_cast<int>(Sql.size()), &FStmt, nullptr) != SQLITE_OK)
      Fail(Db, "Cannot prepare statement");
    // SQLite numbers parameters from 1, so Params[0] binds ?1.
    for (size_t i = 0; i < Params.size(); ++i) Bind(static_cast<int>(i) + 1, Params[i]);
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // True while a row is ready.
  bool Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code, including SQLITE_BUSY once the busy timeout has run out, throws; Fail does
    // not return, so no value is needed after it.
    Fail(FDb, "Statement failed");
  }

  sqlite3_stmt* Handle() const { return FStmt; }

 private:
  void Bind(int Index, const TSqlValue& Value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(Value)) {
      rc = sqlite3_bind_null(FStmt, Index);
    } else if (const auto* i = std::get_if<std::int64_t>(&Value)) {
      rc = sqlite3_bind_int64(FStmt, Index, *i);
    } else if (const auto* d = std::get_if<double>(&Value)) {
      rc = sqlite3_bind_double(FStmt, Index, *d);
    } else {
      const std::string& s = std::get<std::string>(Value);
      // SQLITE_TRANSIENT makes SQLite take its own copy, so Value may go before the statement
      // runs; the length is passed, so embedded zero bytes are kept.
      rc = sqlite3_bind_text(FStmt, Index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) Fail(FDb, "Cannot bind parameter");
  }

  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

TSqlValue ColumnValue(sqlite3_stmt* Stmt, int Column) {
  switch (sqlite3_column_type(Stmt, Column)) {
    case SQLITE_NULL:
      return std::monostate{};
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(Stmt, Column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(Stmt, Column);
    // Text and blobs alike come back as std::string; the text is fetched before the byte count, so
    // the count is that of the returned text.
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Column));
      return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(Stmt, Column)));
    }
  }
}

// True when the result column is a table column declared AUTOINCREMENT.
bool IsAutoIncrement(sqlite3_stmt* Stmt, int Column) {
  const char* table = sqlite3_column_table_name(Stmt, Column);
  const char* origin = sqlite3_column_origin_name(Stmt, Column);
  if (!table || !origin) return false;  // an expression, not a table column
  int notNull = 0, primaryKey = 0, autoIncrement = 0;
  const int rc = sqlite3_table_column_metadata(sqlite3_db_handle(Stmt), sqlite3_column_database_name(Stmt, Column), table,
                                               origin, nullptr, nullptr, &notNull, &primaryKey, &autoIncrement);
  // A failed metadata lookup counts as not AUTOINCREMENT instead of failing the query.
  return rc == SQLITE_OK && autoIncrement != 0;
}

// Closes the connection when an operation ends, also by an exception.
class TCloseAfter {
 public:
  explicit TCloseAfter(std::function<void()> Close) : FClose(std::move(Close)) {}
  ~TCloseAfter() { FClose(); }
  TCloseAfter(const TCloseAfter&) = delete;
  TCloseAfter& operator=(const TCloseAfter&) = delete;

 private:
  std::function<void()> FClose;
};

}  // namespace

TDataStorage::~TDataStorage() { Close(); }

void TDataStorage::Open(const std::string& FileName) {
  // Drops any connection to an earlier file before the name changes, since Connection reuses an
  // open handle.
  Close();
  FFileName = FileName;
  const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  if (!folder.empty()) {
    std::string ignored;
    // MakeDirs's error text goes to a discarded string; a folder that cannot be made shows up as
    // an open failure below.
    platform::MakeDirs(folder.string(), 0755, &ignored);
  }
  // A new file is made here, private and never through a link; SQLite opens no link either.
  try {
    platform::CreateEmptyFile(FileName, kNewFileMode);
  } catch (const platform::FileError&) {
    // SQLite's own open reports why the file cannot be had
  }
  // The guard closes the connection opened for CreateTables, also when table creation throws, so
  // Open leaves the file unheld.
  TCloseAfter close([this] { Close(); });
  Connection();
  CreateTables();
}

sqlite3* TDataStorage::Connection() {
  // An open handle is reused within one operation; the guards reset it to null after each one.
  if (FConnection) return FConnection;
  if (FFileName.empty()) throw EDataStorageError("The database file is not open");
  sqlite3* db = nullptr;
  // NOFOLLOW refuses a path that is a symbolic link; NOMUTEX leaves locking to the rule of one
  // thread per object.
  const int rc = sqlite3_open_v2(FFileName.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so its message is taken first and
    // the handle is then closed.
    const std::string message = "Cannot open " + FFileName + ": " + (db ? sqlite3_errmsg(db) : "");
    sqlite3_close(db);
    throw EDataStorageError(message);
  }
  // A lock held by another connection is retried for up to kBusyTimeoutMs before a statement fails
  // as busy.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  FConnection = db;
  return FConnection;
}

void TDataStorage::Close() {
  if (FConnection) sqlite3_close(FConnection);
  FConnection = nullptr;
}

int TDataStorage::Execute(const std::string& Sql, const std::vector<TSqlValue>& Params) {
  TCloseAfter close([this] { Close(); });
  sqlite3* db = Connection();
  TStatement statement(db, Sql, Params);
  // Steps to completion; any rows the statement returns are ignored.
  while (statement.Step()) {
  }
  // Read before the guard closes the connection; it counts only rows changed by an INSERT, UPDATE
  // or DELETE.
  return sqlite3_changes(db);
}

std::int64_t TDataStorage::Insert(const std::string& Sql, const std::vector<TSqlValue>& Params) {
  TCloseAfter close([this] { Close(); });
  sqlite3* db = Connection();
  TStatement statement(db, Sql, Params);
  while (statement.Step()) {
  }
  // The id belongs to this connection, so it must be read before the guard closes it.
  return sqlite3_last_insert_rowid(db);
}

TQueryResult TDataStorage::Query(const std::string& Sql, const std::vector<TSqlValue>& Params) {
  TCloseAfter close([this] { Close(); });
  TStatement statement(Connection(), Sql, Params);
  TQueryResult result;
  sqlite3_stmt* stmt = statement.Handle();
  // Names, declared types and AUTOINCREMENT flags come from the prepared statement before any
  // step, so they are filled in even when no row comes back.
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    // Null for an expression column; stored as an empty type.
    const char* type = sqlite3_column_decltype(stmt, c);
    result.Columns.push_back({sqlite3_column_name(stmt, c), type ? type : "", IsAutoIncrement(stmt, c)});
  }
  while (statement.Step()) {
    std::vector<TSqlValue> row;
    row.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(ColumnValue(stmt, c));
    result.Rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace jobs
