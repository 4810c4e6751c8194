#pragma once
// Exact decimal arithmetic on engine values, as the translator calls it for expressions
// whose type is numeric(p, s) or money (a numeric(19,4) whose results stay Float).
// Arguments may be Int, Float (a short constant, or a value stored before decimals were
// kept as text) or decimal Text (read by Values.h's DecimalOf); results are decimal Text at
// the result type's scale. Errors are SqlError: 8114 for text that is no number, 8115
// for a result too wide for its precision, 8134 for a division by zero.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "standin/sql/eval/Decimal.h"
#include "standin/sql/eval/Functions.h"

namespace standin::sql {

// a op b for op + - * / %, rounded (/ cut) to `result`'s scale and checked against its precision.
Value DecimalArithmetic(const std::string& op, const Value& a, const Value& b, const TypeName& result);

// SQL functions, in the shape Functions.cpp registers them:
//   tsql_dec(x)                       x as decimal text, for comparing by value
//   tsql_negate(x)                    -x, exact for decimals
//   tsql_decimal(op, a, b, 'type')    DecimalArithmetic
//   tsql_dround(x, n, f, 'type'), tsql_dfloor(x), tsql_dceiling(x), tsql_dabs(x)
Value DecimalText(const std::vector<Value>& a, FunctionContext*, const char*);
Value Negate(const std::vector<Value>& a, FunctionContext*, const char*);
Value DecimalOperator(const std::vector<Value>& a, FunctionContext*, const char*);
Value DecimalFunction(const std::vector<Value>& a, FunctionContext*, const char* name);

// The aggregates tsql_dsum(x) and tsql_davg(x): exact SUM and AVG of decimals (AVG cut
// to at least six decimals, as its result type has).
void RegisterDecimalAggregates(sqlite3* db);

}  // namespace standin::sql
