#pragma once
// Turns expression and SELECT trees into SQLite SQL. Variables become bound parameters
// (?1, ?2, ... in `params`), never text in the statement; T-SQL functions become the
// tsql_* functions that Functions.h registers.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "standin/sql/parse/Ast.h"

namespace standin::sql {

class TranslationContext {
 public:
  virtual ~TranslationContext() = default;
  // SQLite name of a table ("d5"."t", temp."#x"); throws SqlError 208 when there is none.
  virtual std::string TableSql(const ObjectName& name) = 0;
  // Value and declared type of @x or @@x; throws SqlError 137 for an undeclared variable.
  virtual Value VariableValue(const std::string& name) = 0;
  virtual std::optional<TypeName> VariableType(const std::string& name) = 0;
  // Declared type of `column` of `table`; nullopt when the table declares none for it.
  virtual std::optional<TypeName> ColumnType(const ObjectName& /*table*/, const std::string& /*column*/) {
    return std::nullopt;
  }
  // The type a sql_variant variable's value was given, precision and scale too; nullopt
  // when it holds none or the variable is no sql_variant.
  virtual std::optional<TypeName> VariantBaseOf(const std::string& /*variable*/) { return std::nullopt; }
  // The columns of `table` in their order, as CHECKSUM(*) takes them; empty when unknown.
  virtual std::vector<std::string> ColumnNames(const ObjectName& /*table*/) { return {}; }
  // True while a view is translated: its names hold in the view's own database, which a
  // statement run on its own (a deep subquery's piece) would not keep to.
  virtual bool TranslatingView() { return false; }
};

class Translator {
 public:
  explicit Translator(TranslationContext& context) : context_(context) {}

  std::string Expression(const Expr& e);
  std::string Select(const SelectStmt& s);
  std::string FromList(const std::vector<TableRefPtr>& from);
  std::string Table(const TableRef& t);
  // The declared type of an expression when the tree or a table tells it; nullopt: judge
  // by values. Arithmetic on decimals gets the precision and scale SQL Server gives it.
  std::optional<TypeName> TypeOf(const Expr& e);
  static bool IsDecimal(const std::optional<TypeName>& t);  // numeric(p, s)
  static bool IsExact(const std::optional<TypeName>& t);    // numeric(p, s) or money: exact arithmetic
  // Makes the columns of these tables known to TypeOf, as UPDATE needs for its values.
  // REQUIRES: called before any SELECT of the statement is translated.
  void AddScope(const std::vector<TableRefPtr>& from);
  void AddScope(const std::string& name, const ObjectName& table);

  std::vector<Value> params;

 private:
  std::string Param(const Value& v);
  // Deep nesting: SQLite's parser takes some eighteen subqueries inside each other, T-SQL 32.
  // A subquery whose text nests too deeply runs as a statement of its own (tsql_subquery),
  // the columns it reads from enclosing queries passed in as values; derived tables inside
  // derived tables are named in a WITH list of the outermost one.
  using SubqueryBody = std::function<std::string()>;
  struct TooDeep {};  // a statement's text came out too deep: translate again, splitting more
  std::string Outermost(const std::function<std::string()>& translate, bool select = false);
  std::string ViewNested(const SubqueryBody& body, bool rows);
  std::string Nested(const SelectStmt& key, bool rows, const SubqueryBody& body);
  struct OuterValue;
  struct PieceText;
  std::string Piece(const SelectStmt& key, bool rows, const SubqueryBody& body);
  PieceText PieceOf(bool rows, const SubqueryBody& body);
  std::string ColumnSql(const Expr& e, int level);
  int ResolveLevel(const Expr& e);
  std::string DerivedTable(const TableRef& t);
  std::string Function(const Expr& e);
  std::string ChecksumCall(const Expr& e);
  std::string VariantPropertyCall(const Expr& e);
  std::string ScalarSubquery(const SelectStmt& s);
  std::string BinarySql(const Expr& e);
  bool IsAddChain(const Expr& e);
  std::string AddChain(const Expr& e);
  std::string LeftOperand(const Expr& e);
  std::string SelectCore(const SelectStmt& s, bool with_order);
  std::string SelectBody(const SelectStmt& s, bool with_order);
  std::optional<TypeName> CommonType(const std::vector<const Expr*>& branches);
  static std::optional<TypeName> CommonType(const std::vector<std::optional<TypeName>>& types);
  std::optional<TypeName> ArithmeticType(const Expr& e);  // memoized DecimalArithmetic
  std::optional<TypeName> DecimalArithmetic(const Expr& e);
  std::optional<TypeName> IntegerArithmetic(const Expr& e);
  std::optional<TypeName> ColumnTypeOf(const Expr& e);

  // Decimals travel as text (see Decimal.h), so they are compared and sorted by their own
  // collation, and their arithmetic runs as functions (TranslatorDecimal.cpp).
  enum class CompareAs { Default, Decimal, Float };
  static std::string SortCollation(const std::optional<TypeName>& t);
  CompareAs ComparisonKind(const std::vector<const Expr*>& operands);
  // Text compares by the collation of the first operand that has one of its own (a column
  // declared with it), else by the server's.
  std::string ComparisonCollation(const std::vector<const Expr*>& operands);
  std::string ComparedLeft(const Expr& e, const std::string& sql, CompareAs how,
                           const std::string& collation);  // carries the collation
  std::string Compared(const Expr& e, const std::string& sql, CompareAs how);
  std::string Sorted(const Expr& e, const std::string& sql);  // for GROUP BY, DISTINCT, MIN and MAX
  std::optional<TypeName> OrderType(const SelectStmt& s, const Expr& e);
  std::string DecimalArithmeticSql(const Expr& e, const TypeName& result);
  std::string DecimalFunctionSql(const Expr& e);

  // The tables of the SELECT being translated (name or alias, table); the outermost
  // SELECT's stay after Select returns, so that its result columns can be typed.
  struct ScopeTable {
    std::string name;
    ObjectName table;
    const SelectStmt* derived = nullptr;  // a derived table: its columns are its select's
  };
  std::optional<TypeName> DerivedColumnType(const SelectStmt& derived, const std::string& column);
  void CollectTables(const TableRef& t, std::vector<ScopeTable>& out);

  // A SELECT being translated, for telling which query a column belongs to.
  struct LevelTable {
    std::string name;                    // alias or table name
    const ObjectName* table = nullptr;   // a table; nullptr for a derived table
    std::optional<std::vector<std::string>> columns;  // nullopt: unknown, any name may be one
    bool looked_up = false;
  };
  struct Level {
    std::vector<LevelTable> tables;
    std::vector<std::string> aliases;  // of its select list, which ORDER BY may name
    bool in_order_by = false;
  };
  // A parameter of the statement piece being translated that the enclosing piece supplies:
  // a column of an enclosing query, resolved to `level`.
  struct OuterValue {
    const Expr* column = nullptr;
    int level = -1;
  };
  struct PieceText {
    std::string sql;
    std::vector<Value> values;          // its parameters
    std::map<size_t, OuterValue> outer;  // those the enclosing piece supplies
  };
  void AddLevel(const SelectStmt& s);
  void AddLevelTables(const TableRef& t, Level& level);
  bool LevelHasColumn(LevelTable& t, const std::string& column);

  TranslationContext& context_;
  bool translating_ = false;
  int budget_ = 0;  // the deepest subquery text kept inline (see NestingWeight)
  int subqueries_ = 0;  // met in the current translation
  std::set<const SelectStmt*> split_;  // subqueries found too deep to keep inline
  std::map<const SelectStmt*, PieceText> pieces_;
  std::vector<Level> levels_;
  const Expr* aggregate_argument_ = nullptr;  // passes through tsql_null_seen when translated
  const Expr* collated_ = nullptr;  // its COLLATE clause is being applied
  int piece_depth_ = 0;       // statement pieces open around the current text; 0: the statement itself
  size_t first_level_ = 0;    // the first level of the current piece
  std::map<size_t, OuterValue> outer_values_;  // by index into `params`
  std::vector<std::string>* lifted_ = nullptr;  // the WITH list of the derived table being translated
  int lifted_count_ = 0;
  // In a view, pieces give way to a WITH list at the top of its SELECT, which takes the
  // subqueries that read no enclosing query; lowest_level_ is the outermost level read.
  std::vector<std::string>* view_with_ = nullptr;
  int lowest_level_ = 0;
  std::vector<ScopeTable> scope_;
  int select_depth_ = 0;
  bool select_in_union_ = false;  // translating a SELECT after UNION: its rows are compared too
  bool identity_allowed_ = false;  // translating a result column of SELECT ... INTO
  // Each arithmetic node is typed once and each table column looked up once, so long
  // chains of operators stay linear.
  std::map<const Expr*, std::optional<TypeName>> arithmetic_types_;
  std::map<std::string, std::optional<TypeName>> column_types_;
};

}  // namespace standin::sql
