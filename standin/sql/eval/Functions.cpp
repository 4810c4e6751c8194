/*
 * T-SQL built-in functions that SQLite calls, and their registration on a connection. A call
 * enters through PlainTrampoline or StateTrampoline, which convert each sqlite3_value to a Value
 * with ArgumentValue, run the body the registration names and write its Value back with SetResult.
 * A SqlError thrown by a body becomes an SQLite error whose message ReportError encodes as
 * tsql:number:severity:text and DecodeError parses back. In PlainTrampoline an arithmetic error
 * may become NULL under the thread's EvalOptions. Functions that read server state go to the
 * FunctionContext given at registration; tsql_one_value is an aggregate for one-row subqueries.
 */
#include "standin/sql/eval/Functions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Aggregates.h"
#include "standin/sql/eval/Checksum.h"
#include "standin/sql/eval/DateTime2.h"
#include "standin/sql/eval/DecimalFunctions.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/eval/LikePattern.h"
#include "standin/sql/eval/MessageFormat.h"
#include "standin/sql/parse/Parser.h"

namespace standin::sql {

Value ArgumentValue(sqlite3_value* v) {
  // Each SQLite storage class maps to one Value kind; NULL and any other class give Null.
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value::Int(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Value::Float(sqlite3_value_double(v));
    case SQLITE_TEXT:
      // Text is copied by its byte count, so an embedded zero byte does not end it.
      return Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                     static_cast<size_t>(sqlite3_value_bytes(v))));
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_value_blob(v));
      // A zero-length blob may come back as a null pointer; it is read as empty.
      return Value::Binary(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
    }
    default: return Value::Null();
  }
}

void SetResult(sqlite3_context* ctx, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: sqlite3_result_null(ctx); break;
    case Value::Kind::Int: sqlite3_result_int64(ctx, v.i); break;
    case Value::Kind::Float: sqlite3_result_double(ctx, v.f); break;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because v may be destroyed once this returns.
    case Value::Kind::Text: sqlite3_result_text64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
    case Value::Kind::Binary: sqlite3_result_blob64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT); break;
  }
}

void ReportError(sqlite3_context* ctx, const SqlError& e) {
  // The error travels as the message text: 8134 at severity 16 becomes tsql:8134:16: followed by
  // the message, which DecodeError splits back.
  const std::string text = "tsql:" + std::to_string(e.number) + ":" + std::to_string(e.severity) + ":" + e.text;
  sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
}

namespace {

using Body = Value (*)(const std::vector<Value>& args, FunctionContext* context, const char* name);

struct Registration {
  // The name SQLite knows the function by.
  const char* sql_name;
  // Passed to the body as its name; bodies shared by several functions, such as Trim or Math,
  // choose their work by it.
  const char* tsql_name;
  int arity;  // -1: any
  Body body;
  // False for functions whose result changes between calls with the same arguments, such as
  // GETDATE, NEWID and RAND, so SQLite does not treat them as deterministic.
  bool deterministic;
};

bool AnyNull(const std::vector<Value>& args) {
  for (const Value& v : args)
    if (v.is_null()) return true;
  return false;
}

// Character positions over UTF-8.
std::vector<size_t> CharStarts(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// Any kind converts through bigint.
int64_t ToInt(const Value& v) { return ConvertValue(v, TypeName{SqlType::BigInt, 0, 0, 0}).i; }

int64_t TruncatedInt(double d) { return ConvertValue(Value::Float(d), TypeName{SqlType::BigInt, 0, 0, 0}).i; }
std::string ToText(const Value& v) { return ValueToText(v); }

int64_t ToDate(const Value& v) {
  // An integer counts days, so 1 is 86400000 milliseconds; a float's fraction of a day rounds to
  // the nearest millisecond.
  if (v.kind == Value::Kind::Int) return v.i * 86400000;
  if (v.kind == Value::Kind::Float) return static_cast<int64_t>(std::llround(v.f * 86400000));
  // Text that the datetime parser rejects may still be a date, time or datetime2; only when that
  // also fails does DateTimeFromText see it.
  if (!ParseDateTime(v.s)) {
    if (std::optional<int64_t> ms = WideToMs(v.s)) return *ms;  // a date, time or datetime2
  }
  return DateTimeFromText(v.s);
}

bool IsNumeric(const Value& v) { return v.kind == Value::Kind::Int || v.kind == Value::Kind::Float; }

Value Add(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const Value &l = a[0], &r = a[1];
  if (l.kind == Value::Kind::Binary && r.kind == Value::Kind::Binary) return Value::Binary(l.s + r.s);
  // Neither side a number: + joins the two texts.
  if (!IsNumeric(l) && !IsNumeric(r)) return Value::Text(l.s + r.s);
  // Text meets the other operand's type: int for a number in int's range, as the server
  // names it in a conversion error.
  auto number = [](const Value& v, const Value& other) {
    if (IsNumeric(v)) return v;
    // Text with a point or an exponent is read as float.
    if (v.s.find_first_of(".eE") != std::string::npos) return ConvertValue(v, TypeName{SqlType::Float, 0, 0, 0});
    // Otherwise the text becomes int when the other operand is an integer in int's range, so '5' +
    // 3 reads '5' as int; else it becomes bigint.
    bool small = other.kind == Value::Kind::Int && other.i >= INT32_MIN && other.i <= INT32_MAX;
    return ConvertValue(v, TypeName{small ? SqlType::Int : SqlType::BigInt, 0, 0, 0});
  };
  Value x = number(l, r), y = number(r, l);
  if (x.kind == Value::Kind::Int && y.kind == Value::Kind::Int) {
    int64_t sum = 0;
    // Checked addition: a bigint sum past its range raises 8115 instead of wrapping.
    if (__builtin_add_overflow(x.i, y.i, &sum)) throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {"bigint"})};
    return Value::Int(sum);
  }
  // Any float on either side makes the sum a float.
  double fx = x.kind == Value::Kind::Int ? static_cast<double>(x.i) : x.f;
  double fy = y.kind == Value::Kind::Int ? static_cast<double>(y.i) : y.f;
  return Value::Float(fx + fy);
}


// tsql_div(x, y): integers divide as integers, other numbers as real numbers.
Value Div(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  // Numbers pass through; anything else is read as float.
  Value x = IsNumeric(a[0]) ? a[0] : ConvertValue(a[0], TypeName{SqlType::Float, 0, 0, 0});
  Value y = IsNumeric(a[1]) ? a[1] : ConvertValue(a[1], TypeName{SqlType::Float, 0, 0, 0});
  // The zero test comes first, so neither integer nor float division runs with a zero divisor.
  bool zero = y.kind == Value::Kind::Int ? y.i == 0 : y.f == 0;
  if (zero) throw SqlError{8134, 16, kDivideByZero};
  if (x.kind == Value::Kind::Int && y.kind == Value::Kind::Int) {
    // INT64_MIN / -1 is the one integer quotient outside bigint.
    if (x.i == INT64_MIN && y.i == -1) throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {"bigint"})};
    // C++ integer division cuts toward zero: -7 / 2 gives -3.
    return Value::Int(x.i / y.i);
  }
  double fx = x.kind == Value::Kind::Int ? static_cast<double>(x.i) : x.f;
  double fy = y.kind == Value::Kind::Int ? static_cast<double>(y.i) : y.f;
  return Value::Float(fx / fy);
}

// tsql_xor(x, y): the ^ operator, which SQLite lacks.
Value BitXor(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  // Both sides go through bigint, so text digits take part too.
  return Value::Int(ToInt(a[0]) ^ ToInt(a[1]));
}

// CONVERT(varchar, x, style) of a date, time, datetime2, datetimeoffset or smalldatetime.
std::string WideStyleText(const std::string& text, const TypeName& source, int64_t style) {
  std::optional<int64_t> ms = WideToMs(text);
  // Error 241 when the text is not a date or time value.
  if (!ms) throw SqlError{241, 16, kWideConversionFailed};
  // ISO styles keep the stored text, except for smalldatetime, which goes through DateTimeToText.
  const bool iso = style == 121 || style == 21 || style == 126 || style == 127;
  if (iso && source.type != SqlType::SmallDateTime) {
    std::string out = text;
    // Styles 126 and 127 put T between date and time, at byte 10.
    if ((style == 126 || style == 127) && out.size() > 10 && out[10] == ' ') out[10] = 'T';
    return out;
  }
  std::string out = DateTimeToText(*ms, style);
  // A date with styles 120, 20 or 23 keeps only its first 10 characters, the date part.
  if (source.type == SqlType::Date && (style == 120 || style == 20 || style == 23)) out = out.substr(0, 10);
  return out;
}

// tsql_cast(value, 'type', style, 'source type'): the style writes and reads datetimes;
// the source type, when the tree knows it, tells a datetime or a decimal from text.
Value Cast(const std::vector<Value>& a, FunctionContext*, const char*) {
  TypeName type;
  // An unknown target type gives NULL.
  if (!ParseTypeName(a[1].s, &type)) return Value::Null();
  TypeName source;
  // The source type counts only when the fourth argument is present, non-NULL and a known type.
  const bool typed = a.size() > 3 && !a[3].is_null() && ParseTypeName(a[3].s, &source);
  const std::optional<int64_t> style = a.size() > 2 && !a[2].is_null() ? std::optional<int64_t>(ToInt(a[2])) : std::nullopt;
  if (style && a[0].kind == Value::Kind::Text) {
    // Styled text from a date or time type other than datetime is formatted by WideStyleText and
    // then converted to the target.
    if (IsTextType(type.type) && typed && IsDateType(source.type) && source.type != SqlType::DateTime)
      return ConvertValue(Value::Text(WideStyleText(a[0].s, source, *style)), type);
    // With a datetime source, or with no source when the text parses as a datetime, the style
    // formats the datetime as text.
    if (IsTextType(type.type) && (typed ? source.type == SqlType::DateTime : ParseDateTime(a[0].s).has_value()))
      return ConvertValue(Value::Text(DateTimeToText(DateTimeFromText(a[0].s), *style)), type);
    // Text into datetime is read by the style.
    if (type.type == SqlType::DateTime) return Value::Text(FormatDateTime(DateTimeFromText(a[0].s, *style)));
  }
  if (typed && !a[0].is_null() && a[0].kind != Value::Kind::Binary && source.type == SqlType::Numeric) {
    // Converting to the source type first writes the value at that type's scale, before it is
    // tagged numeric and converted to the target.
    Value decimal = ConvertValue(a[0], source);  // "4.00" for a numeric(5,2) of 4
    decimal.variant_type = SqlType::Numeric;
    return ConvertValue(decimal, type);
  }
  Value out = ConvertValue(a[0], type);
  // A money result that comes back as text is turned into a double.
  if (type.type == SqlType::Money && out.kind == Value::Kind::Text) return Value::Float(std::stod(out.s));  // money stays a number inside SQLite
  return out;
}

// tsql_fit(value, 'integer type'): integer arithmetic whose result must fit its type; a
// real number here is a bigint product or difference that SQLite widened.
Value Fit(const std::vector<Value>& a, FunctionContext*, const char*) {
  TypeName type;
  // NULL or an unknown type passes through untouched.
  if (a[0].is_null() || !ParseTypeName(ToText(a[1]), &type)) return a[0];
  // A float here means SQLite widened an integer result that left bigint, so it is reported as
  // overflow of the named type.
  if (a[0].kind == Value::Kind::Float)
    throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {TypeDisplayName(type.type)})};
  if (a[0].kind != Value::Kind::Int) return a[0];
  return ConvertValue(a[0], type);
}

// tsql_add(a, b, c, ...): a + b + c, one pair at a time from the left.
Value AddAll(const std::vector<Value>& a, FunctionContext* context, const char* name) {
  // Order matters: '1' + '2' + 3 joins the texts into '12', which the next step reads as int and
  // adds to give 15.
  Value sum = Add({a[0], a[1]}, context, name);
  for (size_t i = 2; i < a.size(); ++i) sum = Add({sum, a[i]}, context, name);
  return sum;
}

// tsql_add_fit('type;type;...', a, b, c, ...): as tsql_add, each step's sum fitted to the
// integer type the list names for it, or added exactly as the decimal type it names (an
// empty entry: neither).
Value AddAllFitted(const std::vector<Value>& a, FunctionContext* context, const char* name) {
  const std::string types = ToText(a[0]);
  size_t start = 0;
  Value sum = a[1];
  for (size_t i = 2; i < a.size(); ++i) {
    // Step i takes the (i-1)-th ';'-separated entry. Once the list runs out, every later entry is
    // empty, so 'int;numeric(10,2)' over a, b, c fits a + b to int and adds c exactly at
    // numeric(10,2).
    size_t end = types.find(';', start);
    std::string type = types.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Past the last separator start jumps to the end, so later entries read as empty.
    start = end == std::string::npos ? types.size() : end + 1;
    TypeName step;
    // A numeric or money entry sends the step through exact decimal addition.
    if (!type.empty() && ParseTypeName(type, &step) && (step.type == SqlType::Numeric || step.type == SqlType::Money)) {
      sum = DecimalArithmetic("+", sum, a[i], step);
      continue;
    }
    sum = Add({sum, a[i]}, context, name);
    // A non-decimal entry goes to Fit, which checks an integer result against it; an empty one
    // leaves the plain sum.
    if (!type.empty()) sum = Fit({sum, Value::Text(type)}, context, name);
  }
  return sum;
}

// value LIKE pattern [ESCAPE e]: tsql_like(value, pattern[, e]).
Value Like(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  std::optional<std::string> escape;
  // Only a third argument sets an escape character; AnyNull already made a NULL escape give NULL.
  if (a.size() > 2) escape = ToText(a[2]);
  return Value::Int(LikeMatch(ToText(a[0]), ToText(a[1]), escape) ? 1 : 0);
}

// A value stored into a column: tsql_assign(value, 'declared type').
Value Assign(const std::vector<Value>& a, FunctionContext*, const char*) {
  TypeName type;
  // An unparseable type leaves the value as it is.
  if (!ParseTypeName(a[1].s, &type)) return a[0];
  return ConvertForColumn(a[0], type);
}

Value Len(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  std::string s = ToText(a[0]);
  size_t end = s.find_last_not_of(' ');
  // 'ab  ' counts 2 and all-blank text counts 0; leading blanks still count.
  s = end == std::string::npos ? "" : s.substr(0, end + 1);  // trailing blanks do not count
  return Value::Int(static_cast<int64_t>(CharStarts(s).size()));
}

// DATALENGTH(value[, 'declared type']): national text counts two bytes a UTF-16 unit,
// fixed-size types their size.
Value DataLength(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  TypeName type;
  if (a.size() > 1 && ParseTypeName(ToText(a[1]), &type)) {
    const bool national = type.type == SqlType::NChar || type.type == SqlType::NVarChar;
    // char(10) gives 10 bytes and nchar(10) gives 20, whatever the value holds.
    if ((type.type == SqlType::Char || type.type == SqlType::NChar) && type.size > 0)
      return Value::Int((national ? 2 : 1) * static_cast<int64_t>(type.size));  // padded to its size
    if (national) {
      int64_t units = 0;
      // A lead byte of 0xF0 or above starts a four-byte sequence, which UTF-16 writes as two
      // units. Other lead bytes are one unit and continuation bytes none, so 'a' plus one such
      // character is 3 units, 6 bytes.
      for (unsigned char c : ToText(a[0])) units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
      return Value::Int(2 * units);
    }
    // Fixed-size types report their storage size, whatever the value.
    if (!IsTextType(type.type) && type.type != SqlType::Binary && type.type != SqlType::VarBinary &&
        type.type != SqlType::SqlVariant)
      return Value::Int(StorageBytes(type));
  }
  // Without a usable type the value decides: 4 for an integer, 8 for a float, else its byte count.
  if (a[0].kind == Value::Kind::Int) return Value::Int(4);
  if (a[0].kind == Value::Kind::Float) return Value::Int(8);
  return Value::Int(static_cast<int64_t>(a[0].s.size()));
}

Value Trim(const std::vector<Value>& a, FunctionContext*, const char* name) {
  if (a[0].is_null()) return Value::Null();
  std::string s = ToText(a[0]);
  // Only spaces are trimmed; any name other than RTRIM trims from the left.
  if (std::strcmp(name, "RTRIM") == 0) {
    size_t end = s.find_last_not_of(' ');
    return Value::Text(end == std::string::npos ? "" : s.substr(0, end + 1));
  }
  size_t begin = s.find_first_not_of(' ');
  return Value::Text(begin == std::string::npos ? "" : s.substr(begin));
}

Value CharIndex(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  std::string needle = platform::LowerText(ToText(a[0])), hay = platform::LowerText(ToText(a[1]));  // the default collation ignores case
  std::vector<size_t> starts = CharStarts(hay);
  // A start below 1 counts as 1.
  int64_t from = a.size() > 2 ? std::max<int64_t>(1, ToInt(a[2])) : 1;
  // An empty needle or a start beyond the last character finds nothing.
  if (needle.empty() || from > static_cast<int64_t>(starts.size())) return Value::Int(0);
  // The search runs on bytes from the start character's offset; the byte offset found is turned
  // back into a 1-based character position.
  size_t at = hay.find(needle, starts[static_cast<size_t>(from - 1)]);
  if (at == std::string::npos) return Value::Int(0);
  return Value::Int(static_cast<int64_t>(CharStarts(hay.substr(0, at)).size()) + 1);
}

Value Replace(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  std::string s = ToText(a[0]), from = ToText(a[1]), to = ToText(a[2]);
  // An empty search text replaces nothing, and keeps the loop from matching at the same place
  // forever.
  if (from.empty()) return Value::Text(s);
  std::string lower = platform::LowerText(s), lower_from = platform::LowerText(from), out;
  size_t pos = 0;
  while (true) {
    // Matches are found in lowercased copies, so case is ignored, while the pieces copied out come
    // from the original text.
    size_t at = lower.find(lower_from, pos);
    if (at == std::string::npos) break;
    out += s.substr(pos, at - pos) + to;
    pos = at + from.size();
  }
  return Value::Text(out + s.substr(pos));
}

Value LeftRight(const std::vector<Value>& a, FunctionContext*, const char* name) {
  if (AnyNull(a)) return Value::Null();
  std::string s = ToText(a[0]);
  int64_t n = ToInt(a[1]);
  // A negative length raises 536, naming the function in lower case.
  if (n < 0) throw SqlError{536, 16, std::string("Invalid length parameter passed to the ") + platform::LowerText(name) + " function."};
  std::vector<size_t> starts = CharStarts(s);
  // A count at or beyond the length returns the whole text.
  if (static_cast<size_t>(n) >= starts.size()) return Value::Text(s);
  if (std::strcmp(name, "LEFT") == 0) return Value::Text(s.substr(0, starts[static_cast<size_t>(n)]));
  // RIGHT starts at the n-th character from the end: 'héllo' with n = 2 starts at byte 4 and gives
  // 'lo'.
  return Value::Text(s.substr(starts[starts.size() - static_cast<size_t>(n)]));
}

Value GetDate(const std::vector<Value>&, FunctionContext*, const char* name) {
  // Only GETUTCDATE asks NowMs for UTC.
  return Value::Text(FormatDateTime(NowMs(std::strcmp(name, "GETUTCDATE") == 0)));
}

void NeedArguments(const std::vector<Value>& a, size_t n, const char* name) {
  // Too few arguments raise 174 at severity 15, naming the function and the count it needs.
  if (a.size() < n) throw SqlError{174, 15, FormatMessage(kFunctionArgumentCount, {platform::LowerText(name), std::to_string(n)})};
}

Value DateDiffFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  NeedArguments(a, 3, "DATEDIFF");
  // WideDateFunction answers first when it produces a value; otherwise the datetime path runs.
  if (std::optional<Value> wide = WideDateFunction("DATEDIFF", a)) return *wide;
  if (a[1].is_null() || a[2].is_null()) return Value::Null();
  // The datepart name in the first argument picks the unit; ToDate reads both dates as
  // milliseconds.
  return Value::Int(DateDiff(ToText(a[0]), ToDate(a[1]), ToDate(a[2])));
}

Value DateAddFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  NeedArguments(a, 3, "DATEADD");
  if (std::optional<Value> wide = WideDateFunction("DATEADD", a)) return *wide;
  if (a[1].is_null() || a[2].is_null()) return Value::Null();
  // The count comes through bigint conversion and the result is written back as datetime text.
  return Value::Text(FormatDateTime(DateAdd(ToText(a[0]), ToInt(a[1]), ToDate(a[2]))));
}

Value DatePartFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  NeedArguments(a, 2, "DATEPART");
  if (std::optional<Value> wide = WideDateFunction("DATEPART", a)) return *wide;
  if (a[1].is_null()) return Value::Null();
  return Value::Int(DatePart(ToText(a[0]), ToDate(a[1])));
}

Value WideDate(const std::vector<Value>& a, FunctionContext*, const char* name) { return *WideDateFunction(name, a); }

Value NewId(const std::vector<Value>&, FunctionContext*, const char*) { return Value::Text(NewGuidText()); }

Value Space(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  int64_t n = ToInt(a[0]);
  // A negative count gives NULL; the result is capped at 8000 blanks.
  return n < 0 ? Value::Null() : Value::Text(std::string(static_cast<size_t>(std::min<int64_t>(n, 8000)), ' '));
}

Value Replicate(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  int64_t n = ToInt(a[1]);
  if (n < 0) return Value::Null();
  std::string unit = ToText(a[0]), out;
  // Copies stop once the result reaches 8000 bytes, so the last copy may carry it past 8000 by
  // less than one unit.
  for (int64_t i = 0; i < n && out.size() < 8000; ++i) out += unit;
  return Value::Text(out);
}

Value IsNumericFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  // NULL gives 0, not NULL.
  if (a[0].is_null()) return Value::Int(0);
  if (IsNumeric(a[0])) return Value::Int(1);
  std::string s = ToText(a[0]);
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // strtod must consume the whole text: '1e5' gives 1, while '12abc' and empty text give 0.
  return Value::Int(!s.empty() && end && *end == '\0' ? 1 : 0);
}

Value QuoteName(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  std::string out = "[";
  for (char c : ToText(a[0])) {
    out.push_back(c);
    // A closing bracket is doubled so it cannot end the quoted name.
    if (c == ']') out.push_back(']');
  }
  return Value::Text(out + "]");
}

Value Str(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  // Defaults are a width of 10 and no decimals. The width is capped at 100 and the decimals at 16;
  // snprintf cuts anything longer than buf.
  int64_t length = a.size() > 1 ? ToInt(a[1]) : 10;
  int64_t decimals = a.size() > 2 ? ToInt(a[2]) : 0;
  double v = ConvertValue(a[0], TypeName{SqlType::Float, 0, 0, 0}).f;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(std::min<int64_t>(length, 100)),
                static_cast<int>(std::min<int64_t>(decimals, 16)), v);
  std::string s = buf;
  // A result wider than the width becomes that many asterisks: STR(123456, 3) gives '***'.
  if (static_cast<int64_t>(s.size()) > length) s = std::string(static_cast<size_t>(length), '*');
  return Value::Text(s);
}

Value Reverse(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  std::string s = ToText(a[0]);
  std::vector<size_t> starts = CharStarts(s);
  std::string out;
  // Walking character starts from the end keeps each multi-byte character whole.
  for (size_t i = starts.size(); i-- > 0;) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : s.size();
    out += s.substr(starts[i], end - starts[i]);
  }
  return Value::Text(out);
}

// UTF-8 text of one code point.
std::string Utf8(uint32_t cp) {
  std::string out;
  // One to three bytes, enough for the code points below 0x10000 that CharFn passes.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// The last position (inclusive) of `length` >= 0 positions from `start`, held within bigint's
// range: a span may reach past either end of it.
int64_t LastOfSpan(int64_t start, int64_t length) {
  int64_t last = 0;
  // On overflow the last position saturates to bigint's end on start's side.
  if (__builtin_add_overflow(start, length - 1, &last)) return start > 0 ? INT64_MAX : INT64_MIN;
  return last;
}

// The characters of `s` from position `start` (1-based), `length` of them; SQL Server
// counts positions before the first toward the length.
std::string Characters(const std::string& s, int64_t start, int64_t length) {
  std::vector<size_t> starts = CharStarts(s);
  const int64_t n = static_cast<int64_t>(starts.size());
  int64_t first = std::max<int64_t>(start, 1);
  // Positions before 1 use up length: start 0 with length 3 covers positions 0 to 2, so 'abcdef'
  // gives 'ab'.
  int64_t last = std::min(LastOfSpan(start, length), n);
  if (first > last) return "";
  size_t from = starts[static_cast<size_t>(first - 1)];
  // The end offset is the byte where the character after last begins, or the end of the text.
  size_t to = last >= n ? s.size() : starts[static_cast<size_t>(last)];
  return s.substr(from, to - from);
}

Value Substring(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const int64_t length = ToInt(a[2]);
  // A negative length raises 536 before either kind is read.
  if (length < 0) throw SqlError{536, 16, FormatMessage(kInvalidLength, {"substring"})};
  // Binary values count bytes; text counts characters.
  if (a[0].kind == Value::Kind::Binary) {
    const int64_t start = ToInt(a[1]);
    const int64_t first = std::max<int64_t>(start, 1);
    const int64_t last = std::min(LastOfSpan(start, length), static_cast<int64_t>(a[0].s.size()));
    return Value::Binary(first > last ? "" : a[0].s.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)));
  }
  return Value::Text(Characters(ToText(a[0]), ToInt(a[1]), length));
}

// STUFF(text, start, length, insert): NULL for a start outside the text or a negative length.
Value Stuff(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null() || a[1].is_null() || a[2].is_null()) return Value::Null();
  const std::string s = ToText(a[0]);
  const int64_t start = ToInt(a[1]), length = ToInt(a[2]);
  const int64_t n = static_cast<int64_t>(CharStarts(s).size());
  // Start must name an existing character: STUFF('abc', 4, 1, 'x') gives NULL.
  if (start < 1 || start > n || length < 0) return Value::Null();
  // Keeps start - 1 characters, adds the insert, then the rest after length characters:
  // STUFF('abcdef', 2, 3, 'XY') gives 'a' + 'XY' + 'ef'. Capping length at n keeps start + length
  // from overflowing.
  return Value::Text(Characters(s, 1, start - 1) + (a[3].is_null() ? "" : ToText(a[3])) +
                     Characters(s, start + std::min(length, n), n));
}

// PATINDEX('%pattern%', text): where the first match starts, by LIKE's rules.
Value PatIndex(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const std::string pattern = ToText(a[0]), s = ToText(a[1]);
  // Without a leading % the whole text must match, and the answer is 1 or 0.
  if (pattern.empty() || pattern[0] != '%') return Value::Int(LikeMatch(s, pattern, std::nullopt) ? 1 : 0);
  const std::string rest = pattern.substr(1);
  std::vector<size_t> starts = CharStarts(s);
  // Each character start is tried with the rest of the pattern: '%b%' over 'abc' fails at 'abc'
  // and matches at 'bc', giving 2.
  for (size_t i = 0; i < starts.size(); ++i)
    if (LikeMatch(s.substr(starts[i]), rest, std::nullopt)) return Value::Int(static_cast<int64_t>(i) + 1);
  return Value::Int(0);
}

std::string SoundexCode(const std::string& s) {
  static const char kCodes[] = "01230120022455012623010202";  // a..z
  std::string out;
  char last = 0;
  for (char raw : s) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    // Non-letters before the first letter are skipped; one after it ends the code.
    if (c < 'a' || c > 'z') {
      if (out.empty()) continue;
      break;
    }
    const char code = kCodes[c - 'a'];
    // The first letter is kept, upper-cased. Later letters add their code when it is not 0 and
    // differs from the previous letter's code.
    if (out.empty()) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    } else if (code != '0' && code != last) {
      out.push_back(code);
    }
    if (c != 'h' && c != 'w') last = code;  // h and w do not separate equal codes
    if (out.size() == 4) break;
  }
  // No letters at all gives 0000; otherwise the code is padded with 0 to four characters.
  if (out.empty()) return "0000";
  out.resize(4, '0');
  return out;
}

Value Soundex(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  return Value::Text(SoundexCode(ToText(a[0])));
}

Value Difference(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const std::string x = SoundexCode(ToText(a[0])), y = SoundexCode(ToText(a[1]));
  int same = 0;
  // DIFFERENCE counts matching positions of the two codes, 0 to 4.
  for (size_t i = 0; i < 4; ++i) same += x[i] == y[i];
  return Value::Int(same);
}

// CHAR and NCHAR: NULL outside the code range.
Value CharFn(const std::vector<Value>& a, FunctionContext*, const char* name) {
  if (a[0].is_null()) return Value::Null();
  const int64_t code = ToInt(a[0]);
  // CHAR takes 0 to 255 and NCHAR 0 to 65535; the character is written as UTF-8.
  const int64_t top = std::strcmp(name, "NCHAR") == 0 ? 0xFFFF : 0xFF;
  if (code < 0 || code > top) return Value::Null();
  return Value::Text(Utf8(static_cast<uint32_t>(code)));
}

// ASCII and UNICODE: the code of the first character; NULL for empty text.
Value CodeOf(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  const std::string s = ToText(a[0]);
  if (s.empty()) return Value::Null();
  const unsigned char c = static_cast<unsigned char>(s[0]);
  uint32_t cp = c;
  if (c >= 0xC0 && s.size() >= 2) {
    // The lead byte tells how many continuation bytes follow, and its low bits are kept: 'é' is C3
    // A9, giving (0x03 << 6) | 0x29 = 233.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    cp = c & (0x3F >> extra);
    // A sequence cut short uses the bytes there are.
    for (int k = 1; k <= extra && static_cast<size_t>(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[static_cast<size_t>(k)]) & 0x3F);
  }
  return Value::Int(cp);
}

double ToDouble(const Value& v) { return ConvertValue(v, TypeName{SqlType::Float, 0, 0, 0}).f; }

// Functions of one float; a value outside the function's domain gives 3623.
Value Math(const std::vector<Value>& a, FunctionContext*, const char* name) {
  if (AnyNull(a)) return Value::Null();
  const std::string n = name;
  const double x = ToDouble(a[0]);
  double r = 0;
  // Domain checks come before the call. The isfinite check afterwards catches results such as
  // EXP(1000) that overflow to infinity.
  if (n == "ACOS" || n == "ASIN") {
    if (x < -1 || x > 1) throw SqlError{3623, 16, kDomainError};
    r = n == "ACOS" ? std::acos(x) : std::asin(x);
  } else if (n == "LOG" || n == "LOG10") {
    if (x <= 0) throw SqlError{3623, 16, kDomainError};
    r = n == "LOG" ? std::log(x) : std::log10(x);
  } else if (n == "SQRT") {
    if (x < 0) throw SqlError{3623, 16, kDomainError};
    r = std::sqrt(x);
  } else if (n == "COT") {
    if (x == 0) throw SqlError{3623, 16, kDomainError};
    r = 1 / std::tan(x);
  } else if (n == "ATN2") {
    r = std::atan2(x, ToDouble(a[1]));
  } else {
    // Any name not matched above is SQUARE.
    r = n == "ATAN" ? std::atan(x) : n == "COS" ? std::cos(x) : n == "SIN" ? std::sin(x) : n == "TAN" ? std::tan(x)
        : n == "EXP" ? std::exp(x) : x * x;  // SQUARE
  }
  // 3623 is not one of the arithmetic errors the options turn into NULL, so PlainTrampoline always
  // raises it.
  if (!std::isfinite(r)) throw SqlError{3623, 16, kDomainError};
  return Value::Float(r);
}

Value Pi(const std::vector<Value>&, FunctionContext*, const char*) { return Value::Float(3.14159265358979323846); }

Value Rand(const std::vector<Value>& a, FunctionContext*, const char*) {
  // Each thread starts from a state mixed with the clock on its first call.
  thread_local uint64_t state = 0x2545F4914F6CDD1DULL ^ static_cast<uint64_t>(std::time(nullptr));
  // A seed resets the state; the + 1 keeps seed 0 from giving the zero state, which xorshift never
  // leaves.
  if (!a.empty() && !a[0].is_null()) state = static_cast<uint64_t>(ToInt(a[0])) * 0x9E3779B97F4A7C15ULL + 1;
  state ^= state << 13;  // xorshift: repeatable for a seed, as RAND(seed) is
  state ^= state >> 7;
  state ^= state << 17;
  // The top 53 bits over 2^53 give a double in [0, 1).
  return Value::Float(static_cast<double>(state >> 11) / 9007199254740992.0);
}

// DEGREES and RADIANS keep an integer argument's type, truncating, as SQL Server does.
Value Angle(const std::vector<Value>& a, FunctionContext*, const char* name) {
  if (a[0].is_null()) return Value::Null();
  const double factor = std::strcmp(name, "DEGREES") == 0 ? 180 / 3.14159265358979323846 : 3.14159265358979323846 / 180;
  // The cast truncates toward zero: DEGREES(1) gives 57.
  if (a[0].kind == Value::Kind::Int) return Value::Int(static_cast<int64_t>(static_cast<double>(a[0].i) * factor));
  return Value::Float(ToDouble(a[0]) * factor);
}

// POWER keeps the type of its base: an integer base gives an integer.
Value Power(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const double r = std::pow(ToDouble(a[0]), ToDouble(a[1]));
  if (!std::isfinite(r)) throw SqlError{3623, 16, kDomainError};
  // For an integer base the double result is converted through bigint.
  if (a[0].kind == Value::Kind::Int) return Value::Int(TruncatedInt(r));
  return Value::Float(r);
}

// ROUND(x, digits[, truncate]): negative digits round to tens, hundreds, ...
Value Round(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null() || a[1].is_null()) return Value::Null();
  const int64_t digits = ToInt(a[1]);
  const bool truncate = a.size() > 2 && !a[2].is_null() && ToInt(a[2]) != 0;
  if (a[0].kind == Value::Kind::Int) {
    // Non-negative digits leave an integer as it is.
    if (digits >= 0) return a[0];
    // Past 18 digits the unit, 10^19, would not fit bigint; the result is 0.
    if (digits < -18) return Value::Int(0);
    int64_t unit = 1;
    for (int64_t k = 0; k < -digits; ++k) unit *= 10;
    // C++'s % keeps v's sign, so rest carries the sign of the value.
    const int64_t v = a[0].i, rest = v % unit;
    int64_t out = v - rest;
    // Half away from zero: ROUND(155, -1) has rest 5 against a threshold of 5 and gives 160;
    // ROUND(-155, -1) gives -160.
    if (!truncate && (rest >= unit / 2 + unit % 2 || -rest >= unit / 2 + unit % 2)) out += rest > 0 ? unit : -unit;
    return Value::Int(out);
  }
  // Floats scale by 10^digits, round half away from zero with std::round or cut with std::trunc,
  // and scale back.
  const double scale = std::pow(10.0, static_cast<double>(digits)), x = ToDouble(a[0]) * scale;
  return Value::Float((truncate ? std::trunc(x) : std::round(x)) / scale);
}

Value IsDate(const std::vector<Value>& a, FunctionContext*, const char*) {
  // Only text can be a date here; numbers give 0.
  if (a[0].is_null() || a[0].kind != Value::Kind::Text) return Value::Int(0);
  return Value::Int(ParseDateTime(a[0].s) ? 1 : 0);
}

// PARSENAME('server.database.owner.object', part): parts counted from the right, 1 to 4.
Value ParseName(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const std::string s = ToText(a[0]);
  const int64_t part = ToInt(a[1]);
  std::vector<std::string> parts{""};
  bool bracket = false, quote = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (bracket) {
      // Inside brackets, ']]' stands for one ']', and a single ']' closes.
      if (c == ']' && i + 1 < s.size() && s[i + 1] == ']') parts.back() += s[++i];
      else if (c == ']') bracket = false;
      else parts.back() += c;
    } else if (quote) {
      if (c == '"') quote = false;
      else parts.back() += c;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '"') {
      quote = true;
    } else if (c == '.') {
      // A dot outside quotes starts the next part.
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  // An unclosed bracket or quote, more than four parts or a part number out of range gives NULL.
  if (bracket || quote || parts.size() > 4 || part < 1 || part > static_cast<int64_t>(parts.size())) return Value::Null();
  // Parts count from the right: for 'db..t', part 2 is the empty owner and gives NULL.
  const std::string& chosen = parts[parts.size() - static_cast<size_t>(part)];
  return chosen.empty() ? Value::Null() : Value::Text(chosen);
}

Value DateNameFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  NeedArguments(a, 2, "DATENAME");
  if (a[1].is_null()) return Value::Null();
  return Value::Text(DateName(ToText(a[0]), ToDate(a[1])));
}

Value GetAnsiNull(const std::vector<Value>&, FunctionContext*, const char*) { return Value::Int(1); }

// COLLATIONPROPERTY for the one collation the server has.
Value CollationProperty(const std::vector<Value>& a, FunctionContext*, const char*) {
  // Only this one collation name is known, compared without case.
  if (AnyNull(a) || platform::LowerText(ToText(a[0])) != "sql_latin1_general_cp1_ci_as") return Value::Null();
  const std::string p = platform::LowerText(ToText(a[1]));
  if (p == "codepage") return Value::Int(1252);
  if (p == "lcid") return Value::Int(1033);
  if (p == "comparisonstyle") return Value::Int(196609);  // ignoring case, kana type and width
  return Value::Null();
}

// TYPEPROPERTY('type', 'Precision' | 'Scale' | 'AllowsNull') for the system types.
Value TypeProperty(const std::vector<Value>& a, FunctionContext*, const char*) {
  TypeName t;
  if (AnyNull(a) || !ParseTypeName(ToText(a[0]), &t)) return Value::Null();
  const std::string p = platform::LowerText(ToText(a[1]));
  // Every type reports that it allows NULL.
  if (p == "allowsnull") return Value::Int(1);
  if (p == "precision") {
    switch (t.type) {
      case SqlType::Int: return Value::Int(10);
      case SqlType::BigInt: case SqlType::Money: return Value::Int(19);
      case SqlType::SmallInt: return Value::Int(5);
      case SqlType::TinyInt: return Value::Int(3);
      case SqlType::Bit: return Value::Int(1);
      case SqlType::Float: return Value::Int(53);
      case SqlType::Real: return Value::Int(24);
      case SqlType::Numeric: return Value::Int(38);
      case SqlType::DateTime: return Value::Int(23);
      case SqlType::UniqueIdentifier: return Value::Int(36);
      case SqlType::NChar: case SqlType::NVarChar: return Value::Int(4000);
      case SqlType::SqlVariant: return Value::Null();
      // Types not listed report 8000.
      default: return Value::Int(8000);
    }
  }
  if (p == "scale") {
    // Scale comes from the type alone: integers and numeric give 0, money 4 and datetime 3; all
    // others give NULL.
    if (IsIntegerType(t.type) || t.type == SqlType::Numeric) return Value::Int(0);
    if (t.type == SqlType::Money) return Value::Int(4);
    if (t.type == SqlType::DateTime) return Value::Int(3);
  }
  return Value::Null();
}

// SESSIONPROPERTY: the SET options a session runs with; the server keeps the ANSI defaults.
Value SessionProperty(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const std::string p = platform::LowerText(ToText(a[0]));
  static const std::pair<const char*, uint32_t> kOptions[] = {
      {"ansi_nulls", kOptAnsiNulls},       {"ansi_padding", kOptAnsiPadding},
      {"ansi_warnings", kOptAnsiWarnings}, {"arithabort", kOptArithAbort},
      {"concat_null_yields_null", kOptConcatNullYieldsNull}, {"numeric_roundabort", kOptNumericRoundAbort},
      {"quoted_identifier", kOptQuotedIdentifier}};
  // Each listed option reads its bit from the thread's current options; other names give NULL.
  for (const auto& [name, bit] : kOptions)
    if (p == name) return Value::Int(CurrentEvalOptions().on(bit) ? 1 : 0);
  return Value::Null();
}

// tsql_checksum('type|type|...', a, b, ...): each value with the type the tree gave it
// (empty: judged by the value; "null": the NULL literal).
Value Checksum(const std::vector<Value>& a, FunctionContext*, const char* name) {
  const std::string types = ToText(a[0]);
  std::vector<ChecksumInput> inputs;
  size_t start = 0;
  for (size_t i = 1; i < a.size(); ++i) {
    // Entries split on '|' pair with the values in order; a missing entry reads as empty.
    const size_t bar = types.find('|', start);
    const std::string type = types.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    start = bar == std::string::npos ? types.size() : bar + 1;
    // 'null' marks the NULL literal, which carries no type.
    ChecksumInput in{a[i], std::nullopt, type == "null"};
    TypeName t;
    // An empty or unknown type name leaves the type unset, so the value is judged by what it
    // holds.
    if (!type.empty() && !in.untyped_null && ParseTypeName(type, &t)) in.type = t;
    inputs.push_back(in);
  }
  // The name picks BINARY_CHECKSUM or CHECKSUM.
  return Value::Int(ListChecksum(inputs, std::strcmp(name, "BINARY_CHECKSUM") == 0));
}

// The type a sql_variant holding `v` has: its declared type `declared`, for
// "sql_variant=type" that type whole, for "sql_variant:type" that type sized by the value, or ("sql_variant" or empty) one judged
// by the value, text of a variant being national.
std::optional<TypeName> VariantBaseType(const Value& v, const std::string& declared) {
  TypeName t;
  const std::string whole = "sql_variant=";  // the full type the value was given
  if (declared.rfind(whole, 0) == 0 && ParseTypeName(declared.substr(whole.size()), &t)) return t;
  const std::string carried = "sql_variant:";
  if (declared.rfind(carried, 0) == 0 && ParseTypeName(declared.substr(carried.size()), &t)) {
    const std::string text = ToText(v);
    if (t.type == SqlType::Numeric) {
      const size_t point = text.find('.');
      // Numeric takes its scale from the digits after the point and its precision from all digits,
      // at least 1 and the scale: '-12.340' gives numeric(5,3).
      t.scale = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
      int digits = 0;
      for (char c : text) digits += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
      t.precision = std::max({1, digits, t.scale});
    }
    // Text gets its character count as size and binary its byte count, at least 1.
    if (IsTextType(t.type)) t.size = std::max(1, static_cast<int>(CharStarts(text).size()));
    if (t.type == SqlType::Binary || t.type == SqlType::VarBinary) t.size = std::max<int>(1, static_cast<int>(v.s.size()));
    return t;
  }
  if (!declared.empty() && declared != "sql_variant" && ParseTypeName(declared, &t)) return t;
  // A bare 'sql_variant' makes text nvarchar; an empty declaration makes it varchar.
  const bool national = declared == "sql_variant";
  switch (v.kind) {
    // Integers within int's range are int, others bigint.
    case Value::Kind::Int: return TypeName{v.i >= INT32_MIN && v.i <= INT32_MAX ? SqlType::Int : SqlType::BigInt, 0, 0, 0};
    case Value::Kind::Float: return TypeName{SqlType::Float, 0, 0, 0};
    case Value::Kind::Text: {
      const int chars = static_cast<int>(CharStarts(v.s).size());
      return TypeName{national ? SqlType::NVarChar : SqlType::VarChar, std::max(1, chars), 0, 0};
    }
    case Value::Kind::Binary: return TypeName{SqlType::VarBinary, std::max<int>(1, static_cast<int>(v.s.size())), 0, 0};
    case Value::Kind::Null: break;
  }
  // A NULL value has no base type.
  return std::nullopt;
}

// Bytes a sql_variant stores for its value: two of header, the type's own properties
// (precision and scale; a length; a length and a collation), then the data.
int64_t VariantTotalBytes(const Value& v, const TypeName& t) {
  // Numeric adds two bytes of precision and scale to the header.
  if (t.type == SqlType::Numeric) return 2 + 2 + StorageBytes(t);
  if (IsTextType(t.type)) {
    const bool national = t.type == SqlType::NChar || t.type == SqlType::NVarChar;
    const int64_t chars = static_cast<int64_t>(CharStarts(ToText(v)).size());
    // Text adds seven bytes for length and collation. Then char and nchar count their fixed size,
    // and other text its characters once or twice: nvarchar 'abc' totals 2 + 7 + 6 = 15.
    return 2 + 7 + (t.type == SqlType::Char || t.type == SqlType::NChar ? StorageBytes(t) : (national ? 2 : 1) * chars);
  }
  if (t.type == SqlType::Binary || t.type == SqlType::VarBinary)
    return 2 + 2 + (t.type == SqlType::Binary ? StorageBytes(t) : static_cast<int64_t>(v.s.size()));
  // Other types are the header and their storage.
  return 2 + StorageBytes(t);
}

// SQL_VARIANT_PROPERTY(value, property): NULL for a NULL value or an unknown property.
Value VariantProperty(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null() || a[1].is_null()) return Value::Null();
  // The third argument is the declared type text VariantBaseType reads.
  const std::optional<TypeName> t = VariantBaseType(a[0], ToText(a[2]));
  if (!t) return Value::Null();
  const std::string p = platform::LowerText(ToText(a[1]));
  if (p == "basetype") {
    const std::string sql = t->ToSql();
    // Only the type's SQL text before any '(' is kept, so a size or precision is dropped.
    return Value::Text(sql.substr(0, sql.find('(')));
  }
  if (p == "precision" || p == "scale") {
    if (t->type == SqlType::Numeric) return Value::Int(p == "precision" ? t->precision : t->scale);
    if (IsDateType(t->type) && t->type != SqlType::DateTime) {
      // The precision of these types is the length of their text.
      const bool fraction = IsWideDateType(t->type) && t->type != SqlType::Date;
      const int digits = fraction ? t->scale : 0;
      const int length = t->type == SqlType::Date ? 10 : t->type == SqlType::Time ? 8 : t->type == SqlType::SmallDateTime ? 16
                         : t->type == SqlType::DateTime2 ? 19 : 26;
      // Precision is the text length plus the fraction and its point: datetime2 with scale 7 gives
      // 19 + 7 + 1 = 27.
      return Value::Int(p == "scale" ? digits : length + (digits ? digits + 1 : 0));
    }
    // Other types have scale 4 for money, 3 for datetime and 0 otherwise.
    if (p == "scale") return Value::Int(t->type == SqlType::Money ? 4 : t->type == SqlType::DateTime ? 3 : 0);
    if (IsTextType(t->type) || t->type == SqlType::Binary || t->type == SqlType::VarBinary ||
        t->type == SqlType::UniqueIdentifier)
      return Value::Int(0);
    // Remaining types take TYPEPROPERTY's precision.
    return TypeProperty({Value::Text(t->ToSql()), Value::Text("Precision")}, nullptr, "TYPEPROPERTY");
  }
  if (p == "totalbytes") return Value::Int(VariantTotalBytes(a[0], *t));
  if (p == "maxlength") return Value::Int(StorageBytes(*t));
  if (p == "collation") return IsTextType(t->type) ? Value::Text("SQL_Latin1_General_CP1_CI_AS") : Value::Null();
  return Value::Null();
}

// FORMATMESSAGE(number, arguments...): the server's message of that number with its marks
// filled; NULL when there is no such message.
Value FormatMessageFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a.empty() || a[0].is_null()) return Value::Null();
  const std::optional<std::string> text = SystemMessageText(ToInt(a[0]));
  if (!text) return Value::Null();
  return Value::Text(FormatWithArguments(*text, std::vector<Value>(a.begin() + 1, a.end())));
}

// Each entry becomes a SQLite function whose user data is the entry's own address, which stays
// valid because the table has static storage.
const Registration kFunctions[] = {
    {"tsql_add", "+", -1, AddAll, true},
    {"tsql_add_fit", "+", -1, AddAllFitted, true},
    {"tsql_div", "/", 2, Div, true},
    {"tsql_xor", "^", 2, BitXor, true},
    {"tsql_dec", "NUMERIC", 1, DecimalText, true},
    {"tsql_negate", "-", 1, Negate, true},
    {"tsql_decimal", "NUMERIC", 4, DecimalOperator, true},
    {"tsql_dround", "ROUND", 4, DecimalFunction, true},
    {"tsql_dfloor", "FLOOR", 1, DecimalFunction, true},
    {"tsql_dceiling", "CEILING", 1, DecimalFunction, true},
    {"tsql_dabs", "ABS", 1, DecimalFunction, true},
    {"tsql_cast", "CAST", -1, Cast, true},
    {"tsql_fit", "FIT", 2, Fit, true},
    {"tsql_assign", "INSERT", 2, Assign, true},
    {"tsql_like", "LIKE", -1, Like, true},
    {"tsql_len", "LEN", 1, Len, true},
    {"tsql_datalength", "DATALENGTH", -1, DataLength, true},
    {"tsql_rtrim", "RTRIM", 1, Trim, true},
    {"tsql_ltrim", "LTRIM", 1, Trim, true},
    {"tsql_charindex", "CHARINDEX", -1, CharIndex, true},
    {"tsql_replace", "REPLACE", 3, Replace, true},
    {"tsql_left", "LEFT", 2, LeftRight, true},
    {"tsql_right", "RIGHT", 2, LeftRight, true},
    {"tsql_getdate", "GETDATE", 0, GetDate, false},
    {"tsql_getutcdate", "GETUTCDATE", 0, GetDate, false},
    {"tsql_datediff", "DATEDIFF", -1, DateDiffFn, true},
    {"tsql_dateadd", "DATEADD", -1, DateAddFn, true},
    {"tsql_datepart", "DATEPART", -1, DatePartFn, true},
    {"tsql_sysdatetime", "SYSDATETIME", 0, WideDate, false},
    {"tsql_sysutcdatetime", "SYSUTCDATETIME", 0, WideDate, false},
    {"tsql_sysdatetimeoffset", "SYSDATETIMEOFFSET", 0, WideDate, false},
    {"tsql_todatetimeoffset", "TODATETIMEOFFSET", -1, WideDate, true},
    {"tsql_switchoffset", "SWITCHOFFSET", -1, WideDate, true},
    {"tsql_newid", "NEWID", 0, NewId, false},
    {"tsql_space", "SPACE", 1, Space, true},
    {"tsql_replicate", "REPLICATE", 2, Replicate, true},
    {"tsql_isnumeric", "ISNUMERIC", 1, IsNumericFn, true},
    {"tsql_quotename", "QUOTENAME", -1, QuoteName, true},
    {"tsql_str", "STR", -1, Str, true},
    {"tsql_reverse", "REVERSE", 1, Reverse, true},
    {"tsql_substring", "SUBSTRING", 3, Substring, true},
    {"tsql_stuff", "STUFF", 4, Stuff, true},
    {"tsql_patindex", "PATINDEX", 2, PatIndex, true},
    {"tsql_soundex", "SOUNDEX", 1, Soundex, true},
    {"tsql_difference", "DIFFERENCE", 2, Difference, true},
    {"tsql_char", "CHAR", 1, CharFn, true},
    {"tsql_nchar", "NCHAR", 1, CharFn, true},
    {"tsql_ascii", "ASCII", 1, CodeOf, true},
    {"tsql_unicode", "UNICODE", 1, CodeOf, true},
    {"tsql_acos", "ACOS", 1, Math, true},
    {"tsql_asin", "ASIN", 1, Math, true},
    {"tsql_atan", "ATAN", 1, Math, true},
    {"tsql_atn2", "ATN2", 2, Math, true},
    {"tsql_cos", "COS", 1, Math, true},
    {"tsql_cot", "COT", 1, Math, true},
    {"tsql_sin", "SIN", 1, Math, true},
    {"tsql_tan", "TAN", 1, Math, true},
    {"tsql_exp", "EXP", 1, Math, true},
    {"tsql_log", "LOG", 1, Math, true},
    {"tsql_log10", "LOG10", 1, Math, true},
    {"tsql_sqrt", "SQRT", 1, Math, true},
    {"tsql_square", "SQUARE", 1, Math, true},
    {"tsql_pi", "PI", 0, Pi, true},
    {"tsql_rand", "RAND", -1, Rand, false},
    {"tsql_degrees", "DEGREES", 1, Angle, true},
    {"tsql_radians", "RADIANS", 1, Angle, true},
    {"tsql_power", "POWER", 2, Power, true},
    {"tsql_round", "ROUND", -1, Round, true},
    {"tsql_isdate", "ISDATE", 1, IsDate, true},
    {"tsql_parsename", "PARSENAME", 2, ParseName, true},
    {"tsql_datename", "DATENAME", -1, DateNameFn, true},
    {"tsql_getansinull", "GETANSINULL", -1, GetAnsiNull, true},
    {"tsql_collationproperty", "COLLATIONPROPERTY", 2, CollationProperty, true},
    {"tsql_typeproperty", "TYPEPROPERTY", 2, TypeProperty, true},
    {"tsql_sessionproperty", "SESSIONPROPERTY", 1, SessionProperty, true},
    {"tsql_checksum", "CHECKSUM", -1, Checksum, true},
    {"tsql_binary_checksum", "BINARY_CHECKSUM", -1, Checksum, true},
    {"tsql_sql_variant_property", "SQL_VARIANT_PROPERTY", 3, VariantProperty, true},
    {"tsql_formatmessage", "FORMATMESSAGE", -1, FormatMessageFn, true},
};

// Functions over the server's state carry the context as user data.
const char* const kStateFunctions[][2] = {
    {"tsql_object_id", "OBJECT_ID"}, {"tsql_db_id", "DB_ID"}, {"tsql_db_name", "DB_NAME"},
    {"tsql_suser_sname", "SUSER_SNAME"}, {"tsql_user_name", "USER_NAME"},
    {"tsql_is_srvrolemember", "IS_SRVROLEMEMBER"}, {"tsql_has_dbaccess", "HAS_DBACCESS"},
    {"tsql_serverproperty", "SERVERPROPERTY"}, {"tsql_databaseproperty", "DATABASEPROPERTY"},
    {"tsql_databasepropertyex", "DATABASEPROPERTYEX"}, {"tsql_host_name", "HOST_NAME"},
    {"tsql_app_name", "APP_NAME"}, {"tsql_filegroupproperty", "FILEGROUPPROPERTY"},
    {"tsql_object_name", "OBJECT_NAME"}, {"tsql_col_length", "COL_LENGTH"}, {"tsql_col_name", "COL_NAME"},
    {"tsql_objectproperty", "OBJECTPROPERTY"}, {"tsql_user_id", "USER_ID"}, {"tsql_suser_id", "SUSER_ID"},
    {"tsql_suser_sid", "SUSER_SID"}, {"tsql_file_id", "FILE_ID"}, {"tsql_file_name", "FILE_NAME"},
    {"tsql_filegroup_id", "FILEGROUP_ID"}, {"tsql_filegroup_name", "FILEGROUP_NAME"},
    {"tsql_rowcount_big", "ROWCOUNT_BIG"}, {"tsql_columnproperty", "COLUMNPROPERTY"},
    {"tsql_ident_seed", "IDENT_SEED"}, {"tsql_ident_incr", "IDENT_INCR"}, {"tsql_ident_current", "IDENT_CURRENT"},
    {"tsql_suser_name", "SUSER_NAME"}, {"tsql_host_id", "HOST_ID"}, {"tsql_permissions", "PERMISSIONS"}, {"tsql_is_member", "IS_MEMBER"},
    {"tsql_fileproperty", "FILEPROPERTY"}, {"tsql_indexproperty", "INDEXPROPERTY"}, {"tsql_index_col", "INDEX_COL"},
    {"tsql_indexkey_property", "INDEXKEY_PROPERTY"}, {"tsql_stats_date", "STATS_DATE"},
    {"tsql_error_number", "ERROR_NUMBER"}, {"tsql_error_message", "ERROR_MESSAGE"},
    {"tsql_error_severity", "ERROR_SEVERITY"}, {"tsql_error_state", "ERROR_STATE"}, {"tsql_error_line", "ERROR_LINE"},
    {"tsql_error_procedure", "ERROR_PROCEDURE"}, {"tsql_xact_state", "XACT_STATE"},
    {"tsql_cursor_status", "CURSOR_STATUS"},
};

// What a state function needs: the FunctionContext, which must outlive the connection, and the
// server name passed to CallStateFunction.
struct StateBinding {
  FunctionContext* context;
  std::string name;
};

void StateTrampoline(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // State functions take any arity and are not deterministic. Their errors are reported as raised,
  // without the arithmetic options.
  auto* binding = static_cast<StateBinding*>(sqlite3_user_data(ctx));
  std::vector<Value> args;
  for (int i = 0; i < argc; ++i) args.push_back(ArgumentValue(argv[i]));
  try {
    SetResult(ctx, binding->context->CallStateFunction(binding->name, args));
  } catch (const SqlError& e) {
    ReportError(ctx, e);
  }
}

void PlainTrampoline(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* reg = static_cast<const Registration*>(sqlite3_user_data(ctx));
  std::vector<Value> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(ArgumentValue(argv[i]));
  try {
    // Bodies run here get a null context, so none of them may read it.
    SetResult(ctx, reg->body(args, nullptr, reg->tsql_name));
  } catch (const SqlError& e) {
    // An arithmetic error that the options let pass gives NULL; ArithmeticErrorStands has already
    // queued its warning unless ARITHIGNORE is on.
    if (!ArithmeticErrorStands(e)) return sqlite3_result_null(ctx);  // ANSI_WARNINGS and ARITHABORT off
    ReportError(ctx, e);
  }
}

// tsql_one_value(v): the one row of a subquery used as a value; a second row gives 512.
struct OneValue {
  // SQLite zero-fills the context, so rows starts at 0 and first at null.
  int64_t rows;
  sqlite3_value* first;
};

void OneValueStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* state = static_cast<OneValue*>(sqlite3_aggregate_context(ctx, sizeof(OneValue)));
  if (!state) return sqlite3_result_error_nomem(ctx);
  if (++state->rows == 1) {
    // argv's values last only for this call, so the first row is duplicated.
    state->first = sqlite3_value_dup(argv[0]);
    return;
  }
  // Every row past the first reports 512.
  ReportError(ctx, SqlError{512, 16, kSubqueryRows});
}

void OneValueFinal(sqlite3_context* ctx) {
  auto* state = static_cast<OneValue*>(sqlite3_aggregate_context(ctx, 0));
  // No row, or no duplicate, gives NULL.
  if (!state || !state->first) return sqlite3_result_null(ctx);
  // SQLite copies the value, so the duplicate is freed on every path, with or without a result.
  if (state->rows == 1) sqlite3_result_value(ctx, state->first);
  sqlite3_value_free(state->first);
}

}  // namespace

void RegisterFunctions(sqlite3* db, FunctionContext* context) {
  RegisterDecimalAggregates(db);
  sqlite3_create_function_v2(db, "tsql_one_value", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, OneValueStep,
                             OneValueFinal, nullptr);
  RegisterAggregates(db);
  for (const Registration& reg : kFunctions) {
    int flags = SQLITE_UTF8 | (reg.deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function_v2(db, reg.sql_name, reg.arity, flags, const_cast<Registration*>(&reg), PlainTrampoline,
                               nullptr, nullptr, nullptr);
  }
  for (const auto& names : kStateFunctions) {
    // One binding per state function, freed by the destructor SQLite calls when the function is
    // replaced or the connection closes.
    auto* binding = new StateBinding{context, names[1]};
    sqlite3_create_function_v2(db, names[0], -1, SQLITE_UTF8, binding, StateTrampoline, nullptr, nullptr,
                               [](void* p) { delete static_cast<StateBinding*>(p); });
  }
}

bool DecodeError(const std::string& message, SqlError* error) {
  // Only messages ReportError made start with tsql:; others are left to the caller.
  if (message.rfind("tsql:", 0) != 0) return false;
  size_t a = message.find(':', 5);
  size_t b = a == std::string::npos ? a : message.find(':', a + 1);
  // Both colons, after the number and after the severity, must be present; the text after them may
  // hold more colons.
  if (b == std::string::npos) return false;
  // atoi gives 0 for a field that is no number: tsql:8134:16:text gives 8134, 16 and text.
  error->number = std::atoi(message.substr(5, a - 5).c_str());
  error->severity = std::atoi(message.substr(a + 1, b - a - 1).c_str());
  error->text = message.substr(b + 1);
  return true;
}

}  // namespace standin::sql
