#pragma once
// Turns expression and SELECT trees into SQLite SQL. Variables become bound parameters
// (?1, ?2, ... in `params`), never text in the statement; T-SQL functions become the
// tsql_* functions that Functions.h registers.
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
};

class Translator {
 public:
  explicit Translator(TranslationContext& context) : context_(context) {}

  std::string Expression(const Expr& e);
  std::string Select(const SelectStmt& s);
  std::string FromList(const std::vector<TableRefPtr>& from);
  std::string Table(const TableRef& t);
  // The declared type of an expression when the tree tells it; nullopt: judge by values.
  std::optional<TypeName> TypeOf(const Expr& e);

  std::vector<Value> params;

 private:
  std::string Param(const Value& v);
  std::string Function(const Expr& e);
  std::string SelectCore(const SelectStmt& s, bool with_order);
  std::optional<TypeName> CommonType(const std::vector<const Expr*>& branches);

  TranslationContext& context_;
};

}  // namespace standin::sql
