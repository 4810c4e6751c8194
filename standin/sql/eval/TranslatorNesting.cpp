// Deep nesting in the translation (see Translator.h): subqueries too deep for SQLite's
// parser become statements of their own; derived tables inside derived tables a WITH list.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "platform/Text.h"
#include "standin/sql/store/SqliteDb.h"
#include "standin/sql/eval/Translator.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

using platform::SameText;

// Budgets in entries of SQLite's parser stack (a hundred; see NestingWeight): a subquery's
// text stays inline up to kInlineWeight, and no statement or piece passes kStatementWeight,
// which leaves room for what callers put around a translation.
constexpr int kInlineWeight = 40;
constexpr int kStatementWeight = 72;

bool IsWordAt(const std::string& sql, size_t i, const char* word) {
  const size_t n = std::char_traits<char>::length(word);
  auto part_of_word = [&](size_t at) {
    return at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_');
  };
  if (sql.compare(i, n, word) != 0 || part_of_word(i + n)) return false;
  return i == 0 || !part_of_word(i - 1);
}

// An upper estimate of the parser stack SQLite needs for `sql`, measured on SQLite 3.40: an
// open subquery takes up to twelve entries, any other parenthesis (a call, an operation) and
// a CASE up to six.
int NestingWeight(const std::string& sql) {
  std::vector<int> open;
  int now = 0, most = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '"' || c == '\'') {  // a name or a string; a doubled quote stays inside
      for (++i; i < sql.size(); ++i) {
        if (sql[i] != c) continue;
        if (i + 1 < sql.size() && sql[i + 1] == c) ++i;
        else break;
      }
      continue;
    }
    int cost = 0;
    if (c == '(') cost = IsWordAt(sql, i + 1, "SELECT") || IsWordAt(sql, i + 1, "WITH") ? 12 : 6;
    else if (IsWordAt(sql, i, "CASE")) cost = 6;
    if (cost) {
      open.push_back(cost);
      now += cost;
      most = std::max(most, now);
    } else if ((c == ')' || IsWordAt(sql, i, "END")) && !open.empty()) {
      now -= open.back();
      open.pop_back();
    }
  }
  return most;
}

}  // namespace

// One translation of a whole expression or SELECT: when some text comes out too deep for
// SQLite, all of it is translated again with a smaller inline budget, down to none (each
// subquery a piece of its own).
std::string Translator::Outermost(const std::function<std::string()>& translate, bool select) {
  const size_t mark = params.size();
  std::vector<std::string> with;
  view_with_ = select && context_.TranslatingView() ? &with : nullptr;
  const std::vector<ScopeTable> scope = scope_;
  const int select_depth = select_depth_;
  const bool in_union = select_in_union_;
  translating_ = true;
  struct Done {
    bool& translating;
    std::vector<std::string>*& with;
    ~Done() {
      translating = false;
      with = nullptr;
    }
  } done{translating_, view_with_};
  for (budget_ = kInlineWeight;; budget_ /= 2) {
    try {
      subqueries_ = 0;
      std::string sql = translate();
      // Without a subquery there is nothing to split: the text is as shallow as it gets.
      if (budget_ == 0 || subqueries_ == 0 || NestingWeight(sql) <= kStatementWeight) {
        std::string list;
        for (size_t i = 0; i < with.size(); ++i) list += (i ? ", " : "WITH ") + with[i];
        return list.empty() ? sql : list + " " + sql;
      }
    } catch (const TooDeep&) {
    }
    params.resize(mark);
    scope_ = scope;
    select_depth_ = select_depth;
    select_in_union_ = in_union;
    split_.clear();
    pieces_.clear();
    with.clear();
    outer_values_.clear();
  }
}

// A subquery inline while its text is shallow enough, else a piece: a value (scalar,
// EXISTS) or, with `rows`, the rows IN looks through.
std::string Translator::Nested(const SelectStmt& key, bool rows, const SubqueryBody& body) {
  // A derived table inside the subquery is no part of an enclosing derived table's WITH list.
  std::vector<std::string>* const lifted = std::exchange(lifted_, nullptr);
  struct Restore {
    std::vector<std::string>*& lifted;
    std::vector<std::string>* saved;
    ~Restore() { lifted = saved; }
  } restore{lifted_, lifted};
  ++subqueries_;
  if (context_.TranslatingView()) return ViewNested(body, rows);
  if (!split_.count(&key)) {
    const size_t mark = params.size();
    std::string sql = body();
    if (NestingWeight(sql) <= budget_) return sql;
    params.resize(mark);
    outer_values_.erase(outer_values_.lower_bound(mark), outer_values_.end());
    split_.insert(&key);
  }
  return Piece(key, rows, body);
}

// In a view: a subquery too deep to stay inline that reads no enclosing query is named in
// the WITH list of the view's SELECT; one that does stays, and may be refused as too deep.
std::string Translator::ViewNested(const SubqueryBody& body, bool rows) {
  const int own_level = static_cast<int>(levels_.size());
  const int enclosing_lowest = std::exchange(lowest_level_, own_level);
  std::string sql = body();
  const bool reads_enclosing = lowest_level_ < own_level;
  lowest_level_ = std::min(enclosing_lowest, lowest_level_);
  if (!view_with_ || reads_enclosing || NestingWeight(sql) <= budget_) return sql;
  const std::string name = "arkwell_q" + std::to_string(++lifted_count_);
  view_with_->push_back(rows ? name + " AS " + sql : name + "(v) AS (SELECT " + sql + ")");
  return rows ? "(SELECT * FROM " + name + ")" : "(SELECT v FROM " + name + ")";
}

// The subquery as a statement of its own, run by tsql_subquery, whose further arguments give
// its parameters their values. Rows travel as one JSON array, which IN reads through
// json_each (see SubqueryFunction.h); without a column of the enclosing query among the
// arguments, SQLite runs the piece once for the statement, as it would the subquery. Its
// text is made once: a deep chain splits at many levels.
std::string Translator::Piece(const SelectStmt& key, bool rows, const SubqueryBody& body) {
  auto known = pieces_.find(&key);
  if (known == pieces_.end()) known = pieces_.emplace(&key, PieceOf(rows, body)).first;
  const PieceText& piece = known->second;
  std::string out = "tsql_subquery(" + Param(Value::Text(piece.sql));
  for (size_t i = 0; i < piece.values.size(); ++i) {
    auto it = piece.outer.find(i);
    out += ", " + (it == piece.outer.end() ? Param(piece.values[i]) : ColumnSql(*it->second.column, it->second.level));
  }
  out += ")";
  return rows ? "(SELECT tsql_set_value(value) FROM json_each(" + out + "))" : out;
}

// The piece's statement, with parameters of its own.
Translator::PieceText Translator::PieceOf(bool rows, const SubqueryBody& body) {
  std::vector<Value> enclosing_params = std::exchange(params, {});
  std::map<size_t, OuterValue> enclosing_values = std::exchange(outer_values_, {});
  const size_t enclosing_first = std::exchange(first_level_, levels_.size());
  ++piece_depth_;
  auto leave = [&] {
    params = std::move(enclosing_params);
    outer_values_ = std::move(enclosing_values);
    first_level_ = enclosing_first;
    --piece_depth_;
  };
  PieceText piece;
  try {
    const std::string sql = body();
    piece.sql = rows ? "WITH arkwell_set(v) AS " + sql + " SELECT json_group_array(tsql_set_item(v)) FROM arkwell_set" : "SELECT " + sql;
    if (budget_ > 0 && NestingWeight(piece.sql) > kStatementWeight) throw TooDeep{};
  } catch (...) {
    leave();
    throw;
  }
  piece.values = std::exchange(params, {});
  piece.outer = std::exchange(outer_values_, {});
  leave();
  return piece;
}

// A column as SQLite names it ([db.][schema.]table.column: by the table's name or alias only),
// or, inside a piece, a parameter when it belongs to a query outside the piece.
std::string Translator::ColumnSql(const Expr& e, int level) {
  lowest_level_ = std::min(lowest_level_, level);
  if (piece_depth_ > 0 && level < static_cast<int>(first_level_)) {
    params.push_back(Value::Null());
    outer_values_[params.size() - 1] = OuterValue{&e, level};
    return "?" + std::to_string(params.size());
  }
  std::string out;
  const size_t n = e.parts.size();
  if (n >= 2) out = QuoteIdent(e.parts[n - 2]) + ".";
  return out + QuoteIdent(e.parts[n - 1]);
}

// The SELECT a column belongs to, innermost first, as T-SQL resolves names; -1: none of those
// being translated (the target of UPDATE or DELETE).
int Translator::ResolveLevel(const Expr& e) {
  const size_t n = e.parts.size();
  for (int i = static_cast<int>(levels_.size()) - 1; i >= 0; --i) {
    Level& level = levels_[static_cast<size_t>(i)];
    if (n == 1 && level.in_order_by &&
        std::any_of(level.aliases.begin(), level.aliases.end(), [&](const std::string& a) { return SameText(a, e.parts[0]); }))
      return i;
    for (LevelTable& t : level.tables) {
      if (n >= 2 ? SameText(t.name, e.parts[n - 2]) : LevelHasColumn(t, e.parts[0])) return i;
    }
  }
  return -1;
}

bool Translator::LevelHasColumn(LevelTable& t, const std::string& column) {
  if (t.table && !t.looked_up) {
    t.looked_up = true;
    try {
      std::vector<std::string> names = context_.ColumnNames(*t.table);
      if (!names.empty()) t.columns = std::move(names);
    } catch (const SqlError&) {
      // No such table: translating the query's FROM reports it.
    }
  }
  return !t.columns ||
         std::any_of(t.columns->begin(), t.columns->end(), [&](const std::string& c) { return SameText(c, column); });
}

void Translator::AddLevel(const SelectStmt& s) {
  Level level;
  for (const TableRefPtr& t : s.from) AddLevelTables(*t, level);
  for (const SelectItem& item : s.items)
    if (!item.alias.empty()) level.aliases.push_back(item.alias);
  levels_.push_back(std::move(level));
}

void Translator::AddLevelTables(const TableRef& t, Level& level) {
  if (t.kind == TableRef::Kind::Table) level.tables.push_back({t.alias.empty() ? t.table.name : t.alias, &t.table, {}, false});
  if (t.kind == TableRef::Kind::Derived) {
    LevelTable derived{t.alias, nullptr, std::vector<std::string>(), true};
    for (const SelectItem& item : t.derived->items) {
      if (item.expr->kind == ExprKind::Star) {
        derived.columns.reset();
        break;
      }
      if (!item.alias.empty()) derived.columns->push_back(item.alias);
      else if (item.expr->kind == ExprKind::Column) derived.columns->push_back(item.expr->parts.back());
    }
    level.tables.push_back(std::move(derived));
  }
  if (t.left) AddLevelTables(*t.left, level);
  if (t.right) AddLevelTables(*t.right, level);
}

// (SELECT ...) AS d. Derived tables inside it are named in its WITH list instead of nesting,
// since SQLite's parser takes some fifteen of them inside each other.
std::string Translator::DerivedTable(const TableRef& t) {
  if (!translating_) return Outermost([&] { return DerivedTable(t); });  // UPDATE ... FROM names one
  const std::string alias = " AS " + QuoteIdent(t.alias);
  if (lifted_) {
    std::string select = Select(*t.derived);
    std::string name = "arkwell_d" + std::to_string(++lifted_count_);
    lifted_->push_back(name + " AS (" + select + ")");
    return name + alias;
  }
  std::vector<std::string> lifted;
  lifted_ = &lifted;
  struct Leave {
    std::vector<std::string>*& lifted;
    ~Leave() { lifted = nullptr; }
  } leave{lifted_};
  std::string select = Select(*t.derived);
  std::string with;
  for (size_t i = 0; i < lifted.size(); ++i) with += (i ? ", " : "WITH ") + lifted[i];
  return "(" + (with.empty() ? select : with + " " + select) + ")" + alias;
}

}  // namespace standin::sql
