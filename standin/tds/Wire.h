#pragma once
// Bounds-checked reading and little/big-endian writing of TDS byte streams, and the text
// encodings the wire uses (UTF-16 LE for N-types and names, code page 1252 for 8-bit text).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace standin::tds {

// A message that does not follow the protocol: a length beyond its data, an unknown type.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads from a byte range it does not own. Every read past the end throws ProtocolError.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : data_(data) {}
  size_t remaining() const { return data_.size() - pos_; }
  size_t position() const { return pos_; }
  bool at_end() const { return pos_ == data_.size(); }

  uint8_t U8();
  uint16_t U16();         // little-endian
  uint16_t U16BigEndian();
  uint32_t U32();
  uint64_t U64();
  std::string_view Bytes(size_t n);
  void Skip(size_t n) { Bytes(n); }
  // UTF-16 LE text of `chars` code units, returned as UTF-8.
  std::string Utf16(size_t chars);
  std::string BVarChar() { return Utf16(U8()); }    // 1-byte length in characters
  std::string UsVarChar() { return Utf16(U16()); }  // 2-byte length in characters

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

class WireWriter {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v);
  void U16BigEndian(uint16_t v);
  void U32(uint32_t v);
  void U32BigEndian(uint32_t v);
  void U64(uint64_t v);
  void Bytes(std::string_view b) { out_.append(b); }
  void Utf16(std::string_view utf8);
  // Names: 1-byte character count; longer names are cut at 255 UTF-16 units.
  void BVarChar(std::string_view utf8);
  void UsVarChar(std::string_view utf8);
  // Patches a 2-byte little-endian length at `at`.
  void PatchU16(size_t at, uint16_t v);
  size_t size() const { return out_.size(); }
  std::string& buffer() { return out_; }

 private:
  std::string out_;
};

// UTF-8 <-> UTF-16 LE. Malformed input becomes U+FFFD, never an error.
std::string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::string_view utf16le);
// UTF-8 <-> Windows code page 1252; characters outside it become '?'.
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);
// UTF-8 into the 8-bit code page a collation names (1251 or 1252; any other as 1252).
std::string Utf8ToCodePage(std::string_view utf8, int code_page);

}  // namespace standin::tds
