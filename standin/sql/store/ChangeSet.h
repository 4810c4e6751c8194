#pragma once
// The changes of one transaction in one database, as the log keeps them. Rows are
// named by their rowid, which a restore keeps (data files are copied page for page),
// so every table can be rolled forward, with or without a primary key.
//
// Layout (little-endian): a sequence of entries, each one byte of kind and then
//   'S' schema:  text                       (SQL run in the primary file without a schema
//                                            name: CREATE/DROP VIEW; CREATE/DROP TABLE in
//                                            older logs)
//   'C' create:  i64 fileid, text table, text definition   (" (columns...)")
//   'X' drop:    text table
//   'I' insert:  text table, i64 rowid, u32 n, n values
//   'U' update:  text table, i64 old rowid, i64 new rowid, u32 n, n values
//   'D' delete:  text table, i64 rowid
// text = u32 length + bytes; value = one byte of kind (0 null, 1 int i64, 2 float f64,
// 3 text, 4 blob) and its data (text and blob as text).
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {

class ChangeSetWriter {
 public:
  void Schema(const std::string& sql);
  void CreateTable(int fileid, const std::string& table, const std::string& definition);
  void DropTable(const std::string& table);
  // Reads the row from the pre-update hook's new values.
  void Insert(sqlite3* db, const std::string& table, int64_t rowid);
  void Update(sqlite3* db, const std::string& table, int64_t old_rowid, int64_t new_rowid);
  void Delete(const std::string& table, int64_t rowid);

  const std::string& bytes() const { return out_; }
  size_t size() const { return out_.size(); }
  void Truncate(size_t size) { out_.resize(size); }
  bool empty() const { return out_.empty(); }

 private:
  void NewValues(sqlite3* db);
  void Text(const std::string& s);
  void Int(int64_t v);
  std::string out_;
};

// Where a roll-forward puts changes: the restored database's data files, attached to
// one connection, each under its own schema name (the primary file, file 1, as "main").
struct ApplyTarget {
  std::vector<std::pair<int, std::string>> files;  // fileid, schema name
  // False for a file whose copy holds this change already; its tables are left alone.
  std::function<bool(int fileid)> applies = [](int) { return true; };
};

// Applies a change set to `db`. Throws std::runtime_error for bytes that are no change
// set and SqliteError for a change that does not apply.
void ApplyChangeSet(SqliteDb& db, const std::string& bytes, const ApplyTarget& target);

}  // namespace standin::sql
