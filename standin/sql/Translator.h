#pragma once
// Turns expression and SELECT trees into SQLite SQL. Variables become bound parameters
// (?1, ?2, ... in `params`), never text in the statement; T-SQL functions become the
// tsql_* functions that Functions.h registers.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/Ast.h"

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
  // The columns of `table` in their order, as CHECKSUM(*) takes them; empty when unknown.
  virtual std::vector<std::string> ColumnNames(const ObjectName& /*table*/) { return {}; }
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
  std::optional<TypeName> ArithmeticType(const Expr& e);  // memoized DecimalArithmetic
  std::optional<TypeName> DecimalArithmetic(const Expr& e);
  std::optional<TypeName> IntegerArithmetic(const Expr& e);
  std::optional<TypeName> ColumnTypeOf(const Expr& e);

  // Decimals travel as text (see Decimal.h), so they are compared and sorted by their own
  // collation, and their arithmetic runs as functions (TranslatorDecimal.cpp).
  enum class CompareAs { Default, Decimal, Float };
  static const char* SortCollation(const std::optional<TypeName>& t);
  CompareAs ComparisonKind(const std::vector<const Expr*>& operands);
  std::string ComparedLeft(const Expr& e, const std::string& sql, CompareAs how);  // carries the collation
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
  };
  void CollectTables(const TableRef& t, std::vector<ScopeTable>& out);

  TranslationContext& context_;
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
