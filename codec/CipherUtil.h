#pragma once
// Buffer routines of the cipher library. All are pure functions, safe on any thread,
// except NotifyProgress, which calls the process-wide progress event set at start-up.
#include <cstdint>
#include <functional>
#include <string>

namespace codec {

inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

std::string ToHex(const std::uint8_t* Data, int Size, bool UpperCase);

// Dest[i] = A[i] xor B[i]; Dest may be A or B.
void XorInto(const std::uint8_t* A, const std::uint8_t* B, std::int64_t Count, std::uint8_t* Dest);
// 0 for equal buffers, else the difference of the first differing bytes.
int CompareBytes(const std::uint8_t* A, const std::uint8_t* B, std::int64_t Count);
inline std::uint32_t RotateLeft32(std::uint32_t Value, int Shift) {
  Shift &= 31;
  return Shift == 0 ? Value : (Value << Shift) | (Value >> (32 - Shift));
}
inline std::uint32_t SwapBytes32(std::uint32_t Value) { return __builtin_bswap32(Value); }
void SwapBytes32(std::uint32_t* Words, std::int64_t Count);

// Linear-congruential scramble of Buffer from Seed; returns the final state.
std::uint32_t RandomizeBuffer(std::uint32_t Seed, std::uint8_t* Buffer, std::int64_t Count);
// A seed from the time of day mixed with a high-resolution counter.
std::uint32_t ClockSeed();

// Class name without everything up to and including the first "_".
std::string ShortClassName(const std::string& ClassName);

using TProgressEvent = std::function<void(const void* Sender, std::int64_t Current, std::int64_t Maximum)>;
// Set once at start-up (before any coding thread runs); empty means no event.
void SetProgressEvent(TProgressEvent Event);
void NotifyProgress(const void* Sender, std::int64_t Current, std::int64_t Maximum);

}  // namespace codec
