/*
 * Records changes to a database as a flat byte string and replays them onto a SqliteDb.
 * ChangeSetWriter appends entries, each a one-byte kind ('S', 'C', 'X', 'I', 'U', 'D') followed by
 * 4-byte length-prefixed texts and 8-byte integers in host byte order. Insert and Update copy the
 * new row from SQLite's pre-update hook, so they are only valid inside that callback.
 * ApplyChangeSet parses the same layout with Reader and skips entries whose table lives in a file
 * that target.applies rejects.
 */
#include "standin/sql/store/ChangeSet.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace standin::sql {

// The length is written in host byte order; Reader::Text reads the same shape back.
void ChangeSetWriter::Text(const std::string& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  out_.append(reinterpret_cast<const char*>(&n), 4);
  out_ += s;
}

void ChangeSetWriter::Int(int64_t v) { out_.append(reinterpret_cast<const char*>(&v), 8); }

// Writes the column count, then each value as a tag byte and its payload. The tags are 0 null, 1
// integer, 2 float, 3 text and 4 blob, matching Reader::ReadValue. A value the hook does not
// return is written as null.
void ChangeSetWriter::NewValues(sqlite3* db) {
  uint32_t n = static_cast<uint32_t>(sqlite3_preupdate_count(db));
  out_.append(reinterpret_cast<const char*>(&n), 4);
  for (uint32_t i = 0; i < n; ++i) {
    sqlite3_value* v = nullptr;
    sqlite3_preupdate_new(db, static_cast<int>(i), &v);
    int type = v ? sqlite3_value_type(v) : SQLITE_NULL;
    switch (type) {
      case SQLITE_INTEGER:
        out_.push_back(1);
        Int(sqlite3_value_int64(v));
        break;
      case SQLITE_FLOAT: {
        out_.push_back(2);
        double d = sqlite3_value_double(v);
        out_.append(reinterpret_cast<const char*>(&d), 8);
        break;
      }
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        out_.push_back(type == SQLITE_TEXT ? 3 : 4);
        const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v)) : sqlite3_value_blob(v);
        int size = sqlite3_value_bytes(v);
        // A zero-length blob can come back as a null pointer, so an empty literal keeps the string
        // constructor's pointer valid.
        Text(std::string(static_cast<const char*>(data) ? static_cast<const char*>(data) : "", static_cast<size_t>(size)));
        break;
      }
      default:
        out_.push_back(0);
    }
  }
}

void ChangeSetWriter::Schema(const std::string& sql) {
  out_.push_back('S');
  Text(sql);
}

void ChangeSetWriter::CreateTable(int fileid, const std::string& table, const std::string& definition) {
  out_.push_back('C');
  Int(fileid);
  Text(table);
  Text(definition);
}

void ChangeSetWriter::DropTable(const std::string& table) {
  out_.push_back('X');
  Text(table);
}

void ChangeSetWriter::Insert(sqlite3* db, const std::string& table, int64_t rowid) {
  out_.push_back('I');
  Text(table);
  Int(rowid);
  NewValues(db);
}

void ChangeSetWriter::Update(sqlite3* db, const std::string& table, int64_t old_rowid, int64_t new_rowid) {
  out_.push_back('U');
  Text(table);
  Int(old_rowid);
  Int(new_rowid);
  NewValues(db);
}

// A delete carries only the rowid; no column values are recorded.
void ChangeSetWriter::Delete(const std::string& table, int64_t rowid) {
  out_.push_back('D');
  Text(table);
  Int(rowid);
}

namespace {

class Reader {
 public:
  explicit Reader(const std::string& b) : b_(b) {}
  bool done() const { return pos_ >= b_.size(); }
  char Kind() { return Take(1)[0]; }
  int64_t Int() {
    int64_t v;
    std::memcpy(&v, Take(8), 8);
    return v;
  }
  uint32_t U32() {
    uint32_t v;
    std::memcpy(&v, Take(4), 4);
    return v;
  }
  std::string Text() {
    uint32_t n = U32();
    return std::string(Take(n), n);
  }
  Value ReadValue() {
    switch (Kind()) {
      case 0: return Value::Null();
      case 1: return Value::Int(Int());
      case 2: {
        double d;
        std::memcpy(&d, Take(8), 8);
        return Value::Float(d);
      }
      case 3: return Value::Text(Text());
      case 4: return Value::Binary(Text());
      default: throw std::runtime_error("change set: bad value");
    }
  }

 private:
  // Comparing the remaining size, rather than pos_ + n, cannot overflow because pos_ never passes
  // b_.size(); a short buffer throws instead of reading past the end.
  const char* Take(size_t n) {
    if (b_.size() - pos_ < n) throw std::runtime_error("change set: truncated");
    const char* p = b_.data() + pos_;
    pos_ += n;
    return p;
  }
  const std::string& b_;
  size_t pos_ = 0;
};

}  // namespace

// Column lists and table-to-file lookups are cached per table. Every 'S', 'C' and 'X' entry clears
// both caches, because those entries can change which tables exist and their columns.
void ApplyChangeSet(SqliteDb& db, const std::string& bytes, const ApplyTarget& target) {
  std::map<std::string, std::vector<std::string>> columns;  // table -> column names
  std::map<std::string, int> file_of;                        // table -> the file it lives in
  auto column_list = [&](const std::string& table) -> const std::vector<std::string>& {
    auto it = columns.find(table);
    if (it != columns.end()) return it->second;
    std::vector<std::string> names;
    for (auto& row : db.Query("SELECT name FROM pragma_table_info(?1)", {Value::Text(table)})) names.push_back(row[0].s);
    return columns[table] = names;
  };
  auto table_file = [&](const std::string& table) {
    auto it = file_of.find(table);
    if (it != file_of.end()) return it->second;
    // Unknown tables default to file 1. When several schemas hold the table, the last match in
    // target.files wins.
    int fileid = 1;
    for (const auto& [id, schema] : target.files)
      if (!db.Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1", {Value::Text(table)})
               .empty())
        fileid = id;
    return file_of[table] = fileid;
  };
  auto schema_of = [&](int fileid) {
    for (const auto& [id, schema] : target.files)
      if (id == fileid) return schema;
    throw std::runtime_error("change set: no file " + std::to_string(fileid));
  };
  Reader r(bytes);
  while (!r.done()) {
    char kind = r.Kind();
    if (kind == 'S') {
      std::string sql = r.Text();
      // Free schema statements are tied to file 1, so they run only when that file applies.
      if (target.applies(1)) db.Exec(sql);
      columns.clear();
      file_of.clear();
      continue;
    }
    if (kind == 'C') {
      int fileid = static_cast<int>(r.Int());
      std::string table = r.Text();
      std::string definition = r.Text();
      if (target.applies(fileid)) db.Exec("CREATE TABLE " + schema_of(fileid) + "." + QuoteIdent(table) + definition);
      columns.clear();
      file_of.clear();
      continue;
    }
    std::string table = r.Text();
    // Every remaining kind begins with a table name, so the name is read before dispatching on the
    // kind.
    const bool applies = target.applies(table_file(table));
    if (kind == 'X') {
      if (applies) db.Exec("DROP TABLE " + schema_of(table_file(table)) + "." + QuoteIdent(table));
      columns.clear();
      file_of.clear();
      continue;
    }
    if (kind == 'D') {
      int64_t rowid = r.Int();
      if (applies) db.Query("DELETE FROM " + QuoteIdent(table) + " WHERE rowid = ?1", {Value::Int(rowid)});
      continue;
    }
    if (kind != 'I' && kind != 'U') throw std::runtime_error("change set: bad entry");
    int64_t old_rowid = r.Int();
    int64_t new_rowid = kind == 'U' ? r.Int() : old_rowid;
    uint32_t n = r.U32();
    std::vector<Value> values{Value::Int(new_rowid)};
    // The values are consumed even when the entry is skipped, which keeps the reader aligned on
    // the next entry's kind byte.
    for (uint32_t i = 0; i < n; ++i) values.push_back(r.ReadValue());
    if (!applies) continue;
    const auto& names = column_list(table);
    // The recorded row must have exactly as many values as the live table has columns, or the
    // positional binding below would be wrong.
    if (names.size() != n) throw std::runtime_error("change set: columns of " + table + " differ");
    std::string sql;
    if (kind == 'I') {
      // For a table with columns a and b, this builds an INSERT listing rowid, a, b and binding
      // them to ?1, ?2, ?3. Passing the rowid explicitly reproduces the original row identity.
      sql = "INSERT INTO " + QuoteIdent(table) + " (rowid";
      for (const auto& c : names) sql += ", " + QuoteIdent(c);
      sql += ") VALUES (?1";
      for (size_t i = 0; i < n; ++i) sql += ", ?" + std::to_string(i + 2);
      sql += ")";
    } else {
      // The rowid itself is updated to new_rowid. With n = 2, a and b bind to ?2 and ?3, and the
      // old rowid is appended as ?4 for the WHERE clause.
      sql = "UPDATE " + QuoteIdent(table) + " SET rowid = ?1";
      for (size_t i = 0; i < n; ++i) sql += ", " + QuoteIdent(names[i]) + " = ?" + std::to_string(i + 2);
      sql += " WHERE rowid = ?" + std::to_string(n + 2);
      values.push_back(Value::Int(old_rowid));
    }
    db.Query(sql, values);
  }
}

}  // namespace standin::sql
