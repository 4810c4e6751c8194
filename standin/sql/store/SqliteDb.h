#pragma once
// A small owner of one SQLite connection and of prepared statements, used by the
// catalog and the sessions. Errors are thrown as SqliteError with SQLite's own text.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::sql {

// The mode of every database file the server makes: its own account's alone.
inline constexpr unsigned kDatabaseFileMode = 0600;

struct SqliteError : std::runtime_error {
  SqliteError(int code_in, const std::string& text) : std::runtime_error(text), code(code_in) {}
  int code;
};

class SqliteDb {
 public:
  explicit SqliteDb(const std::string& path);  // ":memory:" or a file, created when missing
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  sqlite3* handle() const { return db_; }
  void Exec(const std::string& sql);  // statements without parameters or results
  // Runs one statement with `params` bound to ?1..?n; returns its rows.
  std::vector<std::vector<Value>> Query(const std::string& sql, const std::vector<Value>& params = {});

 private:
  sqlite3* db_ = nullptr;
};

// Binds `v` to parameter `index` (1-based) of `stmt`.
void BindValue(sqlite3_stmt* stmt, int index, const Value& v);
// Reads column `index` of the current row.
Value ColumnValue(sqlite3_stmt* stmt, int index);
// Quotes an identifier for SQLite: "a""b".
std::string QuoteIdent(const std::string& name);

}  // namespace standin::sql
