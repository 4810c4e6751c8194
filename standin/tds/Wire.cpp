/*
 * Moves TDS data between byte strings and native values. WireReader takes integers, raw bytes and
 * UTF-16 text from a borrowed view and advances one position, and every multi-byte read goes
 * through Bytes, so that single bounds check throws ProtocolError before any overrun. WireWriter
 * appends the same forms to a string it owns and can patch a length it wrote earlier. The text
 * converters decode UTF-8 one code point at a time and substitute U+FFFD or '?' rather than fail.
 */
#include "standin/tds/Wire.h"

#include <array>
#include <vector>

namespace standin::tds {

std::string_view WireReader::Bytes(size_t n) {
  // The check runs before slicing, so a failed read leaves pos_ unchanged and the caller sees only
  // ProtocolError.
  if (n > remaining()) throw ProtocolError("length beyond the end of the message");
  std::string_view v = data_.substr(pos_, n);
  pos_ += n;
  return v;
}

uint8_t WireReader::U8() { return static_cast<uint8_t>(Bytes(1)[0]); }

uint16_t WireReader::U16() {
  auto b = Bytes(2);
  return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8);
}

uint16_t WireReader::U16BigEndian() {
  auto b = Bytes(2);
  return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) << 8 | static_cast<uint8_t>(b[1]));
}

uint32_t WireReader::U32() {
  auto b = Bytes(4);
  uint32_t v = 0;
  // Builds the value from the last byte down so the first byte lands in the low bits: bytes 01 02
  // 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[i]);
  return v;
}

uint64_t WireReader::U64() {
  auto b = Bytes(8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[i]);
  return v;
}

std::string WireReader::Utf16(size_t chars) {
  // Compares against half the remaining bytes instead of doubling chars, so a huge count cannot
  // wrap the product past the check.
  if (chars > remaining() / 2) throw ProtocolError("text length beyond the end of the message");
  return Utf16ToUtf8(Bytes(chars * 2));
}

void WireWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void WireWriter::U16BigEndian(uint16_t v) {
  U8(static_cast<uint8_t>(v >> 8));
  U8(static_cast<uint8_t>(v));
}

void WireWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void WireWriter::U32BigEndian(uint32_t v) {
  for (int i = 3; i >= 0; --i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void WireWriter::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void WireWriter::Utf16(std::string_view utf8) { out_.append(Utf8ToUtf16(utf8)); }

void WireWriter::BVarChar(std::string_view utf8) {
  std::string u = Utf8ToUtf16(utf8);
  // 510 bytes are 255 UTF-16 units, the most a one-byte count can state; the count written is in
  // units, not bytes.
  if (u.size() > 510) u.resize(510);
  U8(static_cast<uint8_t>(u.size() / 2));
  out_.append(u);
}

void WireWriter::UsVarChar(std::string_view utf8) {
  std::string u = Utf8ToUtf16(utf8);
  // 131070 bytes are 65535 units, the largest count two bytes can hold.
  if (u.size() > 131070) u.resize(131070);
  U16(static_cast<uint16_t>(u.size() / 2));
  out_.append(u);
}

// Overwrites bytes already in the buffer, so at + 1 must be below size(); this lets a length be
// filled in after the data it covers is written.
void WireWriter::PatchU16(size_t at, uint16_t v) {
  out_[at] = static_cast<char>(v & 0xFF);
  out_[at + 1] = static_cast<char>(v >> 8);
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`, advancing it; malformed input yields U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i++);
  if (b0 < 0x80) return b0;
  // The lead byte sets how many continuation bytes follow, and 0x80..0xC1 (stray continuations and
  // overlong two-byte leads) get -1. A lead of 0xF5 or above falls into the 0xE0 branch here,
  // which the next line undoes.
  int extra = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
  if (b0 >= 0xF5) extra = -1;
  if (extra < 0) return kReplacement;
  // Keeps only the lead's payload bits: mask 0x1F after a two-byte lead, 0x0F after three, 0x07
  // after four.
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // A missing or non-continuation byte ends the sequence without being consumed, so the next
    // call starts decoding at that byte.
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
    cp = cp << 6 | (byte(i++) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and
  // surrogate halves.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return kReplacement;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUnit(std::string& out, char32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8 & 0xFF));
}

// Code page 1252 bytes 0x80..0x9F; zero marks the five unassigned bytes.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Code page 1251 bytes 0x80..0xBF (0x98 unassigned); 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char mapped = '?';
    // Cyrillic U+0410..U+044F maps straight onto 0xC0..0xFF; anything else is looked up in the
    // table, and '?' stays when neither matches.
    if (cp >= 0x0410 && cp <= 0x044F) mapped = static_cast<char>(0xC0 + (cp - 0x0410));
    for (size_t k = 0; k < kCp1251High.size(); ++k)
      if (kCp1251High[k] != 0 && kCp1251High[k] == cp) mapped = static_cast<char>(0x80 + k);
    out.push_back(mapped);
  }
  return out;
}

}  // namespace

std::string Utf8ToCodePage(std::string_view utf8, int code_page) {
  return code_page == 1251 ? Utf8ToCp1251(utf8) : Utf8ToCp1252(utf8);
}

std::string Utf8ToUtf16(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and then
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUnit(out, 0xD800 + (cp >> 10));
      AppendUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view utf16le) {
  std::string out;
  out.reserve(utf16le.size() / 2);
  auto unit = [&](size_t k) {
    return static_cast<char32_t>(static_cast<uint8_t>(utf16le[2 * k]) |
                                 static_cast<uint8_t>(utf16le[2 * k + 1]) << 8);
  };
  // An odd trailing byte is dropped by the integer division.
  size_t units = utf16le.size() / 2;
  for (size_t k = 0; k < units; ++k) {
    char32_t u = unit(k);
    // Joins a high surrogate with the low one after it. A high surrogate without its partner, or a
    // lone low one, becomes U+FFFD in the next branch.
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    // U+00A0..U+00FF keep their byte value in 1252, so only the 0x80..0x9F block needs the table.
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char mapped = '?';
    for (size_t k = 0; k < kCp1252High.size(); ++k) {
      if (kCp1252High[k] != 0 && kCp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
    }
    out.push_back(mapped);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char c : cp1252) {
    auto b = static_cast<uint8_t>(c);
    char32_t cp = b;
    // Unassigned bytes in that block decode to U+FFFD; every other byte is its own code point.
    if (b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : kReplacement;
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace standin::tds
