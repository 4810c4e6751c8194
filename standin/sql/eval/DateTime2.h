#pragma once
// The date and time types beside datetime: date, time(n), datetime2(n), datetimeoffset(n)
// and smalldatetime. Their values travel as text (see Engine.h):
//   date               "YYYY-MM-DD"
//   time(n)            "hh:mm:ss" and, for n > 0, "." and n digits
//   datetime2(n)       "YYYY-MM-DD hh:mm:ss[.n digits]"
//   datetimeoffset(n)  "YYYY-MM-DD hh:mm:ss[.n digits] +hh:mm" (local time and its offset)
//   smalldatetime      "YYYY-MM-DD hh:mm:00.000", the canonical datetime text
// which is also what CAST to varchar gives for them.
#include <cstdint>
#include <optional>
#include <string>

#include "standin/sql/parse/Ast.h"

namespace standin::sql {

inline constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
inline constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;

bool IsWideDateType(SqlType t);  // date, time, datetime2, datetimeoffset
bool IsDateType(SqlType t);      // those, datetime and smalldatetime

// A point in time as the wide types hold it.
struct WideDateTime {
  int64_t day = 0;    // days since 1900-01-01, negative before
  int64_t ticks = 0;  // 100 ns units into the day
  int offset = 0;     // minutes east of UTC
  bool has_date = false, has_time = false, has_offset = false;
};

// Reads ISO forms (YYYY-MM-DD, YYYYMMDD, hh:mm[:ss[.fffffff]], with T or a blank between
// them, an offset +hh:mm or Z after) and every form datetime reads under the session's
// DATEFORMAT; nullopt when the text is no date or time, or names no such day.
std::optional<WideDateTime> ReadWideDateTime(const std::string& text);

// The text a value of `to` (one of the five types above) has; rounds the fraction to
// to.scale digits. Throws SqlError 242 outside the type's range.
std::string FormatWide(const WideDateTime& t, const TypeName& to);

// CAST(v AS to) for the five types: text is read, datetime text too; numbers become
// smalldatetime only (a day count), elsewhere SQL Server refuses them (529).
Value ConvertToWide(const Value& v, const TypeName& to);

// Milliseconds since 1900-01-01 of a wide text, for datetime and the date functions;
// nullopt when ReadWideDateTime reads none.
std::optional<int64_t> WideToMs(const std::string& text);

// The wide type a text's shape shows: date, time, datetimeoffset with its digits, or
// datetime2 with more than three digits; nullopt for datetime's own text.
std::optional<TypeName> WideShape(const std::string& text);

// The engine's clock with 100 ns resolution: local, UTC, or local with its offset.
WideDateTime Now(bool utc);

// SYSDATETIME, SYSUTCDATETIME, SYSDATETIMEOFFSET, TODATETIMEOFFSET, SWITCHOFFSET, and
// DATEADD, DATEDIFF and DATEPART for the parts and texts only the wide types have
// (microsecond, nanosecond, tzoffset, and a result of the operand's own type);
// nullopt when the call is datetime's business.
std::optional<Value> WideDateFunction(const std::string& name, const std::vector<Value>& args);

}  // namespace standin::sql
