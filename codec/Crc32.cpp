#include "codec/Crc32.h"

#include <array>

namespace codec {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    table[n] = c;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::int64_t Count) {
  if (Data == nullptr || Count < 1) return Crc;
  const auto* p = static_cast<const std::uint8_t*>(Data);
  for (std::int64_t i = 0; i < Count; ++i) Crc = (Crc >> 8) ^ kTable[(Crc ^ p[i]) & 0xFF];
  return Crc;
}

}  // namespace codec
