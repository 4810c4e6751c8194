/*
 * Reads the wide date and time types from text into a WideDateTime (a day count from 1900-01-01,
 * 100 ns ticks into that day, and an offset in minutes), formats them back rounded to a type's
 * scale and checked against its range, and evaluates the functions only these types need. Reading
 * tries the ISO forms first and otherwise falls back to datetime's reader under the thread's
 * current DATEFORMAT order. All arithmetic goes through WholeTicks and SetWholeTicks, so the tick
 * part stays within one day. Results leave as text through FormatWide, and WideDateFunction
 * returns nullopt to leave a call to the datetime path.
 */
#include "standin/sql/eval/DateTime2.h"

#include <strings.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/Text.h"
#include "standin/sql/EngineClock.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"
#include "standin/sql/parse/Parser.h"

namespace standin::sql {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kTicksPerMs = 10000;
constexpr int kMaxOffsetMinutes = 14 * 60;

// Rounds toward negative infinity, unlike `/`: FloorDiv(-1, 10) is 0 - 1 = -1. Days before 1900
// need this so their tick part stays non-negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // REQUIRES m in 1..12; callers check the month before calling, so the table index stays in
  // range.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Holds a reference to the text, so a Cursor must not outlive it. Peek gives '\0' past the end,
// which lets every test fail there without its own bounds check.
struct Cursor {
  const std::string& s;
  size_t i = 0;
  bool End() const { return i >= s.size(); }
  char Peek() const { return End() ? '\0' : s[i]; }
  bool Digit() const { return std::isdigit(static_cast<unsigned char>(Peek())) != 0; }
  // Up to `max` digits, at least `min`; -1 when fewer.
  int64_t Number(size_t min, size_t max, size_t* count = nullptr) {
    size_t start = i;
    int64_t n = 0;
    while (Digit() && i - start < max) n = n * 10 + (s[i++] - '0');
    if (count) *count = i - start;
    return i - start < min ? -1 : n;
  }
  void Blanks() {
    while (Peek() == ' ') ++i;
  }
};

// The ISO forms; `digits` gets the fraction's length (-1 without a time).
bool ReadIso(const std::string& text, WideDateTime* w, int* digits) {
  Cursor c{text};
  *digits = -1;
  c.Blanks();
  // Looks ahead over the digit run without moving the cursor to pick the form: one or two digits
  // then ':' is a bare time, four digits then '-' is YYYY-MM-DD, and exactly eight digits is
  // YYYYMMDD.
  size_t run = 0;
  while (c.i + run < text.size() && std::isdigit(static_cast<unsigned char>(text[c.i + run]))) ++run;
  const bool time_first = run >= 1 && run <= 2 && c.i + run < text.size() && text[c.i + run] == ':';
  if (!time_first) {
    int64_t y = 0, m = 0, d = 0;
    if (run == 4 && c.i + run < text.size() && text[c.i + run] == '-') {
      y = c.Number(4, 4);
      ++c.i;
      m = c.Number(1, 2);
      if (m < 0 || c.Peek() != '-') return false;
      ++c.i;
      d = c.Number(1, 2);
    } else if (run == 8) {
      // The run is exactly eight digits, so none of these reads can fail.
      y = c.Number(4, 4);
      m = c.Number(2, 2);
      d = c.Number(2, 2);
    } else {
      return false;
    }
    // The month range is tested before DaysInMonth runs, keeping its table index valid. y < 1
    // rejects year 0000, and "20210230" fails here because 30 > 28.
    if (d < 0 || y < 1 || m < 1 || m > 12 || d > DaysInMonth(y, static_cast<int>(m)) || d < 1) return false;
    w->day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    w->has_date = true;
    // A 'T' joins date and time directly; no blanks are skipped after it.
    if (c.Peek() == 'T') {
      ++c.i;
    } else {
      c.Blanks();
    }
  }
  if (c.Digit()) {
    // The hour always reads, since a digit is known to be present; minutes and seconds need
    // exactly two digits.
    int64_t h = c.Number(1, 2), mi = 0, sec = 0, fraction = 0;
    if (c.Peek() != ':') return false;
    ++c.i;
    mi = c.Number(2, 2);
    if (mi < 0) return false;
    size_t count = 0;
    if (c.Peek() == ':') {
      ++c.i;
      sec = c.Number(2, 2);
      if (sec < 0) return false;
      if (c.Peek() == '.') {
        ++c.i;
        fraction = c.Number(1, 7, &count);
        if (fraction < 0) return false;
        // Pads the fraction to seven digits so that it counts ticks: ".5" has count 1 and becomes
        // 5000000, half a second.
        for (size_t k = count; k < 7; ++k) fraction *= 10;
      }
    }
    c.Blanks();
    // An AM/PM suffix needs an hour of 1..12: 12 AM becomes 0, 12 PM stays 12, and 3 PM becomes
    // 15.
    if (c.i + 1 < text.size() && (text[c.i + 1] == 'M' || text[c.i + 1] == 'm') &&
        (c.Peek() == 'A' || c.Peek() == 'a' || c.Peek() == 'P' || c.Peek() == 'p')) {
      const bool pm = c.Peek() == 'P' || c.Peek() == 'p';
      if (h < 1 || h > 12) return false;
      h = h % 12 + (pm ? 12 : 0);
      c.i += 2;
    }
    if (h < 0 || h > 23 || mi > 59 || sec > 59) return false;
    // For example, 01:02:03.5 is 3723 * 10000000 + 5000000 ticks. A time without a fraction leaves
    // `digits` at 0; only a missing time leaves it at -1.
    w->ticks = ((h * 60 + mi) * 60 + sec) * kTicksPerSecond + fraction;
    w->has_time = true;
    *digits = static_cast<int>(count);
  }
  c.Blanks();
  // Z marks an offset and keeps it at 0 minutes.
  if (c.Peek() == 'Z' || c.Peek() == 'z') {
    ++c.i;
    w->has_offset = true;
  } else if (c.Peek() == '+' || c.Peek() == '-') {
    const int sign = c.Peek() == '-' ? -1 : 1;
    ++c.i;
    int64_t oh = c.Number(1, 2);
    if (oh < 0 || c.Peek() != ':') return false;
    ++c.i;
    int64_t om = c.Number(2, 2);
    // Offsets reach at most 14:00 either way: "+05:30" gives 330, and "-14:01" is refused.
    if (om < 0 || om > 59 || oh * 60 + om > kMaxOffsetMinutes) return false;
    w->offset = sign * static_cast<int>(oh * 60 + om);
    w->has_offset = true;
  }
  c.Blanks();
  // All of the text must be used, and at least one of date or time must be present, so a lone "Z"
  // is refused.
  return c.End() && (w->has_date || w->has_time);
}

std::string Two(int64_t n) {
  char b[24];
  std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(n));
  return b;
}

std::string DateText(int64_t day) {
  int64_t y;
  unsigned m, d;
  CivilFromDays(day, &y, &m, &d);
  char b[48];
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return b;
}

// Writes the first `scale` of the seven fraction digits and drops the rest; FormatWide rounds the
// ticks first, so only zeros are dropped. Fraction 1230000 at scale 3 gives ".123".
std::string TimeText(int64_t ticks, int scale) {
  int64_t seconds = ticks / kTicksPerSecond;
  std::string out = Two(seconds / 3600) + ":" + Two(seconds / 60 % 60) + ":" + Two(seconds % 60);
  if (scale > 0) {
    char b[24];
    std::snprintf(b, sizeof b, "%07lld", static_cast<long long>(ticks % kTicksPerSecond));
    out += "." + std::string(b, static_cast<size_t>(scale));
  }
  return out;
}

// Writes minutes east of UTC as a signed hh:mm: -330 gives "-05:30".
std::string OffsetText(int offset) {
  const int a = offset < 0 ? -offset : offset;
  return std::string(offset < 0 ? "-" : "+") + Two(a / 60) + ":" + Two(a % 60);
}

// A scale outside 0..7, such as an unset -1, means 7.
int ScaleOf(const TypeName& t) { return t.scale < 0 || t.scale > 7 ? 7 : t.scale; }

[[noreturn]] void OutOfRange(const TypeName& to) {
  throw SqlError{242, 16, FormatMessage(kWideDateOutOfRange, {TypeDisplayName(to.type)})};
}

int64_t WholeTicks(const WideDateTime& w) { return w.day * kTicksPerDay + w.ticks; }

// Floor division keeps ticks in [0, kTicksPerDay): a whole of -1 becomes day -1 with kTicksPerDay
// - 1 ticks.
void SetWholeTicks(WideDateTime& w, int64_t whole) {
  w.day = FloorDiv(whole, kTicksPerDay);
  w.ticks = whole - w.day * kTicksPerDay;
}

// 0001-01-01 and 9999-12-31 as day counts from 1900; FormatWide checks every type except time and
// smalldatetime against them.
const int64_t kFirstDay = DaysFromCivil(1, 1, 1);
const int64_t kLastDay = DaysFromCivil(9999, 12, 31);

// An offset as TODATETIMEOFFSET and SWITCHOFFSET take it: '+hh:mm' or minutes.
int OffsetArgument(const Value& v, const std::string& function) {
  const SqlError bad{9812, 16, FormatMessage(kBadTimezoneOffset, {platform::LowerText(function)})};
  if (v.kind == Value::Kind::Int || v.kind == Value::Kind::Float) {
    int64_t minutes = v.kind == Value::Kind::Int ? v.i : static_cast<int64_t>(v.f);
    if (minutes < -kMaxOffsetMinutes || minutes > kMaxOffsetMinutes) throw bad;
    return static_cast<int>(minutes);
  }
  WideDateTime w;
  int digits = 0;
  std::string text = "00:00 " + ValueToText(v);
  if (!ReadIso(text, &w, &digits) || !w.has_offset) throw bad;
  return w.offset;
}

// Ticks per unit of the sub-day parts DATEADD and DATEDIFF count in; 0 for the others.
int64_t PartTicks(const std::string& part) {
  const std::string p = platform::LowerText(part);
  if (p == "hour" || p == "hh") return 3600 * kTicksPerSecond;
  if (p == "minute" || p == "mi" || p == "n") return 60 * kTicksPerSecond;
  if (p == "second" || p == "ss" || p == "s") return kTicksPerSecond;
  if (p == "millisecond" || p == "ms") return kTicksPerMs;
  if (p == "microsecond" || p == "mcs") return 10;
  if (p == "nanosecond" || p == "ns") return 1;  // counted in hundreds, the finest the types hold
  return 0;
}

// These parts are finer than the milliseconds that datetime's DateAdd, DateDiff and DatePart work
// in, so this file must handle them.
bool IsFinePart(const std::string& part) {
  const std::string p = platform::LowerText(part);
  return p == "microsecond" || p == "mcs" || p == "nanosecond" || p == "ns";
}

// Argument i, when present and text, names the operand's type; otherwise the type is datetime.
TypeName TypeArgument(const std::vector<Value>& a, size_t i) {
  TypeName t;
  t.type = SqlType::DateTime;
  if (i < a.size() && a[i].kind == Value::Kind::Text) ParseTypeName(a[i].s, &t);
  return t;
}

// A number is a day count from 1900-01-01: 1.5 becomes 129600000 ms, which is day 1 at 12:00. Text
// that reads as no date throws 241.
WideDateTime Operand(const Value& v) {
  if (v.kind != Value::Kind::Text) {
    WideDateTime w;
    int64_t ms = v.kind == Value::Kind::Int ? v.i * kMsPerDay : static_cast<int64_t>(v.f * kMsPerDay);
    SetWholeTicks(w, ms * kTicksPerMs);
    return w;
  }
  std::optional<WideDateTime> w = ReadWideDateTime(v.s);
  if (!w) throw SqlError{241, 16, kWideConversionFailed};
  return *w;
}

}  // namespace

bool IsWideDateType(SqlType t) {
  return t == SqlType::Date || t == SqlType::Time || t == SqlType::DateTime2 || t == SqlType::DateTimeOffset;
}

bool IsDateType(SqlType t) { return IsWideDateType(t) || t == SqlType::DateTime || t == SqlType::SmallDateTime; }

// A fresh WideDateTime is used for the fallback because a failed ReadIso may already have written
// fields into `w`. Text read through the fallback counts as having both date and time and no
// offset.
std::optional<WideDateTime> ReadWideDateTime(const std::string& text) {
  WideDateTime w;
  int digits = 0;
  if (ReadIso(text, &w, &digits)) return w;
  int64_t ms = 0;
  if (ReadDateTime(text, CurrentDateSettings().order, &ms) != DateReading::Ok) return std::nullopt;
  WideDateTime from_datetime;
  SetWholeTicks(from_datetime, ms * kTicksPerMs);
  from_datetime.has_date = from_datetime.has_time = true;
  return from_datetime;
}

// The date part of the result comes from w.day, and any carry from rounding the time moves into
// the next day before the range check.
std::string FormatWide(const WideDateTime& t, const TypeName& to) {
  WideDateTime w = t;
  if (to.type == SqlType::SmallDateTime) {
    // To the minute: 29.998 seconds and less go down, 29.999 and more up.
    int64_t ms = FloorDiv(WholeTicks(w), kTicksPerMs);
    // Rounds to the minute within the minute's milliseconds: 12:00:29.998 stays 12:00, and
    // 12:00:29.999 becomes 12:01. The range is day 0 (1900-01-01) through 2079-06-06.
    int64_t minutes = FloorDiv(ms, 60000) + (ms - FloorDiv(ms, 60000) * 60000 >= 29999 ? 1 : 0);
    SetWholeTicks(w, minutes * 60000 * kTicksPerMs);
    if (w.day < 0 || w.day > DaysFromCivil(2079, 6, 6)) OutOfRange(to);
    return DateText(w.day) + " " + TimeText(w.ticks, 0) + ".000";
  }
  const int scale = ScaleOf(to);
  int64_t unit = 1;
  // The unit is 10^(7 - scale) ticks, so scale 3 gives 10000 ticks, one millisecond.
  for (int k = scale; k < 7; ++k) unit *= 10;
  if (to.type != SqlType::Date) {
    // Rounds half up to the unit: fraction ticks 1234567 at scale 3 gives (1234567 + 5000) / 10000
    // = 123, which is 1230000.
    int64_t rounded = FloorDiv(w.ticks + unit / 2, unit) * unit;
    if (to.type == SqlType::Time) {
      // A time wraps past midnight: 23:59:59.9999999 at scale 0 rounds to 00:00:00. Other types
      // carry into the next day instead.
      w.ticks = rounded % kTicksPerDay;
    } else {
      SetWholeTicks(w, w.day * kTicksPerDay + rounded);
    }
  }
  if (to.type != SqlType::Time && (w.day < kFirstDay || w.day > kLastDay)) OutOfRange(to);
  switch (to.type) {
    case SqlType::Date: return DateText(w.day);
    case SqlType::Time: return TimeText(w.ticks, scale);
    case SqlType::DateTimeOffset: return DateText(w.day) + " " + TimeText(w.ticks, scale) + " " + OffsetText(w.offset);
    default: return DateText(w.day) + " " + TimeText(w.ticks, scale);
  }
}

// Null stays null. Numbers become smalldatetime only, as a day count: 2.25 is day 2 at 06:00. Text
// that reads as no date throws 295 for smalldatetime and 241 otherwise.
Value ConvertToWide(const Value& v, const TypeName& to) {
  if (v.is_null()) return Value::Null();
  WideDateTime w;
  if (v.kind == Value::Kind::Int || v.kind == Value::Kind::Float) {
    if (to.type != SqlType::SmallDateTime) {
      const char* from = v.kind == Value::Kind::Int ? "int" : "float";
      throw SqlError{529, 16, FormatMessage(kExplicitConversion, {from, TypeDisplayName(to.type)})};
    }
    double days = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.f;
    SetWholeTicks(w, static_cast<int64_t>(days * kMsPerDay) * kTicksPerMs);
  } else if (v.kind == Value::Kind::Binary) {
    throw SqlError{529, 16, FormatMessage(kExplicitConversion, {"varbinary", TypeDisplayName(to.type)})};
  } else {
    std::optional<WideDateTime> read = ReadWideDateTime(v.s);
    if (!read) {
      if (to.type == SqlType::SmallDateTime) throw SqlError{295, 16, kSmallDateTimeConversionFailed};
      throw SqlError{241, 16, kWideConversionFailed};
    }
    w = *read;
  }
  // Text without an offset is written with +00:00 when the target is datetimeoffset.
  if (!w.has_offset) w.offset = 0;
  return Value::Text(FormatWide(w, to));
}

std::optional<int64_t> WideToMs(const std::string& text) {
  std::optional<WideDateTime> w = ReadWideDateTime(text);
  if (!w) return std::nullopt;
  // Floor division sends a fraction of a millisecond before 1900 to the earlier millisecond.
  return FloorDiv(WholeTicks(*w), kTicksPerMs);
}

// Only the ISO forms count. The scale is the number of fraction digits, or 0 when there are none:
// "10:00" is time(0), and "2021-01-01 10:00:00.1234" is datetime2(4). A date and time with three
// or fewer digits and no offset, datetime's own shape, gives nullopt.
std::optional<TypeName> WideShape(const std::string& text) {
  WideDateTime w;
  int digits = 0;
  if (!ReadIso(text, &w, &digits)) return std::nullopt;
  TypeName t;
  t.scale = digits < 0 ? 0 : digits;
  if (w.has_offset) t.type = SqlType::DateTimeOffset;
  else if (!w.has_time) t.type = SqlType::Date;
  else if (!w.has_date) t.type = SqlType::Time;
  else if (digits > 3) t.type = SqlType::DateTime2;
  else return std::nullopt;
  return t;
}

// EngineNow's nanoseconds divided by 100 give ticks since 1970-01-01. For local time, the offset
// in force at that moment, found by localtime_r, is added and recorded in minutes. The count is
// then moved to days from 1900.
WideDateTime Now(bool utc) {
  using namespace std::chrono;
  const int64_t unix_ticks = duration_cast<nanoseconds>(EngineNow().time_since_epoch()).count() / 100;
  WideDateTime w;
  int64_t local = unix_ticks;
  if (!utc) {
    time_t secs = static_cast<time_t>(unix_ticks / kTicksPerSecond);
    struct tm tm{};
    localtime_r(&secs, &tm);
    w.offset = static_cast<int>(tm.tm_gmtoff / 60);
    local += static_cast<int64_t>(tm.tm_gmtoff) * kTicksPerSecond;
  }
  SetWholeTicks(w, local + DaysFromCivil(1970, 1, 1) * kTicksPerDay);
  w.has_date = w.has_time = true;
  w.has_offset = !utc;
  return w;
}

// `seven` carries scale 7 for the results that do not derive their scale from an argument.
std::optional<Value> WideDateFunction(const std::string& name, const std::vector<Value>& a) {
  TypeName seven;
  seven.scale = 7;
  if (name == "SYSDATETIME" || name == "SYSUTCDATETIME") {
    seven.type = SqlType::DateTime2;
    return Value::Text(FormatWide(Now(name == "SYSUTCDATETIME"), seven));
  }
  if (name == "SYSDATETIMEOFFSET") {
    seven.type = SqlType::DateTimeOffset;
    return Value::Text(FormatWide(Now(false), seven));
  }
  if (name == "TODATETIMEOFFSET" || name == "SWITCHOFFSET") {
    // Exactly two arguments are allowed, otherwise error 174; a null in either argument gives
    // null.
    if (a.size() != 2) throw SqlError{174, 15, FormatMessage(kFunctionArgumentCount, {platform::LowerText(name), "2"})};
    if (a[0].is_null() || a[1].is_null()) return Value::Null();
    WideDateTime w = Operand(a[0]);
    const int offset = OffsetArgument(a[1], name);
    std::optional<TypeName> shape = a[0].kind == Value::Kind::Text ? WideShape(a[0].s) : std::nullopt;
    seven.type = SqlType::DateTimeOffset;
    // A text operand with more than three fraction digits keeps its scale, so ".12345" gives 5;
    // every other operand gives 7.
    seven.scale = shape && shape->scale > 3 ? shape->scale : 7;
    // SWITCHOFFSET keeps the instant and moves the clock: 10:00 at +02:00 switched to +05:00
    // becomes 13:00. An operand without an offset counts as +00:00. TODATETIMEOFFSET keeps the
    // clock time and only relabels it.
    if (name == "SWITCHOFFSET") SetWholeTicks(w, WholeTicks(w) + (offset - (w.has_offset ? w.offset : 0)) * 60 * kTicksPerSecond);
    w.offset = offset;
    return Value::Text(FormatWide(w, seven));
  }
  // The arguments are part, amount, operand and the operand's type name. Types other than the wide
  // types and smalldatetime return nullopt and are left to datetime.
  if (name == "DATEADD" && a.size() >= 4) {
    const TypeName type = TypeArgument(a, 3);
    if (!IsWideDateType(type.type) && type.type != SqlType::SmallDateTime) return std::nullopt;
    if (a[1].is_null() || a[2].is_null()) return Value::Null();
    WideDateTime w = Operand(a[2]);
    const int64_t amount = ConvertValue(a[1], TypeName{SqlType::BigInt, 0, 0, 0}).i;
    if (const int64_t unit = PartTicks(ValueToText(a[0]))) {
      if (type.type == SqlType::Date) throw SqlError{9810, 16, FormatMessage(kDatePartNotSupported, {platform::LowerText(ValueToText(a[0])), "date"})};
      if (type.type == SqlType::Time) {
        // A time wraps around the day. The amount is first reduced modulo the units in a day, so
        // that amount * unit cannot overflow, and the outer modulo makes negatives wrap: 01:00
        // plus -2 hours gives 23:00.
        w.ticks = ((w.ticks + amount % (kTicksPerDay / unit) * unit) % kTicksPerDay + kTicksPerDay) % kTicksPerDay;
      } else {
        SetWholeTicks(w, WholeTicks(w) + amount * unit);
      }
    } else {
      if (type.type == SqlType::Time) throw SqlError{9810, 16, FormatMessage(kDatePartNotSupported, {platform::LowerText(ValueToText(a[0])), "time"})};
      // Parts of a day or longer go through DateAdd in milliseconds, so the sub-millisecond ticks
      // are set aside and added back: .1234567 keeps its 4567.
      const int64_t fine = w.ticks % kTicksPerMs;
      int64_t ms = DateAdd(ValueToText(a[0]), amount, FloorDiv(WholeTicks(w), kTicksPerMs));
      SetWholeTicks(w, ms * kTicksPerMs + fine);
    }
    return Value::Text(FormatWide(w, type));
  }
  if (name == "DATEDIFF" && a.size() >= 5) {
    const TypeName from = TypeArgument(a, 3), to = TypeArgument(a, 4);
    // The arguments are part, start, end and the two operand type names. The call stays here when
    // either operand is a wide type or the part is finer than a millisecond.
    if (!IsWideDateType(from.type) && !IsWideDateType(to.type) && !IsFinePart(ValueToText(a[0]))) return std::nullopt;
    if (a[1].is_null() || a[2].is_null()) return Value::Null();
    WideDateTime x = Operand(a[1]), y = Operand(a[2]);
    // Points with offsets are compared in UTC.
    auto utc = [](const WideDateTime& w) { return WholeTicks(w) - (w.has_offset ? w.offset : 0) * 60 * kTicksPerSecond; };
    if (IsFinePart(ValueToText(a[0]))) {
      const int64_t unit = PartTicks(ValueToText(a[0]));
      // Integer division truncates toward zero. Only the nanosecond part names start with 'n', and
      // a tick is 100 ns, hence the factor of 100.
      const int64_t diff = (utc(y) - utc(x)) / unit;
      return Value::Int(platform::LowerText(ValueToText(a[0]))[0] == 'n' ? diff * 100 : diff);
    }
    return Value::Int(DateDiff(ValueToText(a[0]), FloorDiv(utc(x), kTicksPerMs), FloorDiv(utc(y), kTicksPerMs)));
  }
  if (name == "DATEPART" && a.size() >= 3) {
    const std::string part = platform::LowerText(ValueToText(a[0]));
    // tzoffset and the fine parts are handled for any operand type; other parts only when argument
    // 2 names a wide type.
    const bool own = part == "tzoffset" || part == "tz" || IsFinePart(part);
    if (!own && !IsWideDateType(TypeArgument(a, 2).type)) return std::nullopt;
    if (a[1].is_null()) return Value::Null();
    WideDateTime w = Operand(a[1]);
    if (part == "tzoffset" || part == "tz") return Value::Int(w.offset);
    // The fraction .1234567 gives 123456 microseconds and 123456700 nanoseconds. An operand
    // without an offset reports a tzoffset of 0.
    if (part == "microsecond" || part == "mcs") return Value::Int(w.ticks % kTicksPerSecond / 10);
    if (part == "nanosecond" || part == "ns") return Value::Int(w.ticks % kTicksPerSecond * 100);
    return Value::Int(DatePart(part, FloorDiv(WholeTicks(w), kTicksPerMs)));
  }
  return std::nullopt;
}

}  // namespace standin::sql
