/*
 * Runs server cursors: the T-SQL cursor statements, CURSOR_STATUS, WHERE CURRENT OF and the
 * sp_cursor API procedures, all over the session's CursorSet and CursorContext. Open runs a
 * cursor's query once and keeps its rows. For a non-static cursor over one plain table it also
 * keeps each row's SQLite rowid and a query that reads one row again by that rowid, so fetches and
 * changes see the table as it stands now and notice deleted rows. Fetches move a position, or for
 * API cursors a buffer, over those rows, and record fetch_status and @@ROWCOUNT. Changes through a
 * cursor go to the base table by rowid.
 */
#include "standin/sql/cursors/CursorExecutor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {
namespace {

using platform::SameText;

// A select item calling one of these makes each cursor row an aggregate rather than one table row,
// so BaseTable refuses such a query.
bool IsAggregate(const std::string& name) {
  static const char* const kAggregates[] = {"COUNT", "COUNT_BIG", "SUM", "MIN", "MAX", "AVG", "STDEV",
                                            "STDEVP", "VAR", "VARP", "CHECKSUM_AGG"};
  return std::any_of(std::begin(kAggregates), std::end(kAggregates), [&](const char* a) { return name == a; });
}

// The one table a cursor's rows come from, when each row is one row of it.
const TableRef* BaseTable(const SelectStmt& s) {
  // A row maps to one base-table row only with a single plain table and no DISTINCT, GROUP BY,
  // HAVING, following query (next), INTO or TOP.
  if (s.from.size() != 1 || s.from[0]->kind != TableRef::Kind::Table || s.distinct || !s.group_by.empty() ||
      s.having || s.next || s.into || s.top)
    return nullptr;
  // Items that assign to variables, or that are aggregates, also rule out a base table.
  for (const SelectItem& item : s.items)
    if (!item.assign_to.empty() || (item.expr->kind == ExprKind::Function && IsAggregate(item.expr->name)))
      return nullptr;
  return s.from[0].get();
}

// Adds "qualifier.rowid AS __rid" to a query's items while it is translated.
struct RowidColumn {
  // The statement is changed in place; the destructor takes the item off again, also when
  // translation throws, so the cursor's shared SelectStmt keeps its own items.
  SelectStmt& select;
  RowidColumn(SelectStmt& s, const TableRef& base) : select(s) {
    SelectItem item;
    item.expr = std::make_unique<Expr>();
    item.expr->kind = ExprKind::Column;
    // The alias wins when there is one, so "FROM t AS x" reads x.rowid.
    item.expr->parts = {base.alias.empty() ? base.table.name : base.alias, "rowid"};
    item.alias = "__rid";
    select.items.push_back(std::move(item));
  }
  // Pops the last item, so nothing may be appended to the items while this object lives.
  ~RowidColumn() { select.items.pop_back(); }
};

// Turns "ABSOLUTE" into "Absolute" for the error message.
std::string FetchTypeName(const std::string& direction) {
  std::string name = platform::LowerText(direction);
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Lower-case hex without prefix, e.g. 255 gives "ff"; a negative value prints as its 64-bit two's
// complement.
std::string Hex(int64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(v));
  return buffer;
}

// NULL yields `fallback`; any other value is converted to bigint, throwing as ConvertValue does.
int64_t IntOf(const Value& v, int64_t fallback) {
  if (v.is_null()) return fallback;
  return ConvertValue(v, TypeName{SqlType::BigInt, 0, 0, 0}).i;
}

}  // namespace

// ---- T-SQL statements

void CursorExecutor::Run(const Statement& s) {
  const CursorSpec& spec = *s.cursor;
  // Statement kinds other than these five are ignored here.
  switch (s.kind) {
    case StmtKind::DeclareCursor:
      Declare(spec);
      return;
    case StmtKind::OpenCursor:
      Open(Require(spec));
      return;
    case StmtKind::FetchCursor:
      Fetch(spec);
      return;
    case StmtKind::CloseCursor: {
      ServerCursor& c = Require(spec);
      // CLOSE keeps the cursor allocated, so it can be opened again; only DEALLOCATE removes it.
      if (!c.open) throw SqlError{16917, 16, kCursorNotOpen};
      cursors_.Close(c);
      return;
    }
    case StmtKind::DeallocateCursor: {
      ServerCursor& c = Require(spec);
      // A name starting with '@' is a cursor variable; it is set to NULL so it holds no id once
      // the cursor is gone.
      if (spec.name[0] == '@') context_.SetCursorVariable(spec.name, Value::Null());
      cursors_.Deallocate(c.id);
      return;
    }
    default:
      return;
  }
}

void CursorExecutor::Declare(const CursorSpec& spec) {
  auto cursor = std::make_unique<ServerCursor>();
  cursor->options = CursorOptionsOf(spec);
  cursor->select = spec.select;
  cursor->update_columns = spec.update_columns;
  const int level = context_.nest_level();
  cursor->level = level;
  // The id is taken before the duplicate check, so a declaration that fails still uses up an id.
  cursor->id = cursors_.next_id++;
  if (spec.name[0] == '@') {
    // SET @c = CURSOR ...: the variable's cursor, which ends with the variable's scope.
    const Value held = context_.CursorVariable(spec.name);
    if (!held.is_null()) {
      ServerCursor* old = cursors_.ById(static_cast<int>(held.i));
      // Only a cursor without a name is freed, since a named cursor lives on without the variable.
      if (old && old->name.empty()) cursors_.Deallocate(old->id);
    }
    cursor->global = false;
    context_.SetCursorVariable(spec.name, Value::Int(cursor->id));
  } else {
    cursor->name = spec.name;
    cursor->global = !cursor->options.local;
    ServerCursor* same = cursors_.Find(spec.name, cursor->global, level);
    // A GLOBAL name clashes at any level and a LOCAL one only at the same nest level, so a
    // procedure may declare a LOCAL cursor its caller also declared.
    if (same && same->global == cursor->global && (same->global || same->level == level))
      throw SqlError{16915, 16, FormatMessage(kCursorExists, {spec.name})};
  }
  const int id = cursor->id;
  // The cursor is registered only after every check passed, so a throw leaves nothing behind.
  cursors_.by_id[id] = std::move(cursor);
}

ServerCursor& CursorExecutor::Require(const CursorSpec& spec) {
  if (spec.name[0] == '@') {
    const Value held = context_.CursorVariable(spec.name);
    // A NULL variable and an id no longer in the set both give 16950.
    ServerCursor* c = held.is_null() ? nullptr : cursors_.ById(static_cast<int>(held.i));
    if (!c) throw SqlError{16950, 16, FormatMessage(kCursorVariableUnassigned, {spec.name})};
    return *c;
  }
  ServerCursor* c = cursors_.Find(spec.name, spec.global, context_.nest_level());
  if (!c) throw SqlError{16916, 16, FormatMessage(kCursorNotFound, {spec.name})};
  return *c;
}

void CursorExecutor::Open(ServerCursor& c) {
  if (c.open) throw SqlError{16905, 16, kCursorAlreadyOpen};
  SelectStmt& select = *c.select;
  // A STATIC cursor is never keyed: its rows stay the snapshot taken at OPEN.
  const TableRef* base = c.options.kind == CursorOptions::Kind::Static ? nullptr : BaseTable(select);
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
  auto tr = std::make_unique<Translator>(context_.translation());
  bool keyed = false;
  if (base) {
    // A view or a catalog has no rowid: the cursor then keeps the rows as they are.
    try {
      // While `rowid` lives, the query and the refetch text both end with __rid as their last
      // column.
      RowidColumn rowid(select, *base);
      std::string sql = tr->Select(select);
      rows = context_.Query(sql, tr->params, select, *tr, &columns);
      // One row again by its rowid: without the ORDER BY, SQLite reads it by its key.
      auto refetch = std::make_unique<Translator>(context_.translation());
      std::vector<OrderItem> order;
      // ORDER BY is taken off only for translating the refetch query and is put back whether or
      // not translation throws.
      std::swap(order, select.order_by);
      std::string unordered;
      try {
        unordered = refetch->Select(select);
      } catch (...) {
        std::swap(order, select.order_by);
        throw;
      }
      std::swap(order, select.order_by);
      // The rowid placeholder comes after the translator's own parameters, e.g. with 2 parameters
      // it is ?3; RefreshRow appends the rowid after those same parameters.
      c.refetch_sql = "SELECT * FROM (" + unordered + ") AS __cursor WHERE __cursor.__rid = ?" +
                      std::to_string(refetch->params.size() + 1);
      // The refetch translator is kept, since its parameters are the ones refetch_sql numbers.
      tr = std::move(refetch);
      c.base_table = context_.translation().TableSql(base->table);
      c.base_name = base->table;
      keyed = true;
    } catch (const SqlError& e) {
      // Only 207 (no such column, as rowid is on a view) falls back to an unkeyed cursor; any
      // other error goes up.
      if (e.number != 207) throw;
      // A fresh translator is used, so no parameters from the failed attempt are carried over.
      tr = std::make_unique<Translator>(context_.translation());
    }
  }
  if (!keyed) {
    std::string sql = tr->Select(select);
    rows = context_.Query(sql, tr->params, select, *tr, &columns);
    c.base_table.clear();
  }
  c.rowids.clear();
  if (keyed) {
    // The last column is __rid: it leaves the columns and each row and goes to rowids, index for
    // index with rows.
    columns.pop_back();
    for (auto& row : rows) {
      c.rowids.push_back(row.back().i);
      row.pop_back();
    }
  }
  c.columns = std::move(columns);
  c.rows = std::move(rows);
  c.translator = std::move(tr);
  c.open = true;
  c.position = 0;
  c.on_row = false;
  c.buffer_first = c.buffer_size = 0;
  const bool counted = c.options.kind == CursorOptions::Kind::Static || c.options.kind == CursorOptions::Kind::Keyset;
  // @@CURSOR_ROWS-style count: the row count for STATIC and KEYSET, -1 for the other kinds.
  cursors_.cursor_rows = counted ? c.count() : -1;
  cursors_.last_opened = c.id;
}

// Reads row `position` (1-based) of the cursor again when it is keyed; false when the row
// is gone.
bool CursorExecutor::RefreshRow(ServerCursor& c, int64_t position) {
  // An unkeyed cursor never rereads and never loses a row.
  if (!c.keyed()) return true;
  const size_t i = static_cast<size_t>(position - 1);
  std::vector<Value> params = c.translator->params;
  params.push_back(Value::Int(c.rowids[i]));
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows = context_.Query(c.refetch_sql, params, *c.select, *c.translator, &columns);
  if (rows.empty()) return false;
  // The refetched row also ends with __rid, which is dropped before it replaces the kept row.
  rows[0].pop_back();
  c.rows[i] = std::move(rows[0]);
  return true;
}

// Moves the cursor as a fetch does; the fetch status (0 on a row, -1 outside the rows,
// -2 on a keyset row deleted since OPEN). A dynamic cursor passes over deleted rows.
int CursorExecutor::Move(ServerCursor& c, const std::string& direction, int64_t n) {
  // FetchPosition gives the first target; `backwards` only decides which way to step past deleted
  // rows.
  int64_t target = FetchPosition(c.position, c.count(), direction, n);
  const bool backwards = direction == "PRIOR" || direction == "LAST" || (direction == "RELATIVE" && n < 0) ||
                         (direction == "ABSOLUTE" && n < 0);
  for (;;) {
    c.position = target;
    c.on_row = false;
    // Outside the rows the position stays where it fell (0 or past the end) and no row is current.
    if (target < 1 || target > c.count()) return -1;
    if (RefreshRow(c, target)) {
      c.on_row = true;
      return 0;
    }
    // A KEYSET cursor reports the hole as -2; any other kind steps on to the next row in the
    // fetch's direction.
    if (c.options.kind == CursorOptions::Kind::Keyset) return -2;
    target += backwards ? -1 : 1;
  }
}

void CursorExecutor::Fetch(const CursorSpec& spec) {
  ServerCursor& c = Require(spec);
  if (!c.open) throw SqlError{16917, 16, kCursorNotOpen};
  const std::string& direction = spec.fetch;
  // A forward-only cursor allows NEXT only.
  if (direction != "NEXT" && !c.options.scroll)
    throw SqlError{16911, 16, FormatMessage(kFetchTypeForwardOnly, {"fetch", FetchTypeName(direction)})};
  if (direction == "ABSOLUTE" && c.options.kind == CursorOptions::Kind::Dynamic)
    throw SqlError{16911, 16, FormatMessage(kFetchTypeDynamic, {"fetch", FetchTypeName(direction)})};
  // FETCH ... INTO needs one variable for each cursor column.
  if (!spec.into.empty() && spec.into.size() != c.columns.size()) throw SqlError{16924, 16, kFetchIntoCount};
  int64_t n = 0;
  // The n of ABSOLUTE n or RELATIVE n; NULL counts as 0.
  if (spec.offset) n = IntOf(context_.Evaluate(*spec.offset), 0);
  const int status = Move(c, direction, n);
  cursors_.fetch_status = status;
  context_.set_row_count(status == 0 ? 1 : 0);
  if (!spec.into.empty()) {
    // A fetch that finds no row leaves the INTO variables as they were and sends nothing.
    if (status != 0) return;
    const std::vector<Value>& row = c.rows[static_cast<size_t>(c.position - 1)];
    for (size_t i = 0; i < spec.into.size(); ++i) {
      const ColumnInfo& col = c.columns[i];
      // The column's type goes with each value so a sql_variant variable keeps it.
      context_.Assign(spec.into[i], row[i], TypeName{col.type, col.size, col.precision, col.scale});
    }
    return;
  }
  std::vector<std::vector<Value>> fetched;
  // Without INTO a result set always goes out, with one row or none.
  if (status == 0) fetched.push_back(c.rows[static_cast<size_t>(c.position - 1)]);
  context_.SendResult(c.columns, fetched);
}

std::optional<Value> CursorExecutor::CallFunction(const std::string& name, const std::vector<Value>& args) {
  if (name != "CURSOR_STATUS") return std::nullopt;
  // A wrong count of arguments or a NULL argument gives NULL.
  if (args.size() != 2 || args[0].is_null() || args[1].is_null()) return Value::Null();
  const std::string scope = platform::LowerText(ValueToText(args[0]));
  const std::string cursor_name = ValueToText(args[1]);
  const ServerCursor* c = nullptr;
  if (scope == "variable") {
    // -3 when the name is not a cursor variable, -2 when it holds no cursor.
    if (!context_.IsCursorVariable(cursor_name)) return Value::Int(-3);
    const Value held = context_.CursorVariable(cursor_name);
    c = held.is_null() ? nullptr : cursors_.ById(static_cast<int>(held.i));
    if (!c) return Value::Int(-2);
  } else if (scope == "local" || scope == "global") {
    c = cursors_.Find(cursor_name, scope == "global", context_.nest_level());
    // Find may return a cursor of the other scope, which does not count here.
    if (c && c->global != (scope == "global")) c = nullptr;
    if (!c) return Value::Int(-3);
  } else {
    throw SqlError{16902, 16, FormatMessage(kCursorParameterInvalid, {"cursor_status", "scope"})};
  }
  if (!c->open) return Value::Int(-1);
  const bool dynamic = c->options.kind == CursorOptions::Kind::Dynamic || c->options.kind == CursorOptions::Kind::FastForward;
  // DYNAMIC and FAST_FORWARD give 1 even with no rows; a STATIC or KEYSET cursor with 0 rows gives
  // 0.
  return Value::Int(dynamic || c->count() > 0 ? 1 : 0);
}

std::string CursorExecutor::CurrentOfRowid(const CursorSpec& spec, const ObjectName& target) {
  ServerCursor& c = Require(spec);
  if (!c.open) throw SqlError{16917, 16, kCursorNotOpen};
  // Only a keyed cursor that is not read-only can be changed through WHERE CURRENT OF.
  if (c.options.read_only || !c.keyed()) throw SqlError{16929, 16, kCursorReadOnly};
  // The target table's SQLite text must equal the base table the cursor was opened on.
  if (context_.translation().TableSql(target) != c.base_table) throw SqlError{16933, 16, kCursorTableNotInCursor};
  if (!c.on_row) throw SqlError{16930, 16, kCursorRowNotInBuffer};
  // The current row's rowid, as text for the caller's WHERE clause.
  return std::to_string(c.rowids[static_cast<size_t>(c.position - 1)]);
}

// ---- API cursors

namespace {

// sp_cursorfetch's fetch types.
constexpr int64_t kFetchFirst = 0x1, kFetchNext = 0x2, kFetchPrev = 0x4, kFetchLast = 0x8, kFetchAbsolute = 0x10,
                  kFetchRelative = 0x20, kFetchRefresh = 0x40, kFetchInfo = 0x80;
// sp_cursor's operations.
constexpr int64_t kOpUpdate = 0x1, kOpDelete = 0x2, kOpInsert = 0x4, kOpRefresh = 0x8, kOpLock = 0x10,
                  kOpSetPosition = 0x20, kOpAbsolute = 0x40;
// Rows per sp_cursorfetch when nrows is NULL or negative.
constexpr int64_t kDefaultFetchRows = 20;

}  // namespace

bool CursorExecutor::IsProcedure(const std::string& lower_name) {
  static const char* const kNames[] = {"sp_cursoropen",    "sp_cursorfetch",    "sp_cursorclose",
                                       "sp_cursor",        "sp_cursoroption",   "sp_cursorprepare",
                                       "sp_cursorexecute", "sp_cursorprepexec", "sp_cursorunprepare"};
  // Compares exactly, so the caller passes the name in lower case.
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* k) { return lower_name == k; });
}

void CursorExecutor::CallProcedure(const std::string& n, std::vector<CursorProcArg>& args) {
  // Missing arguments read as NULL and writes to arguments not passed are dropped.
  auto value = [&](size_t i) { return i < args.size() ? args[i].value : Value::Null(); };
  auto set = [&](size_t i, const Value& v) {
    if (i < args.size()) args[i].value = v;
  };
  auto text = [&](size_t i) { return value(i).is_null() ? std::string() : ValueToText(value(i)); };
  // The arguments from position `first` on, or none when fewer were passed.
  auto values_from = [&](size_t first) {
    return std::vector<CursorProcArg>(args.size() > first ? args.begin() + static_cast<std::ptrdiff_t>(first) : args.end(),
                                args.end());
  };
  if (n == "sp_cursoropen") {
    int64_t scrollopt = IntOf(value(2), 0), ccopt = IntOf(value(3), 0), rowcount = 0;
    // sp_cursoropen: 0 gets the handle, 1 statement, 2 scrollopt and 3 ccopt in and out, 4 gets
    // the row count, 5 parameter list, 6 on the values.
    int id = OpenApiCursor(text(1), text(5), values_from(6), &scrollopt, &ccopt, &rowcount);
    set(0, Value::Int(id));
    set(2, Value::Int(scrollopt));
    set(3, Value::Int(ccopt));
    set(4, Value::Int(rowcount));
    return;
  }
  if (n == "sp_cursorprepare") {
    CursorSet::Prepared p{text(1), text(2), IntOf(value(4), 0), IntOf(value(5), 0)};
    // The options may be changed by ApiCursorOptions, and the changed ones go back in arguments 4
    // and 5.
    ApiCursorOptions(&p.scrollopt, &p.ccopt);
    const int handle = cursors_.next_prepared++;
    set(0, Value::Int(handle));
    set(4, Value::Int(p.scrollopt));
    set(5, Value::Int(p.ccopt));
    cursors_.prepared[handle] = p;
    return;
  }
  if (n == "sp_cursorexecute" || n == "sp_cursorprepexec") {
    const bool prepexec = n == "sp_cursorprepexec";
    CursorSet::Prepared p;
    // sp_cursorexecute: 0 prepared handle, 1 cursor, 2-4 options and row count, 5 on values;
    // sp_cursorprepexec returns a new prepared handle in 0 and shifts the options to 4-6 and the
    // values to 7.
    size_t cursor_arg = 1, scroll_arg = 2, first_value = 5;
    if (prepexec) {
      p = {text(2), text(3), IntOf(value(4), 0), IntOf(value(5), 0)};
      const int handle = cursors_.next_prepared++;
      cursors_.prepared[handle] = p;
      set(0, Value::Int(handle));
      scroll_arg = 4;
      first_value = 7;
    } else {
      auto it = cursors_.prepared.find(static_cast<int>(IntOf(value(0), 0)));
      if (it == cursors_.prepared.end())
        throw SqlError{16909, 16, FormatMessage(kCursorHandleInvalid, {n, Hex(IntOf(value(0), 0))})};
      p = it->second;
      // The options given now, when given, stand for the prepared ones.
      if (!value(2).is_null()) p.scrollopt = IntOf(value(2), 0);
      if (!value(3).is_null()) p.ccopt = IntOf(value(3), 0);
    }
    int64_t rowcount = 0;
    int id = OpenApiCursor(p.statement, p.params, values_from(first_value), &p.scrollopt, &p.ccopt, &rowcount);
    set(cursor_arg, Value::Int(id));
    set(scroll_arg, Value::Int(p.scrollopt));
    set(scroll_arg + 1, Value::Int(p.ccopt));
    set(scroll_arg + 2, Value::Int(rowcount));
    return;
  }
  if (n == "sp_cursorunprepare") {
    // Erasing a handle that is not there does nothing.
    cursors_.prepared.erase(static_cast<int>(IntOf(value(0), 0)));
    return;
  }
  ServerCursor* c = cursors_.ById(static_cast<int>(IntOf(value(0), 0)));
  // Only API cursors can be reached by handle, not those of DECLARE CURSOR.
  if (!c || !c->api) throw SqlError{16909, 16, FormatMessage(kCursorHandleInvalid, {n, Hex(IntOf(value(0), 0))})};
  if (n == "sp_cursorclose") {
    cursors_.Deallocate(c->id);
    return;
  }
  if (n == "sp_cursoroption") {
    constexpr int64_t kCursorName = 2;
    // Option 2 names the cursor; any other option is accepted and ignored.
    if (IntOf(value(1), 0) == kCursorName) c->name = text(2);
    return;
  }
  if (n == "sp_cursorfetch") {
    int64_t rownum = IntOf(value(2), 0), nrows = IntOf(value(3), kDefaultFetchRows);
    FetchApiCursor(*c, IntOf(value(1), kFetchNext), &rownum, &nrows);
    // Only arguments passed as OUTPUT get the values back.
    if (args.size() > 2 && args[2].output) set(2, Value::Int(rownum));
    if (args.size() > 3 && args[3].output) set(3, Value::Int(nrows));
    return;
  }
  // sp_cursor: a change through the cursor at a row of its fetch buffer.
  ChangeThroughApiCursor(*c, IntOf(value(1), 0), IntOf(value(2), 0), values_from(4));
}

int CursorExecutor::OpenApiCursor(const std::string& statement, const std::string& param_list,
                                  const std::vector<CursorProcArg>& values, int64_t* scrollopt, int64_t* ccopt,
                                  int64_t* rowcount) {
  // The options may be changed in place and go back to the caller that way.
  const CursorOptions options = ApiCursorOptions(scrollopt, ccopt);
  Batch batch;
  ParseError error;
  if (!ParseBatch(statement, &batch, &error)) throw SqlError{error.number, 15, error.Text()};
  // Only a single SELECT without INTO, whose first item assigns no variable, becomes a cursor.
  const bool one_query = batch.statements.size() == 1 && batch.statements[0]->kind == StmtKind::Select &&
                         !batch.statements[0]->select->into &&
                         batch.statements[0]->select->items[0].assign_to.empty();
  if (!one_query) {
    // Anything but one query runs as it is, as SQL Server does.
    ServerMessage m;
    m.number = 16954;
    m.severity = 10;
    m.text = kExecutingSqlDirectly;
    context_.Message(m);
    std::vector<CursorProcArg> call;
    if (!param_list.empty()) call.push_back(CursorProcArg{"", Value::Text(param_list)});
    call.insert(call.end(), values.begin(), values.end());
    context_.ExecuteSql(statement, call);
    *rowcount = -1;
    return 0;
  }
  auto cursor = std::make_unique<ServerCursor>();
  cursor->api = true;
  cursor->global = true;
  cursor->options = options;
  cursor->select = std::shared_ptr<SelectStmt>(std::move(batch.statements[0]->select));
  cursor->id = cursors_.next_id++;
  std::vector<ParameterDecl> decls;
  if (!param_list.empty() && !ParseParameterDecls(param_list, &decls, &error))
    throw SqlError{102, 15, FormatMessage(kIncorrectSyntax, {error.near})};
  // The statement's parameters hold while it opens.
  context_.WithParameters(decls, [&] {
    // Each value goes to its named parameter, else to the parameter at its own place: @a, @b with
    // values (1, @a = 2) give @a 1 first, then 2.
    for (size_t i = 0; i < values.size() && i < decls.size(); ++i) {
      const ParameterDecl* target = &decls[i];
      for (const ParameterDecl& d : decls)
        if (!values[i].name.empty() && SameText(d.name, values[i].name)) target = &d;
      context_.Assign(target->name, values[i].value, std::nullopt);
    }
    Open(*cursor);
  });
  ServerCursor& c = *cursor;
  // The cursor is registered only after Open succeeded; if Open throws, it is freed with its id
  // used up.
  cursors_.by_id[c.id] = std::move(cursor);
  // The columns of a cursor that can change its rows say so, which the ODBC driver needs
  // before it sends SQLSetPos's changes (the columns of the base table only).
  if (c.keyed() && !c.options.read_only) {
    std::vector<BaseTableColumn> base = context_.TableColumns(c.base_table);
    for (ColumnInfo& col : c.columns)
      col.updatable =
          std::any_of(base.begin(), base.end(), [&](const BaseTableColumn& t) { return SameText(t.name, col.name); });
  }
  // The cursor's columns go back with the handle, before any row.
  context_.SendColumns(c.columns);
  *rowcount = cursors_.cursor_rows;
  return c.id;
}

void CursorExecutor::FetchApiCursor(ServerCursor& c, int64_t fetchtype, int64_t* rownum, int64_t* nrows) {
  // Only the low byte picks the fetch type; higher bits are ignored.
  const int64_t type = fetchtype & 0xFF;
  const int64_t count = c.count();
  if (type == kFetchInfo) {
    // The first row of the fetch buffer (0 before the first row) and the cursor's size.
    *rownum = c.buffer_size > 0 ? c.buffer_first : 0;
    *nrows = c.options.kind == CursorOptions::Kind::Dynamic ? -1 : count;
    return;
  }
  // A forward-only cursor allows NEXT and REFRESH only.
  if (type != kFetchNext && type != kFetchRefresh && !c.options.scroll)
    throw SqlError{16911, 16, FormatMessage(kFetchTypeForwardOnly, {"sp_cursorfetch", Hex(type)})};
  // No rows asked for only places the cursor: before the row the fetch would have begun with.
  const bool position_only = *nrows == 0;
  const int64_t rows = position_only ? 0 : *nrows > 0 ? *nrows : kDefaultFetchRows;
  int64_t first = 1;
  switch (type) {
    case kFetchFirst: first = 1; break;
    // NEXT begins after the buffer; an empty buffer counts as one row, e.g. first 5, size 3 gives
    // 8, and first 5, size 0 gives 6.
    case kFetchNext: first = c.buffer_first == 0 ? 1 : c.buffer_first + std::max<int64_t>(c.buffer_size, 1); break;
    // PRIOR: a buffer starting at row 1 or before gives 0 (nothing); otherwise e.g. first 15, 10
    // rows gives 5, and first 4 gives 1.
    case kFetchPrev: first = c.buffer_first <= 1 ? 0 : std::max<int64_t>(1, c.buffer_first - rows); break;
    // e.g. 50 rows fetched 20 at a time start at 31.
    case kFetchLast: first = std::max<int64_t>(1, count - rows + 1); break;
    // A negative row counts from the end: -1 of 50 rows is row 50; 0 gives nothing.
    case kFetchAbsolute: first = *rownum > 0 ? *rownum : *rownum < 0 ? std::max<int64_t>(1, count + 1 + *rownum) : 0; break;
    case kFetchRelative: first = (c.buffer_first == 0 ? 0 : c.buffer_first) + *rownum; break;
    case kFetchRefresh: first = c.buffer_first; break;
    default:
      throw SqlError{16902, 16, FormatMessage(kCursorParameterInvalid, {"sp_cursorfetch", "fetchtype"})};
  }
  std::vector<std::vector<Value>> fetched;
  // A start below 1 fetches nothing.
  if (first >= 1) {
    for (int64_t p = first; p <= count && static_cast<int64_t>(fetched.size()) < rows; ++p) {
      if (!RefreshRow(c, p)) continue;  // deleted since OPEN: not in the buffer
      fetched.push_back(c.rows[static_cast<size_t>(p - 1)]);
    }
  }
  // With nrows 0 the buffer starts one before, e.g. ABSOLUTE 10 leaves buffer_first 9.
  if (position_only) first = std::max<int64_t>(0, first - 1);
  // A start past the end is kept at count + 1, so a later PRIOR still has a place to step back
  // from.
  c.buffer_first = first < 1 ? 0 : std::min(first, count + 1);
  c.buffer_size = static_cast<int64_t>(fetched.size());
  c.position = fetched.empty() ? c.buffer_first : first;
  c.on_row = !fetched.empty();
  // -1 when the buffer is empty, 0 otherwise.
  cursors_.fetch_status = fetched.empty() ? -1 : 0;
  context_.set_row_count(c.buffer_size);
  context_.SendResult(c.columns, fetched);
}

void CursorExecutor::ChangeThroughApiCursor(ServerCursor& c, int64_t optype, int64_t rownum,
                                            const std::vector<CursorProcArg>& values) {
  // A change may come with SETPOSITION, LOCK or ABSOLUTE beside it; they only place it.
  const int64_t op = (optype & kOpDelete) ? kOpDelete : (optype & kOpUpdate) ? kOpUpdate
                     : (optype & kOpInsert) ? kOpInsert : (optype & (kOpRefresh | kOpLock | kOpSetPosition));
  // The row: of the fetch buffer (1-based), or of the whole cursor with ABSOLUTE.
  const int64_t position = (optype & kOpAbsolute) ? rownum : c.buffer_first + std::max<int64_t>(rownum, 1) - 1;
  const bool in_buffer = (optype & kOpAbsolute) ? position >= 1 && position <= c.count()
                                                : rownum <= c.buffer_size && c.buffer_size > 0;
  // Refresh, lock and set-position only move the cursor, and only onto a row of the buffer.
  if (op != kOpDelete && op != kOpUpdate && op != kOpInsert) {
    if (in_buffer) {
      c.position = position;
      c.on_row = RefreshRow(c, position);
    }
    return;
  }
  // Changes need a keyed cursor that is not read-only.
  if (c.options.read_only || !c.keyed()) throw SqlError{16929, 16, kCursorReadOnly};
  std::vector<BaseTableColumn> columns = context_.TableColumns(c.base_table);
  // Case-insensitive lookup; an unknown column gives 207, and a column without a type takes the
  // value as it is.
  auto column_type = [&](const std::string& name) -> std::optional<TypeName> {
    for (const BaseTableColumn& col : columns)
      if (SameText(col.name, name)) return col.type;
    throw SqlError{207, 16, FormatMessage(kInvalidColumn, {name})};
  };
  // A value passed as @col sets column col.
  auto column_name = [](const std::string& param) { return !param.empty() && param[0] == '@' ? param.substr(1) : param; };
  int64_t count = 0;
  if (op == kOpInsert) {
    std::string names, marks;
    std::vector<Value> params;
    for (const CursorProcArg& v : values) {
      const std::string name = column_name(v.name);
      std::optional<TypeName> type = column_type(name);
      names += (params.empty() ? "" : ", ") + QuoteIdent(name);
      params.push_back(type ? ConvertForColumn(v.value, *type) : v.value);
      // Three values give "?1, ?2, ?3".
      marks += (params.size() > 1 ? ", ?" : "?") + std::to_string(params.size());
    }
    count = context_.Modify("INSERT INTO " + c.base_table + " (" + names + ") VALUES (" + marks + ")", params);
  } else {
    // Update and delete need the row to be in the buffer, or to exist with ABSOLUTE.
    if (!in_buffer) throw SqlError{16930, 16, kCursorRowNotInBuffer};
    const std::string rowid = std::to_string(c.rowids[static_cast<size_t>(position - 1)]);
    if (op == kOpDelete) {
      count = context_.Modify("DELETE FROM " + c.base_table + " WHERE rowid = " + rowid, {});
    } else {
      std::string sets;
      std::vector<Value> params;
      for (const CursorProcArg& v : values) {
        const std::string name = column_name(v.name);
        std::optional<TypeName> type = column_type(name);
        params.push_back(type ? ConvertForColumn(v.value, *type) : v.value);
        sets += (params.size() > 1 ? ", " : "") + QuoteIdent(name) + " = ?" + std::to_string(params.size());
      }
      // An update without values changes nothing and counts 0.
      if (!params.empty()) count = context_.Modify("UPDATE " + c.base_table + " SET " + sets + " WHERE rowid = " + rowid, params);
    }
    c.position = position;
    // The row is read again; after a delete it is gone, so no row is current.
    c.on_row = RefreshRow(c, position);
  }
  context_.set_row_count(count);
  // The count of changed rows goes out as a DONE.
  context_.SendCount(count);
}

}  // namespace standin::sql
