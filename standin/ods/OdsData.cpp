/*
 * Translates values between the byte layouts of ODS type codes and Datum, and between Datum and
 * the engine's sql::Value and column descriptions. ReadDatum decodes the bytes of a given type and
 * length, and WriteDatum encodes a Datum into a type's layout, checking range and maximum length.
 * ToValue and FromValue convert to and from engine values for a column's SqlType. Decimals and
 * money travel as plain decimal text, and dates as days since 1900-01-01 plus ticks of 1/300
 * second. OdsTypeOf, OdsMaxLength and ColumnFor map column metadata each way.
 */
#include "standin/ods/OdsData.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "ods/srv.h"

namespace standin::ods {
namespace {

// Unsigned 128-bit integer for decimal magnitudes, wide enough for the 16-byte value of DBNUMERIC.
__extension__ typedef unsigned __int128 Magnitude;
using sql::SqlType;
using Kind = Datum::Kind;

constexpr int64_t kMoneyScale = 10000;
// Ticks are 1/300 second: 300 × 86,400 = 25,920,000 per day, and a datetime's time part must stay
// below this.
constexpr uint32_t kTicksPerDay = 300u * 86400u;
constexpr uint32_t kUnlimitedLength = 0x7FFFFFFF;  // (max) types

// Load and Store copy through memcpy, so unaligned buffers are handled without casting the
// pointer; Store's string holds the value's bytes in host order.
template <typename T>
T Load(const void* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

template <typename T>
std::string Store(T v) {
  std::string out(sizeof v, '\0');
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

std::chrono::sys_days Epoch1900() {
  return std::chrono::sys_days{std::chrono::year{1900} / 1 / 1};
}

// A plain decimal text: sign, digits, optional point and digits.
struct DecimalParts {
  bool negative = false;
  Magnitude magnitude = 0;
  int scale = 0;
};

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

// Accepts surrounding whitespace, one optional sign and at most one point: "-12.50" gives
// negative, magnitude 1250, scale 2. A lone sign, a lone point or any other character returns
// nullopt.
std::optional<DecimalParts> ParseDecimal(const std::string& raw) {
  std::string text = Trim(raw);
  DecimalParts parts;
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) parts.negative = text[pos++] == '-';
  bool digits = false, point = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '.' && !point) { point = true; continue; }
    if (c < '0' || c > '9') return std::nullopt;
    // Refuses a digit that could wrap the 128-bit magnitude, so an over-long digit string returns
    // nullopt instead of a wrong value.
    if (parts.magnitude > (~Magnitude{0}) / 10 - 10) return std::nullopt;
    parts.magnitude = parts.magnitude * 10 + static_cast<unsigned>(c - '0');
    digits = true;
    if (point) ++parts.scale;
  }
  if (!digits) return std::nullopt;
  return parts;
}

// Rebuilds the text from magnitude and scale, padding with leading zeros so at least one digit
// precedes the point: magnitude 5, scale 3 gives "0.005". A zero value loses its sign, so "-0.00"
// comes out as "0.00".
std::string FormatDecimal(bool negative, Magnitude magnitude, int scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + digits;
}

// The decimal scaled to `scale` places (rounded half away from zero).
std::optional<int64_t> ScaledInteger(const DecimalParts& parts, int scale) {
  Magnitude m = parts.magnitude;
  int s = parts.scale;
  for (; s < scale; ++s) {
    // Each added place multiplies by ten: 1.5 scaled to 4 places gives 15000.
    if (m > (~Magnitude{0}) / 10) return std::nullopt;
    m *= 10;
  }
  bool round_up = false;
  for (; s > scale; --s) {
    // Only the last digit dropped decides rounding, which is the first digit past the kept places:
    // 2.3449 to 2 places drops 9 then 4, so it stays 234; 2.345 drops 5 and becomes 235.
    round_up = m % 10 >= 5;
    m /= 10;
  }
  if (round_up) ++m;
  constexpr auto kMax = static_cast<Magnitude>(std::numeric_limits<int64_t>::max());
  // The negative side may reach one past INT64_MAX so that INT64_MIN can be produced; that value
  // is returned directly because negating it as a positive would overflow.
  if (m > kMax + (parts.negative ? 1 : 0)) return std::nullopt;
  if (parts.negative) return m == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(m);
  return static_cast<int64_t>(m);
}

std::optional<int64_t> ParseInteger(const std::string& raw) {
  std::string text = Trim(raw);
  // from_chars rejects a leading '+', so it is removed first; the whole trimmed text must be
  // consumed, so "12abc" and "" return nullopt.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::string FormatFloat(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars without a precision gives the shortest text that reads back as the same double.
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// An optional 0x prefix is dropped, and an odd digit count gets a leading zero: "0xabc" becomes
// bytes 0x0a 0xbc. A non-hex pair returns nullopt, and empty text gives no bytes.
std::optional<std::string> Unhex(const std::string& raw) {
  std::string text = Trim(raw);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  if (text.size() % 2 != 0) text.insert(text.begin(), '0');
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

// Integer range of an integer type's byte size.
bool FitsInteger(int64_t v, int size) {
  switch (size) {
    case 1: return v >= 0 && v <= 255;  // tinyint is unsigned
    case 2: return v >= INT16_MIN && v <= INT16_MAX;
    case 4: return v >= INT32_MIN && v <= INT32_MAX;
    // Eight bytes hold any int64_t, and no other size is range-checked here.
    default: return true;
  }
}

std::string StoreInteger(int64_t v, int size) {
  switch (size) {
    // WriteDatum checks FitsInteger before calling this, so the narrowing cast keeps the value.
    case 1: return Store(static_cast<uint8_t>(v));
    case 2: return Store(static_cast<int16_t>(v));
    case 4: return Store(static_cast<int32_t>(v));
    default: return Store(v);
  }
}

std::optional<int64_t> AsInteger(const Datum& d) {
  switch (d.kind) {
    case Kind::Int: return d.i;
    case Kind::Float:
      // Doubles of magnitude 9.2e18 or more are refused before the cast, since converting a value
      // beyond int64_t's range is undefined; fractions are cut toward zero.
      if (!std::isfinite(d.f) || std::fabs(d.f) >= 9.2e18) return std::nullopt;
      return static_cast<int64_t>(d.f);
    case Kind::Text: return ParseInteger(d.s);
    case Kind::Decimal: {
      auto parts = ParseDecimal(d.s);
      if (!parts) return std::nullopt;
      // Divides off the fraction, truncating toward zero: "-12.7" has magnitude 127 and scale 1,
      // so it becomes -12. ScaledInteger then only checks the int64_t range.
      parts->magnitude /= [&] { Magnitude p = 1; for (int i = 0; i < parts->scale; ++i) p *= 10; return p; }();
      parts->scale = 0;
      return ScaledInteger(*parts, 0);
    }
    default: return std::nullopt;
  }
}

std::optional<double> AsFloat(const Datum& d) {
  switch (d.kind) {
    case Kind::Int: return static_cast<double>(d.i);
    case Kind::Float: return d.f;
    case Kind::Text:
    case Kind::Decimal: {
      std::string text = Trim(d.s);
      double v = 0;
      // Decimal text is read as a double, so precision beyond what a double holds is lost.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
      return v;
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> AsDecimalText(const Datum& d) {
  switch (d.kind) {
    case Kind::Int: return std::to_string(d.i);
    case Kind::Float: return FormatFloat(d.f);
    case Kind::Text:
    // Text is accepted only if ParseDecimal accepts it, and is then returned trimmed but otherwise
    // as given.
    case Kind::Decimal: return ParseDecimal(d.s) ? std::optional(Trim(d.s)) : std::nullopt;
    default: return std::nullopt;
  }
}

// Text for char columns: binary as lowercase hex without a prefix, datetime in FormatDateTime's
// form, null as empty.
std::string AsText(const Datum& d) {
  switch (d.kind) {
    case Kind::Null: return "";
    case Kind::Int: return std::to_string(d.i);
    case Kind::Float: return FormatFloat(d.f);
    case Kind::Binary: return Hex(d.s);
    case Kind::DateTime: return FormatDateTime(d.days, d.ticks);
    default: return d.s;
  }
}

std::optional<std::string> FitText(std::string bytes, int max_len) {
  // A negative max_len means no limit; otherwise a value longer than max_len bytes is refused, not
  // cut.
  if (max_len >= 0 && static_cast<int64_t>(bytes.size()) > max_len) return std::nullopt;
  return bytes;
}

std::optional<std::string> WriteMoney(const Datum& d, int size) {
  auto text = AsDecimalText(d);
  if (!text) return std::nullopt;
  // Money is an integer count of 1/10000 units: 1.5 becomes 15000.
  auto scaled = ScaledInteger(*ParseDecimal(*text), 4);
  if (!scaled) return std::nullopt;
  if (size == 4) {
    if (!FitsInteger(*scaled, 4)) return std::nullopt;
    return Store(static_cast<int32_t>(*scaled));
  }
  // The eight-byte layout splits the 64-bit value into a signed high and an unsigned low word:
  // -1.0 (scaled -10000) gives high -1 and low 0xFFFFD8F0.
  uint64_t bits = static_cast<uint64_t>(*scaled);
  return Store(DBMONEY{static_cast<DBINT>(bits >> 32), static_cast<ULONG>(bits & 0xFFFFFFFFu)});
}

std::optional<std::string> WriteNumeric(const Datum& d) {
  auto text = AsDecimalText(d);
  if (!text) return std::nullopt;
  DecimalParts parts = *ParseDecimal(*text);
  if (parts.scale > 38) return std::nullopt;
  DBNUMERIC n{};
  // Precision is always 38 and scale is the text's own; sign 1 means positive and 0 negative, and
  // val holds the magnitude's 16 bytes, least significant first.
  n.precision = 38;
  n.scale = static_cast<BYTE>(parts.scale);
  n.sign = parts.negative ? 0 : 1;
  Magnitude m = parts.magnitude;
  for (int i = 0; i < 16; ++i, m >>= 8) n.val[i] = static_cast<BYTE>(m & 0xFF);
  return Store(n);
}

std::optional<std::string> WriteDateTime(const Datum& d, int size) {
  std::optional<Datum> dt;
  if (d.kind == Kind::DateTime) dt = d;
  else if (d.kind == Kind::Text) dt = ParseDateTime(d.s);
  if (!dt) return std::nullopt;
  if (size == 4) {  // smalldatetime: days and minutes
    if (dt->days < 0 || dt->days > 65535) return std::nullopt;
    // Rounds to the nearest minute: 18,000 ticks per minute, with half a minute added before
    // dividing.
    uint16_t minutes = static_cast<uint16_t>((dt->ticks + 150 * 60) / (300 * 60));
    return Store(static_cast<uint16_t>(dt->days)) + Store(minutes);
  }
  return Store(DBDATETIME{dt->days, dt->ticks});
}

int NaturalSize(int type, int len) {
  int fixed = FixedSize(type);
  return fixed ? fixed : len;
}

}  // namespace

bool IsCharType(int t) { return t == SRVCHAR || t == SRVVARCHAR || t == SRVBIGCHAR || t == SRVBIGVARCHAR || t == SRVTEXT; }
bool IsUnicodeType(int t) { return t == SRVNCHAR || t == SRVNVARCHAR || t == SRVNTEXT; }
bool IsBinaryType(int t) {
  return t == SRVBINARY || t == SRVVARBINARY || t == SRVBIGBINARY || t == SRVBIGVARBINARY || t == SRVIMAGE;
}

int FixedSize(int t) {
  switch (t) {
    case SRVINT1: case SRVBIT: return 1;
    case SRVINT2: return 2;
    case SRVINT4: case SRVFLT4: case SRVDATETIM4: case SRVMONEY4: return 4;
    case SRVINT8: case SRVFLT8: case SRVDATETIME: case SRVMONEY: return 8;
    default: return 0;
  }
}

bool IsKnownType(int t) {
  return IsCharType(t) || IsUnicodeType(t) || IsBinaryType(t) || FixedSize(t) != 0 || t == SRVINTN ||
         t == SRVBITN || t == SRVFLTN || t == SRVMONEYN || t == SRVDATETIMN || t == SRVNUMERIC ||
         t == SRVNUMERICN || t == SRVDECIMAL || t == SRVDECIMALN;
}

std::optional<Datum> ReadDatum(int type, const void* data, int len) {
  if (!IsKnownType(type)) return std::nullopt;
  int size = NaturalSize(type, len);
  // Zero length or no data means NULL for a variable type, but a fixed-size type cannot be NULL,
  // so it is refused.
  if (size == 0 || data == nullptr) {
    if (FixedSize(type) != 0) return std::nullopt;
    return Datum::Null();
  }
  const char* bytes = static_cast<const char*>(data);
  if (IsCharType(type)) return Datum::Text(std::string(bytes, static_cast<size_t>(size)));
  // Unicode types carry UTF-16LE bytes and become UTF-8 text.
  if (IsUnicodeType(type)) return Datum::Text(Utf16LeToUtf8(std::string(bytes, static_cast<size_t>(size))));
  if (IsBinaryType(type)) return Datum::Binary(std::string(bytes, static_cast<size_t>(size)));
  switch (type) {
    case SRVINT1: case SRVINT2: case SRVINT4: case SRVINT8: case SRVINTN: case SRVBIT: case SRVBITN:
      switch (size) {
        // One byte is tinyint, read unsigned, except for bit types, which give 1 for any nonzero
        // byte.
        case 1: return Datum::Int(type == SRVBIT || type == SRVBITN ? (Load<uint8_t>(data) != 0) : Load<uint8_t>(data));
        case 2: return Datum::Int(Load<int16_t>(data));
        case 4: return Datum::Int(Load<int32_t>(data));
        case 8: return Datum::Int(Load<int64_t>(data));
        default: return std::nullopt;
      }
    case SRVFLT4: case SRVFLT8: case SRVFLTN:
      if (size == 4) return Datum::Float(Load<float>(data));
      if (size == 8) return Datum::Float(Load<double>(data));
      return std::nullopt;
    case SRVMONEY: case SRVMONEY4: case SRVMONEYN: {
      int64_t scaled;
      if (size == 4) scaled = Load<int32_t>(data);
      else if (size == 8) {
        auto m = Load<DBMONEY>(data);
        // High word signed, low unsigned: joined as one 64-bit pattern and reinterpreted, undoing
        // WriteMoney's split.
        scaled = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(m.mnyhigh)) << 32) | m.mnylow);
      } else return std::nullopt;
      bool negative = scaled < 0;
      // Negated as -(scaled + 1) + 1 so INT64_MIN does not overflow; printed with four places, so
      // 15000 gives "1.5000".
      Magnitude mag = negative ? static_cast<Magnitude>(-(scaled + 1)) + 1 : static_cast<Magnitude>(scaled);
      return Datum::Decimal(FormatDecimal(negative, mag, 4));
    }
    case SRVDATETIME: case SRVDATETIM4: case SRVDATETIMN:
      if (size == 8) {
        auto dt = Load<DBDATETIME>(data);
        // A time part of a full day of ticks or more is rejected.
        if (dt.dttime >= kTicksPerDay) return std::nullopt;
        return Datum::DateTime(dt.dtdays, dt.dttime);
      }
      if (size == 4) {
        auto days = Load<uint16_t>(data);
        auto minutes = Load<uint16_t>(bytes + 2);
        if (minutes >= 1440) return std::nullopt;
        // smalldatetime minutes become ticks: 90 minutes gives 90 × 18,000 = 1,620,000.
        return Datum::DateTime(days, minutes * 60u * 300u);
      }
      return std::nullopt;
    default: {  // numeric, decimal
      if (size < static_cast<int>(sizeof(DBNUMERIC))) return std::nullopt;
      auto n = Load<DBNUMERIC>(data);
      Magnitude m = 0;
      // val is little-endian, so bytes are folded in from index 15 down; sign 0 means negative.
      for (int i = 15; i >= 0; --i) m = (m << 8) | n.val[i];
      return Datum::Decimal(FormatDecimal(n.sign == 0, m, n.scale));
    }
  }
}

std::optional<std::string> WriteDatum(const Datum& d, int type, int max_len) {
  if (!IsKnownType(type)) return std::nullopt;
  // A NULL datum of any known type encodes as an empty byte string.
  if (d.kind == Kind::Null) return std::string();
  if (IsCharType(type)) return FitText(AsText(d), max_len);
  if (IsUnicodeType(type)) return FitText(Utf8ToUtf16Le(AsText(d)), max_len);
  if (IsBinaryType(type)) {
    if (d.kind == Kind::Text) {
      auto bytes = Unhex(d.s);
      return bytes ? FitText(*bytes, max_len) : std::nullopt;
    }
    if (d.kind == Kind::Binary) return FitText(d.s, max_len);
    // An integer written to a binary type takes the eight bytes of its int64_t as held in memory.
    if (d.kind == Kind::Int) return FitText(Store(d.i), max_len);
    return std::nullopt;
  }
  int size = FixedSize(type);
  switch (type) {
    case SRVINT1: case SRVINT2: case SRVINT4: case SRVINT8: case SRVINTN: {
      // For SRVINTN the width comes from max_len; any length other than 1, 2 or 8 is taken as a
      // 4-byte int.
      if (type == SRVINTN) size = max_len == 1 || max_len == 2 || max_len == 8 ? max_len : 4;
      auto v = AsInteger(d);
      if (!v || !FitsInteger(*v, size)) return std::nullopt;
      return StoreInteger(*v, size);
    }
    case SRVBIT: case SRVBITN: {
      auto v = AsInteger(d);
      if (!v) return std::nullopt;
      return Store(static_cast<uint8_t>(*v != 0));
    }
    case SRVFLT4: case SRVFLT8: case SRVFLTN: {
      auto v = AsFloat(d);
      if (!v) return std::nullopt;
      // Four bytes only for SRVFLT4 or an SRVFLTN of max_len 4; otherwise an eight-byte double.
      if (type == SRVFLT4 || (type == SRVFLTN && max_len == 4)) return Store(static_cast<float>(*v));
      return Store(*v);
    }
    case SRVMONEY: case SRVMONEY4: case SRVMONEYN:
      return WriteMoney(d, type == SRVMONEY4 || (type == SRVMONEYN && max_len == 4) ? 4 : 8);
    case SRVDATETIME: case SRVDATETIM4: case SRVDATETIMN:
      return WriteDateTime(d, type == SRVDATETIM4 || (type == SRVDATETIMN && max_len == 4) ? 4 : 8);
    default:
      return WriteNumeric(d);
  }
}

// Anything that fails conversion to the column type becomes NULL rather than an error; numeric and
// money stay decimal text, and datetime becomes FormatDateTime text.
sql::Value ToValue(const Datum& d, SqlType type) {
  if (d.kind == Kind::Null) return sql::Value::Null();
  switch (type) {
    case SqlType::Int: case SqlType::BigInt: case SqlType::SmallInt: case SqlType::TinyInt: case SqlType::Bit: {
      auto v = AsInteger(d);
      if (type == SqlType::Bit && v) *v = *v != 0;
      return v ? sql::Value::Int(*v) : sql::Value::Null();
    }
    case SqlType::Float: case SqlType::Real: {
      auto v = AsFloat(d);
      return v ? sql::Value::Float(*v) : sql::Value::Null();
    }
    case SqlType::Numeric: case SqlType::Money: {
      auto v = AsDecimalText(d);
      return v ? sql::Value::Text(*v) : sql::Value::Null();
    }
    case SqlType::DateTime: {
      if (d.kind == Kind::DateTime) return sql::Value::Text(FormatDateTime(d.days, d.ticks));
      auto parsed = d.kind == Kind::Text ? ParseDateTime(d.s) : std::nullopt;
      return parsed ? sql::Value::Text(FormatDateTime(parsed->days, parsed->ticks)) : sql::Value::Null();
    }
    case SqlType::Binary: case SqlType::VarBinary:
      // Binary data passes as is; any other kind becomes its AsText bytes, so an integer becomes
      // its decimal digits.
      return sql::Value::Binary(d.kind == Kind::Binary ? d.s : AsText(d));
    default:
      return sql::Value::Text(AsText(d));
  }
}

// Engine text takes the target type's meaning: numeric and money text becomes a Decimal, datetime
// text that parses becomes a DateTime, and anything else stays Text.
Datum FromValue(const sql::Value& v, SqlType type) {
  switch (v.kind) {
    case sql::Value::Kind::Null: return Datum::Null();
    case sql::Value::Kind::Int: return Datum::Int(v.i);
    case sql::Value::Kind::Float: return Datum::Float(v.f);
    case sql::Value::Kind::Binary: return Datum::Binary(v.s);
    case sql::Value::Kind::Text:
      if (type == SqlType::Numeric || type == SqlType::Money) return Datum::Decimal(v.s);
      if (type == SqlType::DateTime) {
        if (auto dt = ParseDateTime(v.s)) return *dt;
      }
      return Datum::Text(v.s);
  }
  return Datum::Null();
}

int OdsTypeOf(const sql::ColumnInfo& info) {
  switch (info.type) {
    // All integer widths map to the nullable SRVINTN; OdsMaxLength supplies the width.
    case SqlType::Int: case SqlType::BigInt: case SqlType::SmallInt: case SqlType::TinyInt: return SRVINTN;
    case SqlType::Bit: return SRVBITN;
    case SqlType::Float: case SqlType::Real: return SRVFLTN;
    case SqlType::Numeric: return SRVNUMERICN;
    case SqlType::Money: return SRVMONEYN;
    case SqlType::DateTime: return SRVDATETIMN;
    case SqlType::Char: return SRVBIGCHAR;
    case SqlType::NChar: return SRVNCHAR;
    case SqlType::NVarChar: return SRVNVARCHAR;
    case SqlType::Binary: return SRVBIGBINARY;
    case SqlType::VarBinary: return SRVBIGVARBINARY;
    default: return SRVBIGVARCHAR;  // varchar, uniqueidentifier and variant text
  }
}

uint32_t OdsMaxLength(const sql::ColumnInfo& info) {
  switch (info.type) {
    case SqlType::TinyInt: case SqlType::Bit: return 1;
    case SqlType::SmallInt: return 2;
    case SqlType::Int: case SqlType::Real: return 4;
    case SqlType::BigInt: case SqlType::Float: case SqlType::Money: case SqlType::DateTime: return 8;
    case SqlType::Numeric: return sizeof(DBNUMERIC);
    case SqlType::UniqueIdentifier: return 36;
    case SqlType::SqlVariant: return 8000;
    case SqlType::NChar: case SqlType::NVarChar:
      // Unicode sizes count characters, so the byte length doubles them; max-size columns get
      // kUnlimitedLength.
      return info.size == sql::kMaxSize ? kUnlimitedLength : static_cast<uint32_t>(info.size) * 2;
    default:
      return info.size == sql::kMaxSize ? kUnlimitedLength : static_cast<uint32_t>(info.size);
  }
}

std::optional<sql::ColumnInfo> ColumnFor(int t, int len, std::string name) {
  if (!IsKnownType(t)) return std::nullopt;
  sql::ColumnInfo c;
  c.name = std::move(name);
  // Only variable-length types are reported nullable.
  c.nullable = FixedSize(t) == 0;
  int size = FixedSize(t) ? FixedSize(t) : len;
  if (IsCharType(t) || IsUnicodeType(t) || IsBinaryType(t)) {
    if (len <= 0) return std::nullopt;
    bool fixed = t == SRVCHAR || t == SRVBIGCHAR || t == SRVNCHAR || t == SRVBINARY || t == SRVBIGBINARY;
    if (IsCharType(t)) c.type = fixed ? SqlType::Char : SqlType::VarChar;
    else if (IsUnicodeType(t)) c.type = fixed ? SqlType::NChar : SqlType::NVarChar;
    else c.type = fixed ? SqlType::Binary : SqlType::VarBinary;
    // Unicode lengths arrive in bytes and are halved to characters: 20 bytes gives a size of 10.
    c.size = IsUnicodeType(t) ? len / 2 : len;
    if (t == SRVTEXT || t == SRVNTEXT || t == SRVIMAGE) c.size = sql::kMaxSize;
    return c;
  }
  switch (t) {
    case SRVINT1: case SRVINT2: case SRVINT4: case SRVINT8: case SRVINTN:
      if (size == 1) c.type = SqlType::TinyInt;
      else if (size == 2) c.type = SqlType::SmallInt;
      else if (size == 4) c.type = SqlType::Int;
      else if (size == 8) c.type = SqlType::BigInt;
      else return std::nullopt;
      c.size = size;
      return c;
    case SRVBIT: case SRVBITN: c.type = SqlType::Bit; c.size = 1; return c;
    case SRVFLT4: case SRVFLT8: case SRVFLTN:
      if (size != 4 && size != 8) return std::nullopt;
      c.type = size == 4 ? SqlType::Real : SqlType::Float;
      c.size = size;
      return c;
    case SRVMONEY: case SRVMONEY4: case SRVMONEYN:
      // Both money widths are described as 8-byte money with precision 19 and scale 4.
      c.type = SqlType::Money; c.size = 8; c.precision = 19; c.scale = 4; return c;
    case SRVDATETIME: case SRVDATETIM4: case SRVDATETIMN:
      c.type = SqlType::DateTime; c.size = 8; return c;
    default:
      // numeric and decimal are described with precision 38 and scale 0, whatever their data
      // carries.
      c.type = SqlType::Numeric; c.size = 17; c.precision = 38; c.scale = 0; return c;
  }
}

std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string out;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
    // Writes UTF-8 in one to four bytes by code point range; a trailing odd byte of the input was
    // never read.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToUtf16Le(const std::string& text) {
  std::string out;
  auto put = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three; any other lead is invalid.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut off by the end of the text is invalid too.
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // An invalid sequence becomes U+FFFD, and only its first byte is consumed, so the next byte is
    // tried as a new lead.
    if (!valid) {
      put(0xFFFD);
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    // Code points above 0xFFFF are written as a surrogate pair.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// Reads "YYYY-MM-DD", "YYYYMMDD", either followed by " HH:MM[:SS[.fff]]" or
// "THH:MM:SS[.fff][Z]".
std::optional<Datum> ParseDateTime(const std::string& raw) {
  std::string text = Trim(raw);
  auto number = [&](size_t pos, size_t len) -> std::optional<int> {
    if (pos + len > text.size()) return std::nullopt;
    int v = 0;
    for (size_t k = pos; k < pos + len; ++k) {
      if (text[k] < '0' || text[k] > '9') return std::nullopt;
      v = v * 10 + (text[k] - '0');
    }
    return v;
  };
  size_t pos;
  std::optional<int> y, mo, d;
  // The dashed form is chosen when characters 4 and 7 are dashes; otherwise eight digits are read
  // as YYYYMMDD.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    y = number(0, 4); mo = number(5, 2); d = number(8, 2); pos = 10;
  } else {
    y = number(0, 4); mo = number(4, 2); d = number(6, 2); pos = 8;
  }
  if (!y || !mo || !d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*mo)},
                                  std::chrono::day{static_cast<unsigned>(*d)}};
  // ymd.ok rejects impossible dates such as February 30, and years before 1753 are refused.
  if (!ymd.ok() || *y < 1753) return std::nullopt;
  int h = 0, mi = 0, s = 0, ms = 0;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    // Hours and minutes must be two digits each with a colon between them.
    auto hh = number(pos + 1, 2), mm = number(pos + 4, 2);
    if (!hh || !mm || text[pos + 3] != ':') return std::nullopt;
    h = *hh; mi = *mm; pos += 6;
    if (pos < text.size() && text[pos] == ':') {
      auto ss = number(pos + 1, 2);
      if (!ss) return std::nullopt;
      s = *ss; pos += 3;
      if (pos < text.size() && text[pos] == '.') {
        size_t digits = 0;
        int frac = 0;
        // Digits past the third are skipped and fewer are padded: ".5" gives 500 ms, ".12345"
        // gives 123 ms.
        for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits)
          if (digits < 3) frac = frac * 10 + (text[pos] - '0');
        for (; digits < 3; ++digits) frac *= 10;
        ms = frac;
      }
    }
    if (pos < text.size() && text[pos] == 'Z') ++pos;
    // Leftover text, or hours, minutes or seconds out of range, fails the whole parse.
    if (pos != text.size() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  }
  int32_t days = static_cast<int32_t>((std::chrono::sys_days{ymd} - Epoch1900()).count());
  // Milliseconds round to the nearest tick: 500 ms gives (1500 + 5) / 10 = 150 ticks.
  uint32_t ticks = static_cast<uint32_t>((h * 3600 + mi * 60 + s) * 300) + static_cast<uint32_t>((ms * 3 + 5) / 10);
  // 23:59:59.999 rounds up to a full day of ticks, so it is held at the day's last tick.
  if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;
  return Datum::DateTime(days, ticks);
}

std::string FormatDateTime(int32_t days, uint32_t ticks) {
  std::chrono::year_month_day ymd{Epoch1900() + std::chrono::days{days}};
  // Ticks back to milliseconds, rounding to nearest: 150 ticks gives (1500 + 1) / 3 = 500 ms, and
  // one tick gives 3 ms.
  uint32_t ms_total = static_cast<uint32_t>((static_cast<uint64_t>(ticks) * 10 + 1) / 3);
  uint32_t secs = ms_total / 1000, ms = ms_total % 1000;
  char buf[40];
  // Prints all seven fields zero-padded, with milliseconds always to three digits.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs / 3600,
                secs / 60 % 60, secs % 60, ms);
  return buf;
}

}  // namespace standin::ods
