#pragma once
// Conversions between values and declared types, and the datetime arithmetic of the
// engine. Datetimes travel as text "YYYY-MM-DD HH:MM:SS.mmm" (see Engine.h).
#include <cstdint>
#include <optional>
#include <string>

#include "standin/sql/parse/Ast.h"
#include "standin/sql/eval/DateText.h"
#include "standin/sql/eval/Decimal.h"

namespace standin::sql {

// Raised by conversions and functions; carries the server's error number.
struct SqlError {
  int number;
  int severity;
  std::string text;
  int state = 1;
};

bool IsTextType(SqlType t);
bool IsIntegerType(SqlType t);
const char* TypeDisplayName(SqlType t);  // "int", "nvarchar", ... as error texts show them

// Converts `v` to `to`, as CAST does. char(n)/nchar(n) pad with blanks, other text types
// cut to their size. Throws SqlError (245, 8114, 241, 8115) when the value does not fit.
Value ConvertValue(const Value& v, const TypeName& to);

// The exact value of `v` (Int, Float or decimal text) on its way to `to` (numeric or money).
// Throws SqlError 8114 for text that is no plain decimal number, 8115 for an infinite float.
// REQUIRES: v is not Null.
Decimal DecimalOf(const Value& v, SqlType to = SqlType::Numeric);

// Converts `v` for storing in a column of type `to`, as INSERT and UPDATE do: like
// ConvertValue, but text or binary longer than the column throws 8152 (blanks past the
// end of text are cut silently), and numeric values stay numbers for SQLite.
Value ConvertForColumn(const Value& v, const TypeName& to);

// The kind a value of type `t` has (see Engine.h); Null for SqlVariant.
Value::Kind KindOf(SqlType t);

// Bytes a value of type `t` takes, as COL_LENGTH counts them; -1 for (max).
int64_t StorageBytes(const TypeName& t);

// Text of a value as CAST(v AS varchar) gives it.
std::string ValueToText(const Value& v);

// The canonical text of a uniqueidentifier: 36 characters in upper case, from the form
// with or without braces. Throws SqlError 8169 for any other text.
std::string GuidText(const std::string& text);

int64_t NowMs(bool utc);  // the engine clock's, in milliseconds since 1900-01-01 00:00:00.000

// Days from 1900-01-01 for a date of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d);

// DATEADD / DATEDIFF / DATEPART for the part names SQL Server accepts (yy, month, hh, ...).
// Throw SqlError 155 for an unknown part.
int64_t DateAdd(const std::string& part, int64_t amount, int64_t ms);
int64_t DateDiff(const std::string& part, int64_t from_ms, int64_t to_ms);
int64_t DatePart(const std::string& part, int64_t ms);
// DATENAME: month and weekday names in us_english, other parts as their numbers.
std::string DateName(const std::string& part, int64_t ms);

std::string NewGuidText();

}  // namespace standin::sql
