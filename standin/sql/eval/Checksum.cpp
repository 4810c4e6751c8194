/*
 * Computes CHECKSUM and BINARY_CHECKSUM. ValueHash turns each input into 32 bits by its declared
 * type or, lacking one, by its value kind. ListChecksum then folds those hashes in list order with
 * a 4-bit left rotation and exclusive or. Text is trimmed of trailing blanks and, for CHECKSUM,
 * upper-cased before its bytes are hashed; national text is hashed as UTF-16LE bytes.
 */
#include "standin/sql/eval/Checksum.h"

#include <cctype>
#include <cstring>
#include <string>

namespace standin::sql {
namespace {

uint32_t RotateLeft4(uint32_t h) { return (h << 4) | (h >> 28); }

uint32_t BytesHash(const std::string& bytes) {
  uint32_t h = 0;
  // Same fold as the list, per byte: "AB" gives 0x41, then (0x41 rotated by 4) xor 0x42 = 0x410
  // xor 0x42 = 0x452.
  for (unsigned char b : bytes) h = RotateLeft4(h) ^ b;
  return h;
}

// Folds 64 bits into 32 by exclusive or of the high and low halves.
uint32_t Halves(uint64_t bits) { return static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32); }

// UTF-16LE bytes of UTF-8 text, as national text is stored.
std::string Utf16Bytes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra ? c & (0x3F >> extra) : c;
    for (int k = 1; k <= extra && i + static_cast<size_t>(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    auto unit = [&](uint32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    // A code point beyond U+FFFF becomes a surrogate pair, high unit first, each unit written low
    // byte first.
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

uint32_t TextHash(std::string s, bool national, bool binary) {
  const size_t end = s.find_last_not_of(' ');
  s = end == std::string::npos ? std::string() : s.substr(0, end + 1);
  if (!binary)
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return BytesHash(national ? Utf16Bytes(s) : s);
}

uint32_t ValueHash(const ChecksumInput& in, bool binary) {
  const Value& v = in.value;
  // The bare NULL literal contributes 0, though ListChecksum still rotates the running hash; any
  // typed NULL hashes to 0x7FFFFFFF.
  if (v.is_null()) return in.untyped_null ? 0 : 0x7FFFFFFF;
  const std::optional<SqlType> type = in.type ? std::optional<SqlType>(in.type->type) : std::nullopt;
  // Datetime text is hashed by its millisecond count, so differently written equal dates agree; an
  // unreadable date throws from DateTimeFromText.
  if (type == SqlType::DateTime && v.kind == Value::Kind::Text) return Halves(static_cast<uint64_t>(DateTimeFromText(v.s)));
  if (type == SqlType::UniqueIdentifier && v.kind == Value::Kind::Text) return BytesHash(GuidText(v.s));
  switch (v.kind) {
    case Value::Kind::Int:
      return v.i >= INT32_MIN && v.i <= INT32_MAX ? static_cast<uint32_t>(v.i) : Halves(static_cast<uint64_t>(v.i));
    case Value::Kind::Float: {
      // A float holding a whole int32 value hashes like that integer, so 3.0 and 3 agree; other
      // floats hash by their IEEE bits.
      if (v.f == static_cast<double>(static_cast<int32_t>(v.f))) return static_cast<uint32_t>(static_cast<int32_t>(v.f));
      uint64_t bits = 0;
      std::memcpy(&bits, &v.f, sizeof bits);
      return Halves(bits);
    }
    case Value::Kind::Text:
      return TextHash(v.s, type == SqlType::NChar || type == SqlType::NVarChar, binary);
    case Value::Kind::Binary:
      return BytesHash(v.s);
    case Value::Kind::Null:
      break;
  }
  return 0;
}

}  // namespace

int32_t ListChecksum(const std::vector<ChecksumInput>& inputs, bool binary) {
  uint32_t h = 0;
  // Rotation makes position matter: the list (1, 2) gives 0x12, while (2, 1) gives 0x21.
  for (const ChecksumInput& in : inputs) h = RotateLeft4(h) ^ ValueHash(in, binary);
  return static_cast<int32_t>(h);
}

}  // namespace standin::sql
