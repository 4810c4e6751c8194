// Stored procedures and views made with CREATE PROCEDURE and CREATE VIEW.
//
// A procedure is kept as the text of the batch that made it, in the table
// arkwell_procedures of its database's primary file, so that it travels with the database
// through backups and its log; each call parses it again. A temporary procedure (#name,
// ##name) is kept in memory instead, by its session or by the catalog (TempProcedures.h). A
// view is a SQLite view of the translated query, in the same file; its creation goes to the
// log as schema SQL.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

constexpr const char* kProcedureTable = "arkwell_procedures";
constexpr const char* kProcedureColumns = " (name nvarchar(128) COLLATE NOCASE PRIMARY KEY, definition nvarchar(-1))";

// A value as an SQL literal of SQLite, for a view, which cannot hold parameters.
std::string LiteralSql(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::Float: {
      if (std::isinf(v.f)) return v.f > 0 ? "9e999" : "-9e999";
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.f);
      std::string text = buf;
      if (text.find_first_of(".e") == std::string::npos) text += ".0";  // stays a real number
      return text;
    }
    case Value::Kind::Text: {
      std::string out = "'";
      for (char c : v.s) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    }
    case Value::Kind::Binary: {
      static const char* const kHex = "0123456789ABCDEF";
      std::string out = "X'";
      for (unsigned char c : v.s) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return out + "'";
    }
  }
  return "NULL";
}

// The translated SQL with each ?N replaced by its value; quoted text and names are left
// as they are.
std::string InlineParameters(const std::string& sql, const std::vector<Value>& params) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < sql.size() && !(sql[end] == c && (end + 1 >= sql.size() || sql[end + 1] != c))) end += sql[end] == c ? 2 : 1;
      out += sql.substr(i, end + 1 - i);
      i = end;
      continue;
    }
    if (c == '?' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      size_t end = i + 1;
      while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
      size_t index = std::stoul(sql.substr(i + 1, end - i - 1));
      out += index >= 1 && index <= params.size() ? LiteralSql(params[index - 1]) : "NULL";
      i = end - 1;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string SessionImpl::ProcedureTable(const DatabaseEntry& db, bool create) {
  std::string schema = Attach(db);
  std::string table = schema + "." + kProcedureTable;
  bool exists = !db_->Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1",
                            {Value::Text(kProcedureTable)})
                     .empty();
  if (exists) return table;
  if (!create) return "";
  if (db.status & kDbReadOnly) throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {db.name})};
  PendingFor(db.dbid);  // the gate, before the change
  Modify("CREATE TABLE " + table + kProcedureColumns, {});
  if (PendingChanges* p = PendingFor(db.dbid)) p->changes.CreateTable(1, kProcedureTable, kProcedureColumns);
  return table;
}

TempProcedures& SessionImpl::TempProceduresFor(const std::string& name) {
  return name.rfind("##", 0) == 0 ? catalog_.global_temp_procedures() : temp_procedures_;
}

void SessionImpl::RunCreateProcedure(const Statement& s) {
  const bool alter = !s.words.empty() && s.words[0] == "ALTER";
  if (s.target.is_temp()) {
    TempProcedures& temp = TempProceduresFor(s.target.name);
    if (alter && !temp.Alter(s.target.name, s.definition))
      throw SqlError{208, 16, FormatMessage(kInvalidObject, {s.target.name})};
    if (!alter && !temp.Create(s.target.name, s.definition, spid_))
      throw SqlError{2714, 16, FormatMessage(kObjectExists, {s.target.name})};
    return;
  }
  DatabaseEntry db = *catalog_.FindDatabase(database_id_);
  const std::string& name = s.target.name;
  std::string table = ProcedureTable(db, !alter);
  bool exists = !table.empty() &&
                !db_->Query("SELECT 1 FROM " + table + " WHERE name = ?1", {Value::Text(name)}).empty();
  if (alter) {
    if (!exists) throw SqlError{208, 16, FormatMessage(kInvalidObject, {name})};
    Modify("UPDATE " + table + " SET definition = ?2 WHERE name = ?1", {Value::Text(name), Value::Text(s.definition)});
    return;
  }
  bool other_object = false;
  for (const std::string& schema : SchemasOf(db))
    other_object |= !db_->Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE name = ?1", {Value::Text(name)}).empty();
  if (exists || other_object) throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
  Modify("INSERT INTO " + table + " VALUES (?1, ?2)", {Value::Text(name), Value::Text(s.definition)});
}

void SessionImpl::RunDropProcedure(const Statement& s) {
  for (const ObjectName& name : s.targets) {
    if (name.is_temp()) {
      if (!TempProceduresFor(name.name).Drop(name.name) && !s.if_exists)
        throw SqlError{3701, 11, FormatMessage(kCannotDropProcedure, {name.name})};
      continue;
    }
    DatabaseEntry db = name.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(name.database);
    std::string table = ProcedureTable(db, false);
    int64_t dropped = table.empty() ? 0 : Modify("DELETE FROM " + table + " WHERE name = ?1", {Value::Text(name.name)});
    if (dropped == 0 && !s.if_exists) throw SqlError{3701, 11, FormatMessage(kCannotDropProcedure, {name.name})};
  }
}

void SessionImpl::RunCreateView(const Statement& s) {
  DatabaseEntry db = *catalog_.FindDatabase(database_id_);
  if (db.status & kDbReadOnly) throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {db.name})};
  const std::string& name = s.target.name;
  std::string schema = Attach(db);
  bool taken = false;
  for (const std::string& file : SchemasOf(db))
    taken |= !db_->Query("SELECT 1 FROM " + file + ".sqlite_master WHERE name = ?1", {Value::Text(name)}).empty();
  std::string procedures = ProcedureTable(db, false);
  if (!procedures.empty())
    taken |= !db_->Query("SELECT 1 FROM " + procedures + " WHERE name = ?1", {Value::Text(name)}).empty();
  if (taken) throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
  Translator tr(*this);
  std::string select;
  view_schema_ = schema;
  try {
    select = tr.Select(*s.select);
  } catch (...) {
    view_schema_.clear();
    throw;
  }
  view_schema_.clear();
  std::string columns;
  for (size_t i = 0; i < s.columns.size(); ++i) columns += (i ? ", " : "(") + QuoteIdent(s.columns[i]);
  if (!columns.empty()) columns += ")";
  std::string body = QuoteIdent(name) + columns + " AS " + InlineParameters(select, tr.params);
  PendingFor(db.dbid);
  Modify("CREATE VIEW " + schema + "." + body, {});
  if (PendingChanges* p = PendingFor(db.dbid)) p->changes.Schema("CREATE VIEW " + body);
}

void SessionImpl::RunDropView(const Statement& s) {
  for (const ObjectName& name : s.targets) {
    DatabaseEntry db = name.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(name.database);
    std::string schema = Attach(db);
    auto rows = db_->Query("SELECT name FROM " + schema + ".sqlite_master WHERE type = 'view' AND name = ?1",
                           {Value::Text(name.name)});
    if (rows.empty() && s.if_exists) continue;
    if (rows.empty()) throw SqlError{3701, 11, FormatMessage(kCannotDropView, {name.name})};
    PendingFor(db.dbid);
    Modify("DROP VIEW " + schema + "." + QuoteIdent(rows[0][0].s), {});
    if (PendingChanges* p = PendingFor(db.dbid)) p->changes.Schema("DROP VIEW " + QuoteIdent(rows[0][0].s));
  }
}

}  // namespace standin::sql
