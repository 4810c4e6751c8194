/*
 * Converts bytes to and from text as hexadecimal, base64 or two uuencode-style line formats, each
 * a TStringFormat subclass. FindStringFormat keeps one instance of each format and finds it by id.
 * EncodeToFormat and DecodeFromFormat look a format up, slice the input and call its Encode or
 * Decode. The hex and base64 decoders skip characters they don't know, while the line decoder
 * raises EStringFormat on a character outside its alphabet or on a short line.
 */
#include "codec/StringFormat.h"

#include <cstring>
#include <memory>
#include <vector>

#include "codec/Errors.h"
#include "codec/Messages.h"

namespace codec {
namespace {

constexpr const char* kHexUpper = "0123456789ABCDEF";
constexpr const char* kHexLower = "0123456789abcdef";
constexpr const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* kUU = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
constexpr const char* kXX = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr const char* kTextSeparators = " \t\r\n[](){},;:-'\"";
constexpr const char* kLineSeparators = " \t\r\n";

// Returns -1 for any character that is not a hex digit, which the hex decoder then skips.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when every character of data occurs in alphabet, and true for empty data.
bool AllIn(const std::string& data, const std::string& alphabet) {
  for (char c : data) {
    if (alphabet.find(c) == std::string::npos) return false;
  }
  return true;
}

[[noreturn]] void InvalidInput(const TStringFormat& format) {
  throw EStringFormat(FormatMessage(msg::kFormatInvalidInputFmt, format.DisplayName()));
}

// Groups of three bytes as four 6-bit characters of the alphabet (zero-padded).
std::string EncodeGroups(const std::string& data, const char* alphabet) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // Missing bytes of the last group count as zero: the single byte 0x4D gives v = 0x4D0000 and
      // four characters, the last two from zero bits.
      v = (v << 8) | (i + k < data.size() ? static_cast<std::uint8_t>(data[i + k]) : 0u);
    }
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  return out;
}

}  // namespace

std::string TStringFormat::Decode(const std::string& Text) const { return Text; }
std::string TStringFormat::Encode(const std::string& Data) const { return Data; }
bool TStringFormat::IsValidInput(const std::string&, bool) const { return true; }

std::string TStringFormat_HEX::Alphabet() const { return std::string(kHexUpper) + kTextSeparators; }
std::string TStringFormat_HEXL::Alphabet() const { return std::string(kHexLower) + kTextSeparators; }

std::string TStringFormat_HEX::Encode(const std::string& Data) const {
  // Alphabet is virtual, so a subclass whose alphabet starts with the lowercase digits encodes in
  // lowercase.
  const char* digits = Alphabet().starts_with(kHexLower) ? kHexLower : kHexUpper;
  std::string out;
  out.reserve(Data.size() * 2);
  for (unsigned char c : Data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string TStringFormat_HEX::Decode(const std::string& Text) const {
  std::string out;
  bool restarted = false;
  int pending = -1;
  for (char c : Text) {
    // Only the first x, X or $ restarts the output; later ones are skipped as non-digits. Example:
    // "0x1F" drops the 0 and gives the single byte 0x1F.
    if (!restarted && (c == 'x' || c == 'X' || c == '$')) {
      out.clear();  // a prefix such as 0x or $ starts the number afresh
      pending = -1;
      restarted = true;
      continue;
    }
    const int v = HexValue(c);
    // Non-digits are skipped even between the two digits of one byte, and a final unpaired digit
    // is dropped.
    if (v < 0) continue;
    if (pending < 0) {
      pending = v;
    } else {
      out += static_cast<char>((pending << 4) | v);
      pending = -1;
    }
  }
  return out;
}

bool TStringFormat_HEX::IsValidInput(const std::string& Data, bool FromText) const {
  if (!FromText) return true;
  std::string alphabet = Alphabet();
  // For id 4196 the check is the alphabet plus '='. Every other id also accepts the prefix markers
  // and digits of either case.
  if (FormatId() != 4196) alphabet += "xX$abcdefABCDEF";  // either case, and the prefix markers
  return AllIn(Data, alphabet + (FormatId() == 4196 ? "=" : ""));
}

std::string TStringFormat_MIME64::Alphabet() const { return std::string(kBase64) + kTextSeparators; }

std::string TStringFormat_MIME64::Encode(const std::string& Data) const {
  std::string out = EncodeGroups(Data, kBase64);
  const std::size_t rest = Data.size() % 3;
  // The characters made only of padding bits become '=': one leftover byte gives two '=', and two
  // leftover bytes give one.
  if (rest != 0) out.replace(out.size() - (3 - rest), 3 - rest, 3 - rest, '=');
  return out;
}

std::string TStringFormat_MIME64::Decode(const std::string& Text) const {
  std::string out;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : Text) {
    const char* p = c != '\0' ? std::strchr(kBase64, c) : nullptr;
    if (p == nullptr) continue;  // padding and foreign characters
    // Bits are collected six at a time, and a byte comes out once eight are ready; older bits
    // shift out of the 32-bit word. Example: T (19) then Q (16) make 12 bits, and (bits >> 4) &
    // 0xFF is 0x4D.
    bits = (bits << 6) | static_cast<std::uint32_t>(p - kBase64);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out += static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  return out;
}

std::string TStringFormat_UU::Alphabet() const { return std::string(kUU) + kLineSeparators; }
std::string TStringFormat_XX::Alphabet() const { return std::string(kXX) + kLineSeparators; }

std::string TStringFormat_UU::Encode(const std::string& Data) const {
  const std::string alphabet = Alphabet();
  std::string out;
  for (std::size_t pos = 0; pos < Data.size(); pos += 45) {
    const std::string line = Data.substr(pos, 45);
    // Each line of up to 45 bytes starts with the alphabet character for its byte count, followed
    // by the groups for those bytes.
    out += alphabet[line.size()];
    out += EncodeGroups(line, alphabet.c_str());
  }
  return out;
}

std::string TStringFormat_UU::Decode(const std::string& Text) const {
  // Only the first 64 characters carry values; the line separators after them are skipped on their
  // own.
  const std::string alphabet = Alphabet().substr(0, 64);
  std::vector<int> values;
  for (char c : Text) {
    // strchr finds the terminator when c is '\0', hence the extra test.
    if (std::strchr(kLineSeparators, c) != nullptr && c != '\0') continue;
    const auto p = alphabet.find(c);
    if (p == std::string::npos) InvalidInput(*this);
    values.push_back(static_cast<int>(p));
  }
  std::string out;
  std::size_t i = 0;
  while (i < values.size()) {
    const int length = values[i++];
    if (length > 45) InvalidInput(*this);
    // A line of length n carries (n + 2) / 3 groups, and the surplus bytes of the last group are
    // cut. Example: length 4 reads 8 values, decodes 6 bytes and keeps 4.
    const std::size_t groups = (static_cast<std::size_t>(length) + 2) / 3;
    if (i + groups * 4 > values.size()) InvalidInput(*this);
    std::string line;
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v = (v << 6) | static_cast<std::uint32_t>(values[i++]);
      line += static_cast<char>(v >> 16);
      line += static_cast<char>((v >> 8) & 0xFF);
      line += static_cast<char>(v & 0xFF);
    }
    out += line.substr(0, static_cast<std::size_t>(length));
  }
  return out;
}

bool TStringFormat_UU::IsValidInput(const std::string& Data, bool FromText) const {
  if (!FromText) return true;
  if (!AllIn(Data, Alphabet())) return false;
  try {
    // Only a full decode shows whether each line's length and group count agree.
    Decode(Data);
  } catch (const EStringFormat&) {
    return false;
  }
  return true;
}

const TStringFormat& FindStringFormat(int Id) {
  // The list is built at the first call, and each later call searches it by FormatId.
  static const std::vector<std::unique_ptr<TStringFormat>> formats = [] {
    std::vector<std::unique_ptr<TStringFormat>> list;
    list.push_back(std::make_unique<TStringFormat>());
    list.push_back(std::make_unique<TStringFormat_HEX>());
    list.push_back(std::make_unique<TStringFormat_HEXL>());
    list.push_back(std::make_unique<TStringFormat_MIME64>());
    list.push_back(std::make_unique<TStringFormat_UU>());
    list.push_back(std::make_unique<TStringFormat_XX>());
    return list;
  }();
  // Id -1 means the default format.
  if (Id == -1) Id = kDefaultStringFormat;
  for (const auto& format : formats) {
    if (format->FormatId() == Id) return *format;
  }
  throw EStringFormat(std::string(msg::kFormatNotExists1) + "\"" + std::to_string(Id) + "\"" +
                      msg::kFormatNotExists2);
}

namespace {

std::string Slice(const char* data, int length) {
  // A negative length reads up to the first zero byte.
  if (length < 0) return std::string(data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

std::string EncodeToFormat(const char* Data, int Length, int Id) {
  // Null data or id 0 gives an empty string without any format lookup.
  if (Data == nullptr || Id == 0) return {};
  const TStringFormat& format = FindStringFormat(Id);
  const std::string data = Slice(Data, Length);
  if (!format.IsValidInput(data, false)) {
    throw EStringFormat(FormatMessage(msg::kFormatCannotConvertFmt, format.DisplayName()));
  }
  return format.Encode(data);
}

std::string DecodeFromFormat(const char* Text, int Length, int Id) {
  if (Text == nullptr || Id == 0) return {};
  const TStringFormat& format = FindStringFormat(Id);
  // HEX and MIME64 skip foreign characters; UU and XX raise on a broken line.
  return format.Decode(Slice(Text, Length));
}

}  // namespace codec
