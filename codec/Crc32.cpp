#include "codec/Crc32.h"

#include <libdeflate.h>

namespace codec {

// libdeflate's CRC-32 is the same polynomial with the inversions (and uses the
// processor's carry-less multiply where it has one): invert around it.
std::uint32_t Crc32(std::uint32_t Crc, const void* Data, std::int64_t Count) {
  if (Data == nullptr || Count < 1) return Crc;
  return ~libdeflate_crc32(~Crc, Data, static_cast<std::size_t>(Count));
}

}  // namespace codec
