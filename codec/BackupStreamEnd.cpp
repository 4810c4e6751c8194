#include "codec/BackupStreamEnd.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "codec/BackupStreamHeader.h"

namespace codec {
namespace {

constexpr std::uint32_t kTrailerTag = 0x54424B41;  // "AKBT"
constexpr std::size_t kFrameHead = 16;             // tag, id, payload length
constexpr std::size_t kFrameCheck = 8;             // checksum after the payload
// The trailer holds three short fields; a longer one is not looked for.
constexpr std::size_t kMostTrailerPayload = 4096;

std::uint64_t LoadLE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The decimal value of `key` among the payload's fields (u32 length + key, u32 length +
// value); -1 when it is missing or no number.
std::int64_t FieldNumber(const std::uint8_t* payload, std::size_t size, std::string_view key) {
  std::size_t at = 0;
  const auto text = [&](std::string_view& out) {
    if (size - at < 4) return false;
    const std::uint64_t length = LoadLE(payload + at, 4);
    at += 4;
    if (size - at < length) return false;
    out = std::string_view(reinterpret_cast<const char*>(payload + at), length);
    at += length;
    return true;
  };
  std::string_view name, value;
  while (at < size && text(name) && text(value)) {
    if (name != key) continue;
    std::int64_t number = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    return error == std::errc() && end == value.data() + value.size() ? number : -1;
  }
  return -1;
}

}  // namespace

bool EndsWithBackupStreamEnd(const std::uint8_t* Tail, std::size_t Size, std::int64_t StreamLength) {
  if (Size < kFrameHead + kFrameCheck) return false;
  const std::size_t most = std::min(Size - kFrameHead - kFrameCheck, kMostTrailerPayload);
  const std::uint64_t checksum = LoadLE(Tail + Size - kFrameCheck, 8);
  for (std::size_t length = 0; length <= most; ++length) {
    const std::uint8_t* frame = Tail + Size - kFrameCheck - length - kFrameHead;
    if (LoadLE(frame, 4) != kTrailerTag || LoadLE(frame + 4, 4) != 0 || LoadLE(frame + 8, 8) != length) continue;
    const std::uint8_t* payload = frame + kFrameHead;
    const auto before = static_cast<std::int64_t>(kFrameHead + length + kFrameCheck);
    if (BackupFrameChecksum(payload, length) == checksum && FieldNumber(payload, length, "bytes") == StreamLength - before)
      return true;
  }
  return false;
}

}  // namespace codec
