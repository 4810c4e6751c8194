/*
 * Carries one client session over a private in-memory SQLite connection: each database's files are
 * attached as schemas named by FileSchema, RunChecked dispatches the statements of a parsed batch
 * into translated SQLite text, and SQLite's results and errors are mapped back to the server's
 * column types and numbered messages. Reads go through Query, which types each result column from
 * the parse tree, the table's declared type or the values. Changes go through Modify, which wraps
 * each in a savepoint so that the change log OnPreUpdate gathers in pending_ is undone with it.
 * Run writes pending_ to each database's log once no transaction is open. OnAuthorize denies
 * writes to read-only schemas and protected job tables, and views nested too deeply; ThrowSqlite
 * reports those denials. TableSql resolves names and attaches databases on demand, and
 * RefreshAttachments detaches stale ones when the catalog's version moves.
 */
#include "standin/sql/session/SessionImpl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Collation.h"
#include "standin/sql/eval/DateTime2.h"
#include "standin/sql/eval/Decimal.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/eval/SubqueryFunction.h"
#include "standin/sql/parse/Parser.h"

namespace standin::sql {
namespace {

using platform::SameText;

// A declared type SQLite reports that is null or does not parse becomes sql_variant, which Query
// takes as "unknown" and then judges the column by its values.
TypeName TypeFromDecl(const char* decl) {
  TypeName t;
  if (decl && ParseTypeName(decl, &t)) return t;
  t.type = SqlType::SqlVariant;
  return t;
}

// A column's type, judged by its values when neither the tree nor the table tells it.
TypeName TypeFromValues(const std::vector<std::vector<Value>>& rows, size_t column) {
  TypeName t;
  t.type = SqlType::Int;
  bool seen = false;
  int64_t longest = 1;
  for (const auto& row : rows) {
    const Value& v = row[column];
    if (v.is_null()) continue;
    SqlType kind = v.kind == Value::Kind::Int ? (v.i > INT32_MAX || v.i < INT32_MIN ? SqlType::BigInt : SqlType::Int)
                   : v.kind == Value::Kind::Float  ? SqlType::Float
                   : v.kind == Value::Kind::Binary ? SqlType::VarBinary
                                                   : SqlType::NVarChar;
    // The first non-null value sets the type, and only an Int column widens afterwards: Int then
    // 3000000000 gives BigInt, Int then 1.5 gives Float, but Float then 7 stays Float and NVarChar
    // then 7 stays NVarChar. A column of nulls only stays Int.
    if (!seen || (t.type == SqlType::Int && kind != SqlType::Int)) t.type = kind;
    seen = true;
    longest = std::max<int64_t>(longest, static_cast<int64_t>(v.s.size()));
  }
  // Only text and binary columns get a size: the longest value's s length, at least 1, and past
  // 4000 the max size. Values "ab" and "abcde" give nvarchar(5).
  if (t.type == SqlType::NVarChar || t.type == SqlType::VarBinary)
    t.size = longest > 4000 ? kMaxSize : static_cast<int>(std::max<int64_t>(longest, 1));
  return t;
}

// A column's declared type for SQLite, with the collation its values compare by.
std::string StoredTypeDdl(const TypeName& t) {
  // Decimals are declared with the storage prefix and compared by the decimal collation, so that
  // text such as "10.5" and "9.25" orders by value; text columns use their own collation, or the
  // default one when none is given.
  if (t.type == SqlType::Numeric)
    return kDecimalStoragePrefix + t.ToSql() + " COLLATE " + kDecimalCollationName;
  if (IsTextType(t.type)) return t.ToSql() + " COLLATE " + (t.collation.empty() ? std::string(kCollationName) : t.collation);
  return t.ToSql();
}

// Copies the type's fields into the column description sent to the client; a collation is turned
// into its wire form only when one is named.
ColumnInfo InfoFrom(const std::string& name, const TypeName& t) {
  ColumnInfo c;
  c.name = name;
  c.type = t.type;
  c.size = t.size;
  c.precision = t.precision;
  c.scale = t.scale;
  if (!t.collation.empty()) c.collation = WireCollation(t.collation);
  if (IsTextType(t.type) && c.size == 0) c.size = 30;  // CAST(x AS varchar) without a length
  if ((t.type == SqlType::Binary || t.type == SqlType::VarBinary) && c.size == 0) c.size = 30;
  return c;
}

// Brings a value SQLite returned back to the column's type: nulls and sql_variant pass through,
// datetimes read as text stay text, and fixed-length char and nchar with a size are always
// converted to that length.
Value Normalize(const Value& v, const ColumnInfo& c) {
  if (v.is_null() || c.type == SqlType::SqlVariant) return v;
  TypeName t{c.type, c.size, c.precision, c.scale};
  if (c.type == SqlType::DateTime && v.kind == Value::Kind::Text) return v;
  if ((c.type == SqlType::Char || c.type == SqlType::NChar) && c.size > 0) return ConvertValue(v, t);
  // A value whose kind already matches needs no work, except for numeric, money and date types,
  // whose stored form differs from what is sent. A conversion that fails keeps the value as SQLite
  // gave it rather than failing the query.
  if (KindOf(c.type) == v.kind && c.type != SqlType::Numeric && c.type != SqlType::Money && !IsDateType(c.type)) return v;
  try {
    return ConvertValue(v, t);
  } catch (const SqlError&) {
    return v;
  }
}

}  // namespace

// The steps run in order: the connection and its hooks exist before any database is attached,
// catalog_version_ is taken before Attach so that RefreshAttachments only reacts to later changes,
// and database_id_ is set before Attach so that Attach's eviction spares it.
SessionImpl::SessionImpl(Catalog& catalog, int spid, const LoginEntry& login, const DatabaseEntry& database,
                         const LoginRequest& request)
    : catalog_(catalog), spid_(spid), login_(login), request_(request) {
  // Each session has its own connection; databases come in through ATTACH, and #tables live in its
  // temp schema.
  db_ = std::make_unique<SqliteDb>(":memory:");
  // "x" is always a name, never a string, as with QUOTED_IDENTIFIER ON.
  sqlite3_db_config(db_->handle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_->handle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // The functions translated SQL calls (tsql_assign, tsql_cast, tsql_add and the rest) must be
  // registered before any statement runs.
  RegisterFunctions(db_->handle(), this);
  RegisterSubqueryFunction(db_->handle());
  CountConnection();
  // The pre-update hook feeds the change log and the authorizer enforces read-only databases, the
  // job tables and view nesting; both receive this session as their first argument.
  sqlite3_preupdate_hook(db_->handle(), &SessionImpl::OnPreUpdate, this);
  sqlite3_set_authorizer(db_->handle(), &SessionImpl::OnAuthorize, this);
  catalog_version_ = catalog_.version();
  database_id_ = database.dbid;
  database_name_ = database.name;
  login_database_ = database.name;
  // Marks the session as using its login database, which LeaveDatabase undoes in the destructor or
  // SwitchDatabase undoes on USE.
  catalog_.EnterDatabase(database_id_);
  Attach(database);
  ApplyLoginOptions();
  PublishSession();
}

// Tears the session down in order: leaves the catalog and drops its global temp procedures, rolls
// back open work, then releases its ##tables and drops those now orphaned, and finally discards
// captured changes.
SessionImpl::~SessionImpl() {
  catalog_.LeaveDatabase(database_id_);
  catalog_.sessions().Remove(spid_);
  catalog_.global_temp_procedures().DropOwnedBy(spid_);
  if (trancount_ > 0) {
    try {
      db_->Exec("ROLLBACK");  // a connection that goes away rolls back its open work
    } catch (const SqliteError&) {
    }
  }
  // Cleared before dropping orphans, because DropOrphanedGlobalTempTables returns at once while
  // trancount_ is above zero.
  trancount_ = 0;
  catalog_.global_temp_tables().Release(spid_);
  DropOrphanedGlobalTempTables();
  DiscardChanges();
}

// Reads the database id back from a schema name made by FileSchema: "d5" and "d5_2" both give 5,
// because atoi stops at the underscore. "main", "temp" and "d_3" give 0, and so do names with any
// other non-digit character.
int DbidOfSchema(const std::string& schema) {
  if (schema.size() < 2 || schema[0] != 'd') return 0;
  size_t end = schema.find('_');
  if (end == std::string::npos) end = schema.size();
  if (end < 2) return 0;
  for (size_t i = 1; i < schema.size(); ++i)
    if (i != end && !std::isdigit(static_cast<unsigned char>(schema[i]))) return 0;
  return std::atoi(schema.c_str() + 1);
}

// Schema names for attached files: the primary file (fileid 1) of database 5 is "d5", and its file
// 3 is "d5_3".
std::string FileSchema(int dbid, int fileid) {
  return "d" + std::to_string(dbid) + (fileid == 1 ? "" : "_" + std::to_string(fileid));
}

// ---- change capture

SessionImpl::PendingChanges* SessionImpl::PendingFor(int dbid) {
  // Gives the change log entry for a database, creating it on first use; ids below 5 give null,
  // and so does schema 0 from temp or main, so temp tables and system databases are not captured.
  if (dbid < 5) return nullptr;  // system databases keep no log of their own
  auto it = pending_.find(dbid);
  if (it != pending_.end()) return &it->second;
  auto log = catalog_.Log(dbid);
  if (!log) return nullptr;
  PendingChanges& p = pending_[dbid];
  p.log = log;
  // The entry holds the log's gate shared until it is erased by FlushChanges, RollBackToMark or
  // DiscardChanges, so whoever takes the gate exclusively waits for this session's uncommitted
  // changes.
  p.gate = std::shared_lock<std::shared_timed_mutex>(log->gate());
  return &p;
}

void SessionImpl::OnPreUpdate(void* self, sqlite3* db, int op, const char* schema, const char* table,
                              sqlite3_int64 old_rowid, sqlite3_int64 new_rowid) {
  // Called by SQLite before each row it changes, with the schema the table sits in; rows of
  // databases with no log are skipped.
  auto* session = static_cast<SessionImpl*>(self);
  try {
    // The rowids let the change log read the row's values by table and rowid: both for an update,
    // only the old one for a delete.
    PendingChanges* p = session->PendingFor(DbidOfSchema(schema));
    if (!p) return;
    if (op == SQLITE_INSERT) p->changes.Insert(db, table, new_rowid);
    else if (op == SQLITE_UPDATE) p->changes.Update(db, table, old_rowid, new_rowid);
    else if (op == SQLITE_DELETE) p->changes.Delete(table, old_rowid);
  } catch (const std::exception&) {
    // The hook cannot fail the statement itself: Modify undoes it and reports this.
    auto database = session->catalog_.FindDatabase(DbidOfSchema(schema));
    // Only the first failing database is kept; Modify checks capture_error_ after the statement
    // and undoes it with error 9001.
    if (session->capture_error_.empty()) session->capture_error_ = database ? database->name : schema;
  }
}

// Authorizer run while a statement is prepared; returning SQLITE_DENY fails the prepare with
// SQLITE_AUTH, which ThrowSqlite turns into a message using the flags set here.
int SessionImpl::OnAuthorize(void* self, int action, const char* a, const char*, const char* schema, const char* view) {
  auto* session = static_cast<SessionImpl*>(self);
  // SQLite names the view a read happens in, then each view it expands, outermost first.
  ViewNesting& nesting = session->view_nesting_;
  // Remembers, for each table or view a column is read from, which view did the reading (empty at
  // the top level), so that a later SELECT inside that view can find its parent.
  if (action == SQLITE_READ && a) nesting.read_by.emplace(platform::LowerText(a), view ? platform::LowerText(view) : std::string());
  if (action == SQLITE_SELECT && view) {
    auto reader = nesting.read_by.find(platform::LowerText(view));
    auto outer = reader == nesting.read_by.end() ? nesting.depth.end() : nesting.depth.find(reader->second);
    const int depth = (outer == nesting.depth.end() ? 0 : outer->second) + 1;
    nesting.depth[platform::LowerText(view)] = depth;
    // Depth is the parent's depth plus one: when v1 reads v2, read_by maps v2 to v1, and v2's
    // SELECT gets depth[v1] + 1. Past kMaxNesting the flag makes ThrowSqlite report error 217
    // rather than an authorization error.
    if (depth > kMaxNesting) {
      nesting.exceeded = true;
      return SQLITE_DENY;
    }
  }
  // Creating and dropping tables and creating indexes count as writes, so DDL on a read-only
  // database is denied too.
  bool writes = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE ||
                action == SQLITE_CREATE_TABLE || action == SQLITE_DROP_TABLE || action == SQLITE_CREATE_INDEX;
  if (writes && schema && session->read_only_schemas_.count(schema)) return SQLITE_DENY;
  if (writes && schema && a && session->WritesAgentTableUnasked(schema, a)) {
    session->denied_write_ = a;
    session->denied_action_ = action == SQLITE_INSERT ? "INSERT" : action == SQLITE_UPDATE ? "UPDATE"
                              : action == SQLITE_DELETE ? "DELETE" : "ALTER";
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

// msdb's job tables are SQL Server Agent's: a login outside sysadmin changes them only
// through the job procedures, which keep to its own jobs. Written directly, a step of a
// job owned by sa could be given any command.
bool SessionImpl::WritesAgentTableUnasked(const std::string& schema, const std::string& table) const {
  static const std::set<std::string> kAgentTables = {"sysjobs",      "sysjobsteps",   "sysjobschedules",
                                                     "sysschedules", "sysjobservers", "sysjobhistory"};
  // True only for a login outside sysadmin, outside the job procedures, writing one of these
  // tables (by lower-case name) in msdb's schemas.
  return !IsSysadmin() && !in_job_procedure_ && DbidOfSchema(schema) == kMsdbDbid && kAgentTables.count(platform::LowerText(table));
}

// A snapshot of how many changes each database's log holds, which RollBackToMark returns to when a
// statement fails.
std::map<int, size_t> SessionImpl::ChangeMark() const {
  std::map<int, size_t> mark;
  for (const auto& [dbid, p] : pending_) mark[dbid] = p.changes.size();
  return mark;
}

// Entries created after the mark are erased, which also releases their shared gate; the others are
// cut back to their recorded size.
void SessionImpl::RollBackToMark(const std::map<int, size_t>& mark) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto m = mark.find(it->first);
    if (m == mark.end()) {
      it = pending_.erase(it);
      continue;
    }
    it->second.changes.Truncate(m->second);
    ++it;
  }
}

// Appends each database's captured changes as one record stamped with the current time; after
// success, or on the first failure, every entry is cleared and its gate released.
void SessionImpl::FlushChanges() {
  std::string now = FormatDateTime(NowMs(false));
  for (auto& [dbid, p] : pending_) {
    if (p.changes.empty()) continue;
    try {
      p.log->Append(LogRecordKind::Changes, now, p.changes.bytes());
    } catch (const SqliteError& e) {
      // Clearing before the throw releases all gates even though some logs got their record and
      // others did not.
      pending_.clear();
      ThrowSqlite(e);
    }
  }
  pending_.clear();
}

// May be called from another thread; the flag stops Run at its next statement, and the interrupt
// ends a running SQLite step with SQLITE_INTERRUPT, which ThrowSqlite maps to the cancel message.
void SessionImpl::Cancel() {
  cancel_ = true;
  sqlite3_interrupt(db_->handle());
}

void SessionImpl::SetEndHandler(std::function<void()> end) {
  // When the catalog ends this session, the running statement is cancelled first and then the
  // caller's end is run.
  catalog_.sessions().SetEnder(spid_, [this, end = std::move(end)] {
    Cancel();
    end();
  });
}

namespace {

// SET column op= value of an UPDATE: the operator on the column's value.
std::string CompoundSql(const std::string& op, const std::string& column, const std::string& value) {
  // "+=" and "^=" go through functions so that the server's rules for adding (including text) and
  // bitwise xor apply; other operators become plain SQL, as "*=" with c and 2 gives "(c * 2)".
  if (op == "+=") return "tsql_add(" + column + ", " + value + ")";
  if (op == "^=") return "tsql_xor(" + column + ", " + value + ")";
  return "(" + column + " " + op.substr(0, 1) + " " + value + ")";
}

}  // namespace

[[noreturn]] void SessionImpl::ThrowSqlite(const SqliteError& e) {
  std::string text = e.what();
  // The checks run in order of precedence: a view nested too deeply, an error already encoded by
  // the functions, locks and interrupts, authorization denials, then SQLite's message texts;
  // std::exchange resets each one-shot flag so it cannot affect the next error.
  if (std::exchange(view_nesting_.exceeded, false)) throw SqlError{217, 16, kNestingTooDeep};
  SqlError decoded{0, 0, ""};
  if (DecodeError(text, &decoded)) throw decoded;
  // SQLITE_BUSY and SQLITE_LOCKED both mean the session gave up waiting on another's lock,
  // reported as a lock timeout.
  if (e.code == SQLITE_BUSY || e.code == SQLITE_LOCKED) throw SqlError{1222, 16, kLockTimeout};
  if (e.code == SQLITE_INTERRUPT) throw SqlError{0, 0, kQueryCanceled};
  // A denied write to a job table names the action and table OnAuthorize recorded.
  if (e.code == SQLITE_AUTH && !denied_write_.empty()) {
    const std::string table = std::exchange(denied_write_, std::string());
    throw SqlError{229, 14, FormatMessage(kObjectPermissionDenied, {denied_action_, table, "msdb", "dbo"})};
  }
  if (e.code == SQLITE_AUTH) {
    std::string name = database_name_;
    // Any other denial is a write to a read-only database, named by the last read-only schema that
    // still maps to a database, or the current database when none does.
    for (const std::string& schema : read_only_schemas_)
      if (auto db = catalog_.FindDatabase(DbidOfSchema(schema))) name = db->name;
    throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {name})};
  }
  // "no such column: t.c" reports only the part after the last dot, c.
  if (text.rfind("no such column: ", 0) == 0) {
    std::string column = text.substr(16);
    size_t dot = column.rfind('.');
    throw SqlError{207, 16, FormatMessage(kInvalidColumn, {dot == std::string::npos ? column : column.substr(dot + 1)})};
  }
  // "NOT NULL constraint failed: t.c" splits at the first dot into table t and column c, and is
  // reported as INSERT.
  if (text.rfind("NOT NULL constraint failed: ", 0) == 0) {
    std::string where = text.substr(28);
    size_t dot = where.find('.');
    throw SqlError{515, 16, FormatMessage(kNullNotAllowed, {where.substr(dot + 1), where.substr(0, dot), "INSERT"})};
  }
  if (text.rfind("UNIQUE constraint failed: ", 0) == 0) {
    // "UNIQUE constraint failed: t.a, t.b": a UNIQUE key of table t over those columns, or
    // its primary key, by the name it was given.
    const std::string table = text.substr(26, text.find('.', 26) - 26);
    // Splits the column list after the prefix at each ", ": with "t.a, t.b", at=26 gives "a" up to
    // the comma, then at moves past ", " and "b" runs to the end.
    std::vector<std::string> columns;
    for (size_t at = 26; at < text.size();) {
      const size_t dot = text.find('.', at), end = std::min(text.find(", ", at), text.size());
      columns.push_back(dot < end ? text.substr(dot + 1, end - dot - 1) : text.substr(at, end - at));
      at = end + 2;
    }
    std::string key;
    try {
      // A UNIQUE key whose columns match in order and case-insensitively gives its own name;
      // otherwise the primary key's name is used, or an empty name when the table's keys cannot be
      // read.
      for (const UniqueKey& unique : UniqueKeysOf(table))
        if (std::equal(unique.columns.begin(), unique.columns.end(), columns.begin(), columns.end(), SameText))
          throw SqlError{2627, 14, FormatMessage(kDuplicateUniqueKey, {unique.name, table})};
      if (std::optional<TableKey> k = PrimaryKeyOf(table)) key = k->name;
    } catch (const SqliteError&) {
    }
    throw SqlError{2627, 14, FormatMessage(kDuplicateKey, {key, table})};
  }
  // 'near "x": syntax error' and 'unrecognized token: "x"' name the token the statement broke at.
  const bool syntax = text.find("syntax error") != std::string::npos || text.rfind("unrecognized token: ", 0) == 0;
  // The token is the text between the first and last double quote: 'near "FROM": syntax error'
  // reports FROM.
  const size_t open = text.find('"'), close = text.rfind('"');
  if (syntax && open != std::string::npos && close > open)
    throw SqlError{102, 15, FormatMessage(kIncorrectSyntax, {text.substr(open + 1, close - open - 1)})};
  // Nesting the translation could not make shallow enough for SQLite's parser.
  if (text == "parser stack overflow") throw SqlError{191, 15, kNestedTooDeeply};
  // Any SQLite error no rule above recognises becomes the generic query processor error.
  throw SqlError{8630, 16, kQueryProcessorError};
}

// ---- naming

std::string SessionImpl::Attach(const DatabaseEntry& db) {
  // Attaches a database's primary file and each secondary file not yet attached, and returns the
  // primary schema. Offline and restoring (but not standby) databases are refused only when first
  // attached; a database already attached is not checked again.
  auto it = attached_.find(db.dbid);
  if (it == attached_.end()) {
    if (db.status & kDbOffline) throw SqlError{942, 14, FormatMessage(kDatabaseOffline, {db.name})};
    if ((db.status & kDbLoading) && !(db.status & kDbStandby))
      throw SqlError{927, 14, FormatMessage(kDatabaseRestoring, {db.name})};
  }
  // Counts the schemas still to attach: for a new database 7 with a file 2 in group 1, one for
  // "d7" and one for "d7_2". Files of group 0 and file 1 are not counted as secondary files.
  size_t wanted = it == attached_.end() ? 1 : 0;
  for (const DatabaseFile& file : db.files)
    if (file.groupid != 0 && file.fileid != 1 && !attached_files_[db.dbid].count(file.fileid)) ++wanted;
  if (wanted == 0) return it->second;
  // Makes room by detaching other databases; the current one stays.
  const size_t limit = static_cast<size_t>(sqlite3_limit(db_->handle(), SQLITE_LIMIT_ATTACHED, -1));
  auto in_use = [&]() {
    size_t n = attached_.size();
    for (const auto& [dbid, files] : attached_files_) n += files.size();
    return n;
  };
  // SQLite caps the number of attached schemas, so other databases are detached until everything
  // fits; this happens only outside a transaction and never drops the current database or the one
  // being attached. If nothing can go, ATTACH itself fails.
  while (in_use() + wanted > limit && trancount_ == 0) {
    auto victim = std::find_if(attached_.begin(), attached_.end(),
                               [&](const auto& a) { return a.first != database_id_ && a.first != db.dbid; });
    if (victim == attached_.end()) break;
    Detach(victim->first);
  }
  std::vector<std::pair<int, std::string>> files;  // fileid, path: the primary file first
  if (it == attached_.end()) files.emplace_back(1, db.primary_file());
  for (const DatabaseFile& file : db.files)
    if (file.groupid != 0 && file.fileid != 1 && !attached_files_[db.dbid].count(file.fileid))
      files.emplace_back(file.fileid, file.filename);
  for (const auto& [fileid, path] : files) {
    std::string schema = FileSchema(db.dbid, fileid);
    try {
      // The path goes in as a bound parameter; the schema name is FileSchema's, made only of "d",
      // digits and "_".
      db_->Query("ATTACH DATABASE ?1 AS " + schema, {Value::Text(path)});
    } catch (const SqliteError& e) {
      ThrowSqlite(e);
    }
    if (fileid == 1) attached_[db.dbid] = schema;
    else attached_files_[db.dbid].insert(fileid);
    // Read-only and standby status is recorded per schema as it is attached, for OnAuthorize.
    if (db.status & (kDbReadOnly | kDbStandby)) read_only_schemas_.insert(schema);
    else read_only_schemas_.erase(schema);
  }
  return attached_[db.dbid];
}

// Secondary files are detached first, then the primary schema, and the bookkeeping is dropped only
// after every DETACH succeeds.
void SessionImpl::Detach(int dbid) {
  auto it = attached_.find(dbid);
  if (it == attached_.end()) return;
  for (int fileid : attached_files_[dbid]) db_->Exec("DETACH " + FileSchema(dbid, fileid));
  db_->Exec("DETACH " + it->second);
  attached_files_.erase(dbid);
  attached_.erase(it);
}

// The primary schema first, then one per secondary file in db.files order; Attach makes sure each
// is attached before the names are used.
std::vector<std::string> SessionImpl::SchemasOf(const DatabaseEntry& db) {
  std::vector<std::string> schemas{Attach(db)};
  for (const DatabaseFile& file : db.files)
    if (file.groupid != 0 && file.fileid != 1) schemas.push_back(FileSchema(db.dbid, file.fileid));
  return schemas;
}

// Runs only when the catalog's version has moved and no transaction is open, since detaching
// inside one would fail.
void SessionImpl::RefreshAttachments() {
  uint64_t now = catalog_.version();
  if (now == catalog_version_ || trancount_ > 0) return;
  catalog_version_ = now;
  std::vector<int> stale;
  // Other databases are detached so the next use attaches them again with current files and
  // status; the current database is kept unless it is gone from the catalog.
  for (const auto& [dbid, schema] : attached_)
    if (dbid != database_id_ || !catalog_.FindDatabase(dbid)) stale.push_back(dbid);
  for (int dbid : stale) Detach(dbid);
}

DatabaseEntry SessionImpl::RequireDatabase(const std::string& name) {
  auto db = catalog_.FindDatabase(name);
  if (!db) throw SqlError{911, 16, FormatMessage(kDatabaseNotFound, {name})};
  return *db;
}

std::string SessionImpl::TableSql(const ObjectName& name) {
  // Resolves a table name to SQLite text in order: a CTE, a name inside a view being defined, a
  // table variable, a catalog view, a ##table, a #table, the named or current database, then a
  // server-wide view in database 1.
  if (auto common = CommonTableSql(name)) return *common;
  if (!view_schema_.empty()) {
    // A view is kept in its database's file and may name only the tables beside it.
    if (name.is_temp()) throw SqlError{4508, 16, kViewOnTempTable};
    // view_schema_ is cleared for the nested lookup so that it resolves normally, and is restored
    // on both the success and the failure path.
    std::string schema = std::exchange(view_schema_, std::string());
    std::string table;
    try {
      table = TableSql(name);
    } catch (...) {
      view_schema_ = schema;
      throw;
    }
    view_schema_ = schema;
    // The result must lie in the view's own primary schema and is returned without it: with
    // view_schema_ "d5", d5."t" becomes "t", while a table in "d5_2" or another database is
    // refused.
    if (table.rfind(view_schema_ + ".", 0) != 0) throw SqlError{4512, 16, FormatMessage(kViewOtherDatabase, {name.name})};
    return table.substr(view_schema_.size() + 1);
  }
  // Table variables are SQLite tables in the temp schema, under the name the declaration stored in
  // the variable.
  if (!name.name.empty() && name.name[0] == '@') {
    auto it = variables_.find(platform::LowerText(name.name));
    if (it == variables_.end() || it->second.table.empty())
      throw SqlError{1087, 15, FormatMessage(kMustDeclareTable, {name.name})};
    return "temp." + QuoteIdent(it->second.table);
  }
  if (std::optional<std::string> view = CatalogViewSql(name)) return *view;
  if (SameText(name.name, "sysaltfiles") || SameText(name.name, "sysfiles")) catalog_.GrowFiles();  // sizes as the data stands
  // A ##name is found before the #name check because both count as temporary.
  if (IsGlobalTempName(name.name)) return GlobalTempTableSql(name.name);
  if (name.is_temp()) {
    auto rows = db_->Query("SELECT 1 FROM temp.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", {Value::Text(name.name)});
    if (rows.empty()) throw SqlError{208, 16, FormatMessage(kInvalidObject, {name.name})};
    return "temp." + QuoteIdent(name.name);
  }
  // Searches every file of the database for a table or view of that name, case-insensitively, and
  // returns it spelt as stored.
  auto lookup = [&](const DatabaseEntry& db) -> std::optional<std::string> {
    for (const std::string& schema : SchemasOf(db)) {
      auto rows = db_->Query("SELECT name FROM " + schema + ".sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE",
                             {Value::Text(name.name)});
      if (!rows.empty()) return schema + "." + QuoteIdent(rows[0][0].s);
    }
    return std::nullopt;
  };
  DatabaseEntry db = name.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(name.database);
  if (auto found = lookup(db)) return *found;
  // The server-wide compatibility views are visible from every database.
  if (name.database.empty() && (SameText(name.name, "sysdatabases") || SameText(name.name, "sysaltfiles") ||
                                SameText(name.name, "syslogins"))) {
    if (auto found = lookup(*catalog_.FindDatabase(1))) return *found;
  }
  // The message repeats the name as written: db.dbo.t with a database, dbo.t with only a schema, t
  // alone otherwise.
  std::string written = name.database.empty() ? name.name : name.database + "." + name.schema + "." + name.name;
  if (name.database.empty() && !name.schema.empty()) written = name.schema + "." + name.name;
  throw SqlError{208, 16, FormatMessage(kInvalidObject, {written})};
}

Value SessionImpl::VariableValue(const std::string& name) {
  std::string key = platform::LowerText(name);
  // System variables are read from session state; those not listed here go to cursors_ and then
  // ServerVariable, and names still unknown get error 137 as an undeclared variable would.
  if (key.rfind("@@", 0) == 0) {
    if (key == "@@rowcount") return Value::Int(rowcount_);
    if (key == "@@error") return Value::Int(last_error_);
    if (key == "@@trancount") return Value::Int(trancount_);
    if (key == "@@nestlevel") return Value::Int(nest_level_);
    if (key == "@@spid") return Value::Int(spid_);
    if (key == "@@servername") return Value::Text(FormatMessage("%s", {CallStateFunction("SERVERPROPERTY", {Value::Text("ServerName")}).s}));
    if (key == "@@servicename") return Value::Text(catalog_.settings().instance_name);
    if (key == "@@version")
      return Value::Text("Microsoft SQL Server " + catalog_.settings().product_version + " (stand-in) on Linux");
    if (key == "@@identity") return Value::Int(sqlite3_last_insert_rowid(db_->handle()));
    if (key == "@@language") return Value::Text(language_);
    if (key == "@@datefirst") return Value::Int(date_settings_.first_day);
    if (key == "@@options") return Value::Int(option_flags_ | (nocount_ ? kOptNoCount : 0));
    if (key == "@@max_precision") return Value::Int(38);
    if (key == "@@microsoftversion") return Value::Int(catalog_.is_version_8() ? 134218488 : 150995831);
    if (std::optional<Value> v = cursors_.SystemVariable(key)) return *v;
    if (std::optional<Value> v = ServerVariable(key)) return *v;
    throw SqlError{137, 15, FormatMessage(kMustDeclare, {name})};
  }
  auto it = variables_.find(key);
  // A table variable has no scalar value, so reading it is an undeclared-variable error.
  if (it == variables_.end() || !it->second.table.empty()) throw SqlError{137, 15, FormatMessage(kMustDeclare, {name})};
  const Variable& var = it->second;
  if ((var.type.type == SqlType::Char || var.type.type == SqlType::NChar) && var.value.kind == Value::Kind::Text) {
    // Comparisons ignore trailing blanks in SQL Server; SQLite compares them, so the
    // padding of char(n) stays out of the query.
    size_t end = var.value.s.find_last_not_of(' ');
    return Value::Text(end == std::string::npos ? "" : var.value.s.substr(0, end + 1));
  }
  return var.value;
}

// The declared type of a variable, including table variables; among system variables, four are
// nvarchar(128), ServerVariableType answers some, and any other @@name is int. A name that is
// neither declared nor @@ gives nothing.
std::optional<TypeName> SessionImpl::VariableType(const std::string& name) {
  std::string key = platform::LowerText(name);
  auto it = variables_.find(key);
  if (it != variables_.end()) return it->second.type;
  if (key == "@@servername" || key == "@@servicename" || key == "@@version" || key == "@@language")
    return TypeName{SqlType::NVarChar, 128, 0, 0};
  if (std::optional<TypeName> t = ServerVariableType(key)) return t;
  if (key.rfind("@@", 0) == 0) return TypeName{SqlType::Int, 0, 0, 0};
  return std::nullopt;
}

// ---- evaluation

Value SessionImpl::Evaluate(const Expr& e) {
  // Evaluates an expression by asking SQLite for one row; an empty result gives NULL.
  Translator tr(*this);
  std::string sql = "SELECT " + tr.Expression(e);
  auto r = Query(sql, tr.params, nullptr, nullptr);
  if (r.rows.empty()) return Value::Null();
  Value v = r.rows[0][0];
  // A decimal comes back as text, so it is marked numeric to keep it apart from real text when it
  // is assigned or sent.
  if (v.kind == Value::Kind::Text && Translator::IsDecimal(tr.TypeOf(e))) v.variant_type = SqlType::Numeric;
  return v;
}

bool SessionImpl::Condition(const Expr& e) {
  Translator tr(*this);
  // CASE yields 1 only when the condition is true, so a NULL (unknown) condition counts as false,
  // as in IF and WHILE.
  std::string sql = "SELECT CASE WHEN " + tr.Expression(e) + " THEN 1 ELSE 0 END";
  auto r = Query(sql, tr.params, nullptr, nullptr);
  return !r.rows.empty() && r.rows[0][0].kind == Value::Kind::Int && r.rows[0][0].i == 1;
}

void SessionImpl::Assign(const std::string& name, const Value& v, const std::optional<TypeName>& source) {
  // Converts the value to the variable's declared type; a sql_variant variable also remembers the
  // full source type (precision, scale, length) in variant_bases_.
  auto it = variables_.find(platform::LowerText(name));
  if (it == variables_.end() || !it->second.table.empty()) throw SqlError{137, 15, FormatMessage(kMustDeclare, {name})};
  Value typed = v;
  // A sql_variant keeps the type of what it was given: datetimes and decimals travel as text.
  if (it->second.type.type == SqlType::SqlVariant && source && source->type != SqlType::SqlVariant && !v.is_null() &&
      !v.variant_type)
    typed.variant_type = source->type;
  it->second.value = ConvertValue(typed, it->second.type);
  if (it->second.type.type == SqlType::SqlVariant) {
    // A NULL value or a source of unknown type forgets any earlier base, so a stale one is not
    // reported.
    if (source && source->type != SqlType::SqlVariant && !v.is_null()) variant_bases_[it->first] = *source;
    else variant_bases_.erase(it->first);
  }
}

// The stored base is returned only while it agrees with the value's current variant_type;
// otherwise no base is known.
std::optional<TypeName> SessionImpl::VariantBaseOf(const std::string& variable) {
  auto it = variables_.find(platform::LowerText(variable));
  auto base = variant_bases_.find(platform::LowerText(variable));
  if (it == variables_.end() || base == variant_bases_.end() || !it->second.value.variant_type ||
      base->second.type != *it->second.value.variant_type)
    return std::nullopt;
  return base->second;
}

QueryResult SessionImpl::Query(const std::string& sql, const std::vector<Value>& params, const SelectStmt* shape,
                               Translator* tr) {
  // Runs a statement and collects its rows and column descriptions; shape and tr, when given, let
  // column types come from the parse tree.
  sqlite3_stmt* stmt = nullptr;
  QueryResult result;
  // Taken before the statement so that changes a failing statement captured (through a function
  // with side effects, say) are dropped with it.
  auto mark = ChangeMark();
  view_nesting_ = ViewNesting{};
  try {
    int rc = sqlite3_prepare_v2(db_->handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, sqlite3_errmsg(db_->handle()));
    for (size_t i = 0; i < params.size(); ++i) BindValue(stmt, static_cast<int>(i + 1), params[i]);
    int n = sqlite3_column_count(stmt);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<Value> row;
      row.reserve(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) row.push_back(ColumnValue(stmt, c));
      result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw SqliteError(rc, sqlite3_errmsg(db_->handle()));
    // Column types: what the tree says, else the table's declared type, else the values.
    size_t items = shape ? shape->items.size() : 0;
    bool has_star = false;
    // A * in the list means columns no longer line up with items, so types from the tree are used
    // only when no item is a star.
    for (size_t i = 0; i < items; ++i) has_star |= shape->items[i].expr->kind == ExprKind::Star;
    for (int c = 0; c < n; ++c) {
      std::optional<TypeName> t;
      if (shape && !has_star && static_cast<size_t>(c) < items && tr) t = tr->TypeOf(*shape->items[c].expr);
      if (!t) {
        const char* decl = sqlite3_column_decltype(stmt, c);
        if (decl) t = TypeFromDecl(decl);
      }
      if (!t || t->type == SqlType::SqlVariant) {
        // An explicit sql_variant from the tree stays; one from a declared type or an unknown type
        // is judged by the values instead.
        bool variant = t && t->type == SqlType::SqlVariant && shape && !has_star;
        t = variant ? t : TypeFromValues(result.rows, static_cast<size_t>(c));
      }
      result.columns.push_back(InfoFrom(sqlite3_column_name(stmt, c), *t));
    }
    sqlite3_finalize(stmt);
  } catch (const SqliteError& e) {
    // The statement is finalized on every path (a null one is a no-op in SQLite) before the error
    // is mapped and thrown.
    sqlite3_finalize(stmt);
    RollBackToMark(mark);
    ThrowSqlite(e);
  }
  // Values are brought to the column types only after all types are known, since TypeFromValues
  // read the raw values.
  for (auto& row : result.rows)
    for (size_t c = 0; c < row.size(); ++c) row[c] = Normalize(row[c], result.columns[c]);
  MarkVariantBases(result, shape, tr);
  return result;
}

// A result column of CAST(x AS sql_variant) carries x's type with each value, which SQLite
// does not keep: datetimes and decimals would otherwise go out as text.
void SessionImpl::MarkVariantBases(QueryResult& result, const SelectStmt* shape, Translator* tr) {
  // Needs the tree and a one-to-one match of items to columns; a star breaks the match and leaves
  // the values unmarked.
  if (!shape || !tr || shape->items.size() != result.columns.size()) return;
  for (size_t c = 0; c < result.columns.size(); ++c) {
    const Expr& e = *shape->items[c].expr;
    if (result.columns[c].type != SqlType::SqlVariant) continue;
    std::optional<SqlType> base;
    if (e.kind == ExprKind::Cast && e.type.type == SqlType::SqlVariant) {
      std::optional<TypeName> inner = tr->TypeOf(*e.args[0]);
      if (inner) base = inner->type;
    }
    // A sql_variant variable passes on the base type of the value it holds.
    if (e.kind == ExprKind::Variable && e.name.rfind("@@", 0) != 0) base = VariableValue(e.name).variant_type;
    if (!base || *base == SqlType::SqlVariant) continue;
    for (auto& row : result.rows)
      if (!row[c].is_null() && !row[c].variant_type) row[c].variant_type = *base;
  }
}

// Every change runs inside a savepoint, so that a change the log could not capture is
// undone rather than kept without its log record.
int64_t SessionImpl::Modify(const std::string& sql, const std::vector<Value>& params) {
  // Returns the number of rows changed; on any failure the savepoint and the change log both go
  // back to where they were before the call.
  auto mark = ChangeMark();
  capture_error_.clear();
  view_nesting_ = ViewNesting{};
  // Undoing both the data and the captured changes keeps the log and the tables in step.
  auto undo = [&]() {
    try {
      db_->Exec("ROLLBACK TO arkwell_change; RELEASE arkwell_change");
    } catch (const SqliteError&) {
      // SQLite rolled the whole transaction back already.
    }
    RollBackToMark(mark);
  };
  db_->Exec("SAVEPOINT arkwell_change");
  try {
    db_->Query(sql, params);
  } catch (const SqliteError& e) {
    undo();
    ThrowSqlite(e);
  }
  // Read before RELEASE, which changes no rows.
  const int64_t count = sqlite3_changes64(db_->handle());
  // The statement succeeded but a row change could not be logged, so the data change is undone
  // rather than kept without its record.
  if (!capture_error_.empty()) {
    std::string database = capture_error_;
    capture_error_.clear();
    undo();
    throw SqlError{9001, 16, FormatMessage(kLogUnavailable, {database})};
  }
  try {
    db_->Exec("RELEASE arkwell_change");
  } catch (const SqliteError& e) {
    undo();
    ThrowSqlite(e);
  }
  return count;
}

void SessionImpl::SendResult(const QueryResult& r, Frame& f) {
  // Sends a query's rows, storing the count in @@ROWCOUNT; rows go through SentRow for the wire.
  f.sink.BeginResultSet(r.columns);
  for (const auto& row : r.rows) f.sink.Row(SentRow(row, r.columns));
  f.sink.EndResultSet();
  rowcount_ = static_cast<int64_t>(r.rows.size());
  SendDone(f, true, rowcount_);
}

void SessionImpl::SendReply(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows,
                            Frame& f) {
  // Sends rows built by the server itself as they are, and leaves @@ROWCOUNT alone.
  f.sink.BeginResultSet(columns);
  for (const auto& row : rows) f.sink.Row(row);
  f.sink.EndResultSet();
  SendDone(f, true, static_cast<int64_t>(rows.size()));
}

void SessionImpl::SendDone(Frame& f, bool has_count, int64_t count, bool error) {
  DoneInfo d;
  // NOCOUNT hides the count but still sends the DONE, so the client still sees where each
  // statement ended.
  d.has_count = has_count && !nocount_;
  d.count = count;
  d.error = error;
  d.in_procedure = f.in_procedure;
  f.sink.Done(d);
}

// ---- batches

void SessionImpl::ExecuteBatch(const std::string& utf8_text, ResultSink& sink) {
  // Runs one batch: parses it whole, runs its statements, then ends its cursors, transaction state
  // and table variables.
  CancelScope cancel_scope{cancel_};
  RequestScope request = BeginRequest();
  batch_cut_short_ = false;
  Frame f{sink, "", false};
  Batch batch;
  ParseError error;
  // A batch that does not parse runs no statement: the syntax error is reported at its line and
  // one DONE with the error flag closes the batch.
  if (!ParseBatch(utf8_text, &batch, &error, ParseOptions{OptionOn(kOptQuotedIdentifier)})) {
    ReportError(SqlError{error.number, 15, error.Text()}, error.line, f);
    SendDone(f, false, 0, true);
    return;
  }
  // Cleared after parsing succeeds and before running; the end of the batch clears them again
  // after their tables are released.
  variables_.clear();  // variables live for one batch
  InstallEvalOptions();
  try {
    // Recorded as cut short only when the abort came from a cancel, not from an error that ends
    // the batch.
    batch_cut_short_ = RunList(batch.statements, f) == Flow::Abort && cancel_;
  } catch (const BatchAborted&) {
  }
  // Scope 0 is the batch's own, so its local cursors go with it.
  cursors_.EndScope(0);
  EndBatchTransactionState(f);
  ReleaseTableVariables(variables_);
  variables_.clear();
}

void SessionImpl::ReportError(const SqlError& e, int line, Frame& f) {
  // Sends an error to the client with the procedure of the frame it happened in.
  ServerMessage m;
  m.number = e.number;
  m.severity = e.severity;
  m.state = e.state;
  m.text = e.text;
  m.line = line;
  m.procedure = f.procedure;
  f.sink.Message(m);
  // NULL and duplicate-key errors are followed by the informational "statement has been
  // terminated" message.
  if (e.number == 515 || e.number == 2627) {
    ServerMessage terminated = m;
    terminated.number = 3621;
    terminated.severity = 0;
    terminated.state = 0;
    terminated.text = kStatementTerminated;
    f.sink.Message(terminated);
  }
}

Flow SessionImpl::Run(const Statement& s, Frame& f) {
  // Runs one statement and turns its errors into messages; a cancelled session runs nothing more.
  if (cancel_) return Flow::Abort;
  try {
    // Each statement first drops attachments the catalog has changed since the last one.
    RefreshAttachments();
    NoteStatement(s);
    statement_error_ = 0;
    if (!BeforeStatement(s, f)) return Flow::Normal;
    Flow flow = RunChecked(s, f);
    SendPendingWarnings(f, s.line);
    // Outside a transaction, each statement's captured changes are logged as soon as it ends;
    // inside one they wait for COMMIT.
    if (trancount_ == 0) FlushChanges();
    NotifyAgentOfJobChanges();
    // Compound statements leave @@ERROR as the last statement inside them set it.
    if (s.kind != StmtKind::If && s.kind != StmtKind::While && s.kind != StmtKind::Block && s.kind != StmtKind::TryCatch)
      last_error_ = statement_error_;
    return flow;
  } catch (const SqlError& e) {
    if (trancount_ == 0) FlushChanges();
    NotifyAgentOfJobChanges();
    if (cancel_) return Flow::Abort;  // the cancel itself is not reported
    return OnStatementError(e, s.line, f);
  } catch (const SqliteError& e) {
    // A raw SQLite error reaching here was not captured through Modify, so outside a transaction
    // its pending changes are dropped rather than logged.
    if (trancount_ == 0) DiscardChanges();
    try {
      ThrowSqlite(e);
    } catch (const SqlError& mapped) {
      if (cancel_) return Flow::Abort;
      if (OnStatementError(mapped, s.line, f) == Flow::Abort) return Flow::Normal;  // SQLite's errors end no scope
    }
    return Flow::Normal;
  }
}

Flow SessionImpl::RunChecked(const Statement& s, Frame& f) {
  // A statement with a WITH list runs once through RunWithCommonTables, which re-enters here with
  // common_statement_ set to it.
  if (!s.common_tables.empty() && common_statement_ != &s) return RunWithCommonTables(s, f);
  switch (s.kind) {
    case StmtKind::Block: case StmtKind::If: case StmtKind::While: case StmtKind::Break:
    case StmtKind::Continue: case StmtKind::Return: case StmtKind::Goto: case StmtKind::Label:
    case StmtKind::WaitFor: case StmtKind::TryCatch: case StmtKind::Throw: case StmtKind::Raiserror:
      return RunFlowStatement(s, f);
    case StmtKind::Declare:
      for (const Declaration& d : s.declarations) {
        std::string key = platform::LowerText(d.name);
        // A name already declared in the batch is error 134, even with another type.
        if (variables_.count(key)) throw SqlError{134, 15, FormatMessage(kAlreadyDeclared, {d.name})};
        if (d.is_table) {
          DeclareTable(d);
          continue;
        }
        if (d.is_cursor) {
          Variable cursor_variable{TypeName{}, Value::Null(), "", ""};
          cursor_variable.is_cursor = true;
          variables_[key] = std::move(cursor_variable);
          continue;
        }
        variables_[key] = Variable{d.type, Value::Null(), "", ""};
        // The initializer is evaluated after the variable exists and is assigned without a source
        // type.
        if (d.init) Assign(d.name, Evaluate(*d.init));
      }
      return Flow::Normal;
    case StmtKind::SetVariable: {
      const Assignment& a = s.assignments[0];
      if (a.op == "=") {
        Translator tr(*this);
        Assign(a.variable, Evaluate(*a.value), tr.TypeOf(*a.value));
      } else {
        // "@x += 2" runs as the expression "@x + 2" and the result is assigned back to @x.
        Expr var;
        var.kind = ExprKind::Variable;
        var.name = a.variable;
        Expr sum;
        sum.kind = ExprKind::Binary;
        sum.op = a.op.substr(0, 1);
        sum.args.push_back(std::make_unique<Expr>(std::move(var)));
        // The right side is borrowed for one evaluation and handed back.
        sum.args.push_back(std::unique_ptr<Expr>(const_cast<Expr*>(a.value.get())));
        Value v;
        try {
          // The unique_ptr borrows the statement's own right side; releasing it on both paths
          // returns ownership to the tree, so it is neither freed nor used after this.
          v = Evaluate(sum);
        } catch (...) {
          (void)sum.args[1].release();
          throw;
        }
        (void)sum.args[1].release();
        Assign(a.variable, v);
      }
      return Flow::Normal;
    }
    case StmtKind::SetOption:
      RunSetOption(s, f);
      return Flow::Normal;
    case StmtKind::DropFunction:
      // The stand-in keeps no user-defined functions.
      if (!s.if_exists) throw SqlError{3701, 11, FormatMessage(kCannotDropFunction, {s.targets.at(0).name})};
      return Flow::Normal;
    case StmtKind::Select:
      RunSelect(s, f);
      return Flow::Normal;
    case StmtKind::Insert:
      RunInsert(s, f);
      return Flow::Normal;
    case StmtKind::Update:
      RunUpdate(s, f);
      return Flow::Normal;
    case StmtKind::Delete:
      RunDelete(s, f);
      return Flow::Normal;
    case StmtKind::Print: {
      ServerMessage m;
      m.number = 0;
      m.severity = 0;
      m.text = ValueToText(Evaluate(*s.args[0]));
      m.line = s.line;
      m.procedure = f.procedure;
      f.sink.Message(m);
      return Flow::Normal;
    }
    case StmtKind::Use:
      Use(s.option, f);
      return Flow::Normal;
    case StmtKind::Exec:
      RunExec(s, f);
      return Flow::Normal;
    case StmtKind::ExecString: {
      int status = 0;
      ExecuteSql(ValueToText(Evaluate(*s.args[0])), {}, f, &status);
      return Flow::Normal;
    }
    case StmtKind::BeginTran: case StmtKind::CommitTran: case StmtKind::RollbackTran:
      RunTransaction(s, f);
      return Flow::Normal;
    case StmtKind::CreateTable:
      RunCreateTable(s, f);
      return Flow::Normal;
    case StmtKind::DropTable:
      RunDropTable(s, f);
      return Flow::Normal;
    case StmtKind::TruncateTable:
      // TRUNCATE runs as a DELETE through Modify, so each removed row is captured for the log.
      Modify("DELETE FROM " + TableSql(s.target), {});
      return Flow::Normal;
    case StmtKind::CreateDatabase: case StmtKind::AlterDatabase: case StmtKind::DropDatabase:
    case StmtKind::CreateLogin: case StmtKind::Reconfigure:
      RunDatabaseDdl(s, f);
      return Flow::Normal;
    case StmtKind::Dbcc:
      RunDbcc(s, f);
      return Flow::Normal;
    case StmtKind::Backup: case StmtKind::Restore:
      RunBackupStatement(s, f);
      return Flow::Normal;
    case StmtKind::SaveTran:
      RunSaveTran(s);
      return Flow::Normal;
    case StmtKind::CreateProcedure: case StmtKind::DropProcedure: case StmtKind::CreateView:
    case StmtKind::DropView:
      RunDefinitionStatement(s);
      return Flow::Normal;
    case StmtKind::InsertBulk:
      RunInsertBulk(s);
      return Flow::Normal;
    case StmtKind::DeclareCursor: case StmtKind::OpenCursor: case StmtKind::FetchCursor:
    case StmtKind::CloseCursor: case StmtKind::DeallocateCursor:
      RunCursorStatement(s, f);
      return Flow::Normal;
  }
  return Flow::Normal;
}

void SessionImpl::SetDateOption(const Statement& s) {
  // The value is either the last word written, as in SET DATEFORMAT dmy, or an expression.
  const Value value = s.words.empty() ? Evaluate(*s.args.at(0)) : Value::Text(s.words.back());
  if (s.option == "DATEFORMAT") {
    const std::string order = platform::LowerText(ValueToText(value));
    static const char* const kOrders[] = {"mdy", "dmy", "ymd", "ydm", "myd", "dym"};
    if (std::find(std::begin(kOrders), std::end(kOrders), order) == std::end(kOrders))
      throw SqlError{2741, 16, FormatMessage(kInvalidDateOrder, {ValueToText(value)})};
    date_settings_.order = order;
  } else {
    const int64_t day = ConvertValue(value, TypeName{SqlType::Int, 0, 0, 0}).i;
    if (day < 1 || day > 7) throw SqlError{2740, 16, FormatMessage(kDateFirstRange, {std::to_string(day)})};
    date_settings_.first_day = static_cast<int>(day);
  }
  // Copies the settings to where date conversion reads them, so the next statement uses them.
  CurrentDateSettings() = date_settings_;
}

void SessionImpl::SwitchDatabase(const DatabaseEntry& db, ResultSink& sink) {
  // Attaching first means a database that cannot be attached leaves the session in its old
  // database.
  Attach(db);
  std::string old = database_name_;
  // Entering the new database before leaving the old one keeps the session counted in a database
  // throughout.
  catalog_.EnterDatabase(db.dbid);
  catalog_.LeaveDatabase(database_id_);
  database_id_ = db.dbid;
  database_name_ = db.name;
  sink.DatabaseChanged(old, db.name);
}

void SessionImpl::ResetConnection(bool keep_transaction, ResultSink& sink) {
  // Returns the session to a fresh connection's state: options, transaction (unless kept), temp
  // tables, temp procedures, cursors and variables, then the login database.
  date_settings_ = DateSettings{};
  lock_timeout_ = -1;
  text_size_ = kDefaultTextSize;
  if (trancount_ > 0 && !keep_transaction) {
    RollBackTransaction();
    sink.TransactionChanged(false, false);
  }
  for (const auto& row : db_->Query("SELECT name FROM temp.sqlite_master WHERE type = 'table'")) {
    db_->Exec("DROP TABLE temp." + QuoteIdent(row[0].s));
    // Inside a kept transaction the drop can be rolled back, which would bring the table back;
    // RollBackTransaction drops these names again.
    if (trancount_ > 0) reset_dropped_temp_.insert(row[0].s);
  }
  temp_procedures_.DropOwnedBy(spid_);
  cursors_.Clear();
  nocount_ = false;
  ApplyLoginOptions();
  variables_.clear();  // the tables of table variables went with the temp tables
  rowcount_ = 0;
  last_error_ = 0;
  if (!SameText(database_name_, login_database_)) {
    // A login database dropped since leaves the session where it is, as a failed USE would.
    if (auto db = catalog_.FindDatabase(login_database_)) SwitchDatabase(*db, sink);
  }
}

void SessionImpl::Use(const std::string& name, Frame& f) {
  SwitchDatabase(RequireDatabase(name), f.sink);
  ServerMessage m;
  m.number = 5701;
  m.severity = 0;
  m.state = 1;
  m.text = FormatMessage(kChangedDatabase, {database_name_});
  f.sink.Message(m);
}

// ---- queries and changes

void SessionImpl::RunSelect(const Statement& s, Frame& f) {
  // Handles a plain SELECT, SELECT @v = ..., and SELECT ... INTO a temp table.
  const SelectStmt& sel = *s.select;
  Translator tr(*this);
  std::string sql = tr.Select(sel);
  // Variable assignment is decided by the first item only.
  bool assigns = !sel.items.empty() && !sel.items[0].assign_to.empty();
  QueryResult r = Query(sql, tr.params, &sel, &tr);
  LimitRows(r);
  if (assigns) {
    // SELECT @a = x, @b = y: the last row wins; no row leaves the variables alone.
    if (!r.rows.empty()) {
      for (size_t i = 0; i < sel.items.size(); ++i)
        if (!sel.items[i].assign_to.empty()) Assign(sel.items[i].assign_to, r.rows.back()[i]);
    }
    rowcount_ = static_cast<int64_t>(r.rows.size());
    SendDone(f, true, rowcount_);
    return;
  }
  if (sel.into) {
    // Only temp targets are supported for INTO; any other target is reported as an existing
    // object.
    if (!sel.into->is_temp()) throw SqlError{2714, 16, FormatMessage(kObjectExists, {sel.into->name})};
    const std::string into = NewTempTableSql(sel.into->name);
    int identity_column = -1;
    for (size_t i = 0; i < sel.items.size(); ++i)
      if (sel.items[i].expr->kind == ExprKind::Function && sel.items[i].expr->name == "IDENTITY")
        identity_column = static_cast<int>(i);
    MakeTempTable(into, r, identity_column);
    rowcount_ = static_cast<int64_t>(r.rows.size());
    SendDone(f, true, rowcount_);
    return;
  }
  SendResult(r, f);
}

void SessionImpl::MakeTempTable(const std::string& table_sql, const QueryResult& r, int identity_column) {
  // Creates the table from the result's column types and fills it one row at a time, each row
  // through Modify.
  std::string ddl = "CREATE TABLE " + table_sql + " (";
  for (size_t c = 0; c < r.columns.size(); ++c) {
    const ColumnInfo& col = r.columns[c];
    TypeName t{col.type, col.size, col.precision, col.scale};
    // An IDENTITY() column goes on numbering the rows inserted later, as IDENTITY does.
    const bool identity = static_cast<int>(c) == identity_column;
    ddl += (c ? ", " : "") + QuoteIdent(col.name.empty() ? "column" + std::to_string(c + 1) : col.name) + " " +
           (identity ? std::string("INTEGER PRIMARY KEY AUTOINCREMENT") : StoredTypeDdl(t));
  }
  Modify(ddl + ")", {});
  std::string insert = "INSERT INTO " + table_sql + " VALUES (";
  // With three columns the statement is VALUES (?1, ?2, ?3), one parameter per column.
  for (size_t c = 0; c < r.columns.size(); ++c) insert += (c ? ", ?" : "?") + std::to_string(c + 1);
  insert += ")";
  // Each row is its own Modify, so @@ROWCOUNT comes from r rather than from the inserts.
  for (const auto& row : r.rows) Modify(insert, row);
}

namespace {

std::string QuotedType(const TypeName& type) {
  // The type's SQL text as a quoted SQL string literal, with each embedded quote doubled.
  std::string quoted;
  for (char c : type.ToSql()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return "'" + quoted + "'";
}

// `value_sql` converted to a column's declared type on the way in (tsql_assign). A decimal
// of known type stored as text keeps its scale ("1.50"), as its text would.
std::string AssignSql(const std::string& value_sql, const std::optional<TypeName>& type,
                      const std::optional<TypeName>& source = std::nullopt) {
  // Without a known column type the value goes in as translated.
  if (!type) return value_sql;
  std::string value = value_sql;
  if (source && source->type == SqlType::Numeric) {
    // A decimal travels as text: its type tells it from text for the conversion.
    const std::string target = IsTextType(type->type) ? "'varchar(64)'" : QuotedType(*type);
    // With a decimal source, "x" into an int column becomes tsql_assign(tsql_cast(x, <int>, NULL,
    // <source type>), <int>), each type quoted; a text column receives it as varchar(64).
    value = "tsql_cast(" + value + ", " + target + ", NULL, " + QuotedType(*source) + ")";
  }
  return "tsql_assign(" + value + ", " + QuotedType(*type) + ")";
}

std::optional<TypeName> TypeOfColumn(const std::vector<TableColumn>& columns, const std::string& name) {
  for (const auto& c : columns)
    if (SameText(c.name, name)) return c.type;
  return std::nullopt;
}

}  // namespace

void SessionImpl::RunInsert(const Statement& s, Frame& f) {
  // Inserts from DEFAULT VALUES, a VALUES list, a SELECT or an EXEC, and sets @@ROWCOUNT to the
  // rows inserted.
  std::string target = TableSql(s.target);
  std::string columns;
  if (!s.columns.empty()) {
    columns = " (";
    for (size_t i = 0; i < s.columns.size(); ++i) columns += (i ? ", " : "") + QuoteIdent(s.columns[i]);
    columns += ")";
  }
  int64_t count = 0;
  if (s.default_values) {
    count = Modify("INSERT INTO " + target + " DEFAULT VALUES", {});
  } else if (!s.rows.empty()) {
    Translator tr(*this);
    std::string sql = "INSERT INTO " + target + columns + " VALUES ";
    std::vector<std::optional<TypeName>> types = InsertTypes(target, s.columns);
    std::vector<TableColumn> all_columns;  // read once a DEFAULT asks for a column's default
    for (size_t r = 0; r < s.rows.size(); ++r) {
      sql += r ? ", (" : "(";
      for (size_t c = 0; c < s.rows[r].size(); ++c) {
        // The table's columns are read only if a DEFAULT appears with no column list, since only
        // then is the column name found by position.
        if (!s.rows[r][c] && s.columns.empty() && all_columns.empty()) all_columns = ColumnsOf(target);
        const std::string column = c < s.columns.size() ? s.columns[c] : c < all_columns.size() ? all_columns[c].name : "";
        // A DEFAULT becomes the column's default expression, whose type is unknown to the
        // conversion.
        std::string value = s.rows[r][c] ? tr.Expression(*s.rows[r][c]) : ColumnDefaultSql(target, column);
        std::optional<TypeName> source = s.rows[r][c] ? tr.TypeOf(*s.rows[r][c]) : std::nullopt;
        sql += (c ? ", " : "") + AssignSql(value, c < types.size() ? types[c] : std::nullopt, source);
      }
      sql += ")";
    }
    count = Modify(sql, tr.params);
  } else if (s.select) {
    // The selected rows pass through a named CTE so each column can be converted.
    Translator tr(*this);
    std::vector<std::optional<TypeName>> types = InsertTypes(target, s.columns);
    const auto& items = s.select->items;
    bool counted = std::none_of(items.begin(), items.end(),
                                [](const SelectItem& i) { return i.expr->kind == ExprKind::Star; });
    // The counts are checked only without a star, since a star's width is not known from the
    // items.
    if (counted && items.size() < types.size()) throw SqlError{120, 15, kInsertSelectFewer};
    if (counted && items.size() > types.size()) throw SqlError{121, 15, kInsertSelectMore};
    // The SELECT gets any TOP or ROWCOUNT limit before it is wrapped.
    std::string select = LimitedSelect(tr.Select(*s.select));
    std::string names, converted;
    for (size_t c = 0; c < types.size(); ++c) {
      std::string name = "__c" + std::to_string(c);
      names += (c ? ", " : "") + name;
      std::optional<TypeName> source = counted ? tr.TypeOf(*items[c].expr) : std::nullopt;
      converted += (c ? ", " : "") + AssignSql(name, types[c], source);
    }
    // With two target columns: WITH __src(__c0, __c1) AS (select) INSERT INTO t SELECT
    // tsql_assign(__c0, ...), tsql_assign(__c1, ...) FROM __src.
    count = Modify("WITH __src(" + names + ") AS (" + select + ") INSERT INTO " + target + columns + " SELECT " +
                       converted + " FROM __src",
                   tr.params);
  } else if (s.exec) {
    // INSERT ... EXEC: the procedure's result sets become rows of the target.
    struct Capture : ResultSink {
      // Rows of every result set the procedure sends, in order.
      std::vector<std::vector<Value>> rows;
      ResultSink* outer;
      void BeginResultSet(const std::vector<ColumnInfo>&) override {}
      void Row(const std::vector<Value>& values) override { rows.push_back(values); }
      void EndResultSet() override {}
      // Messages and database and transaction changes reach the client; DONE, return status and
      // output parameters are dropped.
      void Message(const ServerMessage& m) override { outer->Message(m); }
      void Done(const DoneInfo&) override {}
      void ReturnStatus(int32_t) override {}
      void OutputParameter(const std::string&, const ColumnInfo&, const Value&) override {}
      void DatabaseChanged(const std::string& a, const std::string& b) override { outer->DatabaseChanged(a, b); }
      void TransactionChanged(bool b, bool c) override { outer->TransactionChanged(b, c); }
    } capture;
    capture.outer = &f.sink;
    Frame inner{capture, f.procedure, true};
    // Runs as a procedure frame, so errors inside it are reported and handled as in a procedure.
    Run(*s.exec, inner);
    std::vector<std::optional<TypeName>> types = InsertTypes(target, s.columns);
    for (const auto& row : capture.rows) {
      std::string sql = "INSERT INTO " + target + columns + " VALUES (";
      std::vector<Value> values;
      for (size_t c = 0; c < row.size(); ++c) {
        sql += (c ? ", ?" : "?") + std::to_string(c + 1);
        // Values are converted in C++ to the column's type; columns past the known types go in
        // unchanged.
        values.push_back(c < types.size() && types[c] ? ConvertForColumn(row[c], *types[c]) : row[c]);
      }
      count += Modify(sql + ")", values);
    }
  }
  rowcount_ = count;
  SendDone(f, true, count);
}

std::vector<TableColumn> SessionImpl::ColumnsOf(const std::string& table_sql) {
  // table_sql is schema.table as TableSql gives it, each part an identifier.
  auto unquote = [](std::string part) {
    // Undoes QuoteIdent: "a""b" becomes a"b; a bare part is returned as it is.
    if (part.size() < 2 || part.front() != '"') return part;
    std::string out;
    for (size_t i = 1; i + 1 < part.size(); ++i) {
      out += part[i];
      if (part[i] == '"') ++i;  // a doubled quote stands for one
    }
    return out;
  };
  // A quoted schema ends at the first quote followed by a dot; an unquoted one, such as d5, at the
  // first dot.
  size_t dot = table_sql.front() == '"' ? table_sql.find("\".", 1) + 1 : table_sql.find('.');
  const std::string schema = unquote(table_sql.substr(0, dot)), table = unquote(table_sql.substr(dot + 1));
  std::vector<TableColumn> columns;
  for (const auto& row : db_->Query("SELECT name, type FROM pragma_table_info(?1, ?2) ORDER BY cid",
                                    {Value::Text(table), Value::Text(schema)})) {
    TableColumn c{row[0].s, std::nullopt};
    TypeName type;
    if (row[1].kind == Value::Kind::Text && ParseTypeName(row[1].s, &type)) {
      if (IsTextType(type.type)) type.collation = DeclaredCollation(schema, table, c.name);
      c.type = type;
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

std::string SessionImpl::DeclaredCollation(const std::string& schema, const std::string& table, const std::string& column) {
  // Gives the collation declared on a column only if the server knows it by that name, else an
  // empty string for the default.
  const char* collation = nullptr;
  if (sqlite3_table_column_metadata(db_->handle(), schema.c_str(), table.c_str(), column.c_str(), nullptr, &collation,
                                    nullptr, nullptr, nullptr) != SQLITE_OK ||
      !collation || !FindCollation(collation))
    return "";
  return FindCollation(collation)->name;
}

std::optional<TypeName> SessionImpl::ColumnType(const ObjectName& table, const std::string& column) {
  // Types are read from the table itself, also while a view is translated.
  struct KeepViewSchema {
    std::string& schema;
    std::string saved;
    ~KeepViewSchema() { schema = saved; }
  } keep{view_schema_, std::exchange(view_schema_, std::string())};
  // KeepViewSchema clears view_schema_ so TableSql gives a full schema.table that ColumnsOf can
  // split, and restores it when this returns or throws.
  return TypeOfColumn(ColumnsOf(TableSql(table)), column);
}

std::vector<std::string> SessionImpl::ColumnNames(const ObjectName& table) {
  // Names are read from the table itself, also while a view is translated.
  struct KeepViewSchema {
    std::string& schema;
    std::string saved;
    ~KeepViewSchema() { schema = saved; }
  } keep{view_schema_, std::exchange(view_schema_, std::string())};
  std::vector<std::string> names;
  // Same restore as ColumnType.
  for (const TableColumn& c : ColumnsOf(TableSql(table))) names.push_back(c.name);
  return names;
}

std::vector<std::optional<TypeName>> SessionImpl::InsertTypes(const std::string& table_sql,
                                                              const std::vector<std::string>& names) {
  // Types by position: the whole table without a column list, or the named columns in their
  // written order, with nothing for a name the table lacks.
  std::vector<TableColumn> columns = ColumnsOf(table_sql);
  std::vector<std::optional<TypeName>> types;
  if (names.empty()) {
    for (const TableColumn& c : columns) types.push_back(c.type);
  } else {
    for (const std::string& n : names) types.push_back(TypeOfColumn(columns, n));
  }
  return types;
}

namespace {

// The FROM entry that names the target of UPDATE/DELETE ... FROM, by alias or by name.
const TableRef* FindTarget(const TableRef& t, const ObjectName& target) {
  // Joins are searched left then right, and the first match wins.
  if (t.kind == TableRef::Kind::Join) {
    if (auto* l = FindTarget(*t.left, target)) return l;
    return FindTarget(*t.right, target);
  }
  if (t.kind != TableRef::Kind::Table) return nullptr;
  // An unqualified name matches an alias: UPDATE a ... FROM t AS a finds t.
  if (target.database.empty() && target.schema.empty() && !t.alias.empty() && SameText(t.alias, target.name)) return &t;
  // The table name matches when the entry has no alias, or when the target was written with a
  // schema or database.
  if (SameText(t.table.name, target.name) && (t.alias.empty() || !target.schema.empty() || !target.database.empty()))
    return &t;
  return nullptr;
}

// The types of the values SET assigns (a plain `=` only), while the translator knows the
// statement's tables.
std::vector<std::optional<TypeName>> AssignedTypes(const std::vector<Assignment>& assignments, Translator& tr) {
  // Only a plain = has a source type; a compound op's result type is left to the conversion.
  std::vector<std::optional<TypeName>> types;
  for (const Assignment& a : assignments)
    types.push_back(a.value && a.op == "=" ? tr.TypeOf(*a.value) : std::nullopt);
  return types;
}

}  // namespace

void SessionImpl::RunUpdate(const Statement& s, Frame& f) {
  // Without FROM, TOP or a ROWCOUNT limit, the update is one UPDATE statement; otherwise the new
  // values are computed by a SELECT and applied by rowid.
  Translator tr(*this);
  int64_t count = 0;
  if (s.from.empty() && !s.top && rowcount_limit_ == 0) {
    std::string table = TableSql(s.target);
    std::vector<TableColumn> table_columns = ColumnsOf(table);
    // The table is aliased with its own name so translated column references such as t.c resolve.
    std::string sql = "UPDATE " + table + " AS " + QuoteIdent(s.target.name) + " SET ";
    tr.AddScope(s.target.name, s.target);
    std::vector<std::optional<TypeName>> sources = AssignedTypes(s.assignments, tr);
    for (size_t i = 0; i < s.assignments.size(); ++i) {
      const Assignment& a = s.assignments[i];
      // SET @v = ... within UPDATE is not supported and is reported as a syntax error at the
      // variable.
      if (!a.variable.empty()) throw SqlError{102, 15, FormatMessage(kIncorrectSyntax, {a.variable})};
      std::string col = QuoteIdent(a.column.back());
      std::string value = a.value ? tr.Expression(*a.value) : "NULL";
      if (a.op != "=") value = CompoundSql(a.op, col, value);
      sql += (i ? ", " : "") + col + " = " + AssignSql(value, TypeOfColumn(table_columns, a.column.back()), sources[i]);
    }
    if (s.where) sql += " WHERE " + tr.Expression(*s.where);
    else if (s.cursor) sql += " WHERE rowid = " + CurrentOfRowid(*s.cursor, s.target);
    count = Modify(sql, tr.params);
  } else {
    // UPDATE alias SET ... FROM joins: the joined rows are computed first, then applied
    // to the target's rows by rowid, so every join form works.
    ObjectName real = s.target;
    std::string alias = s.target.name;
    std::string from;
    std::vector<std::optional<TypeName>> sources(s.assignments.size());
    if (s.from.empty()) {
      tr.AddScope(alias, s.target);
      sources = AssignedTypes(s.assignments, tr);
      from = TableSql(s.target) + " AS " + QuoteIdent(alias);
    } else {
      const TableRef* t = nullptr;
      for (const auto& ref : s.from)
        if (!t) t = FindTarget(*ref, s.target);
      if (t) {
        real = t->table;
        alias = t->alias.empty() ? t->table.name : t->alias;
      }
      tr.AddScope(s.from);
      if (!t) tr.AddScope(alias, s.target);
      sources = AssignedTypes(s.assignments, tr);
      from = tr.FromList(s.from);
      // A target not found in FROM is joined to it with a comma, that is, as a cross join filtered
      // by WHERE.
      if (!t) from = TableSql(s.target) + " AS " + QuoteIdent(alias) + ", " + from;
    }
    std::string inner = "SELECT " + QuoteIdent(alias) + ".rowid AS __rid";
    for (size_t i = 0; i < s.assignments.size(); ++i) {
      const Assignment& a = s.assignments[i];
      std::string col = QuoteIdent(alias) + "." + QuoteIdent(a.column.back());
      std::string value = a.value ? tr.Expression(*a.value) : "NULL";
      if (a.op != "=") value = CompoundSql(a.op, col, value);
      inner += ", " + value + " AS __v" + std::to_string(i);
    }
    inner += " FROM " + from;
    if (s.where) inner += " WHERE " + tr.Expression(*s.where);
    else if (s.cursor) inner += " WHERE " + QuoteIdent(alias) + ".rowid = " + CurrentOfRowid(*s.cursor, real);
    // TOP and ROWCOUNT limit the inner rows, and therefore the rows updated.
    inner += LimitClause(s, tr);
    std::string table = TableSql(real);
    std::vector<TableColumn> table_columns = ColumnsOf(table);
    std::string sql = "UPDATE " + table + " AS __t SET ";
    for (size_t i = 0; i < s.assignments.size(); ++i) {
      const std::string& column = s.assignments[i].column.back();
      sql += (i ? ", " : "") + QuoteIdent(column) + " = " +
             AssignSql("__u.__v" + std::to_string(i), TypeOfColumn(table_columns, column), sources[i]);
    }
    // Each target row takes the values of its own row in __u; a row matched by several joined rows
    // ends up with one of them.
    sql += " FROM (" + inner + ") AS __u WHERE __t.rowid = __u.__rid";
    count = Modify(sql, tr.params);
  }
  rowcount_ = count;
  SendDone(f, true, count);
}

void SessionImpl::RunDelete(const Statement& s, Frame& f) {
  // Same two paths as RunUpdate: a direct DELETE, or a SELECT of rowids that a DELETE then
  // removes.
  Translator tr(*this);
  int64_t count = 0;
  if (s.from.empty() && !s.top && rowcount_limit_ == 0) {
    std::string sql = "DELETE FROM " + TableSql(s.target) + " AS " + QuoteIdent(s.target.name);
    if (s.where) sql += " WHERE " + tr.Expression(*s.where);
    else if (s.cursor) sql += " WHERE rowid = " + CurrentOfRowid(*s.cursor, s.target);
    count = Modify(sql, tr.params);
  } else {
    ObjectName real = s.target;
    std::string alias = s.target.name;
    std::string from;
    const TableRef* t = nullptr;
    for (const auto& ref : s.from)
      if (!t) t = FindTarget(*ref, s.target);
    if (t) {
      real = t->table;
      alias = t->alias.empty() ? t->table.name : t->alias;
      from = tr.FromList(s.from);
    } else {
      from = TableSql(s.target) + " AS " + QuoteIdent(alias) + (s.from.empty() ? "" : ", " + tr.FromList(s.from));
    }
    // Only rowids are selected, so the join's other columns do not matter.
    std::string inner = "SELECT " + QuoteIdent(alias) + ".rowid FROM " + from;
    if (s.where) inner += " WHERE " + tr.Expression(*s.where);
    else if (s.cursor) inner += " WHERE " + QuoteIdent(alias) + ".rowid = " + CurrentOfRowid(*s.cursor, real);
    inner += LimitClause(s, tr);
    // The delete names the real table without its alias; rows are picked by their rowid.
    count = Modify("DELETE FROM " + TableSql(real) + " WHERE rowid IN (" + inner + ")", tr.params);
  }
  rowcount_ = count;
  SendDone(f, true, count);
}

// The data file a table created ON `group` lives in (the default group when empty): the
// first file of the group.
static int TableFile(const DatabaseEntry& db, const std::string& group) {
  // A named group is found by name. With no group, the default group is used, and a default group
  // other than group 1 is preferred when there are several.
  const FileGroup* chosen = nullptr;
  for (const FileGroup& g : db.groups)
    if (group.empty() ? g.is_default && (!chosen || chosen->groupid == 1) : SameText(g.name, group)) chosen = &g;
  // A database with no default group puts the table in its primary file.
  if (!chosen && group.empty()) return 1;
  if (!chosen) throw SqlError{1921, 16, FormatMessage(kTableNotInFilegroup, {group})};
  // The first file of the group in db.files order; a group with no files is error 622.
  for (const DatabaseFile& file : db.files)
    if (file.groupid == chosen->groupid) return file.fileid;
  throw SqlError{622, 16, FormatMessage(kFileGroupHasNoFiles, {chosen->name})};
}

void SessionImpl::RunCreateTable(const Statement& s, Frame&) {
  // A #table or ##table goes through NewTempTableSql; any other table goes to the file its
  // filegroup chooses, after a read-only check and a name check across all of the database's
  // files.
  std::string table;
  int fileid = 1;
  if (s.target.is_temp()) {
    table = NewTempTableSql(s.target.name);
  } else {
    DatabaseEntry db = s.target.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(s.target.database);
    if (db.status & kDbReadOnly) throw SqlError{3906, 16, FormatMessage(kDatabaseReadOnly, {db.name})};
    fileid = TableFile(db, s.filegroup);
    // The name must be free in every file, since TableSql looks in all of them.
    for (const std::string& schema : SchemasOf(db))
      if (!db_->Query("SELECT 1 FROM " + schema + ".sqlite_master WHERE name = ?1 COLLATE NOCASE", {Value::Text(s.target.name)}).empty())
        throw SqlError{2714, 16, FormatMessage(kObjectExists, {s.target.name})};
    table = FileSchema(db.dbid, fileid) + "." + QuoteIdent(s.target.name);
  }
  std::string ddl = ColumnsDdl(s.column_defs, s.target.name, s.unique_keys);
  if (!s.target.is_temp()) PendingFor(DbidOfSchema(table.substr(0, table.find('.'))));  // the gate, before the change
  Modify("CREATE TABLE " + table + ddl, {});
  if (!s.target.is_temp()) {
    // The table's creation is logged with its file and DDL, so the log can recreate it; databases
    // without a log give no entry.
    PendingChanges* p = PendingFor(DbidOfSchema(table.substr(0, table.find('.'))));
    if (p) p->changes.CreateTable(fileid, s.target.name, ddl);
  }
}

// " (column definitions)" for SQLite.
namespace {

// A key's name when its CONSTRAINT gives none: PK__table__ and eight hex digits, as the
// server makes them.
std::string GeneratedKeyName(const std::string& table) {
  // The table name is cut to 16 characters and the suffix is the first 8 characters of a new
  // GUID's text, so each call gives a new name.
  return "PK__" + table.substr(0, 16) + "__" + NewGuidText().substr(0, 8);
}


// ", CONSTRAINT "name" PRIMARY KEY ("a", "b")" for a key over several columns, or nothing.
std::string TableKeyDdl(const std::vector<ColumnDef>& columns, const std::string& table) {
  // Columns with a key position form one key over several columns, in that position order: b at 2
  // and a at 1 give PRIMARY KEY ("a", "b").
  std::vector<const ColumnDef*> keyed;
  for (const ColumnDef& c : columns)
    if (c.key_position > 0) keyed.push_back(&c);
  if (keyed.empty()) return "";
  std::sort(keyed.begin(), keyed.end(), [](const ColumnDef* a, const ColumnDef* b) { return a->key_position < b->key_position; });
  // The first key column gives the constraint's name and its nonclustered mark.
  const std::string& name = keyed[0]->constraint_name;
  std::string ddl = std::string(", ") + SessionImpl::kKeyConstraintMark + QuoteIdent(name.empty() ? GeneratedKeyName(table) : name) +
                    " PRIMARY KEY (";
  for (size_t i = 0; i < keyed.size(); ++i)
    ddl += (i ? ", " : "") + QuoteIdent(keyed[i]->name) + (keyed[i]->key_descending ? " DESC" : "");
  ddl += ")";
  if (keyed[0]->nonclustered) ddl += std::string(" ") + SessionImpl::kNonclusteredMark;
  return ddl;
}

// ", CONSTRAINT "name" UNIQUE ("a", "b")" for each UNIQUE key, after the columns and the
// primary key, where UniqueKeysOf reads them back.
std::string UniqueKeysDdl(const std::vector<UniqueKey>& keys, const std::string& table) {
  // Keys without a name get UQ__, the table name cut to 16 characters, and eight characters of a
  // new GUID.
  std::string ddl;
  for (const UniqueKey& key : keys) {
    const std::string name = key.name.empty() ? "UQ__" + table.substr(0, 16) + "__" + NewGuidText().substr(0, 8) : key.name;
    ddl += std::string(", ") + SessionImpl::kKeyConstraintMark + QuoteIdent(name) + " UNIQUE (";
    for (size_t i = 0; i < key.columns.size(); ++i) ddl += (i ? ", " : "") + QuoteIdent(key.columns[i]);
    ddl += ")";
  }
  return ddl;
}

}  // namespace

std::string SessionImpl::ColumnsDdl(const std::vector<ColumnDef>& columns, const std::string& table,
                                    const std::vector<UniqueKey>& unique_keys) {
  // Builds the column list, then the key over several columns and the UNIQUE keys; the key marks
  // let the key's name and kind be read back from the stored DDL.
  std::string ddl = " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnDef& c = columns[i];
    ddl += (i ? ", " : "") + QuoteIdent(c.name) + " ";
    // A declared key carries its name, which INDEXPROPERTY and the like read back.
    std::string key;
    if (c.primary_key) {
      key = std::string(" ") + kKeyConstraintMark +
            QuoteIdent(c.constraint_name.empty() ? GeneratedKeyName(table) : c.constraint_name) + " PRIMARY KEY";
    }
    // An identity column becomes SQLite's own autoincrement key, keeping the key's name when one
    // was declared; its declared type, nullability and default are not written.
    if (c.identity) {
      // SQLite numbers the rows as IDENTITY does.
      ddl += "INTEGER" + (key.empty() ? std::string(" PRIMARY KEY") : key) + " AUTOINCREMENT";
      if (c.nonclustered) ddl += std::string(" ") + kNonclusteredMark;
      continue;
    }
    TypeName type = c.type;
    // Only a text type with a collation other than the default gets one written; the default comes
    // from StoredTypeDdl.
    if (const std::string collation = ColumnCollation(c.collation); collation != kCollationName && IsTextType(type.type))
      type.collation = collation;
    ddl += StoredTypeDdl(type);
    // Written nullability wins; otherwise the session's default for new columns decides.
    if (!(c.nullability_written ? c.nullable : NullByDefault())) ddl += " NOT NULL";
    ddl += key + (c.primary_key && c.key_descending ? " DESC" : "");  // not for identity: it would stop numbering
    if (c.primary_key && c.nonclustered) ddl += std::string(" ") + kNonclusteredMark;
    // GETDATE() and CURRENT_TIMESTAMP become local time with milliseconds; a literal default is
    // written as NULL, an integer or a quoted string.
    if (c.default_value) {
      const Expr& d = *c.default_value;
      if (d.kind == ExprKind::Function && (d.name == "GETDATE" || d.name == "CURRENT_TIMESTAMP")) {
        ddl += " DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))";
      } else if (d.kind == ExprKind::Literal) {
        if (d.value.is_null()) ddl += " DEFAULT NULL";
        else if (d.value.kind == Value::Kind::Int) ddl += " DEFAULT " + std::to_string(d.value.i);
        else if (d.value.kind == Value::Kind::Text) {
          std::string quoted = "'";
          for (char ch : d.value.s) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
          ddl += " DEFAULT " + quoted + "'";
        }
      }
    }
  }
  return ddl + TableKeyDdl(columns, table) + UniqueKeysDdl(unique_keys, table) + ")";
}

void SessionImpl::RunDropTable(const Statement& s, Frame&) {
  // Drops each named table in turn; tables dropped before a failure stay dropped.
  for (const ObjectName& name : s.targets) {
    std::string table;
    try {
      table = TableSql(name);
    } catch (const SqlError&) {
      if (s.if_exists) continue;
      throw SqlError{3701, 11, FormatMessage(kCannotDropTable, {name.name})};
    }
    // The log's gate is taken before the drop, as in RunCreateTable.
    if (!name.is_temp()) PendingFor(DbidOfSchema(table.substr(0, table.find('.'))));
    Modify("DROP TABLE " + table, {});
    // A ##table leaves the registry as well, so a later NewTempTableSql does not take it as
    // someone else's.
    if (IsGlobalTempName(name.name)) catalog_.global_temp_tables().Remove(name.name);
    if (!name.is_temp()) {
      PendingChanges* p = PendingFor(DbidOfSchema(table.substr(0, table.find('.'))));
      if (p) p->changes.DropTable(name.name);
    }
  }
}

void SessionImpl::RunTransaction(const Statement& s, Frame& f) {
  // BEGIN starts SQLite's transaction only at the outermost level; nested BEGINs only count, and
  // only the outermost name is kept.
  if (s.kind == StmtKind::BeginTran) {
    if (trancount_ == 0) {
      db_->Exec("BEGIN");
      transaction_name_ = s.option;
      f.sink.TransactionChanged(true, false);
    }
    // Each BEGIN adds one, and COMMIT commits only when the count returns to zero.
    ++trancount_;
  } else if (s.kind == StmtKind::CommitTran) {
    if (trancount_ == 0) throw SqlError{3902, 16, kCommitWithoutBegin};
    // A doomed transaction cannot commit and must be rolled back.
    if (flow_state_.doomed) throw SqlError{3930, 16, kUncommittableTransaction};
    if (--trancount_ == 0) {
      try {
        db_->Exec("COMMIT");
      } catch (const SqliteError& e) {
        // A failed COMMIT leaves the transaction open, so the count is restored before the error
        // is thrown.
        ++trancount_;
        ThrowSqlite(e);
      }
      reset_dropped_temp_.clear();
      savepoints_.clear();
      f.sink.TransactionChanged(false, true);
    }
  } else {
    if (trancount_ == 0) throw SqlError{3903, 16, kRollbackWithoutBegin};
    // ROLLBACK TRAN name: to the latest savepoint of that name, or all of the transaction
    // when it names the outermost BEGIN TRAN.
    if (!s.option.empty() && !SameText(s.option, transaction_name_)) {
      if (!RollBackToSavepoint(s.option)) throw SqlError{6401, 16, FormatMessage(kNoSavepoint, {s.option})};
      return;
    }
    RollBackTransaction();
    f.sink.TransactionChanged(false, false);
  }
}

// Rolls back the whole transaction at once, however deep the nesting, together with its savepoints
// and captured changes.
void SessionImpl::RollBackTransaction() {
  trancount_ = 0;
  flow_state_.doomed = false;
  savepoints_.clear();
  // Table variable rows are taken out before the rollback and put back after, so rollback leaves
  // them as they were.
  TableRows kept = TakeTableVariables();
  db_->Exec("ROLLBACK");
  DiscardChanges();
  // A table of that name now is the one from before the transaction: the reset's drop
  // was undone with everything else.
  for (const std::string& name : reset_dropped_temp_) db_->Exec("DROP TABLE IF EXISTS temp." + QuoteIdent(name));
  reset_dropped_temp_.clear();
  RestoreTableVariables(kept);
}

}  // namespace standin::sql
