// CREATE, ALTER and DROP of procedures and views, on what the session gives (DefinitionContext.h).
#include <cctype>
#include <cmath>
#include <cstdio>

#include "standin/sql/definitions/DefinitionExecutor.h"

#include "standin/sql/Messages.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {
namespace {

// Procedures are stored as rows of this table in a database's primary file, and the first CREATE
// PROCEDURE makes the table. The NOCASE primary key keeps names unique without regard to case.
constexpr const char* kProcedureTable = "arkwell_procedures";
constexpr const char* kProcedureColumns = " (name nvarchar(128) COLLATE NOCASE PRIMARY KEY, definition nvarchar(-1))";

// A value as an SQL literal of SQLite, for a view, which cannot hold parameters.
std::string LiteralSql(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::Float: {
      // This literal is too large for a double, and SQLite reads it back as an infinite real.
      if (std::isinf(v.f)) return v.f > 0 ? "9e999" : "-9e999";
      char buf[40];
      // %.17g keeps enough digits for a double to read back unchanged.
      std::snprintf(buf, sizeof buf, "%.17g", v.f);
      std::string text = buf;
      // Example: 3.0 prints as 3, which SQLite would take as an integer, so it becomes 3.0. 1e+20
      // already contains an e and is kept as it is.
      if (text.find_first_of(".e") == std::string::npos) text += ".0";  // stays a real number
      return text;
    }
    case Value::Kind::Text: {
      std::string out = "'";
      // Single quotes are doubled, so it's becomes 'it''s'.
      for (char c : v.s) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    }
    case Value::Kind::Binary: {
      static const char* const kHex = "0123456789ABCDEF";
      std::string out = "X'";
      for (unsigned char c : v.s) {
        // Each byte gives two upper-case hex digits, high nibble first: byte 0xAF becomes AF.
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
    // A quoted run is copied whole, so a ?1 inside a string or a quoted name stays literal text.
    if (c == '\'' || c == '"') {
      // The scan steps over a doubled quote as an escaped one and stops at the first lone closing
      // quote. An unterminated run ends at the end of the text, and substr copies the rest.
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
      // Example with two parameters: ?2 becomes the second value's literal, while ?0 or ?3 become
      // NULL.
      out += index >= 1 && index <= params.size() ? LiteralSql(params[index - 1]) : "NULL";
      // end is the first character after the digits, and the loop's ++i lands on it.
      i = end - 1;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

void DefinitionExecutor::Run(const Statement& s) {
  switch (s.kind) {
    case StmtKind::CreateProcedure: CreateProcedure(s); return;
    case StmtKind::DropProcedure: DropProcedure(s); return;
    case StmtKind::CreateView: CreateView(s); return;
    // Every statement kind other than the three above is taken as DROP VIEW.
    default: DropView(s); return;
  }
}

std::string DefinitionExecutor::ProcedureTable(const DatabaseEntry& db, bool create) {
  // Attach returns the primary file's schema, so the table is looked for and made there only.
  std::string schema = context_.Attach(db);
  std::string table = schema + "." + kProcedureTable;
  bool exists = !context_.Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1",
                                {Value::Text(kProcedureTable)})
                     .empty();
  if (exists) return table;
  // Returns empty when the table is absent and create is false; callers read that as there being
  // no procedures.
  if (!create) return "";
  if (db.status & kDbReadOnly) throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {db.name})};
  // The first call takes the log's gate, so it is held while the table is made. The second call
  // records the change once it is done.
  context_.LoggedChanges(db.dbid);  // the gate, before the change
  context_.Modify("CREATE TABLE " + table + kProcedureColumns, {});
  if (ChangeSetWriter* changes = context_.LoggedChanges(db.dbid)) changes->CreateTable(1, kProcedureTable, kProcedureColumns);
  return table;
}

bool DefinitionExecutor::InFiles(const DatabaseEntry& db, const std::string& name) {
  bool found = false;
  // Every data file is searched, and |= keeps any query from being skipped. Any entry in
  // sqlite_master counts, whether a table, view, index or trigger.
  for (const std::string& schema : context_.SchemasOf(db))
    found |= !context_.Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE name = ?1", {Value::Text(name)}).empty();
  return found;
}

void DefinitionExecutor::CreateProcedure(const Statement& s) {
  // ALTER PROCEDURE arrives as the same statement kind and is told apart by its first word.
  const bool alter = !s.words.empty() && s.words[0] == "ALTER";
  if (s.target.is_temp()) {
    TempProcedures& temp = context_.TempProceduresFor(s.target.name);
    if (alter && !temp.Alter(s.target.name, s.definition))
      throw SqlError{208, 16, FormatMessage(kInvalidObject, {s.target.name})};
    if (!alter && !temp.Create(s.target.name, s.definition, context_.spid()))
      throw SqlError{2714, 16, FormatMessage(kObjectExists, {s.target.name})};
    return;
  }
  DatabaseEntry db = context_.CurrentDatabase();
  const std::string& name = s.target.name;
  // Only CREATE may make the procedure table. An ALTER in a database without one finds no row and
  // throws 208.
  std::string table = ProcedureTable(db, !alter);
  bool exists = !table.empty() &&
                !context_.Query("SELECT 1 FROM " + table + " WHERE name = ?1", {Value::Text(name)}).empty();
  if (alter) {
    if (!exists) throw SqlError{208, 16, FormatMessage(kInvalidObject, {name})};
    context_.Modify("UPDATE " + table + " SET definition = ?2 WHERE name = ?1",
                    {Value::Text(name), Value::Text(s.definition)});
    return;
  }
  // A new procedure may not share its name with any object in the data files or with another
  // procedure.
  if (InFiles(db, name) || exists) throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
  context_.Modify("INSERT INTO " + table + " VALUES (?1, ?2)", {Value::Text(name), Value::Text(s.definition)});
}

void DefinitionExecutor::DropProcedure(const Statement& s) {
  // Targets are dropped one at a time, so when one is missing without IF EXISTS, those before it
  // stay dropped.
  for (const ObjectName& name : s.targets) {
    if (name.is_temp()) {
      if (!context_.TempProceduresFor(name.name).Drop(name.name) && !s.if_exists)
        throw SqlError{3701, 11, FormatMessage(kCannotDropProcedure, {name.name})};
      continue;
    }
    DatabaseEntry db = name.database.empty() ? context_.CurrentDatabase() : context_.RequireDatabase(name.database);
    // With no procedure table nothing is deleted, and the zero count is treated as a missing
    // procedure.
    std::string table = ProcedureTable(db, false);
    int64_t dropped =
        table.empty() ? 0 : context_.Modify("DELETE FROM " + table + " WHERE name = ?1", {Value::Text(name.name)});
    if (dropped == 0 && !s.if_exists) throw SqlError{3701, 11, FormatMessage(kCannotDropProcedure, {name.name})};
  }
}

void DefinitionExecutor::CreateView(const Statement& s) {
  DatabaseEntry db = context_.CurrentDatabase();
  // A read-only database is refused before any name check or translation.
  if (db.status & kDbReadOnly) throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {db.name})};
  const std::string& name = s.target.name;
  std::string schema = context_.Attach(db);
  // The view's name must be free both among the data files' objects and among the procedures.
  bool taken = InFiles(db, name);
  std::string procedures = ProcedureTable(db, false);
  if (!procedures.empty())
    taken |= !context_.Query("SELECT 1 FROM " + procedures + " WHERE name = ?1", {Value::Text(name)}).empty();
  if (taken) throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
  TranslatedQuery select = context_.TranslateView(*s.select, schema);
  std::string columns;
  // Example: columns a and b give a list of both, each passed through QuoteIdent and wrapped in
  // parentheses. No columns give no list at all.
  for (size_t i = 0; i < s.columns.size(); ++i) columns += (i ? ", " : "(") + QuoteIdent(s.columns[i]);
  if (!columns.empty()) columns += ")";
  // Parameters are written in as literals because the view's stored SQL cannot hold bound values.
  std::string body = QuoteIdent(name) + columns + " AS " + InlineParameters(select.sql, select.params);
  context_.LoggedChanges(db.dbid);
  context_.Modify("CREATE VIEW " + schema + "." + body, {});
  // The gate is taken before the change and the record made after it, as in ProcedureTable. The
  // logged statement leaves out the schema prefix.
  if (ChangeSetWriter* changes = context_.LoggedChanges(db.dbid)) changes->Schema("CREATE VIEW " + body);
}

void DefinitionExecutor::DropView(const Statement& s) {
  for (const ObjectName& name : s.targets) {
    DatabaseEntry db = name.database.empty() ? context_.CurrentDatabase() : context_.RequireDatabase(name.database);
    std::string schema = context_.Attach(db);
    // Only views are matched, so a table of that name is not dropped but reported as 3701. Only
    // the primary file's schema is searched.
    auto rows = context_.Query("SELECT name FROM " + schema + ".sqlite_master WHERE type = 'view' AND name = ?1",
                               {Value::Text(name.name)});
    if (rows.empty() && s.if_exists) continue;
    if (rows.empty()) throw SqlError{3701, 11, FormatMessage(kCannotDropView, {name.name})};
    context_.LoggedChanges(db.dbid);
    // The name as sqlite_master stores it is the one quoted for both the DROP and the log entry.
    context_.Modify("DROP VIEW " + schema + "." + QuoteIdent(rows[0][0].s), {});
    if (ChangeSetWriter* changes = context_.LoggedChanges(db.dbid)) changes->Schema("DROP VIEW " + QuoteIdent(rows[0][0].s));
  }
}

}  // namespace standin::sql
