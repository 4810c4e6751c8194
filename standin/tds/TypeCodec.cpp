/*
 * Converts between the engine's column descriptions and values and their TDS wire form, in both
 * directions. Outgoing, WriteTypeInfo describes a column, and WriteValue encodes each value
 * against the same ColumnInfo using short, PLP, one-byte-length or sql_variant framing; values
 * that fail to convert are sent as NULL. Incoming, ReadParameter reads one RPC parameter's type
 * info and value from a WireReader and throws ProtocolError on malformed input. Numeric and money
 * values pass through a 16-byte little-endian magnitude, and date and time values through day
 * counts from DaysFromCivil and CivilFromDays. The engine holds all of these as text.
 */
#include "standin/tds/TypeCodec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "standin/tds/Protocol.h"

namespace standin::tds {

using sql::ColumnInfo;
using sql::SqlType;
using sql::Value;

namespace {

constexpr int kMaxShortBytes = 8000;  // longest non-(max) char/binary value in bytes
// Numeric and money values are carried as 16-byte little-endian unsigned magnitudes, with the sign
// kept separately.
constexpr int kMagnitudeBytes = 16;

bool IsText(SqlType t) {
  return t == SqlType::Char || t == SqlType::VarChar || t == SqlType::NChar || t == SqlType::NVarChar;
}
bool IsUnicode(SqlType t) { return t == SqlType::NChar || t == SqlType::NVarChar; }
bool IsBinary(SqlType t) { return t == SqlType::Binary || t == SqlType::VarBinary; }

// Declared size in bytes of a short char/binary column.
int ByteSize(const ColumnInfo& c) {
  // nchar and nvarchar sizes count two-byte characters, so nchar(10) is 20 bytes. A size below 1
  // counts as 1, and the result is capped at 8000.
  int units = IsUnicode(c.type) ? 2 : 1;
  int size = c.size < 1 ? 1 : c.size;
  return size * units > kMaxShortBytes ? kMaxShortBytes : size * units;
}

int IntWidth(SqlType t) {
  switch (t) {
    case SqlType::TinyInt: return 1;
    case SqlType::SmallInt: return 2;
    case SqlType::BigInt: return 8;
    // Int, and any type not listed, falls back to four bytes.
    default: return 4;
  }
}

// Scales outside 0..7 are sent as 7.
int WireScale(const ColumnInfo& c) { return c.scale < 0 || c.scale > 7 ? 7 : c.scale; }

// An out-of-range precision falls back to 18. NumericScale then clamps the scale into
// 0..precision, so scale 20 with precision 10 becomes 10.
int NumericPrecision(const ColumnInfo& c) { return c.precision < 1 || c.precision > 38 ? 18 : c.precision; }

int NumericScale(const ColumnInfo& c) {
  int p = NumericPrecision(c);
  return c.scale < 0 ? 0 : c.scale > p ? p : c.scale;
}

// Value length of a numeric of this precision: sign byte plus 4, 8, 12 or 16 bytes.
int NumericLength(int precision) { return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17; }

// Emits the low `bytes` bytes of v, least significant first; for example, 0x0102 with width 2
// emits 02 01.
void WriteLe(WireWriter& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.U8(static_cast<uint8_t>(v >> (8 * i)));
}

// Text to send in a char/binary value: the column's code page, UTF-16 or raw bytes.
std::string EncodedBytes(const ColumnInfo& c, const Value& v) {
  // Unicode text becomes UTF-16, 8-bit text is converted to the collation's code page, and binary
  // values pass through unchanged.
  if (IsUnicode(c.type)) return Utf8ToUtf16(v.s);
  if (IsText(c.type)) return Utf8ToCodePage(v.s, c.collation.code_page);
  return v.s;
}

// The five bytes of a collation: its locale (20 bits), comparison style (8), version (4)
// and sort id.
std::array<char, 5> CollationBytes(const sql::TextCollation& c) {
  // The LCID's top four bits go in byte 2's low nibble, and the style's low nibble goes in byte
  // 2's high nibble. Byte 3 takes the style's upper nibble in its low half and leaves its high
  // half, the version, as zero.
  return {static_cast<char>(c.lcid & 0xFF), static_cast<char>(c.lcid >> 8 & 0xFF),
          static_cast<char>((c.lcid >> 16 & 0x0F) | (c.style & 0x0F) << 4), static_cast<char>(c.style >> 4 & 0x0F),
          static_cast<char>(c.sort_id)};
}

// Cuts a value to its column's size without splitting a UTF-16 unit.
void FitToSize(std::string& bytes, const ColumnInfo& c) {
  // ByteSize is always even for Unicode columns, so the cut lands on a unit boundary.
  auto limit = static_cast<size_t>(ByteSize(c));
  if (bytes.size() > limit) bytes.resize(limit);
}

void WritePlp(WireWriter& out, const std::string& bytes) {
  // After the 8-byte total come chunks of at most 1 MiB, each with a 4-byte length, then a
  // zero-length terminator. For example, 2.5 MiB goes out as 1 MiB, 1 MiB, 0.5 MiB, then 0, and an
  // empty value sends only its total and the terminator.
  out.U64(bytes.size());
  constexpr size_t kChunk = 1 << 20;
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    size_t n = std::min(kChunk, bytes.size() - at);
    out.U32(static_cast<uint32_t>(n));
    out.Bytes(std::string_view(bytes).substr(at, n));
  }
  out.U32(0);
}

bool ParseGuid(const std::string& text, std::string* bytes) {
  std::string hex;
  for (char c : text) {
    // Braces and hyphens are skipped wherever they appear. Every other character must be a hex
    // digit, and exactly 32 digits must remain.
    if (c == '-' || c == '{' || c == '}') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    hex.push_back(c);
  }
  if (hex.size() != 32) return false;
  std::string raw;
  for (size_t i = 0; i < 32; i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // The first three groups are little-endian on the wire.
  std::string out = raw;
  // For example, text beginning 00112233-4455-6677 yields wire bytes 33 22 11 00 55 44 77 66, and
  // the last eight bytes keep text order.
  for (int i = 0; i < 4; ++i) out[i] = raw[3 - i];
  out[4] = raw[5], out[5] = raw[4], out[6] = raw[7], out[7] = raw[6];
  *bytes = out;
  return true;
}

std::string GuidToText(std::string_view b) {
  // Undoes ParseGuid's byte reordering and prints upper-case hex with hyphens; it reads 16 bytes
  // of b.
  auto u = [&](int i) { return static_cast<unsigned>(static_cast<uint8_t>(b[i])); };
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                u(3), u(2), u(1), u(0), u(5), u(4), u(7), u(6), u(8), u(9), u(10), u(11), u(12), u(13),
                u(14), u(15));
  return text;
}

// Money travels as value * 10000 in 64 bits, high half first.
bool MoneyUnits(const std::string& text, int64_t* units) {
  bool negative = false, overflow = false;
  // Parsing at scale 4 turns "1.5" into 15000 units. The magnitude must fit in its low eight bytes
  // and in int64, where a negative value may go one further, down to INT64_MIN.
  std::string mag = DecimalToMagnitude(text, 4, &negative, &overflow);
  if (overflow) return false;
  uint64_t u = 0;
  // Rebuilds the low 64 bits from the little-endian magnitude, starting with its most significant
  // byte.
  for (int i = 7; i >= 0; --i) u = u << 8 | static_cast<uint8_t>(mag[i]);
  for (int i = 8; i < kMagnitudeBytes; ++i) {
    if (mag[i] != 0) return false;
  }
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX);
  if (u > kLimit + (negative ? 1 : 0)) return false;
  *units = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

void WriteMoneyBytes(WireWriter& out, int64_t units) {
  // Each 32-bit half is written by its own U32 call, the high half first.
  auto u = static_cast<uint64_t>(units);
  out.U32(static_cast<uint32_t>(u >> 32));
  out.U32(static_cast<uint32_t>(u));
}

SqlType VariantBaseOf(const Value& v) {
  // A base type stored on the value, as ReadVariant sets it, takes precedence. Otherwise integers
  // pick int or bigint depending on whether they fit in 32 bits, floats become float, binaries
  // become varbinary, and everything else becomes nvarchar.
  if (v.variant_type) return *v.variant_type;
  switch (v.kind) {
    case Value::Kind::Int: return v.i >= INT32_MIN && v.i <= INT32_MAX ? SqlType::Int : SqlType::BigInt;
    case Value::Kind::Float: return SqlType::Float;
    case Value::Kind::Binary: return SqlType::VarBinary;
    default: return SqlType::NVarChar;
  }
}

// Writes the body of a sql_variant (base type, properties, data); false when the value
// cannot be encoded under its base type.
bool WriteVariantBody(WireWriter& out, const Value& v) {
  // Each branch writes the base type byte, the number of property bytes, the properties, then the
  // data. A value whose kind does not suit its base returns false before any byte is written.
  SqlType base = VariantBaseOf(v);
  switch (base) {
    case SqlType::Int: case SqlType::BigInt: case SqlType::SmallInt: case SqlType::TinyInt: case SqlType::Bit: {
      if (v.kind != Value::Kind::Int) return false;
      static constexpr uint8_t kFixed[] = {kInt1, kInt2, kInt4, kInt8};
      // bit sends one byte holding 0 or 1. Other integers use their width, mapped to the fixed
      // int1, int2, int4 or int8 type.
      int width = base == SqlType::Bit ? 1 : IntWidth(base);
      uint8_t type = base == SqlType::Bit ? uint8_t{kBit} : kFixed[width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3];
      out.U8(type);
      out.U8(0);
      WriteLe(out, static_cast<uint64_t>(base == SqlType::Bit ? (v.i != 0) : v.i), width);
      return true;
    }
    case SqlType::Float: case SqlType::Real: {
      // Integers are widened to double; any other kind becomes NaN and is refused.
      double d = v.kind == Value::Kind::Float ? v.f : v.kind == Value::Kind::Int ? static_cast<double>(v.i) : NAN;
      if (std::isnan(d)) return false;
      out.U8(base == SqlType::Real ? kFloat4 : kFloat8);
      out.U8(0);
      if (base == SqlType::Real) {
        float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        out.U32(bits);
      } else {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out.U64(bits);
      }
      return true;
    }
    case SqlType::Numeric: {
      if (v.kind != Value::Kind::Text) return false;
      size_t dot = v.s.find('.');
      // The scale is the number of characters after the point, so "12.340" keeps scale 3. The
      // properties are precision 38 and that scale, and the full 16-byte magnitude follows the
      // sign byte, which is 1 for positive and 0 for negative.
      int scale = dot == std::string::npos ? 0 : static_cast<int>(v.s.size() - dot - 1);
      if (scale > 38) return false;
      bool negative = false, overflow = false;
      std::string mag = DecimalToMagnitude(v.s, scale, &negative, &overflow);
      if (overflow) return false;
      out.U8(kNumericN);
      out.U8(2);
      out.U8(38);
      out.U8(static_cast<uint8_t>(scale));
      out.U8(negative ? 0 : 1);
      out.Bytes(mag);
      return true;
    }
    case SqlType::Money: {
      int64_t units = 0;
      char number[64];
      // Floats are formatted with four decimals and integers as whole numbers, so both follow the
      // same text path as Text values.
      if (v.kind == Value::Kind::Float) std::snprintf(number, sizeof number, "%.4f", v.f);
      if (v.kind == Value::Kind::Int) std::snprintf(number, sizeof number, "%lld", static_cast<long long>(v.i));
      const std::string text = v.kind == Value::Kind::Text ? v.s : std::string(number);
      if (v.kind == Value::Kind::Null || v.kind == Value::Kind::Binary || !MoneyUnits(text, &units)) return false;
      out.U8(kMoney);
      out.U8(0);
      WriteMoneyBytes(out, units);
      return true;
    }
    case SqlType::DateTime: {
      int32_t days = 0;
      uint32_t ticks = 0;
      if (v.kind != Value::Kind::Text || !DateTimeToWire(v.s, &days, &ticks)) return false;
      out.U8(kDateTime);
      out.U8(0);
      out.U32(static_cast<uint32_t>(days));
      out.U32(ticks);
      return true;
    }
    case SqlType::SmallDateTime: case SqlType::Date: case SqlType::Time: case SqlType::DateTime2:
    case SqlType::DateTimeOffset: {
      // The text carries the digits it has; the variant says seven, which holds them all.
      ColumnInfo column;
      column.type = base;
      column.scale = 7;
      std::string bytes;
      if (v.kind != Value::Kind::Text || !DateOrTimeToWire(column, v.s, &bytes)) return false;
      static constexpr struct { SqlType type; uint8_t wire; } kWire[] = {
          {SqlType::SmallDateTime, kDateTime4}, {SqlType::Date, kDateN}, {SqlType::Time, kTimeN},
          {SqlType::DateTime2, kDateTime2N}, {SqlType::DateTimeOffset, kDateTimeOffsetN}};
      for (const auto& w : kWire)
        if (w.type == base) out.U8(w.wire);
      // Only time, datetime2 and datetimeoffset carry a property byte for their scale;
      // smalldatetime and date carry none.
      const bool scaled = base != SqlType::SmallDateTime && base != SqlType::Date;
      out.U8(scaled ? 1 : 0);
      if (scaled) out.U8(7);
      out.Bytes(bytes);
      return true;
    }
    case SqlType::UniqueIdentifier: {
      std::string bytes;
      if (v.kind != Value::Kind::Text || !ParseGuid(v.s, &bytes)) return false;
      out.U8(kGuid);
      out.U8(0);
      out.Bytes(bytes);
      return true;
    }
    case SqlType::Binary: case SqlType::VarBinary: {
      // Data is cut to 8000 bytes. The two-byte maximum length property is at least 1, even for an
      // empty value.
      std::string bytes = v.s.substr(0, kMaxShortBytes);
      out.U8(base == SqlType::Binary ? kBigBinary : kBigVarBinary);
      out.U8(2);
      out.U16(static_cast<uint16_t>(std::max<size_t>(bytes.size(), 1)));
      out.Bytes(bytes);
      return true;
    }
    default: {  // text, and any other kind shown as text
      // Integers are printed in decimal, and floats through std::to_string, which gives six
      // decimals.
      std::string text = v.kind == Value::Kind::Int ? std::to_string(v.i)
                         : v.kind == Value::Kind::Float ? std::to_string(v.f) : v.s;
      bool unicode = base != SqlType::Char && base != SqlType::VarChar;
      // 8-bit text goes through Utf8ToCp1252 whatever the base type's collation. The seven
      // property bytes are kDefaultCollation's five bytes and a two-byte maximum of at least 2.
      std::string bytes = unicode ? Utf8ToUtf16(text) : Utf8ToCp1252(text);
      if (bytes.size() > static_cast<size_t>(kMaxShortBytes)) bytes.resize(kMaxShortBytes);
      uint8_t type = base == SqlType::Char ? kBigChar : base == SqlType::NChar ? kNChar
                     : unicode ? kNVarChar : kBigVarChar;
      out.U8(type);
      out.U8(7);
      out.Bytes(std::string_view(reinterpret_cast<const char*>(kDefaultCollation), 5));
      out.U16(static_cast<uint16_t>(std::max<size_t>(bytes.size(), 2)));
      out.Bytes(bytes);
      return true;
    }
  }
}

}  // namespace

bool IsPlp(const ColumnInfo& c) {
  // Only varchar, nvarchar and varbinary can be PLP: either declared (max) or larger than 8000
  // bytes. For example, nvarchar(4001) is PLP at 8002 bytes, while nvarchar(4000) is not.
  if (!IsText(c.type) && !IsBinary(c.type)) return false;
  if (c.type == SqlType::Char || c.type == SqlType::NChar || c.type == SqlType::Binary) return false;
  int units = IsUnicode(c.type) ? 2 : 1;
  // Widening the size to int64 before multiplying keeps a very large declared size from
  // overflowing int.
  return c.size == sql::kMaxSize || static_cast<int64_t>(c.size) * units > kMaxShortBytes;
}

void WriteTypeInfo(WireWriter& out, const ColumnInfo& c) {
  switch (c.type) {
    case SqlType::Int: case SqlType::BigInt: case SqlType::SmallInt: case SqlType::TinyInt:
      // Integers all use the nullable IntN type, with their width as the length, so any integer
      // column can carry NULL.
      out.U8(kIntN);
      out.U8(static_cast<uint8_t>(IntWidth(c.type)));
      return;
    case SqlType::Bit: out.U8(kBitN); out.U8(1); return;
    case SqlType::Float: out.U8(kFloatN); out.U8(8); return;
    case SqlType::Real: out.U8(kFloatN); out.U8(4); return;
    case SqlType::Money: out.U8(kMoneyN); out.U8(8); return;
    case SqlType::DateTime: out.U8(kDateTimeN); out.U8(8); return;
    case SqlType::SmallDateTime: out.U8(kDateTimeN); out.U8(4); return;
    // date has a fixed three-byte value, so it writes no length or scale byte.
    case SqlType::Date: out.U8(kDateN); return;
    case SqlType::Time: out.U8(kTimeN); out.U8(static_cast<uint8_t>(WireScale(c))); return;
    case SqlType::DateTime2: out.U8(kDateTime2N); out.U8(static_cast<uint8_t>(WireScale(c))); return;
    case SqlType::DateTimeOffset: out.U8(kDateTimeOffsetN); out.U8(static_cast<uint8_t>(WireScale(c))); return;
    case SqlType::UniqueIdentifier: out.U8(kGuid); out.U8(16); return;
    case SqlType::SqlVariant: out.U8(kVariant); out.U32(kVariantMaxLength); return;
    case SqlType::Numeric:
      out.U8(kNumericN);
      // 17 is the largest numeric value length: a sign byte plus 16 magnitude bytes.
      out.U8(17);
      out.U8(static_cast<uint8_t>(NumericPrecision(c)));
      out.U8(static_cast<uint8_t>(NumericScale(c)));
      return;
    default: break;
  }
  static constexpr struct { SqlType type; uint8_t wire; } kShort[] = {
      {SqlType::Char, kBigChar}, {SqlType::VarChar, kBigVarChar}, {SqlType::NChar, kNChar},
      {SqlType::NVarChar, kNVarChar}, {SqlType::Binary, kBigBinary}, {SqlType::VarBinary, kBigVarBinary}};
  for (const auto& s : kShort) {
    if (s.type != c.type) continue;
    out.U8(s.wire);
    // PLP columns announce the max-length marker instead of a byte size. Text types then append
    // their five collation bytes.
    out.U16(IsPlp(c) ? kMaxLengthMarker : static_cast<uint16_t>(ByteSize(c)));
    if (IsText(c.type)) {
      const std::array<char, 5> collation = CollationBytes(c.collation);
      out.Bytes(std::string_view(collation.data(), collation.size()));
    }
    return;
  }
}

void WriteValue(WireWriter& out, const ColumnInfo& c, const Value& v) {
  if (IsText(c.type) || IsBinary(c.type)) {
    // NULL is 0xFFFF in the two-byte length for short values, or the 8-byte PLP NULL marker for
    // PLP values.
    bool plp = IsPlp(c);
    if (v.is_null()) {
      if (plp) out.U64(kPlpNull); else out.U16(0xFFFF);
      return;
    }
    std::string bytes = EncodedBytes(c, v);
    if (plp) {
      WritePlp(out, bytes);
      return;
    }
    // Short values are cut to the declared byte size, so 12 bytes in varchar(10) send 10.
    FitToSize(bytes, c);
    out.U16(static_cast<uint16_t>(bytes.size()));
    out.Bytes(bytes);
    return;
  }
  if (c.type == SqlType::SqlVariant) {
    if (v.is_null()) {
      out.U32(0);
      return;
    }
    // The body is built in its own writer because its length must come first. A value that cannot
    // be encoded is sent with length 0, exactly like NULL.
    WireWriter body;
    if (!WriteVariantBody(body, v)) {
      out.U32(0);
      return;
    }
    out.U32(static_cast<uint32_t>(body.size()));
    out.Bytes(body.buffer());
    return;
  }
  // Every other type: a one-byte length, zero for NULL.
  if (v.is_null()) {
    out.U8(0);
    return;
  }
  switch (c.type) {
    case SqlType::Int: case SqlType::BigInt: case SqlType::SmallInt: case SqlType::TinyInt: case SqlType::Bit: {
      int width = c.type == SqlType::Bit ? 1 : IntWidth(c.type);
      // Floats are truncated toward zero, and bit sends 1 for any nonzero value.
      int64_t i = v.kind == Value::Kind::Float ? static_cast<int64_t>(v.f) : v.i;
      out.U8(static_cast<uint8_t>(width));
      WriteLe(out, static_cast<uint64_t>(c.type == SqlType::Bit ? (i != 0) : i), width);
      return;
    }
    case SqlType::Float: case SqlType::Real: {
      // Integers become double; real then narrows the double to float.
      double d = v.kind == Value::Kind::Int ? static_cast<double>(v.i) : v.f;
      if (c.type == SqlType::Real) {
        float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        out.U8(4);
        out.U32(bits);
      } else {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out.U8(8);
        out.U64(bits);
      }
      return;
    }
    case SqlType::Numeric: {
      bool negative = false, overflow = false;
      // Integers go through their decimal text. Text that overflows 16 bytes, or has no digits, is
      // sent as NULL.
      std::string text = v.kind == Value::Kind::Int ? std::to_string(v.i) : v.s;
      std::string mag = DecimalToMagnitude(text, NumericScale(c), &negative, &overflow);
      if (overflow) {
        out.U8(0);
        return;
      }
      // The shortest length of this precision that still holds the magnitude.
      size_t used = mag.find_last_not_of('\0');
      size_t need = used == std::string::npos ? 0 : used + 1;
      // The loop grows the length in steps of 4 until it fits. For example, precision 5 starts at
      // length 5 (four magnitude bytes), and a value needing five bytes moves to 9. Since the
      // magnitude is 16 bytes, the length never passes 17.
      int length = NumericLength(NumericPrecision(c));
      while (static_cast<size_t>(length - 1) < need) length += 4;
      out.U8(static_cast<uint8_t>(length));
      out.U8(negative ? 0 : 1);
      out.Bytes(std::string_view(mag).substr(0, length - 1));
      return;
    }
    case SqlType::Money: {
      int64_t units = 0;
      std::string text = v.kind == Value::Kind::Int ? std::to_string(v.i) : v.s;
      // Text that cannot fit money's 64-bit units is sent as NULL.
      if (!MoneyUnits(text, &units)) {
        out.U8(0);
        return;
      }
      out.U8(8);
      WriteMoneyBytes(out, units);
      return;
    }
    case SqlType::DateTime: {
      int32_t days = 0;
      uint32_t ticks = 0;
      // Unparseable or out-of-range text is sent as NULL, as in the cases below.
      if (!DateTimeToWire(v.s, &days, &ticks)) {
        out.U8(0);
        return;
      }
      out.U8(8);
      out.U32(static_cast<uint32_t>(days));
      out.U32(ticks);
      return;
    }
    case SqlType::UniqueIdentifier: {
      std::string bytes;
      if (!ParseGuid(v.s, &bytes)) {
        out.U8(0);
        return;
      }
      out.U8(16);
      out.Bytes(bytes);
      return;
    }
    case SqlType::SmallDateTime: case SqlType::Date: case SqlType::Time: case SqlType::DateTime2:
    case SqlType::DateTimeOffset: {
      std::string bytes;
      if (v.kind != Value::Kind::Text || !DateOrTimeToWire(c, v.s, &bytes)) {
        out.U8(0);
        return;
      }
      // The length byte is the encoded size, which depends on the type and scale chosen in
      // DateOrTimeToWire.
      out.U8(static_cast<uint8_t>(bytes.size()));
      out.Bytes(bytes);
      return;
    }
    // Types with no encoding here send a zero length, which reads as NULL.
    default: out.U8(0); return;
  }
}

// ---- decimal and datetime conversions ----

std::string DecimalToMagnitude(const std::string& text, int scale, bool* negative, bool* overflow) {
  // Folds each kept digit into a 16-byte little-endian integer after skipping leading blanks and
  // one sign. Digits beyond the scale are dropped, and the first dropped digit decides rounding,
  // so "12.345" at scale 2 gives 1235. Missing fraction digits become zeros, so "7" at scale 4
  // gives 70000.
  std::string mag(kMagnitudeBytes, '\0');
  *negative = false;
  *overflow = false;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) *negative = text[i++] == '-';
  auto times10_plus = [&](int digit) {
    // Multiplies the whole magnitude by 10 and adds the digit, carrying byte by byte. A carry out
    // of the top byte flags overflow.
    unsigned carry = static_cast<unsigned>(digit);
    for (char& byte : mag) {
      unsigned x = static_cast<uint8_t>(byte) * 10u + carry;
      byte = static_cast<char>(x & 0xFF);
      carry = x >> 8;
    }
    if (carry) *overflow = true;
  };
  int fraction_digits = -1;  // -1: before the point
  bool any_digit = false;
  bool round_up = false;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '.' && fraction_digits < 0) {
      fraction_digits = 0;
      continue;
    }
    // Parsing stops at the first character that is neither a digit nor the first point, so any
    // trailing text is ignored.
    if (ch < '0' || ch > '9') break;
    any_digit = true;
    if (fraction_digits >= 0) {
      if (fraction_digits == scale) {  // first dropped digit decides the rounding
        round_up = ch >= '5';
        fraction_digits = scale + 1;
        continue;
      }
      if (fraction_digits > scale) continue;
      ++fraction_digits;
    }
    times10_plus(ch - '0');
  }
  // Text without any digit, such as a lone sign, is reported through overflow.
  if (!any_digit) *overflow = true;
  // Pads the fraction to exactly `scale` digits: "1.5" at scale 4 has one, so three zeros follow,
  // giving 15000.
  for (int k = fraction_digits < 0 ? 0 : std::min(fraction_digits, scale); k < scale; ++k) times10_plus(0);
  // Adds one with byte carry, which rounds half away from zero on the magnitude.
  if (round_up) {
    for (char& byte : mag) {
      auto x = static_cast<uint8_t>(byte);
      byte = static_cast<char>(x + 1);
      if (x != 0xFF) break;
    }
  }
  // A zero result is never negative, so "-0.001" at scale 2 comes back as positive zero.
  if (mag.find_first_not_of('\0') == std::string::npos) *negative = false;
  return mag;
}

std::string MagnitudeToDecimal(std::string_view le_bytes, bool negative, int scale) {
  // Digits come out least significant first and are reversed later. Padding to scale+1 digits
  // leaves at least one digit before the point, so magnitude 5 at scale 2 prints "0.05".
  std::string digits;
  std::string n(le_bytes);
  // Repeated division by 10 of the little-endian integer.
  while (n.find_first_not_of('\0') != std::string::npos) {
    unsigned rem = 0;
    for (size_t k = n.size(); k-- > 0;) {
      unsigned x = rem << 8 | static_cast<uint8_t>(n[k]);
      n[k] = static_cast<char>(x / 10);
      rem = x % 10;
    }
    digits.push_back(static_cast<char>('0' + rem));
  }
  while (digits.size() <= static_cast<size_t>(scale)) digits.push_back('0');
  std::string out(digits.rbegin(), digits.rend());
  if (scale > 0) out.insert(out.size() - scale, ".");
  // The minus sign is added only when some digit is nonzero, so a negative zero prints without it.
  if (negative && out.find_first_not_of("0.") != std::string::npos) out.insert(0, "-");
  return out;
}

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Starts the year in March so that the leap day falls last, and counts whole 400-year eras,
  // which keeps negative years correct. 1970-01-01 gives 0, and earlier dates give negative
  // counts.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: feeding it DaysFromCivil(y, m, d) returns y, m and d.
void CivilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

// datetime day numbers count from 1900-01-01, so this value is subtracted from the epoch-based
// counts.
const int64_t kDay1900 = DaysFromCivil(1900, 1, 1);
// datetime ticks are 1/300 s, which makes 25,920,000 per day.
constexpr uint32_t kTicksPerDay = 300u * 86400u;

}  // namespace

bool DateTimeToWire(const std::string& text, int32_t* days, uint32_t* ticks) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, consumed = 0;
  // Accepts "YYYY-MM-DD", optionally followed by a blank or T and "hh:mm:ss". Up to three fraction
  // digits are taken as milliseconds, and further digits are ignored.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) != 3) return false;
  const char* rest = text.c_str() + consumed;
  int ms = 0;
  if (*rest == ' ' || *rest == 'T') {
    int n = 0;
    if (std::sscanf(rest + 1, "%2d:%2d:%2d%n", &h, &mi, &s, &n) != 3) return false;
    rest += 1 + n;
    if (*rest == '.') {
      int scale = 1000;
      for (++rest; *rest >= '0' && *rest <= '9'; ++rest) {
        if (scale > 1) {
          scale /= 10;
          ms += (*rest - '0') * scale;
        }
      }
    }
  }
  // Years outside 1753..9999 and out-of-range fields are refused.
  if (y < 1753 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  int64_t day = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kDay1900;
  // Milliseconds become ticks, rounded to nearest. For example, 23:59:59.999 gives 86399*300 + 300
  // = 25,920,000, a whole day, so the step below turns it into tick 0 of the next day.
  uint64_t t = (static_cast<uint64_t>(h) * 3600 + static_cast<uint64_t>(mi) * 60 + static_cast<uint64_t>(s)) * 300 +
               (static_cast<uint64_t>(ms) * 300 + 500) / 1000;
  if (t >= kTicksPerDay) {
    t -= kTicksPerDay;
    ++day;
  }
  *days = static_cast<int32_t>(day);
  *ticks = static_cast<uint32_t>(t);
  return true;
}

std::string WireToDateTime(int32_t days, uint32_t ticks) {
  // Ticks become milliseconds rounded to nearest, so 1 tick gives 3 ms and 2 ticks give 7 ms.
  // Whole days held in the ticks move into the day count.
  uint64_t ms_total = (static_cast<uint64_t>(ticks % kTicksPerDay) * 1000 + 150) / 300;
  int64_t day = kDay1900 + days + static_cast<int64_t>(ticks / kTicksPerDay);
  if (ms_total >= 86400000) {
    ms_total -= 86400000;
    ++day;
  }
  int y;
  unsigned m, d;
  CivilFromDays(day, &y, &m, &d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", y, m, d,
                static_cast<unsigned>(ms_total / 3600000), static_cast<unsigned>(ms_total / 60000 % 60),
                static_cast<unsigned>(ms_total / 1000 % 60), static_cast<unsigned>(ms_total % 1000));
  return text;
}

namespace {

// The number of 100 ns units in a day.
constexpr int64_t kTicks100nsPerDay = 864000000000;
// the last day of the date types, counted from 0001-01-01
const int64_t kLastDay = DaysFromCivil(9999, 12, 31) - DaysFromCivil(1, 1, 1);

// The engine's date and time texts: "YYYY-MM-DD", "hh:mm:ss[.f]", both with a blank
// between, then " +hh:mm" for an offset.
struct DateTimeParts {
  // False for a time-only text, which leaves day at 0.
  bool has_date = false;
  int64_t day = 0;    // from 0001-01-01
  int64_t ticks = 0;  // 100 ns into the day
  int offset = 0;     // minutes
};

bool ReadDateTimeParts(const std::string& text, DateTimeParts* p) {
  // The date is optional and must be exactly ten characters. It may end the text, or be followed
  // by a blank or T and the time. Text left after the time and an optional offset fails the parse.
  const char* at = text.c_str();
  int y = 0, mo = 0, d = 0, n = 0;
  if (std::sscanf(at, "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3 && n == 10) {
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    p->has_date = true;
    p->day = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - DaysFromCivil(1, 1, 1);
    at += n;
    if (*at == '\0') return true;
    if (*at != ' ' && *at != 'T') return false;
    ++at;
  }
  int h = 0, mi = 0, s = 0;
  if (std::sscanf(at, "%2d:%2d:%2d%n", &h, &mi, &s, &n) != 3 || h > 23 || mi > 59 || s > 59) return false;
  at += n;
  int64_t fraction = 0;
  // Keeps up to seven fraction digits and pads to seven. So ".5" becomes 5,000,000 (half a
  // second), and an eighth digit is dropped without rounding.
  if (*at == '.') {
    int digits = 0;
    for (++at; *at >= '0' && *at <= '9'; ++at, ++digits)
      if (digits < 7) fraction = fraction * 10 + (*at - '0');
    for (; digits < 7; ++digits) fraction *= 10;
  }
  p->ticks = (static_cast<int64_t>(h) * 3600 + mi * 60 + s) * 10000000 + fraction;
  // An offset such as " -05:30" gives -330 minutes.
  if (*at == ' ' && (at[1] == '+' || at[1] == '-')) {
    int oh = 0, om = 0;
    if (std::sscanf(at + 2, "%2d:%2d%n", &oh, &om, &n) != 2) return false;
    p->offset = (at[1] == '-' ? -1 : 1) * (oh * 60 + om);
    at += 2 + n;
  }
  return *at == '\0';
}

void AppendLe(std::string* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// A time value takes 3 bytes at scales 0-2, 4 bytes at 3-4, and 5 bytes at 5-7.
int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

}  // namespace

bool DateOrTimeToWire(const ColumnInfo& c, const std::string& text, std::string* bytes) {
  bytes->clear();
  // smalldatetime is a 2-byte day count from 1900-01-01 and a 2-byte minute of the day, with
  // seconds truncated (ticks / 18000). Days outside 16 bits fail.
  if (c.type == SqlType::SmallDateTime) {
    int32_t days = 0;
    uint32_t ticks = 0;
    if (!DateTimeToWire(text, &days, &ticks) || days < 0 || days > 0xFFFF) return false;
    AppendLe(bytes, static_cast<uint32_t>(days), 2);
    AppendLe(bytes, ticks / (300 * 60), 2);
    return true;
  }
  DateTimeParts p;
  if (!ReadDateTimeParts(text, &p)) return false;
  if (c.type == SqlType::DateTimeOffset) {  // sent in UTC, the offset after it
    // Moves local time to UTC using 600,000,000 units of 100 ns per minute, so 00:30 at +01:00
    // becomes 23:30 of the previous day. A result before the first day fails.
    int64_t whole = p.day * kTicks100nsPerDay + p.ticks - static_cast<int64_t>(p.offset) * 600000000;
    if (whole < 0) return false;
    p.day = whole / kTicks100nsPerDay;
    p.ticks = whole % kTicks100nsPerDay;
  }
  const int scale = WireScale(c);
  if (c.type != SqlType::Date) {
    int64_t units = p.ticks;
    // Drops digits down to the column's scale without rounding; scale 3 divides by 10,000 and
    // keeps milliseconds.
    for (int k = scale; k < 7; ++k) units /= 10;
    // The layout is the time (3 to 5 bytes), then a 3-byte day from 0001-01-01, then a 2-byte
    // signed offset in minutes. date omits the time, and time omits the day.
    AppendLe(bytes, static_cast<uint64_t>(units), TimeBytes(scale));
  }
  if (c.type != SqlType::Time) AppendLe(bytes, static_cast<uint64_t>(p.day), 3);
  if (c.type == SqlType::DateTimeOffset) AppendLe(bytes, static_cast<uint16_t>(static_cast<int16_t>(p.offset)), 2);
  return true;
}

ColumnInfo ForClient(const ColumnInfo& c, uint32_t tds_version) {
  // Clients below TDS 7.3 get date and time columns as nvarchar sized to their text: date 10, time
  // 8, datetime2 19 and datetimeoffset 26 characters. A nonzero scale adds a point plus the
  // scale's digits, so datetime2 at scale 3 becomes nvarchar(23). Other types pass through
  // unchanged.
  constexpr uint32_t kTdsVersion73 = 0x730A0003;
  if (tds_version >= kTdsVersion73) return c;
  const int fraction = WireScale(c) == 0 ? 0 : WireScale(c) + 1;
  int length = 0;
  switch (c.type) {
    case SqlType::Date: length = 10; break;
    case SqlType::Time: length = 8 + fraction; break;
    case SqlType::DateTime2: length = 19 + fraction; break;
    case SqlType::DateTimeOffset: length = 26 + fraction; break;
    default: return c;
  }
  ColumnInfo text = c;
  text.type = SqlType::NVarChar;
  text.size = length;
  text.precision = text.scale = 0;
  return text;
}

// ---- RPC parameters ----

namespace {

Value ReadFixedInt(WireReader& in, int width) {
  uint64_t u = 0;
  std::string_view b = in.Bytes(static_cast<size_t>(width));
  // Reads little-endian. One byte stays unsigned, two and four bytes are sign-extended, and eight
  // bytes are taken as is.
  for (int i = width - 1; i >= 0; --i) u = u << 8 | static_cast<uint8_t>(b[i]);
  int64_t v;
  switch (width) {
    case 1: v = static_cast<uint8_t>(u); break;  // tinyint is unsigned
    case 2: v = static_cast<int16_t>(u); break;
    case 4: v = static_cast<int32_t>(u); break;
    default: v = static_cast<int64_t>(u); break;
  }
  return Value::Int(v);
}

Value ReadFloat(WireReader& in, int width) {
  if (width == 4) {
    uint32_t bits = in.U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return Value::Float(f);
  }
  uint64_t bits = in.U64();
  double d;
  std::memcpy(&d, &bits, 8);
  return Value::Float(d);
}

Value ReadMoney(WireReader& in, int width) {
  int64_t units;
  // smallmoney is a signed 32-bit count, and money is the high 32 bits followed by the low 32
  // bits. Both count ten-thousandths and print with four decimals, so -12345 units gives
  // "-1.2345".
  if (width == 4) {
    units = static_cast<int32_t>(in.U32());
  } else {
    uint64_t high = in.U32();
    uint64_t low = in.U32();
    units = static_cast<int64_t>(high << 32 | low);
  }
  bool negative = units < 0;
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(mag >> (8 * i)));
  return Value::Text(MagnitudeToDecimal(bytes, negative, 4));
}

Value ReadDateTime(WireReader& in, int width) {
  if (width == 4) {  // smalldatetime: days, minutes
    uint16_t days = in.U16();
    uint16_t minutes = in.U16();
    // Minutes are scaled to 1/300 s ticks so that both widths share WireToDateTime.
    return Value::Text(WireToDateTime(days, static_cast<uint32_t>(minutes) * 60 * 300));
  }
  auto days = static_cast<int32_t>(in.U32());
  uint32_t ticks = in.U32();
  return Value::Text(WireToDateTime(days, ticks));
}

// date / time / datetime2 / datetimeoffset as the engine's text of that type.
Value ReadNewDateTime(WireReader& in, uint8_t type, int scale, size_t length) {
  // The expected length follows from the type and scale; for example, datetimeoffset at scale 7 is
  // 5 + 3 + 2 = 10 bytes. Any other length is refused before reading.
  int time_bytes = type == kDateN ? 0 : TimeBytes(scale);
  int date_bytes = type == kTimeN ? 0 : 3;
  int offset_bytes = type == kDateTimeOffsetN ? 2 : 0;
  if (length != static_cast<size_t>(time_bytes + date_bytes + offset_bytes)) {
    throw ProtocolError("date or time value of the wrong length");
  }
  uint64_t units = 0;
  std::string_view t = in.Bytes(static_cast<size_t>(time_bytes));
  for (int i = time_bytes - 1; i >= 0; --i) units = units << 8 | static_cast<uint8_t>(t[i]);
  int64_t day = 0;
  std::string_view d = in.Bytes(static_cast<size_t>(date_bytes));
  for (int i = date_bytes - 1; i >= 0; --i) day = day << 8 | static_cast<uint8_t>(d[i]);
  int offset = 0;
  if (offset_bytes) offset = static_cast<int16_t>(in.U16());
  int64_t ticks = static_cast<int64_t>(units);
  // Scales the time up to 100 ns units. Values past one day, past 9999-12-31, or with offsets
  // beyond ±840 minutes are rejected.
  for (int i = scale; i < 7; ++i) ticks *= 10;
  if (ticks >= kTicks100nsPerDay || day > kLastDay || offset < -840 || offset > 840) {
    throw ProtocolError("date or time value out of range");
  }
  if (type == kDateTimeOffsetN) {  // UTC on the wire; the text shows local time
    int64_t whole = day * kTicks100nsPerDay + ticks + static_cast<int64_t>(offset) * 600000000;
    day = whole / kTicks100nsPerDay;
    ticks = whole % kTicks100nsPerDay;
  }
  int y;
  unsigned m, dd;
  // The day counts from 0001-01-01, so that day's epoch count is added back for CivilFromDays.
  CivilFromDays(day + DaysFromCivil(1, 1, 1), &y, &m, &dd);
  char date[16], time[32];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", y % 10000, m, dd);
  const int64_t seconds = ticks / 10000000;
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%07d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), static_cast<int>(ticks % 10000000));
  // The full text has seven fraction digits and is cut to the scale. Scale 3 keeps "hh:mm:ss.fff"
  // (12 characters), and scale 0 drops the point as well.
  std::string time_text(time, scale == 0 ? 8 : static_cast<size_t>(9 + scale));
  char zone[16];
  const int a = offset < 0 ? -offset : offset;
  std::snprintf(zone, sizeof zone, " %c%02d:%02d", offset < 0 ? '-' : '+', a / 60 % 100, a % 60);
  switch (type) {
    case kDateN: return Value::Text(date);
    case kTimeN: return Value::Text(time_text);
    case kDateTime2N: return Value::Text(std::string(date) + " " + time_text);
    default: return Value::Text(std::string(date) + " " + time_text + zone);
  }
}

std::string ReadPlp(WireReader& in) {
  uint64_t total = in.U64();
  std::string bytes;
  // NULL comes back as an empty string, so a caller that must tell NULL from empty peeks first.
  // The reserve is made only when the announced total fits in the unread input.
  if (total == kPlpNull) return bytes;
  if (total != kPlpUnknownLength && total <= in.remaining()) bytes.reserve(total);
  for (;;) {
    uint32_t chunk = in.U32();
    if (chunk == 0) break;
    // Chunks are appended until a zero-length one. Afterwards, a known total must equal the number
    // of bytes read.
    bytes.append(in.Bytes(chunk));
  }
  if (total != kPlpUnknownLength && total != bytes.size()) throw ProtocolError("PLP length does not match its chunks");
  return bytes;
}

Value TextValue(uint8_t wire, std::string_view bytes) {
  // Binary types keep their bytes, N types decode from UTF-16, and 8-bit text decodes from code
  // page 1252.
  bool unicode = wire == kNVarChar || wire == kNChar || wire == kNText;
  if (wire == kBigBinary || wire == kBigVarBinary || wire == kImage) return Value::Binary(std::string(bytes));
  return Value::Text(unicode ? Utf16ToUtf8(bytes) : Cp1252ToUtf8(bytes));
}

SqlType TextType(uint8_t wire) {
  switch (wire) {
    case kBigChar: return SqlType::Char;
    case kBigVarChar: case kText: return SqlType::VarChar;
    case kNChar: return SqlType::NChar;
    case kNVarChar: case kNText: return SqlType::NVarChar;
    case kBigBinary: return SqlType::Binary;
    // Any wire type not listed maps to varbinary.
    default: return SqlType::VarBinary;
  }
}

Value ReadVariant(WireReader& in, uint32_t length, ColumnInfo* type) {
  if (length < 2) throw ProtocolError("sql_variant too short");
  // A sub-reader over exactly `length` bytes keeps every read inside the variant. Its remaining()
  // then gives the size of the data after the properties.
  WireReader body(in.Bytes(length));
  uint8_t base = body.U8();
  uint8_t props = body.U8();
  // The properties are read generically; only the time scale and the numeric scale are used from
  // them.
  std::string_view properties = body.Bytes(props);
  Value v;
  switch (base) {
    case kInt1: v = ReadFixedInt(body, 1); v.variant_type = SqlType::TinyInt; break;
    case kInt2: v = ReadFixedInt(body, 2); v.variant_type = SqlType::SmallInt; break;
    case kInt4: v = ReadFixedInt(body, 4); v.variant_type = SqlType::Int; break;
    case kInt8: v = ReadFixedInt(body, 8); v.variant_type = SqlType::BigInt; break;
    case kBit: v = ReadFixedInt(body, 1); v.variant_type = SqlType::Bit; break;
    case kFloat4: v = ReadFloat(body, 4); v.variant_type = SqlType::Real; break;
    case kFloat8: v = ReadFloat(body, 8); v.variant_type = SqlType::Float; break;
    case kMoney: v = ReadMoney(body, 8); v.variant_type = SqlType::Money; break;
    case kMoney4: v = ReadMoney(body, 4); v.variant_type = SqlType::Money; break;
    case kDateTime: v = ReadDateTime(body, 8); v.variant_type = SqlType::DateTime; break;
    case kDateTime4: v = ReadDateTime(body, 4); v.variant_type = SqlType::SmallDateTime; break;
    case kDateN: case kTimeN: case kDateTime2N: case kDateTimeOffsetN: {
      // date has no scale, and a time type without properties is read at scale 0.
      const int scale = base == kDateN || properties.empty() ? 0 : static_cast<uint8_t>(properties[0]);
      if (scale > 7) throw ProtocolError("time scale out of range");
      v = ReadNewDateTime(body, base, scale, body.remaining());
      v.variant_type = base == kDateN ? SqlType::Date : base == kTimeN ? SqlType::Time
                       : base == kDateTime2N ? SqlType::DateTime2 : SqlType::DateTimeOffset;
      break;
    }
    case kGuid: v = Value::Text(GuidToText(body.Bytes(16))); v.variant_type = SqlType::UniqueIdentifier; break;
    case kNumericN: case kDecimalN: {
      if (properties.size() != 2) throw ProtocolError("sql_variant numeric without precision");
      uint8_t sign = body.U8();
      // The properties are precision then scale. A sign byte of 0 means negative, and the rest of
      // the body is the magnitude.
      v = Value::Text(MagnitudeToDecimal(body.Bytes(body.remaining()), sign == 0,
                                         static_cast<uint8_t>(properties[1])));
      v.variant_type = SqlType::Numeric;
      break;
    }
    case kBigChar: case kBigVarChar: case kNChar: case kNVarChar: case kBigBinary: case kBigVarBinary:
      v = TextValue(base, body.Bytes(body.remaining()));
      v.variant_type = TextType(base);
      break;
    default: throw ProtocolError("sql_variant of an unknown base type");
  }
  // variant_type keeps the base type so that WriteVariantBody can send the same type back.
  type->type = SqlType::SqlVariant;
  return v;
}

}  // namespace

void ReadParameter(WireReader& in, ColumnInfo* type, Value* value) {
  // Reads the type byte, resets *type to a default ColumnInfo, then fills in the SqlType and
  // *value. Malformed input throws ProtocolError.
  uint8_t wire = in.U8();
  *type = ColumnInfo{};
  auto fixed = [&](SqlType t, int width, Value (*read)(WireReader&, int)) {
    type->type = t;
    *value = read(in, width);
  };
  switch (wire) {
    // An untyped NULL is reported as an int NULL.
    case kNull: type->type = SqlType::Int; *value = Value::Null(); return;
    case kInt1: fixed(SqlType::TinyInt, 1, ReadFixedInt); return;
    case kInt2: fixed(SqlType::SmallInt, 2, ReadFixedInt); return;
    case kInt4: fixed(SqlType::Int, 4, ReadFixedInt); return;
    case kInt8: fixed(SqlType::BigInt, 8, ReadFixedInt); return;
    case kBit: fixed(SqlType::Bit, 1, ReadFixedInt); return;
    case kFloat4: fixed(SqlType::Real, 4, ReadFloat); return;
    case kFloat8: fixed(SqlType::Float, 8, ReadFloat); return;
    case kMoney: fixed(SqlType::Money, 8, ReadMoney); return;
    case kMoney4: fixed(SqlType::Money, 4, ReadMoney); return;
    case kDateTime: fixed(SqlType::DateTime, 8, ReadDateTime); return;
    case kDateTime4: fixed(SqlType::SmallDateTime, 4, ReadDateTime); return;
    default: break;
  }
  switch (wire) {
    case kIntN: case kBitN: case kFloatN: case kMoneyN: case kDateTimeN: case kGuid: {
      uint8_t max = in.U8();
      uint8_t length = in.U8();
      // The value length must be 0 (NULL), or no more than both the declared maximum and 16 bytes.
      if (length != 0 && (length > max || length > 16)) throw ProtocolError("value longer than its type");
      const struct { uint8_t wire; SqlType t; } kNames[] = {{kBitN, SqlType::Bit}, {kFloatN, SqlType::Float},
          {kMoneyN, SqlType::Money}, {kDateTimeN, SqlType::DateTime}, {kGuid, SqlType::UniqueIdentifier}};
      // intN takes its SqlType from the maximum length. The other wire types replace it, and a
      // 4-byte floatN or datetimeN becomes real or smalldatetime.
      type->type = max == 1 ? SqlType::TinyInt : max == 2 ? SqlType::SmallInt : max == 8 ? SqlType::BigInt : SqlType::Int;
      for (const auto& n : kNames) {
        if (n.wire == wire) type->type = n.t;
      }
      if (wire == kFloatN && max == 4) type->type = SqlType::Real;
      if (wire == kDateTimeN && max == 4) type->type = SqlType::SmallDateTime;
      if (length == 0) {
        *value = Value::Null();
        return;
      }
      auto need = [&](std::initializer_list<int> ok) {
        for (int k : ok) {
          if (k == length) return;
        }
        throw ProtocolError("value of the wrong length for its type");
      };
      switch (wire) {
        case kIntN: need({1, 2, 4, 8}); *value = ReadFixedInt(in, length); return;
        // The bit value is normalised to 0 or 1.
        case kBitN: need({1}); *value = ReadFixedInt(in, 1); value->i = value->i != 0; return;
        case kFloatN: need({4, 8}); *value = ReadFloat(in, length); return;
        case kMoneyN: need({4, 8}); *value = ReadMoney(in, length); return;
        case kDateTimeN: need({4, 8}); *value = ReadDateTime(in, length); return;
        default: need({16}); *value = Value::Text(GuidToText(in.Bytes(16))); return;
      }
    }
    case kNumericN: case kDecimalN: {
      in.U8();  // max length
      type->type = SqlType::Numeric;
      type->precision = in.U8();
      type->scale = in.U8();
      // Precision must be 1..38, and scale no greater than precision, before the value is read.
      if (type->precision < 1 || type->precision > 38 || type->scale > type->precision) {
        throw ProtocolError("numeric precision out of range");
      }
      uint8_t length = in.U8();
      if (length == 0) {
        *value = Value::Null();
        return;
      }
      // A present value is a sign byte plus 1 to 16 magnitude bytes.
      if (length < 2 || length > 17) throw ProtocolError("numeric value of the wrong length");
      uint8_t sign = in.U8();
      *value = Value::Text(MagnitudeToDecimal(in.Bytes(length - 1u), sign == 0, type->scale));
      return;
    }
    case kDateN: case kTimeN: case kDateTime2N: case kDateTimeOffsetN: {
      int scale = wire == kDateN ? 0 : in.U8();
      if (scale > 7) throw ProtocolError("time scale out of range");
      type->type = wire == kDateN ? SqlType::Date : wire == kTimeN ? SqlType::Time
                   : wire == kDateTime2N ? SqlType::DateTime2 : SqlType::DateTimeOffset;
      type->scale = scale;
      uint8_t length = in.U8();
      if (length == 0) {
        *value = Value::Null();
        return;
      }
      *value = ReadNewDateTime(in, wire, scale, length);
      return;
    }
    case kBigChar: case kBigVarChar: case kNChar: case kNVarChar: case kBigBinary: case kBigVarBinary: {
      uint16_t max = in.U16();
      bool text = wire != kBigBinary && wire != kBigVarBinary;
      if (text) in.Skip(5);  // collation: 8-bit text is taken as code page 1252
      bool unicode = wire == kNChar || wire == kNVarChar;
      type->type = TextType(wire);
      // Maximum lengths are in bytes and are halved into characters for nchar and nvarchar. The
      // marker maps to kMaxSize.
      type->size = max == kMaxLengthMarker ? sql::kMaxSize : unicode ? max / 2 : max;
      if (max == kMaxLengthMarker) {
        // PLP: peek at the total length to tell NULL from empty.
        WireReader peek = in;
        // Only the copy advances. ReadPlp then reads the same total from `in` and returns an empty
        // string for both NULL and a zero-length value.
        bool null = peek.U64() == kPlpNull;
        std::string bytes = ReadPlp(in);
        *value = null ? Value::Null() : TextValue(wire, bytes);
        return;
      }
      uint16_t length = in.U16();
      // A length of 0xFFFF marks a NULL short value.
      if (length == 0xFFFF) {
        *value = Value::Null();
        return;
      }
      *value = TextValue(wire, in.Bytes(length));
      return;
    }
    case kText: case kNText: case kImage: {
      // These carry a 4-byte maximum, a collation for the text kinds, and a 4-byte length, with
      // 0xFFFFFFFF meaning NULL.
      in.U32();  // max length
      if (wire != kImage) in.Skip(5);
      type->type = TextType(wire);
      type->size = sql::kMaxSize;
      uint32_t length = in.U32();
      if (length == 0xFFFFFFFF) {
        *value = Value::Null();
        return;
      }
      *value = TextValue(wire, in.Bytes(length));
      return;
    }
    case kVariant: {
      in.U32();  // max length
      uint32_t length = in.U32();
      type->type = SqlType::SqlVariant;
      // A zero length is a NULL variant; otherwise ReadVariant consumes exactly that many bytes.
      if (length == 0) {
        *value = Value::Null();
        return;
      }
      *value = ReadVariant(in, length, type);
      return;
    }
    default: throw ProtocolError("parameter of an unsupported type");
  }
}

}  // namespace standin::tds
