// Stored procedures and views made with CREATE PROCEDURE and CREATE VIEW.
//
// A procedure is kept as the text of the batch that made it, in the table
// arkwell_procedures of its database's primary file, so that it travels with the database
// through backups and its log; each call parses it again. A temporary procedure (#name,
// ##name) is kept in memory instead, by its session or by the catalog (TempProcedures.h). A
// view is a SQLite view of the translated query, in the same file; its creation goes to the
// log as schema SQL.
#include <algorithm>
#include <utility>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

// Table name in each database's attached primary schema, which ProcedureTable qualifies as
// "schema.arkwell_procedures"; one row holds one procedure.
constexpr const char* kProcedureTable = "arkwell_procedures";
// The name is the primary key under NOCASE, so two procedures differing only in letter case
// collide. The definition holds the full CREATE PROCEDURE batch text that CallUserProcedure parses
// again.
constexpr const char* kProcedureColumns = " (name nvarchar(128) COLLATE NOCASE PRIMARY KEY, definition nvarchar(-1))";

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
  // Only ASCII letters are lowered, which is enough for the variable keys that
  // BindProcedureArguments and CallUserProcedure must agree on.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using platform::SameText;

// A value as an SQL literal of SQLite, for a view, which cannot hold parameters.
std::string LiteralSql(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::Float: {
      // An infinity has no decimal form, so it becomes a literal too large for a double, which
      // SQLite reads back as infinity of the same sign.
      if (std::isinf(v.f)) return v.f > 0 ? "9e999" : "-9e999";
      char buf[40];
      // %.17g gives enough digits to read the same double back. A whole value such as 3.0 prints
      // as "3", so the next line makes it "3.0" to keep the REAL type, while "1e+20" is left as it
      // is.
      std::snprintf(buf, sizeof buf, "%.17g", v.f);
      std::string text = buf;
      if (text.find_first_of(".e") == std::string::npos) text += ".0";  // stays a real number
      return text;
    }
    case Value::Kind::Text: {
      std::string out = "'";
      // Quotes are doubled, so the text O'Brien becomes 'O''Brien'.
      for (char c : v.s) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    }
    case Value::Kind::Binary: {
      static const char* const kHex = "0123456789ABCDEF";
      std::string out = "X'";
      // Each byte becomes two upper-case hex digits, high nibble first, so the bytes 0x0A 0xFF
      // give X'0AFF'.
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
    // A quoted literal or identifier is copied whole, so a "?1" inside 'it''s ?1' stays text. The
    // scan steps over doubled quote characters and stops at a lone closing quote, or at the end if
    // none comes.
    if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < sql.size() && !(sql[end] == c && (end + 1 >= sql.size() || sql[end + 1] != c))) end += sql[end] == c ? 2 : 1;
      out += sql.substr(i, end + 1 - i);
      i = end;
      continue;
    }
    // The digits after '?' are a 1-based index into params. With params {5, 'a'}, "?2" becomes
    // 'a', and an index of 0 or past the end becomes NULL. The loop's ++i then resumes at the
    // first byte after the digits.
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

// The temp tables of the session other than those of table variables.
std::vector<std::string> TempTables(SqliteDb& db) {
  std::vector<std::string> names;
  // The LIKE pattern leaves out names starting with "#@". CallUserProcedure takes this list before
  // and after a body so it drops only the tables the body made.
  for (const auto& row : db.Query("SELECT name FROM temp.sqlite_master WHERE type = 'table' AND name NOT LIKE '#@%'"))
    names.push_back(row[0].s);
  return names;
}

}  // namespace

// Returns the qualified table name, or "" when the table is absent and create is false. Callers
// read "" as "no procedures in this database" rather than as an error.
std::string SessionImpl::ProcedureTable(const DatabaseEntry& db, bool create) {
  std::string schema = Attach(db);
  std::string table = schema + "." + kProcedureTable;
  bool exists = !db_->Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1",
                            {Value::Text(kProcedureTable)})
                     .empty();
  if (exists) return table;
  if (!create) return "";
  if (db.status & kDbReadOnly) throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {db.name})};
  // The first PendingFor runs before the CREATE TABLE. The second, after it, records the new table
  // in the pending changes when there are any, so the table reaches the log with the database.
  PendingFor(db.dbid);  // the gate, before the change
  Modify("CREATE TABLE " + table + kProcedureColumns, {});
  if (PendingChanges* p = PendingFor(db.dbid)) p->changes.CreateTable(1, kProcedureTable, kProcedureColumns);
  return table;
}

TempProcedures& SessionImpl::TempProceduresFor(const std::string& name) {
  // Only a "##" prefix selects the catalog's shared list. A single-# name stays in this session's
  // own list.
  return name.rfind("##", 0) == 0 ? catalog_.global_temp_procedures() : temp_procedures_;
}

void SessionImpl::RunCreateProcedure(const Statement& s) {
  const bool alter = !s.words.empty() && s.words[0] == "ALTER";
  if (s.target.is_temp()) {
    TempProcedures& temp = TempProceduresFor(s.target.name);
    // A temporary ALTER fails with 208 when the name is unknown, and a CREATE fails with 2714 when
    // it is taken. Create records spid_ with the new entry.
    if (alter && !temp.Alter(s.target.name, s.definition))
      throw SqlError{208, 16, FormatMessage(kInvalidObject, {s.target.name})};
    if (!alter && !temp.Create(s.target.name, s.definition, spid_))
      throw SqlError{2714, 16, FormatMessage(kObjectExists, {s.target.name})};
    return;
  }
  DatabaseEntry db = *catalog_.FindDatabase(database_id_);
  const std::string& name = s.target.name;
  // ALTER never creates the table, so an absent table means the procedure is absent and leads to
  // 208 below.
  std::string table = ProcedureTable(db, !alter);
  bool exists = !table.empty() &&
                !db_->Query("SELECT 1 FROM " + table + " WHERE name = ?1", {Value::Text(name)}).empty();
  if (alter) {
    if (!exists) throw SqlError{208, 16, FormatMessage(kInvalidObject, {name})};
    // The name matches under NOCASE, so the stored spelling of the name is kept and only the text
    // is replaced.
    Modify("UPDATE " + table + " SET definition = ?2 WHERE name = ?1", {Value::Text(name), Value::Text(s.definition)});
    return;
  }
  bool other_object = false;
  // The name must be free in every schema file of the database, not only in the procedure table,
  // because sqlite_master also lists tables, views, indexes and triggers.
  for (const std::string& schema : SchemasOf(db))
    other_object |= !db_->Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE name = ?1", {Value::Text(name)}).empty();
  if (exists || other_object) throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
  Modify("INSERT INTO " + table + " VALUES (?1, ?2)", {Value::Text(name), Value::Text(s.definition)});
}

void SessionImpl::RunDropProcedure(const Statement& s) {
  // Targets are handled in order, and each one may name another database. One that is missing
  // throws unless IF EXISTS was given, and the targets before it are not put back.
  for (const ObjectName& name : s.targets) {
    if (name.is_temp()) {
      if (!TempProceduresFor(name.name).Drop(name.name) && !s.if_exists)
        throw SqlError{3701, 11, FormatMessage(kCannotDropProcedure, {name.name})};
      continue;
    }
    DatabaseEntry db = name.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(name.database);
    std::string table = ProcedureTable(db, false);
    // Modify's count of deleted rows tells whether the procedure existed. An absent table counts
    // as zero.
    int64_t dropped = table.empty() ? 0 : Modify("DELETE FROM " + table + " WHERE name = ?1", {Value::Text(name.name)});
    if (dropped == 0 && !s.if_exists) throw SqlError{3701, 11, FormatMessage(kCannotDropProcedure, {name.name})};
  }
}

// Returns false when the database or the procedure cannot be found. It returns true once the
// procedure is found, even when binding its arguments fails.
bool SessionImpl::CallUserProcedure(const ObjectName& name, std::vector<CallArg>& args, Frame& f, int* status) {
  // A temporary procedure runs in the caller's database, wherever its name points.
  std::optional<DatabaseEntry> db = name.database.empty() || name.is_temp() ? catalog_.FindDatabase(database_id_)
                                                                            : catalog_.FindDatabase(name.database);
  if (!db) return false;
  std::string proc_name, definition;
  int64_t object_id = 0;  // as OBJECT_ID names it
  if (name.is_temp()) {
    std::optional<TempProcedures::Entry> temp = TempProceduresFor(name.name).Find(name.name);
    if (!temp) return false;
    proc_name = temp->name;
    definition = temp->definition;
    object_id = temp->id;
  } else {
    std::string table = ProcedureTable(*db, false);
    if (table.empty()) return false;
    auto rows = db_->Query("SELECT name, definition, rowid FROM " + table + " WHERE name = ?1", {Value::Text(name.name)});
    if (rows.empty()) return false;
    proc_name = rows[0][0].s;
    definition = rows[0][1].s;
    // The id is derived from the row's rowid, so rowid 2 gives 2003. It changes if the row is
    // deleted and inserted again.
    object_id = rows[0][2].i * 1000 + 3;
  }
  Batch batch;
  ParseError error;
  // A stored definition that no longer parses, or whose first statement is not CREATE PROCEDURE,
  // throws with severity 15.
  if (!ParseBatch(definition, &batch, &error) || batch.statements.empty() ||
      batch.statements[0]->kind != StmtKind::CreateProcedure)
    throw SqlError{error.number, 15, error.Text()};
  const Statement& proc = *batch.statements[0];
  // The nesting check comes before any session state is swapped, so throwing here needs no
  // restore.
  if (nest_level_ >= kMaxNesting) throw SqlError{217, 16, kNestingTooDeep};

  Frame inner{f.sink, proc_name, true};
  Variables frame;
  std::vector<int> param_of_arg;
  try {
    BindProcedureArguments(proc, proc_name, args, frame, param_of_arg);
  } catch (const SqlError& e) {
    // The call fails inside the procedure, before its first line.
    ReportError(e, 0, inner);
    SendDone(inner, false, 0, true);
    statement_error_ = e.number;
    for (CallArg& a : args) a.output = false;  // no value goes back
    *status = 0;
    return true;
  }

  // The body runs with its own variables, in its own database, one level deeper; temp
  // tables it made end with it.
  Variables saved = std::move(variables_);
  variables_ = std::move(frame);
  const int saved_dbid = database_id_;
  const std::string saved_db_name = database_name_;
  database_id_ = db->dbid;
  database_name_ = db->name;
  ++nest_level_;
  const int64_t saved_procedure_id = std::exchange(procedure_id_, object_id);
  const SetOptions saved_options = SaveSetOptions();  // SET options a procedure changes end with it
  std::vector<std::string> temp_before = TempTables(*db_);
  // The restore order matters. Cursors opened at the inner level close before the level drops, and
  // the frame's table variables are released before the caller's variables move back. Temp tables
  // missing from temp_before are dropped.
  auto restore = [&]() {
    cursors_.EndScope(nest_level_);
    --nest_level_;
    procedure_id_ = saved_procedure_id;
    RestoreSetOptions(saved_options);
    database_id_ = saved_dbid;
    database_name_ = saved_db_name;
    ReleaseTableVariables(variables_);
    for (const std::string& t : TempTables(*db_))
      if (std::find(temp_before.begin(), temp_before.end(), t) == temp_before.end())
        db_->Exec("DROP TABLE IF EXISTS temp." + QuoteIdent(t));
    variables_ = std::move(saved);
  };
  Flow flow;
  try {
    // The status is reset so a body that ends without RETURN reports 0 and not a value left from
    // an earlier call.
    return_status_ = 0;
    flow = RunList(proc.body, inner);
  } catch (...) {
    // On any exception the caller's state comes back before it propagates, and no OUTPUT value is
    // copied.
    restore();
    throw;
  }
  *status = flow == Flow::Return ? return_status_ : 0;
  // OUTPUT values are read from variables_ while it is still the procedure's frame. Running
  // restore first would move those variables away. An argument bound to no parameter (index -1) is
  // skipped.
  for (size_t i = 0; i < args.size(); ++i) {
    if (param_of_arg[i] < 0 || !args[i].output) continue;
    const ProcedureParam& p = proc.params[static_cast<size_t>(param_of_arg[i])];
    args[i].value = variables_[Lower(p.name)].value;
    if (args[i].name.empty()) args[i].name = p.name;
    ColumnInfo type;
    type.name = p.name;
    type.type = p.type.type;
    type.size = p.type.size;
    type.precision = p.type.precision;
    type.scale = p.type.scale;
    args[i].type = type;
  }
  restore();
  return true;
}

// Gives each parameter its argument, by position and then by name, or its default.
void SessionImpl::BindProcedureArguments(const Statement& proc, const std::string& name, std::vector<CallArg>& args,
                                         Variables& frame, std::vector<int>& param_of_arg) {
  const std::vector<ProcedureParam>& params = proc.params;
  // given holds one slot per parameter; param_of_arg holds one per argument, with -1 for unbound.
  // Unnamed arguments take positions in turn, so (1, @b = 2, 3) binds 1 and 3 to the first two
  // parameters.
  std::vector<const CallArg*> given(params.size(), nullptr);
  param_of_arg.assign(args.size(), -1);
  size_t position = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const CallArg& a = args[i];
    size_t index = params.size();
    if (a.name.empty()) {
      index = position++;
      if (index >= params.size()) throw SqlError{8144, 16, FormatMessage(kTooManyArguments, {name})};
    } else {
      // Names match case-insensitively. A name given twice leaves the later argument bound.
      for (size_t k = 0; k < params.size(); ++k)
        if (SameText(params[k].name, a.name)) index = k;
      if (index == params.size()) throw SqlError{8145, 16, FormatMessage(kNotAParameter, {a.name, name})};
    }
    if (a.output && !params[index].output)
      throw SqlError{8162, 16, FormatMessage(kNotOutputParameter, {params[index].name})};
    param_of_arg[i] = static_cast<int>(index);
    // An argument passed as DEFAULT stays unbound, so the parameter's default applies below.
    if (!a.use_default) given[index] = &a;
  }
  for (size_t k = 0; k < params.size(); ++k) {
    const ProcedureParam& p = params[k];
    Variable var{p.type, Value::Null(), "", ""};
    if (given[k]) {
      var.value = ConvertValue(given[k]->value, p.type);
    } else if (p.default_value) {
      // The default is evaluated at each call and converted to the declared type. A parameter with
      // neither an argument nor a default fails with 201.
      var.value = ConvertValue(Evaluate(*p.default_value), p.type);
    } else {
      throw SqlError{201, 16, FormatMessage(kMissingParameter, {name, p.name})};
    }
    frame[Lower(p.name)] = std::move(var);
  }
}

void SessionImpl::RunCreateView(const Statement& s) {
  DatabaseEntry db = *catalog_.FindDatabase(database_id_);
  if (db.status & kDbReadOnly) throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {db.name})};
  const std::string& name = s.target.name;
  std::string schema = Attach(db);
  // A view name must not clash with any object in the database's schema files or with a stored
  // procedure.
  bool taken = false;
  for (const std::string& file : SchemasOf(db))
    taken |= !db_->Query("SELECT 1 FROM " + file + ".sqlite_master WHERE name = ?1", {Value::Text(name)}).empty();
  std::string procedures = ProcedureTable(db, false);
  if (!procedures.empty())
    taken |= !db_->Query("SELECT 1 FROM " + procedures + " WHERE name = ?1", {Value::Text(name)}).empty();
  if (taken) throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
  Translator tr(*this);
  std::string select;
  // view_schema_ is set only while the SELECT is translated, and it is cleared even when
  // translation throws.
  view_schema_ = schema;
  try {
    select = tr.Select(*s.select);
  } catch (...) {
    view_schema_.clear();
    throw;
  }
  view_schema_.clear();
  std::string columns;
  // Each given column name is quoted into a list, so columns a and b give ("a", "b"). No columns
  // give an empty list.
  for (size_t i = 0; i < s.columns.size(); ++i) columns += (i ? ", " : "(") + QuoteIdent(s.columns[i]);
  if (!columns.empty()) columns += ")";
  // A view cannot hold ?N parameters, so their values are written into the SQL as literals.
  std::string body = QuoteIdent(name) + columns + " AS " + InlineParameters(select, tr.params);
  // The gate runs before the change. The logged schema SQL drops the schema prefix, since the log
  // names no attachment.
  PendingFor(db.dbid);
  Modify("CREATE VIEW " + schema + "." + body, {});
  if (PendingChanges* p = PendingFor(db.dbid)) p->changes.Schema("CREATE VIEW " + body);
}

void SessionImpl::RunDropView(const Statement& s) {
  for (const ObjectName& name : s.targets) {
    DatabaseEntry db = name.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(name.database);
    std::string schema = Attach(db);
    // The lookup matches views only, so DROP VIEW never removes a table of the same name. The name
    // as stored is used in the DROP and in the log.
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
