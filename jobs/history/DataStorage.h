#pragma once
// A small local database file (SQLite): the agent's history "log.dat", its templates
// "Template.dat", the console's report work file. Open creates the file, its folder and
// the descendant's tables when any of them is missing. Every value reaches SQLite as a
// bound parameter; statement texts are fixed by the code.
//
// Threads: one object is used by one thread. Several objects may use the same file; the
// connection is opened on first use and closed after every operation, so the file is not
// held open between operations, and a busy file is waited for a few seconds.
// Errors: EDataStorageError with SQLite's message.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace jobs {

class EDataStorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value bound to a statement or read from a row. NULL is std::monostate.
using TSqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct TQueryColumn {
  std::string Name;
  std::string DeclaredType;  // as in the table's DDL, e.g. "integer", "varchar(50)"
  bool AutoIncrement = false;  // a table column declared AUTOINCREMENT (a counter, not a quantity)
};

struct TQueryResult {
  std::vector<TQueryColumn> Columns;
  std::vector<std::vector<TSqlValue>> Rows;
};

class TDataStorage {
 public:
  TDataStorage() = default;
  virtual ~TDataStorage();
  TDataStorage(const TDataStorage&) = delete;
  TDataStorage& operator=(const TDataStorage&) = delete;

  // Remembers FileName; creates its folder (failures ignored) and the file when missing,
  // then CreateTables. Throws EDataStorageError when the file cannot be opened.
  void Open(const std::string& FileName);
  const std::string& FileName() const { return FFileName; }

  // One statement with its parameters (?1, ?2, ...). Returns the number of changed rows.
  // REQUIRES: Open.
  int Execute(const std::string& Sql, const std::vector<TSqlValue>& Params = {});
  // An INSERT; returns the id of the new row.
  std::int64_t Insert(const std::string& Sql, const std::vector<TSqlValue>& Params);
  // A query; every row of the result.
  TQueryResult Query(const std::string& Sql, const std::vector<TSqlValue>& Params = {});

 protected:
  // Creates whatever table of the descendant is missing; runs on every Open, so it must
  // leave existing tables and rows alone. The base has no tables.
  virtual void CreateTables() {}
  void Close();

 private:
  sqlite3* Connection();
  std::string FFileName;
  sqlite3* FConnection = nullptr;
};

}  // namespace jobs
