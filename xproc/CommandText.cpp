/*
 * Reads parameter 1 of a call into the command text in two srv_paraminfo passes. The first pass
 * learns the type, length and NULL flag without copying any data. The second pass copies the value
 * into a kCommandBufferSize buffer, and only runs once the length is known to fit. FormOf chooses
 * the treatment: 8-bit text and binary bytes are kept as they are, and nchar/nvarchar values go
 * through Utf16LeToUtf8 and AppendUtf8. The converted text is measured again, since UTF-8 can need
 * more bytes than the UTF-16 value it came from.
 */
#include "xproc/CommandText.h"

#include <cstdint>
#include <vector>

#include "pipes/DataInfo.h"

namespace xproc {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;
// Ties the command bound to the message chunk size, so a command never needs more than one message
// of the pipes.
static_assert(kCommandBufferSize <= pipes::MessageChunkSize, "a command is one message");

enum class TTextForm { None, Bytes, Unicode };

// Only the listed types give text; an int parameter, for example, is None, so ReadCommandText
// returns Ok with an empty text.
TTextForm FormOf(BYTE type) {
  switch (type) {
    case SRVCHAR: case SRVVARCHAR: case SRVBIGCHAR: case SRVBIGVARCHAR:
    case SRVBINARY: case SRVVARBINARY: case SRVBIGBINARY: case SRVBIGVARBINARY:
      return TTextForm::Bytes;
    case SRVNCHAR: case SRVNVARCHAR:
      return TTextForm::Unicode;
    default:
      return TTextForm::None;
  }
}

// Picks the byte count by range: one below 0x80, two below 0x800, three below 0x10000, else four.
// Example: U+00E9 gives 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9. The largest input from
// Utf16LeToUtf8 is 0x10FFFF, which fits four bytes.
void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string Utf16LeToUtf8(const std::string& Bytes) {
  std::string out;
  // A trailing odd byte is not a unit; it is handled after the loop.
  const size_t units = Bytes.size() / 2;
  // Little-endian: the low byte comes first, so the bytes E9 00 give 0x00E9.
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(Bytes[2 * i])) |
           static_cast<uint32_t>(static_cast<uint8_t>(Bytes[2 * i + 1])) << 8;
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t first = unit(i);
    // A high surrogate followed by a low one makes one code point. Example: D83D DE00 gives
    // 0x10000 + (0x3D<<10) + 0x200 = 0x1F600, and i skips the second unit.
    if (first >= 0xD800 && first < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      AppendUtf8(0x10000 + ((first - 0xD800) << 10) + (unit(i + 1) - 0xDC00), out);
      ++i;
    } else if (first >= 0xD800 && first < 0xE000) {
      AppendUtf8(kReplacement, out);
    } else {
      AppendUtf8(first, out);
    }
  }
  if (Bytes.size() % 2 != 0) AppendUtf8(kReplacement, out);
  return out;
}

TCommandTextStatus ReadCommandText(SRV_PROC* srvproc, std::string& Text) {
  Text.clear();
  BYTE type = 0;
  ULONG maxLength = 0, actualLength = 0;
  BOOL isNull = FALSE;
  // First without data: the value is fetched only once it is known to fit.
  if (srv_paraminfo(srvproc, 1, &type, &maxLength, &actualLength, nullptr, &isNull) == FAIL)
    return TCommandTextStatus::InfoFailed;
  const TTextForm form = FormOf(type);
  if (isNull || form == TTextForm::None) return TCommandTextStatus::Ok;
  // Checked before the second srv_paraminfo so that the copy can never pass the end of the buffer.
  if (actualLength > kCommandBufferSize) return TCommandTextStatus::TooLong;
  std::vector<BYTE> buffer(kCommandBufferSize);
  if (srv_paraminfo(srvproc, 1, nullptr, nullptr, nullptr, buffer.data(), nullptr) == FAIL)
    return TCommandTextStatus::InfoFailed;
  const std::string bytes(reinterpret_cast<const char*>(buffer.data()), actualLength);
  Text = form == TTextForm::Unicode ? Utf16LeToUtf8(bytes) : bytes;
  // A command travels as one message of the pipes; its UTF-8 form may outgrow the value.
  if (Text.size() > kCommandBufferSize) {
    // On TooLong the caller gets an empty text, never a partial command.
    Text.clear();
    return TCommandTextStatus::TooLong;
  }
  return TCommandTextStatus::Ok;
}

}  // namespace xproc
