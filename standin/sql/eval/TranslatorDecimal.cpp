/*
 * Decides how decimal and money values compare, sort and compute once they are translated into
 * SQLite SQL. ComparisonKind looks at the operands' types and picks Default, Float or Decimal.
 * ComparedLeft and Compared then wrap each operand's text: with tsql_dec and the decimal
 * collation, with a REAL cast, or with the chosen collation. Decimal arithmetic and the ROUND,
 * FLOOR, CEILING and ABS of a decimal become calls to tsql_ functions, with the operator and the
 * result type passed as bound parameters.
 */
#include <algorithm>

#include "standin/sql/eval/Collation.h"
#include "standin/sql/eval/Decimal.h"
#include "standin/sql/eval/Translator.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {

bool Translator::IsDecimal(const std::optional<TypeName>& t) { return t && t->type == SqlType::Numeric; }

bool Translator::IsExact(const std::optional<TypeName>& t) { return IsDecimal(t) || (t && t->type == SqlType::Money); }

// A decimal always sorts under the decimal collation, even if its type names a collation; any
// other type uses its own collation, or kCollationName when it has none.
std::string Translator::SortCollation(const std::optional<TypeName>& t) {
  if (IsDecimal(t)) return kDecimalCollationName;
  return t && !t->collation.empty() ? t->collation : kCollationName;
}

// The first operand, in order, whose type carries a collation decides; null operands and untyped
// ones are skipped.
std::string Translator::ComparisonCollation(const std::vector<const Expr*>& operands) {
  for (const Expr* e : operands) {
    std::optional<TypeName> t = e ? TypeOf(*e) : std::nullopt;
    if (t && !t->collation.empty()) return t->collation;
  }
  return kCollationName;
}

// Decimals meet integers and other decimals as decimals, and floats as floats (float ranks
// higher); where no decimal takes part the server's collation decides.
Translator::CompareAs Translator::ComparisonKind(const std::vector<const Expr*>& operands) {
  bool decimal = false, floating = false;
  for (const Expr* e : operands) {
    std::optional<TypeName> t = TypeOf(*e);
    if (!t) continue;
    decimal |= t->type == SqlType::Numeric;
    floating |= t->type == SqlType::Float || t->type == SqlType::Real;
    // A datetime or money operand makes the whole comparison Default even next to a decimal, so
    // numeric against money is never compared as decimals.
    if (t->type == SqlType::DateTime || t->type == SqlType::Money) return CompareAs::Default;
  }
  if (!decimal) return CompareAs::Default;
  // For example, numeric against int gives Decimal, and numeric against real gives Float.
  return floating ? CompareAs::Float : CompareAs::Decimal;
}

std::string Translator::ComparedLeft(const Expr& e, const std::string& sql, CompareAs how, const std::string& collation) {
  if (how == CompareAs::Default) return "(" + sql + " COLLATE " + collation + ")";
  if (how == CompareAs::Float) return Compared(e, sql, how);
  // Only the left operand carries the COLLATE; the other operands go through Compared, which adds
  // none.
  return "(tsql_dec(" + sql + ") COLLATE " + kDecimalCollationName + ")";
}

std::string Translator::Compared(const Expr& e, const std::string& sql, CompareAs how) {
  if (how == CompareAs::Decimal) return "tsql_dec(" + sql + ")";
  // In a Float comparison only decimal operands get the REAL cast; ints and floats pass unchanged.
  if (how == CompareAs::Float && IsDecimal(TypeOf(e))) return "CAST(" + sql + " AS REAL)";
  return sql;
}

std::string Translator::Sorted(const Expr& e, const std::string& sql) {
  return "(" + sql + " COLLATE " + SortCollation(TypeOf(e)) + ")";
}

// An ORDER BY term may name a result column by its alias or position.
std::optional<TypeName> Translator::OrderType(const SelectStmt& s, const Expr& e) {
  // Positions count from 1, so ORDER BY 2 takes the type of the second select item; 0 or a number
  // past the item count falls through to the literal's own type.
  if (e.kind == ExprKind::Literal && e.value.kind == Value::Kind::Int && e.value.i >= 1 &&
      static_cast<size_t>(e.value.i) <= s.items.size())
    return TypeOf(*s.items[static_cast<size_t>(e.value.i - 1)].expr);
  if (e.kind == ExprKind::Column && e.parts.size() == 1) {
    for (const SelectItem& item : s.items)
      if (!item.alias.empty() && CompareText(item.alias, e.parts[0]) == 0) return TypeOf(*item.expr);
  }
  return TypeOf(e);
}

std::string Translator::DecimalArithmeticSql(const Expr& e, const TypeName& result) {
  // The operator and the result type's SQL text are passed as parameters, not spliced into the
  // statement.
  return "tsql_decimal(" + Param(Value::Text(e.op)) + ", " + Expression(*e.args[0]) + ", " + Expression(*e.args[1]) +
         ", " + Param(Value::Text(result.ToSql())) + ")";
}

// ROUND, FLOOR, CEILING and ABS of a decimal, exact; ROUND checks its result against the type.
std::string Translator::DecimalFunctionSql(const Expr& e) {
  const std::string x = Expression(*e.args[0]);
  if (e.name != "ROUND") {
    std::string name = e.name;
    // FLOOR becomes tsql_dfloor, CEILING tsql_dceiling and ABS tsql_dabs.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "tsql_d" + name + "(" + x + ")";
  }
  if (e.args.size() < 2 || e.args.size() > 3)
    throw SqlError{174, 15, "The round function requires 2 to 3 arguments."};
  // When the third argument is missing, SQL NULL is passed in its place.
  const std::string cut = e.args.size() > 2 ? Expression(*e.args[2]) : std::string("NULL");
  return "tsql_dround(" + x + ", " + Expression(*e.args[1]) + ", " + cut + ", " + Param(Value::Text(TypeOf(e)->ToSql())) + ")";
}

}  // namespace standin::sql
