/*
 * Byte-buffer helpers for the cipher code: hex text, XOR, byte comparison, word byte swaps, a
 * seeded scramble and a clock seed, plus one process-wide progress callback that NotifyProgress
 * calls only when one is set.
 */
#include "codec/CipherUtil.h"

#include <chrono>
#include <ctime>

namespace codec {
namespace {

// A function-local static, built on its first call, so setting or firing the event never depends
// on the order in which static objects are initialised.
TProgressEvent& ProgressEvent() {
  static TProgressEvent event;
  return event;
}

}  // namespace

std::string ToHex(const std::uint8_t* Data, int Size, bool UpperCase) {
  const char* digits = UpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(static_cast<std::size_t>(Size) * 2);
  for (int i = 0; i < Size; ++i) {
    // High nibble first: the byte 0xA5 gives "a5", or "A5" with UpperCase.
    out += digits[Data[i] >> 4];
    out += digits[Data[i] & 15];
  }
  return out;
}

void XorInto(const std::uint8_t* A, const std::uint8_t* B, std::int64_t Count, std::uint8_t* Dest) {
  for (std::int64_t i = 0; i < Count; ++i) Dest[i] = A[i] ^ B[i];
}

int CompareBytes(const std::uint8_t* A, const std::uint8_t* B, std::int64_t Count) {
  for (std::int64_t i = 0; i < Count; ++i) {
    if (A[i] != B[i]) return int(A[i]) - int(B[i]);
  }
  return 0;
}

void SwapBytes32(std::uint32_t* Words, std::int64_t Count) {
  for (std::int64_t i = 0; i < Count; ++i) Words[i] = SwapBytes32(Words[i]);
}

std::uint32_t RandomizeBuffer(std::uint32_t Seed, std::uint8_t* Buffer, std::int64_t Count) {
  if (Buffer == nullptr) return Seed;
  std::uint32_t state = Seed;
  for (std::int64_t i = 0; i < Count; ++i) {
    // The buffer byte is mixed into the low byte of the state, then the state steps by
    // multiply-and-add modulo 2^32; its top byte replaces the buffer byte, so each output byte
    // depends on the seed and every earlier byte.
    state = ((state & 0xFFFFFF00u) | ((state ^ Buffer[i]) & 0xFFu)) * 134775813u + 1u;
    Buffer[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return state;
}

std::uint32_t ClockSeed() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const auto counter = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Milliseconds since local midnight, at most 86,399,999, fit in 32 bits; both halves of the
  // counter are then folded in.
  const std::uint32_t clock =
      static_cast<std::uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms);
  return clock ^ static_cast<std::uint32_t>(counter) ^ static_cast<std::uint32_t>(counter >> 32);
}

std::string ShortClassName(const std::string& ClassName) {
  const auto underscore = ClassName.find('_');
  return underscore == std::string::npos ? ClassName : ClassName.substr(underscore + 1);
}

void SetProgressEvent(TProgressEvent Event) { ProgressEvent() = std::move(Event); }

void NotifyProgress(const void* Sender, std::int64_t Current, std::int64_t Maximum) {
  if (ProgressEvent()) ProgressEvent()(Sender, Current, Maximum);
}

}  // namespace codec
