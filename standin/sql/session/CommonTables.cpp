// Common table expressions. Each table of a statement's WITH list is worked out before the
// statement runs and kept in a temp table that the statement's names resolve to; a
// recursive one is built level by level, its recursive members reading the rows of the
// level before, so MAXRECURSION counts the levels as SQL Server does.

#include <utility>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

using platform::SameText;

// Declared ahead because SelectReads and ExprReads call each other: a subquery inside an
// expression is a whole SELECT chain.
bool SelectReads(const SelectStmt& s, const std::string& name);

// Searches an expression tree for any read of the table `name`: its own subquery, the else branch
// and every argument. A null expression reads nothing.
bool ExprReads(const Expr* e, const std::string& name) {
  if (!e) return false;
  if (e->select && SelectReads(*e->select, name)) return true;
  if (ExprReads(e->else_expr.get(), name)) return true;
  for (const auto& a : e->args)
    if (ExprReads(a.get(), name)) return true;
  return false;
}

// Only an unqualified table reference can name a common table, so x qualified by a schema or
// database never counts as a read. Derived tables are searched, and so are both sides of a join
// and its ON condition.
bool TableReads(const TableRef& t, const std::string& name) {
  switch (t.kind) {
    case TableRef::Kind::Table:
      return t.table.database.empty() && t.table.schema.empty() && SameText(t.table.name, name);
    case TableRef::Kind::Derived:
      return SelectReads(*t.derived, name);
    case TableRef::Kind::Join:
      return TableReads(*t.left, name) || TableReads(*t.right, name) || ExprReads(t.on.get(), name);
  }
  return false;
}

// True when one SELECT of the chain (this one only, not the members after UNION) names the
// table `name` anywhere: FROM, joins, subqueries.
bool MemberReads(const SelectStmt& s, const std::string& name) {
  for (const auto& t : s.from)
    if (TableReads(*t, name)) return true;
  for (const auto& item : s.items)
    if (ExprReads(item.expr.get(), name)) return true;
  // TOP's expression is searched as well, since a subquery there could read the table.
  if (ExprReads(s.where.get(), name) || ExprReads(s.having.get(), name) || ExprReads(s.top.get(), name)) return true;
  for (const auto& g : s.group_by)
    if (ExprReads(g.get(), name)) return true;
  return false;
}

// Follows the next pointers through every UNION member. The result decides whether a CTE is
// recursive.
bool SelectReads(const SelectStmt& s, const std::string& name) {
  for (const SelectStmt* m = &s; m; m = m->next.get())
    if (MemberReads(*m, name)) return true;
  return false;
}

// An expression whose value depends on its row alone: no function (an aggregate or a
// window would need every row), no subquery.
bool RowWise(const Expr* e) {
  // A missing operand, such as an absent ELSE, keeps the expression row-wise.
  if (!e) return true;
  switch (e->kind) {
    // A subquery, EXISTS or IN (SELECT ...) reads other rows, and so may any function call, so
    // each of these disqualifies the expression.
    case ExprKind::Function: case ExprKind::Subquery: case ExprKind::Exists: case ExprKind::InSelect:
      return false;
    default:
      break;
  }
  if (!RowWise(e->else_expr.get())) return false;
  for (const auto& a : e->args)
    if (!RowWise(a.get())) return false;
  return true;
}

// Cuts a UNION chain after `member` for as long as it lives, so that the members before
// the cut translate as one SELECT; the statement is whole again afterwards.
class ChainCut {
 public:
  // Moves the rest of the chain and the member's union_kind out of the statement, so the chain
  // seen from its head ends at `member`. For A UNION ALL B UNION ALL C cut at B, translating A
  // sees A UNION ALL B.
  explicit ChainCut(const SelectStmt& member)
      : member_(const_cast<SelectStmt&>(member)), rest_(std::move(member_.next)), kind_(std::move(member_.union_kind)) {
    // A moved-from string need not be empty, so it is cleared to mark the member as the last of
    // the chain.
    member_.union_kind.clear();
  }
  // Puts the tail and the union kind back, so every exit from the scope leaves the statement whole
  // for later runs, thrown errors included.
  ~ChainCut() {
    member_.next = std::move(rest_);
    member_.union_kind = std::move(kind_);
  }
  // Copying is refused because two copies would both restore the tail, and the second would put
  // back an already moved-out pointer.
  ChainCut(const ChainCut&) = delete;
  ChainCut& operator=(const ChainCut&) = delete;

 private:
  SelectStmt& member_;
  std::unique_ptr<SelectStmt> rest_;
  std::string kind_;
};

}  // namespace

// Resolves a name to the temp table of the innermost CTE of that name. The list is searched from
// its end, so a CTE pushed later hides an earlier one of the same name. Qualified names never
// resolve to a CTE, and no name does while a view's schema is set.
std::optional<std::string> SessionImpl::CommonTableSql(const ObjectName& name) const {
  if (!view_schema_.empty() || !name.database.empty() || !name.schema.empty()) return std::nullopt;
  for (auto it = common_tables_.rbegin(); it != common_tables_.rend(); ++it)
    if (SameText(it->first, name.name)) return it->second;
  return std::nullopt;
}

// Builds each CTE in list order, so a later one may read an earlier one, then runs the statement
// with the names in place.
Flow SessionImpl::RunWithCommonTables(const Statement& s, Frame& f) {
  // Restores the CTE list and the current statement, and drops every temp table made here. It does
  // so on a normal return, on an early Abort and on a thrown error alike.
  struct Scope {
    SessionImpl& session;
    size_t depth;
    const Statement* statement;
    std::vector<std::string> tables;
    ~Scope() {
      // Resizing to the depth on entry removes exactly the names this call pushed, including the
      // work table that RunPipelined pushes.
      session.common_tables_.resize(depth);
      session.common_statement_ = statement;
      for (const std::string& t : tables) {
        try {
          session.db_->Exec("DROP TABLE IF EXISTS " + t);
        } catch (const SqliteError&) {
          // The session's temp schema goes with it; nothing is left to undo.
        }
      }
    }
  } scope{*this, common_tables_.size(), common_statement_, {}};
  // Duplicate names are checked before anything is built, so error 239 leaves no temp table
  // behind.
  for (size_t i = 0; i < s.common_tables.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (SameText(s.common_tables[k].name, s.common_tables[i].name))
        throw SqlError{239, 16, FormatMessage(kCommonTableNameTwice, {s.common_tables[i].name})};
  for (const CommonTable& t : s.common_tables) {
    // A counter kept for the session gives each table a fresh name. For example, the third CTE the
    // session makes becomes temp."#@cte3".
    std::string table = "temp." + QuoteIdent("#@cte" + std::to_string(++common_tables_made_));
    // The table is recorded before it is built, so Scope drops it even if filling it throws.
    scope.tables.push_back(table);
    // A CTE that reads its own name in any member is treated as recursive.
    if (SelectReads(*t.select, t.name)) {
      // For temp."#@cte3" this gives temp."#@cte3w": the closing quote is cut off and w" is put in
      // its place.
      std::string work = table.substr(0, table.size() - 1) + "w\"";
      scope.tables.push_back(work);
      // Only the last CTE can stream, because the statement itself runs inside RunPipelined. The
      // return skips the updatability check and RunChecked.
      if (&t == &s.common_tables.back() && PipelinesRecursion(s, t)) {
        RunPipelined(s, t, table, work, f);
        return cancel_ ? Flow::Abort : Flow::Normal;
      }
      MakeRecursiveTable(t, table, work, s.max_recursion);
    } else {
      // A non-recursive CTE runs once. Its result is named by the CTE's column list and copied
      // into the temp table.
      Translator tr(*this);
      std::string sql = tr.Select(*t.select);
      QueryResult r = Query(sql, tr.params, t.select.get(), &tr);
      NameCommonTableColumns(t, r);
      MakeTempTable(table, r);
    }
    // A cancel during the build stops before the statement runs; Scope still cleans up.
    if (cancel_) return Flow::Abort;
    // The name is published only once its table is complete. Until then it resolves to nothing
    // here, apart from the work table that the recursive path pushes briefly.
    common_tables_.emplace_back(t.name, table);
  }
  // A CTE is a copy here: a change through it would change nothing, so it is refused.
  const bool changes = s.kind == StmtKind::Insert || s.kind == StmtKind::Update || s.kind == StmtKind::Delete;
  // The target is looked up like any other name, so an INSERT, UPDATE or DELETE whose target is an
  // unqualified CTE name is refused with 4406.
  if (changes && CommonTableSql(s.target))
    throw SqlError{4406, 16, FormatMessage(kCommonTableNotUpdatable, {s.target.name})};
  // Marks the statement whose CTEs are live; Scope puts back the outer one afterwards.
  common_statement_ = &s;
  return RunChecked(s, f);
}

// With an explicit column list, the counts must match exactly (8158 for too many result columns,
// 8159 for too few), and the list's names replace the query's. Then every column needs a name
// (8155, giving its 1-based position), and no two may match case-insensitively (8156).
void SessionImpl::NameCommonTableColumns(const CommonTable& t, QueryResult& r) {
  if (!t.columns.empty()) {
    if (r.columns.size() > t.columns.size()) throw SqlError{8158, 16, FormatMessage(kCommonTableMoreColumns, {t.name})};
    if (r.columns.size() < t.columns.size()) throw SqlError{8159, 16, FormatMessage(kCommonTableFewerColumns, {t.name})};
    for (size_t c = 0; c < t.columns.size(); ++c) r.columns[c].name = t.columns[c];
  }
  for (size_t c = 0; c < r.columns.size(); ++c) {
    if (r.columns[c].name.empty())
      throw SqlError{8155, 16, FormatMessage(kCommonTableNoColumnName, {std::to_string(c + 1), t.name})};
    for (size_t k = 0; k < c; ++k)
      if (SameText(r.columns[k].name, r.columns[c].name))
        throw SqlError{8156, 16, FormatMessage(kCommonTableColumnTwice, {r.columns[c].name, t.name})};
  }
}

// Streaming needs a plain SELECT reading only this CTE with a row-wise projection and filter. It
// also needs no DISTINCT, TOP, INTO, UNION, grouping, HAVING, ORDER BY or variable assignment, and
// neither FMTONLY nor a ROWCOUNT limit.
bool SessionImpl::PipelinesRecursion(const Statement& s, const CommonTable& t) const {
  if (s.kind != StmtKind::Select || fmtonly_ || rowcount_limit_ > 0) return false;
  const SelectStmt& sel = *s.select;
  if (sel.distinct || sel.top || sel.into || sel.next || sel.having || !sel.group_by.empty() || !sel.order_by.empty())
    return false;
  // There must be exactly one FROM entry, an unqualified table named as the CTE.
  if (sel.from.size() != 1 || sel.from[0]->kind != TableRef::Kind::Table) return false;
  const ObjectName& from = sel.from[0]->table;
  if (!from.database.empty() || !from.schema.empty() || !SameText(from.name, t.name)) return false;
  for (const SelectItem& item : sel.items)
    if (!item.assign_to.empty() || !RowWise(item.expr.get())) return false;
  return RowWise(sel.where.get());
}

// Sends the outer SELECT's rows level by level while the recursive table is built. The statement
// is translated against the work table, which holds only the newest level, so each rerun of the
// same SQL returns just that level's rows.
void SessionImpl::RunPipelined(const Statement& s, const CommonTable& t, const std::string& table,
                               const std::string& work, Frame& f) {
  std::string sql;
  std::vector<Value> params;
  std::vector<ColumnInfo> columns;
  bool begun = false;
  int64_t sent = 0;
  auto each_level = [&] {
    if (!begun) {  // the work table exists from here on: the statement reads it
      common_tables_.emplace_back(t.name, work);
      // Translation happens on the first level only, and sql and params are kept for the later
      // levels.
      Translator tr(*this);
      sql = tr.Select(*s.select);
      params = tr.params;
      QueryResult r = Query(sql, params, s.select.get(), &tr);
      // The first level opens the result set with the columns it reports; later levels reuse them.
      f.sink.BeginResultSet(r.columns);
      for (const auto& row : r.rows) f.sink.Row(SentRow(row, r.columns));
      columns = r.columns;
      sent += static_cast<int64_t>(r.rows.size());
      begun = true;
      return;
    }
    // Later levels rerun the saved SQL with no statement or translator, since only the work
    // table's contents changed.
    QueryResult r = Query(sql, params, nullptr, nullptr);
    for (const auto& row : r.rows) f.sink.Row(SentRow(row, columns));
    sent += static_cast<int64_t>(r.rows.size());
  };
  MakeRecursiveTable(t, table, work, s.max_recursion, each_level);
  f.sink.EndResultSet();
  // The row count is the total over all levels. For example, 1 anchor row, then 2, then 4 gives 7.
  rowcount_ = sent;
  SendDone(f, true, rowcount_);
}

// Leading members that do not read the name are anchors and run once together; the rest are
// recursive members, rerun until a level adds no rows. `table` collects every level and `work`
// holds only the last one. each_level, when given, runs after the anchor and after each level.
void SessionImpl::MakeRecursiveTable(const CommonTable& t, const std::string& table, const std::string& work,
                                     int max_recursion, const std::function<void()>& each_level) {
  std::vector<const SelectStmt*> members;
  for (const SelectStmt* m = t.select.get(); m; m = m->next.get()) members.push_back(m);
  size_t anchors = 0;
  while (anchors < members.size() && !MemberReads(*members[anchors], t.name)) ++anchors;
  if (anchors == 0) throw SqlError{246, 16, FormatMessage(kNoAnchorMember, {t.name})};
  // The union_kind of member i-1 is the operator before member i, so every operator from the last
  // anchor onward must be UNION ALL.
  for (size_t i = anchors; i < members.size(); ++i)
    if (members[i - 1]->union_kind != "UNION ALL")
      throw SqlError{252, 16, FormatMessage(kRecursiveNeedsUnionAll, {t.name})};

  QueryResult anchor;
  {
    // Cutting after the last anchor lets the whole anchor part translate as one SELECT; the cut is
    // undone at the closing brace.
    ChainCut cut(*members[anchors - 1]);
    Translator tr(*this);
    std::string sql = tr.Select(*t.select);
    anchor = Query(sql, tr.params, t.select.get(), &tr);
  }
  NameCommonTableColumns(t, anchor);
  // The anchor rows seed both tables: the full result, and level 0 for the first recursive run.
  MakeTempTable(table, anchor);
  MakeTempTable(work, anchor);
  if (each_level) each_level();

  // The recursive members read the work table, which holds the level before.
  struct Recursive {
    std::string sql;
    std::vector<Value> params;
  };
  std::vector<Recursive> recursive;
  // The name resolves to the work table only while the recursive members are translated; the
  // translated SQL keeps the work table's name.
  common_tables_.emplace_back(t.name, work);
  for (size_t i = anchors; i < members.size(); ++i) {
    // Each recursive member is cut off from the members after it and translated alone.
    ChainCut cut(*members[i]);
    Translator tr(*this);
    std::string sql = tr.Select(*members[i]);
    recursive.push_back({sql, tr.params});
  }
  common_tables_.pop_back();

  const size_t width = anchor.columns.size();
  std::string insert = " VALUES (";
  // Builds numbered markers; for example, width 3 gives " VALUES (?1, ?2, ?3)".
  for (size_t c = 0; c < width; ++c) insert += (c ? ", ?" : "?") + std::to_string(c + 1);
  insert += ")";
  // Level counts recursive runs from 1. A cancel ends the loop between levels.
  for (int level = 1; !cancel_; ++level) {
    std::vector<std::vector<Value>> rows;
    for (const Recursive& r : recursive) {
      QueryResult got = Query(r.sql, r.params, nullptr, nullptr);
      // Each recursive member must give as many columns as the anchor, or 205 is raised.
      if (got.columns.size() != width) throw SqlError{205, 16, kUnionColumnCount};
      for (auto& row : got.rows) rows.push_back(std::move(row));
    }
    // An empty level ends the recursion before the limit check. With MAXRECURSION 2, levels 1 and
    // 2 may add rows, but a third level with rows raises 530; 0 means no limit.
    if (rows.empty()) return;
    if (max_recursion != 0 && level > max_recursion)
      throw SqlError{530, 16, FormatMessage(kRecursionExhausted, {std::to_string(max_recursion)})};
    // The work table is replaced only after every member has read the previous level, so all
    // members of a level see the same input.
    db_->Exec("DELETE FROM " + work);
    for (const auto& row : rows) {
      db_->Query("INSERT INTO " + work + insert, row);
      // Each row also goes into the full table, which holds the union of all levels.
      db_->Query("INSERT INTO " + table + insert, row);
    }
    if (each_level) each_level();
  }
}

}  // namespace standin::sql
