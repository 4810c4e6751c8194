/*
 * Converts values between SQL types the way SQL Server does, and does date arithmetic on times
 * held as milliseconds from 1900-01-01. A Value carries a kind (Int, Float, Text, Binary, Null)
 * and may carry a variant_type. SourceType recovers the SQL type it converts from, and
 * ConvertValue switches on the target type. ConvertForColumn adds the length checks a column store
 * needs before calling ConvertValue. DaysFromCivil and CivilFromDays map between day counts and
 * calendar dates. DateAdd, DateDiff, DatePart and DateName resolve their part name through
 * ParsePart. Failures are thrown as SqlError carrying SQL Server's error numbers.
 */
#include "standin/sql/eval/Values.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/Text.h"
#include "standin/sql/EngineClock.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/DateTime2.h"
#include "standin/sql/eval/Decimal.h"
#include "standin/sql/eval/EvalOptions.h"

namespace standin::sql {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDays1900To1970 = 25567;  // days are counted from 1900-01-01, Unix time from 1970

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Rounds toward negative infinity, unlike plain division: FloorDiv(-1, 1000) is -1, not 0, so an
// instant before 1900 falls in the previous day or second.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

using platform::SameText;

std::string ConversionText(const Value& v, SqlType from, SqlType to) {
  return FormatMessage(kConversionFailed, {TypeDisplayName(from), ValueToText(v), TypeDisplayName(to)});
}

// Accepts only an optional sign followed by digits, after trimming, so "1.5" and "1e3" fail;
// std::stoll throws past the int64 range, and that also returns false.
bool ParseInteger(const std::string& text, int64_t* out) {
  std::string t = Trim(text);
  if (t.empty()) {
    *out = 0;  // '' converts to 0, as SQL Server does
    return true;
  }
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  // A lone "+" or "-" is not a number.
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
  try {
    *out = std::stoll(t);
  } catch (...) {
    return false;
  }
  return true;
}

// The whole trimmed text must be consumed by strtod, so "1.5x" fails; anything strtod itself
// reads, such as "inf" or hex floats, is accepted.
bool ParseNumber(const std::string& text, double* out) {
  std::string t = Trim(text);
  if (t.empty()) {
    *out = 0;
    return true;
  }
  char* end = nullptr;
  *out = std::strtod(t.c_str(), &end);
  return end && *end == '\0';
}

// A number with its fraction cut off, as an integer; 8115 past bigint's range (and for
// NaN), where a plain cast would be undefined.
int64_t TruncatedInteger(double d, SqlType to) {
  const double t = std::trunc(d);
  // Written as a negation so that NaN, which fails every comparison, also throws; the upper bound
  // is exclusive because 2^63 does not fit in int64.
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
    throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {TypeDisplayName(to)})};
  return static_cast<int64_t>(t);
}

// Ranges default to int's; bigint returns before any check, and bit maps every nonzero value to 1
// (5 and -1 both give 1), so neither can overflow here. tinyint is 0..255, so -1 throws 8115.
int64_t IntegerRangeCheck(int64_t v, SqlType to, const Value& original) {
  int64_t lo = INT32_MIN, hi = INT32_MAX;
  if (to == SqlType::SmallInt) lo = -32768, hi = 32767;
  if (to == SqlType::TinyInt) lo = 0, hi = 255;
  if (to == SqlType::BigInt) return v;
  if (to == SqlType::Bit) return v != 0 ? 1 : 0;
  if (v < lo || v > hi) throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {TypeDisplayName(to)})};
  (void)original;
  return v;
}

// The type a value has for a conversion: its own, or the one its kind implies.
SqlType SourceType(const Value& v) {
  // Text without a variant_type converts as varchar.
  return v.variant_type ? *v.variant_type
         : v.kind == Value::Kind::Int ? SqlType::Int
         : v.kind == Value::Kind::Float ? SqlType::Float
         : v.kind == Value::Kind::Binary ? SqlType::VarBinary
                                         : SqlType::VarChar;
}

// Only a bounded size shortens or pads; a size of 0 or kMaxSize leaves the text as it is.
std::string FitText(std::string s, const TypeName& to) {
  if (to.size > 0 && to.size != kMaxSize) {
    // Sizes count characters: cut and pad on UTF-8 character boundaries.
    size_t chars = 0, i = 0;
    while (i < s.size() && chars < static_cast<size_t>(to.size)) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
      // three, otherwise four. For "héllo" with size 3, i advances 1, 2, 1 and the text is cut to
      // "hél".
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++chars;
    }
    if (i < s.size()) s.resize(i);
    // Fixed-width types are padded with spaces up to the size: 'ab' in char(5) gets three spaces.
    if (to.type == SqlType::Char || to.type == SqlType::NChar) s.append(to.size - chars, ' ');
  }
  return s;
}

}  // namespace

// Days from 1900-01-01 for a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts the year from March so that leap days fall at the end, then splits it into 400-year
  // eras of 146097 days; the last two terms move the epoch from 1970 to 1900, so
  // DaysFromCivil(1900, 1, 1) is 0 and 1970-01-01 is 25567.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + kDays1900To1970;
}

// The inverse of DaysFromCivil: 0 gives 1900-01-01, and the March-based month mp is mapped back to
// 1..12 with the year corrected for January and February.
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d) {
  int64_t z = days - kDays1900To1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsTextType(SqlType t) {
  return t == SqlType::Char || t == SqlType::VarChar || t == SqlType::NChar || t == SqlType::NVarChar;
}

bool IsIntegerType(SqlType t) {
  return t == SqlType::Int || t == SqlType::BigInt || t == SqlType::SmallInt || t == SqlType::TinyInt ||
         t == SqlType::Bit;
}

// Values outside the listed enumerators fall back to "int".
const char* TypeDisplayName(SqlType t) {
  switch (t) {
    case SqlType::Int: return "int";
    case SqlType::BigInt: return "bigint";
    case SqlType::SmallInt: return "smallint";
    case SqlType::TinyInt: return "tinyint";
    case SqlType::Bit: return "bit";
    case SqlType::Float: return "float";
    case SqlType::Real: return "real";
    case SqlType::Numeric: return "numeric";
    case SqlType::Money: return "money";
    case SqlType::DateTime: return "datetime";
    case SqlType::Char: return "char";
    case SqlType::VarChar: return "varchar";
    case SqlType::NChar: return "nchar";
    case SqlType::NVarChar: return "nvarchar";
    case SqlType::Binary: return "binary";
    case SqlType::VarBinary: return "varbinary";
    case SqlType::UniqueIdentifier: return "uniqueidentifier";
    case SqlType::SqlVariant: return "sql_variant";
    case SqlType::SmallDateTime: return "smalldatetime";
    case SqlType::Date: return "date";
    case SqlType::Time: return "time";
    case SqlType::DateTime2: return "datetime2";
    case SqlType::DateTimeOffset: return "datetimeoffset";
  }
  return "int";
}

Value::Kind KindOf(SqlType t) {
  if (IsIntegerType(t)) return Value::Kind::Int;
  if (t == SqlType::Float || t == SqlType::Real) return Value::Kind::Float;
  if (t == SqlType::Binary || t == SqlType::VarBinary) return Value::Kind::Binary;
  // sql_variant has no fixed kind; every type not matched above, including numeric, money, dates
  // and uniqueidentifier, is held as Text.
  if (t == SqlType::SqlVariant) return Value::Kind::Null;
  return Value::Kind::Text;
}

// Braces are stripped only from the 38-character form. Dashes must sit at 8, 13, 18 and 23 with
// hex digits everywhere else, and the result is uppercased; anything else throws 8169.
std::string GuidText(const std::string& text) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  bool ok = t.size() == 36;
  for (size_t k = 0; ok && k < t.size(); ++k) {
    bool dash = k == 8 || k == 13 || k == 18 || k == 23;
    ok = dash ? t[k] == '-' : std::isxdigit(static_cast<unsigned char>(t[k])) != 0;
  }
  if (!ok) throw SqlError{8169, 16, kGuidConversionFailed};
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

std::string ValueToText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "";
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::Float: {
      // A whole float below 1e15 that is not typed float prints as an integer, so 3.0 gives "3";
      // otherwise %.15g is used, so 0.1 gives "0.1" and 1e20 gives "1e+20".
      if (v.variant_type == SqlType::Float || std::floor(v.f) != v.f || std::fabs(v.f) >= 1e15) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v.f);
        return buf;
      }
      return std::to_string(static_cast<int64_t>(v.f));
    }
    case Value::Kind::Text:
    case Value::Kind::Binary: return v.s;
  }
  return "";
}

namespace {

size_t CharCount(const std::string& s) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per
  // character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

Value ConvertForColumn(const Value& v, const TypeName& to) {
  if (v.is_null()) return v;
  // ANSI_WARNINGS OFF: a value too long for its column is cut without a word.
  bool limited = to.size > 0 && to.size != kMaxSize && CurrentEvalOptions().on(kOptAnsiWarnings);
  if (limited && IsTextType(to.type)) {
    std::string text = v.kind == Value::Kind::Binary ? v.s : ValueToText(v);
    // Trailing spaces do not count against the size: 'ab   ' fits varchar(2), while 'abc' throws
    // 8152.
    if (CharCount(text) > static_cast<size_t>(to.size)) {
      size_t end = text.find_last_not_of(' ');
      std::string kept = end == std::string::npos ? "" : text.substr(0, end + 1);
      if (CharCount(kept) > static_cast<size_t>(to.size)) throw SqlError{8152, 16, kStringTruncated};
    }
  }
  // Only binary input is length-checked against a binary column; an int converted to binary is
  // trimmed by ConvertValue instead.
  if (limited && (to.type == SqlType::Binary || to.type == SqlType::VarBinary) && v.kind == Value::Kind::Binary &&
      v.s.size() > static_cast<size_t>(to.size))
    throw SqlError{8152, 16, kStringTruncated};
  Value out = ConvertValue(v, to);
  // ConvertValue yields money as decimal text, so here it is parsed into a double before it is
  // stored.
  if (to.type == SqlType::Money && out.kind == Value::Kind::Text) return Value::Float(std::stod(out.s));  // money stays a number inside SQLite
  return out;
}

// Int and finite float convert directly, and only Text is parsed. NaN or infinity throws 8115;
// binary and unparsable text throw 8114 naming the source type.
Decimal DecimalOf(const Value& v, SqlType to) {
  if (v.kind == Value::Kind::Int) return Decimal::FromInt(v.i);
  if (v.kind == Value::Kind::Float) {
    if (!std::isfinite(v.f)) throw SqlError{8115, 16, FormatMessage(kConvertOverflow, {"float", TypeDisplayName(to)})};
    return Decimal::FromDouble(v.f);
  }
  std::optional<Decimal> d = v.kind == Value::Kind::Text ? Decimal::Parse(v.s) : std::nullopt;
  if (!d) throw SqlError{8114, 16, FormatMessage(kConvertError, {TypeDisplayName(SourceType(v)), TypeDisplayName(to)})};
  return *d;
}

Value ConvertValue(const Value& v, const TypeName& to) {
  if (v.is_null()) return Value::Null();
  const SqlType from = SourceType(v);
  switch (to.type) {
    case SqlType::Int: case SqlType::BigInt: case SqlType::SmallInt: case SqlType::TinyInt: case SqlType::Bit: {
      int64_t n = 0;
      if (v.kind == Value::Kind::Int) {
        n = v.i;
      } else if (v.kind == Value::Kind::Float) {
        n = TruncatedInteger(v.f, to.type);
      } else if (v.kind == Value::Kind::Binary) {
        // Bytes are read big-endian: 0x01 0x00 gives 256.
        for (unsigned char c : v.s) n = (n << 8) | c;
      } else if (to.type == SqlType::Bit && (SameText(Trim(v.s), "true") || SameText(Trim(v.s), "false"))) {
        n = SameText(Trim(v.s), "true") ? 1 : 0;  // the words bit takes besides numbers
      } else if (!ParseInteger(v.s, &n)) {
        // Only text tagged as numeric gets this second try, through Decimal's TruncatedInt; an
        // empty result there throws 8115. Plain text such as '12.7' throws 245.
        std::optional<Decimal> d = from == SqlType::Numeric ? Decimal::Parse(v.s) : std::nullopt;
        if (d) {
          std::optional<int64_t> whole = d->TruncatedInt();
          if (!whole) throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {TypeDisplayName(to.type)})};
          n = *whole;
        } else {
          throw SqlError{245, 16, ConversionText(v, from, to.type)};
        }
      }
      return Value::Int(IntegerRangeCheck(n, to.type, v));
    }
    case SqlType::Float: case SqlType::Real: {
      if (v.kind == Value::Kind::Int) return Value::Float(static_cast<double>(v.i));
      if (v.kind == Value::Kind::Float) return Value::Float(v.f);
      double d = 0;
      // Binary never converts to float; text must parse completely, and empty text gives 0.
      if (v.kind == Value::Kind::Binary || !ParseNumber(v.s, &d))
        throw SqlError{8114, 16, FormatMessage(kConvertError, {TypeDisplayName(from), TypeDisplayName(to.type)})};
      return Value::Float(d);
    }
    case SqlType::Numeric: case SqlType::Money: {
      // The value is rescaled to the target scale first, and only then checked. A precision of 0
      // skips the numeric precision check, and money is checked against its range through
      // FitsMoney.
      Decimal d = DecimalOf(v, to.type).Rescaled(to.scale);
      if (to.type == SqlType::Numeric && to.precision > 0 && !d.FitsPrecision(to.precision))
        throw SqlError{8115, 16, FormatMessage(kConvertOverflow, {TypeDisplayName(from), TypeDisplayName(to.type)})};
      if (to.type == SqlType::Money && !FitsMoney(d))
        throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {TypeDisplayName(to.type)})};
      // The decimal stays exact as text; the numeric tag lets later steps tell it apart from
      // ordinary text.
      Value out = Value::Text(d.ToText());
      if (to.type == SqlType::Numeric) out.variant_type = SqlType::Numeric;  // tells it from text
      return out;
    }
    case SqlType::DateTime: {
      if (v.kind == Value::Kind::Int || v.kind == Value::Kind::Float) {
        // A number counts days from 1900-01-01, so 1.5 becomes 1900-01-02 12:00.
        double days = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.f;
        return Value::Text(FormatDateTime(static_cast<int64_t>(std::llround(days * kMsPerDay))));
      }
      if (ParseDateTime(v.s)) return Value::Text(FormatDateTime(DateTimeFromText(v.s)));
      // The text of a date, time, datetime2 or datetimeoffset: to the datetime's 1/300 s.
      if (std::optional<int64_t> ms = WideToMs(v.s)) {
        // Dates before 1753-01-01 are outside datetime's range and throw 242.
        if (*ms < DaysFromCivil(1753, 1, 1) * kMsPerDay) throw SqlError{242, 16, kWideToDateTimeOutOfRange};
        const int64_t whole = FloorDiv(*ms, 1000) * 1000;
        // Rounds the milliseconds within the second to datetime's 1/300-second steps: 2 becomes 3,
        // and 999 becomes 1000, carrying into the next second.
        return Value::Text(FormatDateTime(whole + ((*ms - whole) * 3 + 5) / 10 * 10 / 3));
      }
      return Value::Text(FormatDateTime(DateTimeFromText(v.s)));
    }
    case SqlType::SmallDateTime: case SqlType::Date: case SqlType::Time: case SqlType::DateTime2:
    case SqlType::DateTimeOffset:
      return ConvertToWide(v, to);
    case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar: {
      std::string text = ValueToText(v);
      const bool decimal = v.variant_type == SqlType::Numeric || v.variant_type == SqlType::Money;
      // Numeric and money values use their stored decimal text directly, never the float
      // formatting of ValueToText.
      if (decimal) text = v.s;
      const bool national = to.type == SqlType::NChar || to.type == SqlType::NVarChar;
      // Only integers and decimals are checked against the size; other text is cut by FitText
      // below.
      if ((v.kind == Value::Kind::Int || decimal) && to.size > 0 && to.size != kMaxSize &&
          text.size() > static_cast<size_t>(to.size)) {
        // A number is never cut: an integer shows as * in char and varchar; others fail.
        if (v.kind == Value::Kind::Int && !national) return Value::Text(FitText("*", to));
        if (decimal) throw SqlError{8115, 16, FormatMessage(kNumericOverflow, {TypeDisplayName(to.type)})};
        throw SqlError{8115, 16, FormatMessage(kArithmeticOverflow, {TypeDisplayName(to.type)})};
      }
      return Value::Text(FitText(std::move(text), to));
    }
    case SqlType::Binary: case SqlType::VarBinary: {
      std::string bytes;
      if (v.kind == Value::Kind::Int) {
        // An integer takes 4 bytes, or 8 when typed bigint, most significant first: int 1 gives 00
        // 00 00 01.
        int width = from == SqlType::BigInt ? 8 : 4;
        for (int k = width - 1; k >= 0; --k) bytes.push_back(static_cast<char>((v.i >> (8 * k)) & 0xFF));
      } else {
        bytes = v.s;
      }
      if (to.size > 0 && to.size != kMaxSize) {
        // A number keeps its low-order bytes and is padded in front; bytes and text keep
        // their start and are padded behind.
        size_t size = static_cast<size_t>(to.size);
        bool number = v.kind == Value::Kind::Int;
        // 258 into binary(1) keeps 0x02, while 'abc' into binary(2) keeps 'ab'.
        if (bytes.size() > size) bytes = number ? bytes.substr(bytes.size() - size) : bytes.substr(0, size);
        // Only fixed-length binary pads; varbinary keeps the shorter length.
        if (to.type == SqlType::Binary && bytes.size() < size) {
          if (number) bytes.insert(0, size - bytes.size(), '\0');
          else bytes.append(size - bytes.size(), '\0');
        }
      }
      return Value::Binary(std::move(bytes));
    }
    case SqlType::UniqueIdentifier:
      return Value::Text(GuidText(Trim(ValueToText(v))));
    case SqlType::SqlVariant: {
      Value out = v;
      // Untyped text enters sql_variant as nvarchar; any other value keeps the type its kind
      // implies, and an existing variant_type is left as it is.
      if (!out.variant_type) out.variant_type = from == SqlType::VarChar ? SqlType::NVarChar : from;
      return out;
    }
  }
  return v;
}

int64_t NowMs(bool utc) {
  using namespace std::chrono;
  int64_t unix_ms = duration_cast<milliseconds>(EngineNow().time_since_epoch()).count();
  // Adds the local zone's offset at the current instant, read through localtime_r's tm_gmtoff.
  if (!utc) {
    time_t secs = static_cast<time_t>(unix_ms / 1000);
    struct tm local{};
    localtime_r(&secs, &local);
    unix_ms += static_cast<int64_t>(local.tm_gmtoff) * 1000;
  }
  // Shifts Unix milliseconds to the 1900 epoch used by every date function here.
  return unix_ms + kDays1900To1970 * kMsPerDay;
}

namespace {

enum class Part { Year, Quarter, Month, DayOfYear, Day, Week, WeekDay, Hour, Minute, Second, Millisecond };

Part ParsePart(const std::string& name) {
  static const struct {
    const char* name;
    Part part;
  } kParts[] = {
      {"year", Part::Year}, {"yy", Part::Year}, {"yyyy", Part::Year}, {"quarter", Part::Quarter},
      {"qq", Part::Quarter}, {"q", Part::Quarter}, {"month", Part::Month}, {"mm", Part::Month},
      {"m", Part::Month}, {"dayofyear", Part::DayOfYear}, {"dy", Part::DayOfYear}, {"y", Part::DayOfYear},
      {"day", Part::Day}, {"dd", Part::Day}, {"d", Part::Day}, {"week", Part::Week}, {"wk", Part::Week},
      {"ww", Part::Week}, {"weekday", Part::WeekDay}, {"dw", Part::WeekDay}, {"hour", Part::Hour},
      {"hh", Part::Hour}, {"minute", Part::Minute}, {"mi", Part::Minute}, {"n", Part::Minute},
      {"second", Part::Second}, {"ss", Part::Second}, {"s", Part::Second}, {"millisecond", Part::Millisecond},
      {"ms", Part::Millisecond},
  };
  // Matching ignores letter case. Note that "y" means dayofyear, not year, and that "n" means
  // minute; an unknown part throws 155.
  std::string lower = platform::LowerText(name);
  for (const auto& p : kParts)
    if (lower == p.name) return p.part;
  throw SqlError{155, 15, FormatMessage(kUnknownDatePart, {name})};
}

// 1 for the SET DATEFIRST day .. 7; 1900-01-01 was a Monday.
int64_t WeekDayOf(int64_t days) {
  // The double modulo keeps days before 1900 non-negative. With DATEFIRST 7 (Sunday), a Monday,
  // monday_based 1, gives (1 - 7 + 7) % 7 + 1 = 2, and a Sunday gives 1.
  const int64_t monday_based = ((days % 7) + 7) % 7 + 1;  // Monday 1 .. Sunday 7
  return (monday_based - CurrentDateSettings().first_day + 7) % 7 + 1;
}

int64_t MonthIndex(int64_t ms) {
  int64_t y;
  unsigned m, d;
  CivilFromDays(FloorDiv(ms, kMsPerDay), &y, &m, &d);
  // A month count from year 0, so that months of different years subtract directly: March 1900 is
  // 1900 * 12 + 2.
  return y * 12 + (m - 1);
}

}  // namespace

int64_t DateAdd(const std::string& part, int64_t amount, int64_t ms) {
  Part p = ParsePart(part);
  switch (p) {
    case Part::Year: case Part::Quarter: case Part::Month: {
      int64_t months = p == Part::Year ? amount * 12 : p == Part::Quarter ? amount * 3 : amount;
      int64_t days = FloorDiv(ms, kMsPerDay);
      int64_t time = ms - days * kMsPerDay;
      int64_t y;
      unsigned m, d;
      CivilFromDays(days, &y, &m, &d);
      // Adds the months to a month index, then splits it back into year and month; the time of day
      // is kept unchanged.
      int64_t index = y * 12 + (m - 1) + months;
      int64_t ny = FloorDiv(index, 12);
      unsigned nm = static_cast<unsigned>(index - ny * 12 + 1);
      static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      unsigned last = kDays[nm - 1];
      if (nm == 2 && ((ny % 4 == 0 && ny % 100 != 0) || ny % 400 == 0)) last = 29;
      // The day is clamped to the new month's length: January 31 plus one month gives February 28,
      // or 29 in a leap year.
      return DaysFromCivil(ny, nm, std::min(d, last)) * kMsPerDay + time;
    }
    // dayofyear and weekday add whole days, the same as day.
    case Part::DayOfYear: case Part::Day: case Part::WeekDay: return ms + amount * kMsPerDay;
    case Part::Week: return ms + amount * 7 * kMsPerDay;
    case Part::Hour: return ms + amount * 3600000;
    case Part::Minute: return ms + amount * 60000;
    case Part::Second: return ms + amount * 1000;
    case Part::Millisecond: return ms + amount;
  }
  return ms;
}

int64_t DateDiff(const std::string& part, int64_t from_ms, int64_t to_ms) {
  // Counts the boundaries of the part crossed between the two instants.
  switch (ParsePart(part)) {
    // Counts boundaries crossed, not elapsed time: 2020-12-31 to 2021-01-01 is one year.
    case Part::Year: return FloorDiv(MonthIndex(to_ms), 12) - FloorDiv(MonthIndex(from_ms), 12);
    case Part::Quarter: return FloorDiv(MonthIndex(to_ms), 3) - FloorDiv(MonthIndex(from_ms), 3);
    case Part::Month: return MonthIndex(to_ms) - MonthIndex(from_ms);
    case Part::DayOfYear: case Part::Day: case Part::WeekDay:
      return FloorDiv(to_ms, kMsPerDay) - FloorDiv(from_ms, kMsPerDay);
    case Part::Week:  // weeks start on Sunday; 1900-01-01 was a Monday
      // The +1 makes weeks start on Sunday regardless of DATEFIRST: day 5 (a Saturday) falls in
      // week 0, and day 6 (a Sunday) in week 1.
      return FloorDiv(FloorDiv(to_ms, kMsPerDay) + 1, 7) - FloorDiv(FloorDiv(from_ms, kMsPerDay) + 1, 7);
    case Part::Hour: return FloorDiv(to_ms, 3600000) - FloorDiv(from_ms, 3600000);
    case Part::Minute: return FloorDiv(to_ms, 60000) - FloorDiv(from_ms, 60000);
    case Part::Second: return FloorDiv(to_ms, 1000) - FloorDiv(from_ms, 1000);
    case Part::Millisecond: return to_ms - from_ms;
  }
  return 0;
}

int64_t DatePart(const std::string& part, int64_t ms) {
  int64_t days = FloorDiv(ms, kMsPerDay);
  int64_t time = ms - days * kMsPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  switch (ParsePart(part)) {
    case Part::Year: return y;
    case Part::Quarter: return (m - 1) / 3 + 1;
    case Part::Month: return m;
    case Part::DayOfYear: return days - DaysFromCivil(y, 1, 1) + 1;
    case Part::Day: return d;
    case Part::Week: {
      // Week 1 holds 1 January; weeks begin on the SET DATEFIRST day.
      const int64_t jan1 = DaysFromCivil(y, 1, 1);
      // If 1 January is weekday 3, days 0..4 of the year give week 1 and the sixth day starts week
      // 2.
      return (days - jan1 + WeekDayOf(jan1) - 1) / 7 + 1;
    }
    case Part::WeekDay: return WeekDayOf(days);
    case Part::Hour: return time / 3600000;
    case Part::Minute: return time / 60000 % 60;
    case Part::Second: return time / 1000 % 60;
    case Part::Millisecond: return time % 1000;
  }
  return 0;
}

int64_t StorageBytes(const TypeName& t) {
  // -1 stands for a max-sized type.
  if (t.size == kMaxSize) return -1;
  switch (t.type) {
    case SqlType::BigInt: case SqlType::Float: case SqlType::Money: case SqlType::DateTime: return 8;
    case SqlType::Int: case SqlType::Real: return 4;
    case SqlType::SmallInt: return 2;
    case SqlType::TinyInt: case SqlType::Bit: return 1;
    case SqlType::UniqueIdentifier: return 16;
    case SqlType::SqlVariant: return 8016;
    case SqlType::SmallDateTime: return 4;
    case SqlType::Date: return 3;
    case SqlType::Time: return t.scale <= 2 ? 3 : t.scale <= 4 ? 4 : 5;
    case SqlType::DateTime2: return t.scale <= 2 ? 6 : t.scale <= 4 ? 7 : 8;
    case SqlType::DateTimeOffset: return t.scale <= 2 ? 8 : t.scale <= 4 ? 9 : 10;
    // numeric needs 5, 9, 13 or 17 bytes as precision passes 9, 19 and 28.
    case SqlType::Numeric: return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    // National text takes two bytes per character; a size of 0 counts as 1, as it does in the
    // default case.
    case SqlType::NChar: case SqlType::NVarChar: return 2 * static_cast<int64_t>(t.size > 0 ? t.size : 1);
    default: return t.size > 0 ? t.size : 1;
  }
}

std::string DateName(const std::string& part, int64_t ms) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const Part p = ParsePart(part);
  if (p == Part::Month) return kMonths[DatePart("mm", ms) - 1];
  // Weekday names ignore DATEFIRST: day 0 plus 1 gives index 1, Monday.
  if (p == Part::WeekDay) return kDays[(FloorDiv(ms, kMsPerDay) + 1) % 7];  // 1900-01-01 was a Monday
  return std::to_string(DatePart(part, ms));
}

std::string NewGuidText() {
  // One generator per thread, seeded once from random_device.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  // Sets the version nibble of the third group to 4, and below sets the top two bits of b to 10
  // for the variant; the output is uppercase 8-4-4-4-12 hex.
  a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 1
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return buf;
}

}  // namespace standin::sql
