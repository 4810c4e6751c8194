#include "standin/sql/Functions.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "standin/sql/LikePattern.h"
#include "standin/sql/Messages.h"
#include "standin/sql/Parser.h"

namespace standin::sql {
namespace {

Value Arg(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value::Int(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Value::Float(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                     static_cast<size_t>(sqlite3_value_bytes(v))));
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_value_blob(v));
      return Value::Binary(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
    }
    default: return Value::Null();
  }
}

void Result(sqlite3_context* ctx, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: sqlite3_result_null(ctx); break;
    case Value::Kind::Int: sqlite3_result_int64(ctx, v.i); break;
    case Value::Kind::Float: sqlite3_result_double(ctx, v.f); break;
    case Value::Kind::Text: sqlite3_result_text64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
    case Value::Kind::Binary: sqlite3_result_blob64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT); break;
  }
}

using Body = Value (*)(const std::vector<Value>& args, FunctionContext* context, const char* name);

struct Registration {
  const char* sql_name;
  const char* tsql_name;
  int arity;  // -1: any
  Body body;
  bool deterministic;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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

int64_t ToInt(const Value& v) { return ConvertValue(v, TypeName{SqlType::BigInt, 0, 0, 0}).i; }
std::string ToText(const Value& v) { return ValueToText(v); }

int64_t ToDate(const Value& v) {
  if (v.kind == Value::Kind::Int) return v.i * 86400000;
  if (v.kind == Value::Kind::Float) return static_cast<int64_t>(std::llround(v.f * 86400000));
  auto ms = ParseDateTime(v.s);
  if (!ms) throw SqlError{241, 16, kDateConversionFailed};
  return *ms;
}

bool IsNumeric(const Value& v) { return v.kind == Value::Kind::Int || v.kind == Value::Kind::Float; }

Value Add(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const Value &l = a[0], &r = a[1];
  if (l.kind == Value::Kind::Binary && r.kind == Value::Kind::Binary) return Value::Binary(l.s + r.s);
  if (!IsNumeric(l) && !IsNumeric(r)) return Value::Text(l.s + r.s);
  // Text meets the other operand's type: int for a number in int's range, as the server
  // names it in a conversion error.
  auto number = [](const Value& v, const Value& other) {
    if (IsNumeric(v)) return v;
    if (v.s.find_first_of(".eE") != std::string::npos) return ConvertValue(v, TypeName{SqlType::Float, 0, 0, 0});
    bool small = other.kind == Value::Kind::Int && other.i >= INT32_MIN && other.i <= INT32_MAX;
    return ConvertValue(v, TypeName{small ? SqlType::Int : SqlType::BigInt, 0, 0, 0});
  };
  Value x = number(l, r), y = number(r, l);
  if (x.kind == Value::Kind::Int && y.kind == Value::Kind::Int) {
    int64_t sum = 0;
    if (__builtin_add_overflow(x.i, y.i, &sum)) throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {"bigint"})};
    return Value::Int(sum);
  }
  double fx = x.kind == Value::Kind::Int ? static_cast<double>(x.i) : x.f;
  double fy = y.kind == Value::Kind::Int ? static_cast<double>(y.i) : y.f;
  return Value::Float(fx + fy);
}

// tsql_add(a, b, c, ...): a + b + c, one pair at a time from the left.
Value AddAll(const std::vector<Value>& a, FunctionContext* context, const char* name) {
  Value sum = Add({a[0], a[1]}, context, name);
  for (size_t i = 2; i < a.size(); ++i) sum = Add({sum, a[i]}, context, name);
  return sum;
}

// tsql_div(x, y[, 1]): a third argument 1 divides as real numbers, for a decimal result.
Value Div(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  const bool real = a.size() > 2 && a[2].kind == Value::Kind::Int && a[2].i == 1;
  Value x = IsNumeric(a[0]) ? a[0] : ConvertValue(a[0], TypeName{SqlType::Float, 0, 0, 0});
  Value y = IsNumeric(a[1]) ? a[1] : ConvertValue(a[1], TypeName{SqlType::Float, 0, 0, 0});
  bool zero = y.kind == Value::Kind::Int ? y.i == 0 : y.f == 0;
  if (zero) throw SqlError{8134, 16, kDivideByZero};
  if (!real && x.kind == Value::Kind::Int && y.kind == Value::Kind::Int) {
    if (x.i == INT64_MIN && y.i == -1) throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {"bigint"})};
    return Value::Int(x.i / y.i);
  }
  double fx = x.kind == Value::Kind::Int ? static_cast<double>(x.i) : x.f;
  double fy = y.kind == Value::Kind::Int ? static_cast<double>(y.i) : y.f;
  return Value::Float(fx / fy);
}

Value Cast(const std::vector<Value>& a, FunctionContext*, const char*) {
  TypeName type;
  if (!ParseTypeName(a[1].s, &type)) return Value::Null();
  if (a.size() > 2 && !a[2].is_null() && IsTextType(type.type) && a[0].kind == Value::Kind::Text) {
    auto ms = ParseDateTime(a[0].s);
    int64_t style = ToInt(a[2]);
    if (ms && (style == 120 || style == 121 || style == 112 || style == 108 || style == 23)) {
      std::string full = FormatDateTime(*ms);  // YYYY-MM-DD HH:MM:SS.mmm
      std::string styled = style == 120 ? full.substr(0, 19)
                           : style == 121 ? full
                           : style == 23  ? full.substr(0, 10)
                           : style == 108 ? full.substr(11, 8)
                                          : full.substr(0, 4) + full.substr(5, 2) + full.substr(8, 2);
      return ConvertValue(Value::Text(styled), type);
    }
  }
  TypeName source;
  if (a.size() > 3 && IsNumeric(a[0]) && ParseTypeName(a[3].s, &source))
    return ConvertValue(ConvertValue(a[0], source), type);  // "4.00" for a numeric(5,2) of 4
  Value out = ConvertValue(a[0], type);
  if (out.kind == Value::Kind::Text && (type.type == SqlType::Numeric || type.type == SqlType::Money))
    return Value::Float(std::stod(out.s));  // inside a query numbers stay numbers; the column type formats them
  return out;
}

// value LIKE pattern [ESCAPE e]: tsql_like(value, pattern[, e]).
Value Like(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  std::optional<std::string> escape;
  if (a.size() > 2) escape = ToText(a[2]);
  return Value::Int(LikeMatch(ToText(a[0]), ToText(a[1]), escape) ? 1 : 0);
}

// A value stored into a column: tsql_assign(value, 'declared type').
Value Assign(const std::vector<Value>& a, FunctionContext*, const char*) {
  TypeName type;
  if (!ParseTypeName(a[1].s, &type)) return a[0];
  return ConvertForColumn(a[0], type);
}

Value Len(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  std::string s = ToText(a[0]);
  size_t end = s.find_last_not_of(' ');
  s = end == std::string::npos ? "" : s.substr(0, end + 1);  // trailing blanks do not count
  return Value::Int(static_cast<int64_t>(CharStarts(s).size()));
}

Value DataLength(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  if (a[0].kind == Value::Kind::Int) return Value::Int(4);
  if (a[0].kind == Value::Kind::Float) return Value::Int(8);
  return Value::Int(static_cast<int64_t>(a[0].s.size()));
}

Value Trim(const std::vector<Value>& a, FunctionContext*, const char* name) {
  if (a[0].is_null()) return Value::Null();
  std::string s = ToText(a[0]);
  if (std::strcmp(name, "RTRIM") == 0) {
    size_t end = s.find_last_not_of(' ');
    return Value::Text(end == std::string::npos ? "" : s.substr(0, end + 1));
  }
  size_t begin = s.find_first_not_of(' ');
  return Value::Text(begin == std::string::npos ? "" : s.substr(begin));
}

Value CharIndex(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  std::string needle = Lower(ToText(a[0])), hay = Lower(ToText(a[1]));  // the default collation ignores case
  std::vector<size_t> starts = CharStarts(hay);
  int64_t from = a.size() > 2 ? std::max<int64_t>(1, ToInt(a[2])) : 1;
  if (needle.empty() || from > static_cast<int64_t>(starts.size())) return Value::Int(0);
  size_t at = hay.find(needle, starts[static_cast<size_t>(from - 1)]);
  if (at == std::string::npos) return Value::Int(0);
  return Value::Int(static_cast<int64_t>(CharStarts(hay.substr(0, at)).size()) + 1);
}

Value Replace(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  std::string s = ToText(a[0]), from = ToText(a[1]), to = ToText(a[2]);
  if (from.empty()) return Value::Text(s);
  std::string lower = Lower(s), lower_from = Lower(from), out;
  size_t pos = 0;
  while (true) {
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
  if (n < 0) throw SqlError{536, 16, std::string("Invalid length parameter passed to the ") + Lower(name) + " function."};
  std::vector<size_t> starts = CharStarts(s);
  if (static_cast<size_t>(n) >= starts.size()) return Value::Text(s);
  if (std::strcmp(name, "LEFT") == 0) return Value::Text(s.substr(0, starts[static_cast<size_t>(n)]));
  return Value::Text(s.substr(starts[starts.size() - static_cast<size_t>(n)]));
}

Value GetDate(const std::vector<Value>&, FunctionContext*, const char* name) {
  return Value::Text(FormatDateTime(NowMs(std::strcmp(name, "GETUTCDATE") == 0)));
}

Value DateDiffFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[1].is_null() || a[2].is_null()) return Value::Null();
  return Value::Int(DateDiff(ToText(a[0]), ToDate(a[1]), ToDate(a[2])));
}

Value DateAddFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[1].is_null() || a[2].is_null()) return Value::Null();
  return Value::Text(FormatDateTime(DateAdd(ToText(a[0]), ToInt(a[1]), ToDate(a[2]))));
}

Value DatePartFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[1].is_null()) return Value::Null();
  return Value::Int(DatePart(ToText(a[0]), ToDate(a[1])));
}

Value NewId(const std::vector<Value>&, FunctionContext*, const char*) { return Value::Text(NewGuidText()); }

Value Space(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  int64_t n = ToInt(a[0]);
  return n < 0 ? Value::Null() : Value::Text(std::string(static_cast<size_t>(std::min<int64_t>(n, 8000)), ' '));
}

Value Replicate(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (AnyNull(a)) return Value::Null();
  int64_t n = ToInt(a[1]);
  if (n < 0) return Value::Null();
  std::string unit = ToText(a[0]), out;
  for (int64_t i = 0; i < n && out.size() < 8000; ++i) out += unit;
  return Value::Text(out);
}

Value IsNumericFn(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Int(0);
  if (IsNumeric(a[0])) return Value::Int(1);
  std::string s = ToText(a[0]);
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return Value::Int(!s.empty() && end && *end == '\0' ? 1 : 0);
}

Value QuoteName(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  std::string out = "[";
  for (char c : ToText(a[0])) {
    out.push_back(c);
    if (c == ']') out.push_back(']');
  }
  return Value::Text(out + "]");
}

Value Str(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  int64_t length = a.size() > 1 ? ToInt(a[1]) : 10;
  int64_t decimals = a.size() > 2 ? ToInt(a[2]) : 0;
  double v = ConvertValue(a[0], TypeName{SqlType::Float, 0, 0, 0}).f;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(std::min<int64_t>(length, 100)),
                static_cast<int>(std::min<int64_t>(decimals, 16)), v);
  std::string s = buf;
  if (static_cast<int64_t>(s.size()) > length) s = std::string(static_cast<size_t>(length), '*');
  return Value::Text(s);
}

Value Reverse(const std::vector<Value>& a, FunctionContext*, const char*) {
  if (a[0].is_null()) return Value::Null();
  std::string s = ToText(a[0]);
  std::vector<size_t> starts = CharStarts(s);
  std::string out;
  for (size_t i = starts.size(); i-- > 0;) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : s.size();
    out += s.substr(starts[i], end - starts[i]);
  }
  return Value::Text(out);
}

const Registration kFunctions[] = {
    {"tsql_add", "+", -1, AddAll, true},
    {"tsql_div", "/", -1, Div, true},
    {"tsql_cast", "CAST", -1, Cast, true},
    {"tsql_assign", "INSERT", 2, Assign, true},
    {"tsql_like", "LIKE", -1, Like, true},
    {"tsql_len", "LEN", 1, Len, true},
    {"tsql_datalength", "DATALENGTH", 1, DataLength, true},
    {"tsql_rtrim", "RTRIM", 1, Trim, true},
    {"tsql_ltrim", "LTRIM", 1, Trim, true},
    {"tsql_charindex", "CHARINDEX", -1, CharIndex, true},
    {"tsql_replace", "REPLACE", 3, Replace, true},
    {"tsql_left", "LEFT", 2, LeftRight, true},
    {"tsql_right", "RIGHT", 2, LeftRight, true},
    {"tsql_getdate", "GETDATE", 0, GetDate, false},
    {"tsql_getutcdate", "GETUTCDATE", 0, GetDate, false},
    {"tsql_datediff", "DATEDIFF", 3, DateDiffFn, true},
    {"tsql_dateadd", "DATEADD", 3, DateAddFn, true},
    {"tsql_datepart", "DATEPART", 2, DatePartFn, true},
    {"tsql_newid", "NEWID", 0, NewId, false},
    {"tsql_space", "SPACE", 1, Space, true},
    {"tsql_replicate", "REPLICATE", 2, Replicate, true},
    {"tsql_isnumeric", "ISNUMERIC", 1, IsNumericFn, true},
    {"tsql_quotename", "QUOTENAME", -1, QuoteName, true},
    {"tsql_str", "STR", -1, Str, true},
    {"tsql_reverse", "REVERSE", 1, Reverse, true},
};

// Functions over the server's state carry the context as user data.
const char* const kStateFunctions[][2] = {
    {"tsql_object_id", "OBJECT_ID"}, {"tsql_db_id", "DB_ID"}, {"tsql_db_name", "DB_NAME"},
    {"tsql_suser_sname", "SUSER_SNAME"}, {"tsql_user_name", "USER_NAME"},
    {"tsql_is_srvrolemember", "IS_SRVROLEMEMBER"}, {"tsql_has_dbaccess", "HAS_DBACCESS"},
    {"tsql_serverproperty", "SERVERPROPERTY"}, {"tsql_databaseproperty", "DATABASEPROPERTY"},
    {"tsql_databasepropertyex", "DATABASEPROPERTYEX"}, {"tsql_host_name", "HOST_NAME"},
    {"tsql_app_name", "APP_NAME"}, {"tsql_filegroupproperty", "FILEGROUPPROPERTY"},
};

struct StateBinding {
  FunctionContext* context;
  std::string name;
};

void StateTrampoline(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* binding = static_cast<StateBinding*>(sqlite3_user_data(ctx));
  std::vector<Value> args;
  for (int i = 0; i < argc; ++i) args.push_back(Arg(argv[i]));
  try {
    Result(ctx, binding->context->CallStateFunction(binding->name, args));
  } catch (const SqlError& e) {
    std::string text = "tsql:" + std::to_string(e.number) + ":" + std::to_string(e.severity) + ":" + e.text;
    sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
  }
}

void PlainTrampoline(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* reg = static_cast<const Registration*>(sqlite3_user_data(ctx));
  std::vector<Value> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(Arg(argv[i]));
  try {
    Result(ctx, reg->body(args, nullptr, reg->tsql_name));
  } catch (const SqlError& e) {
    std::string text = "tsql:" + std::to_string(e.number) + ":" + std::to_string(e.severity) + ":" + e.text;
    sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
  }
}

}  // namespace

void RegisterFunctions(sqlite3* db, FunctionContext* context) {
  for (const Registration& reg : kFunctions) {
    int flags = SQLITE_UTF8 | (reg.deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function_v2(db, reg.sql_name, reg.arity, flags, const_cast<Registration*>(&reg), PlainTrampoline,
                               nullptr, nullptr, nullptr);
  }
  for (const auto& names : kStateFunctions) {
    auto* binding = new StateBinding{context, names[1]};
    sqlite3_create_function_v2(db, names[0], -1, SQLITE_UTF8, binding, StateTrampoline, nullptr, nullptr,
                               [](void* p) { delete static_cast<StateBinding*>(p); });
  }
}

bool DecodeError(const std::string& message, SqlError* error) {
  if (message.rfind("tsql:", 0) != 0) return false;
  size_t a = message.find(':', 5);
  size_t b = a == std::string::npos ? a : message.find(':', a + 1);
  if (b == std::string::npos) return false;
  error->number = std::atoi(message.substr(5, a - 5).c_str());
  error->severity = std::atoi(message.substr(a + 1, b - a - 1).c_str());
  error->text = message.substr(b + 1);
  return true;
}

}  // namespace standin::sql
