#pragma once
// CRC-32 (reflected polynomial 0xEDB88320) without the initial and final
// inversion: callers start from 0 and use the result as it comes out.
// Thread-safe.
#include <cstdint>

namespace codec {

// REQUIRES: Data points to Count readable bytes, or Data is null / Count < 1 (crc unchanged).
std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::int64_t Count);

}  // namespace codec
