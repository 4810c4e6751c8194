/*
 * Exact decimal arithmetic for SQL expressions, plus the decimal SUM and AVG aggregates. Each
 * entry point reads its Values into Decimal with DecimalOf and computes exactly. Fitted then
 * checks the result against the target precision and returns it as decimal text, or as a Float for
 * money. The aggregates keep a heap Decimal behind a pointer in SQLite's zeroed aggregate context:
 * SumStep creates it on the first non-NULL row and Finish frees it.
 */
#include "standin/sql/eval/DecimalFunctions.h"

#include <algorithm>
#include <cstring>

#include "standin/sql/Messages.h"
#include "standin/sql/parse/Parser.h"

namespace standin::sql {
namespace {

// Error 8115 naming the type that overflowed; callers without a type get numeric.
SqlError Overflow(SqlType type = SqlType::Numeric) {
  return SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {TypeDisplayName(type)})};
}

// Money stays a number inside SQLite, as its columns hold it; decimals are their text.
Value Fitted(const Decimal& d, const TypeName& type) {
  // The precision test uses d's own scale, so callers rescale first: 1234.50 in numeric(5,2) has 4
  // integral digits against 5 - 2 = 3 and overflows.
  if (!d.FitsPrecision(type.precision) || (type.type == SqlType::Money && !FitsMoney(d))) throw Overflow(type.type);
  if (type.type == SqlType::Money) return Value::Float(d.ToDouble());
  Value v = Value::Text(d.ToText());
  // Tagged as numeric so the text is read as a decimal rather than a string, as Cast does for its
  // decimal source.
  v.variant_type = SqlType::Numeric;
  return v;
}

TypeName TypeArgument(const Value& v) {
  // Any argument that is not text naming numeric or money falls back to numeric(38,0).
  TypeName type;
  if (v.kind != Value::Kind::Text || !ParseTypeName(v.s, &type) ||
      (type.type != SqlType::Numeric && type.type != SqlType::Money)) {
    type.type = SqlType::Numeric;
    type.precision = 38;
    type.scale = 0;
  }
  return type;
}

// Parse cannot fail on a 1 followed by zeros, so the result is dereferenced: n = 3 gives 1000.
Decimal PowerOfTen(int n) { return *Decimal::Parse("1" + std::string(static_cast<size_t>(n), '0')); }

// ROUND(x, n[, f]) at x's own scale: n digits after the point (before it, for n < 0),
// cut instead of rounded when f is not 0.
Decimal RoundDecimal(const Decimal& x, int64_t n, bool cut) {
  const Decimal::Rounding how = cut ? Decimal::Rounding::Truncate : Decimal::Rounding::HalfAwayFromZero;
  // No digits to drop: the value already has n or fewer decimals.
  if (n >= x.scale()) return x;
  // Rounded to n decimals, then widened back so the result keeps x's scale: 12.345 at n = 1
  // becomes 12.3, then 12.300.
  if (n >= 0) return x.Rescaled(static_cast<int>(n), how).Rescaled(x.scale());
  if (-n > 38) return Decimal().Rescaled(x.scale());
  const Decimal unit = PowerOfTen(static_cast<int>(-n));
  // Dividing by 10^k only moves the point, so k more digits of scale keep every digit: 1234.5 at n
  // = -2 gives 12.345.
  const Decimal units = *Decimal::Divide(x, unit, x.scale() + static_cast<int>(-n));  // exact
  // The quotient rounds to a whole number and is scaled back: 12.345 becomes 12, times 100 is
  // 1200, written as 1200.0.
  return (units.Rescaled(0, how) * unit).Rescaled(x.scale());
}

// The aggregates' state lives in SQLite's aggregate context, so it is built in place.
struct DecimalSum {
  // SQLite zero-fills the context, so a null pointer means no non-NULL row has been added yet.
  Decimal* sum;
  int64_t count;
};

void SumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* state = static_cast<DecimalSum*>(sqlite3_aggregate_context(ctx, sizeof(DecimalSum)));
  if (!state) return sqlite3_result_error_nomem(ctx);
  Value v = ArgumentValue(argv[0]);
  // NULLs add nothing and do not count toward the average.
  if (v.is_null()) return;
  try {
    Decimal d = DecimalOf(v);
    if (!state->sum) state->sum = new Decimal();
    *state->sum = *state->sum + d;
    // The running sum may hold at most 38 digits left of the point, whatever its scale.
    if (!state->sum->FitsPrecision(38 + state->sum->scale())) throw Overflow();
    ++state->count;
  } catch (const SqlError& e) {
    ReportError(ctx, e);
  }
}

void Finish(sqlite3_context* ctx, bool average) {
  auto* state = static_cast<DecimalSum*>(sqlite3_aggregate_context(ctx, 0));
  // A null context means no row reached SumStep; a null sum means every row was NULL. Both give
  // NULL.
  if (!state || !state->sum) return sqlite3_result_null(ctx);
  Decimal result = *state->sum;
  // SQLite frees the context's memory but not the Decimal it points to.
  delete state->sum;
  state->sum = nullptr;
  // The mean is cut, not rounded, to at least six decimals: a sum of 10 over 3 rows gives
  // 3.333333.
  if (average) result = *Decimal::Divide(result, Decimal::FromInt(state->count), std::max(result.scale(), 6));
  SetResult(ctx, Value::Text(result.ToText()));
}

void SumFinal(sqlite3_context* ctx) { Finish(ctx, false); }
void AverageFinal(sqlite3_context* ctx) { Finish(ctx, true); }

}  // namespace

Value DecimalArithmetic(const std::string& op, const Value& a, const Value& b, const TypeName& result) {
  if (a.is_null() || b.is_null()) return Value::Null();
  const Decimal x = DecimalOf(a), y = DecimalOf(b);
  std::optional<Decimal> out;
  if (op == "+") out = x + y;
  else if (op == "-") out = x - y;
  else if (op == "*") out = x * y;
  else if (op == "/") out = Decimal::Divide(x, y, result.scale);
  else out = Decimal::Remainder(x, y);
  // Only Divide and Remainder give no value, and only for a zero divisor.
  if (!out) throw SqlError{8134, 16, kDivideByZero};
  // Sums, differences, products and remainders round half away from zero to the result's scale; a
  // quotient is already cut to it.
  return Fitted(out->Rescaled(result.scale), result);
}

Value DecimalText(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  return Value::Text(DecimalOf(a[0]).ToText());
}

Value Negate(const std::vector<Value>& a, FunctionContext*, const char*) {
  const Value& v = a[0];
  if (v.is_null()) return v;
  if (v.kind == Value::Kind::Int) {
    if (v.i == INT64_MIN) throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {"bigint"})};
    return Value::Int(-v.i);
  }
  if (v.kind == Value::Kind::Float) return Value::Float(-v.f);
  return Value::Text(DecimalOf(v).Negated().ToText());
}

Value DecimalOperator(const std::vector<Value>& a, FunctionContext*, const char*) {
  return DecimalArithmetic(a[0].s, a[1], a[2], TypeArgument(a[3]));
}

Value DecimalFunction(const std::vector<Value>& a, FunctionContext*, const char* name) {
  if (a[0].is_null()) return Value::Null();
  const Decimal x = DecimalOf(a[0]);
  if (std::strcmp(name, "ABS") == 0) return Value::Text(x.Abs().ToText());
  if (std::strcmp(name, "FLOOR") == 0 || std::strcmp(name, "CEILING") == 0) {
    // Truncation moves toward zero. The next line moves one further when a fraction was lost and
    // the direction calls for it: FLOOR(-2.5) gives -2, then -3; CEILING(2.5) gives 2, then 3.
    Decimal whole = x.Rescaled(0, Decimal::Rounding::Truncate);
    const bool floor = std::strcmp(name, "FLOOR") == 0;
    if (Compare(whole, x) != 0 && x.negative() == floor) whole = whole + Decimal::FromInt(floor ? -1 : 1);
    return Value::Text(whole.ToText());
  }
  // ROUND(x, n, f, 'type')
  if (a[1].is_null()) return Value::Null();
  // A digit count past bigint's range is taken as 0.
  const int64_t n = DecimalOf(a[1]).TruncatedInt().value_or(0);
  // A NULL third argument rounds; one past bigint's range cuts.
  const bool cut = !a[2].is_null() && DecimalOf(a[2]).TruncatedInt().value_or(1) != 0;
  // The rounded value keeps x's scale and is checked against the precision of the type named in
  // the fourth argument.
  return Fitted(RoundDecimal(x, n, cut), TypeArgument(a[3]));
}

void RegisterDecimalAggregates(sqlite3* db) {
  sqlite3_create_function_v2(db, "tsql_dsum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, SumStep,
                             SumFinal, nullptr);
  sqlite3_create_function_v2(db, "tsql_davg", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, SumStep,
                             AverageFinal, nullptr);
}

}  // namespace standin::sql
