#include "codec/RijndaelHardware.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ARKWELL_AES_INSTRUCTIONS 1
#endif

namespace codec {

#ifdef ARKWELL_AES_INSTRUCTIONS

namespace {

constexpr int kLanes = 8;  // blocks in flight: enough to cover the instructions' latency

__attribute__((target("aes,sse2"))) inline __m128i Key(const std::uint8_t* Keys, int Round) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys + 16 * Round));
}

}  // namespace

bool HardwareAesAvailable() {
  static const bool available = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return available;
}

__attribute__((target("aes,sse2"))) void HardwareEncryptBlock(const std::uint8_t* Keys, int Rounds,
                                                              std::uint8_t* Block) {
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), Key(Keys, 0));
  for (int round = 1; round < Rounds; ++round) s = _mm_aesenc_si128(s, Key(Keys, round));
  s = _mm_aesenclast_si128(s, Key(Keys, Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), s);
}

__attribute__((target("aes,sse2"))) void HardwareDecryptBlocks(const std::uint8_t* Keys, int Rounds,
                                                               std::uint8_t* Blocks, std::int64_t Count) {
  auto* p = reinterpret_cast<__m128i*>(Blocks);
  std::int64_t i = 0;
  for (; i + kLanes <= Count; i += kLanes) {
    __m128i s[kLanes];
    const __m128i first = Key(Keys, 0);
    for (int k = 0; k < kLanes; ++k) s[k] = _mm_xor_si128(_mm_loadu_si128(p + i + k), first);
    for (int round = 1; round < Rounds; ++round) {
      const __m128i key = Key(Keys, round);
      for (int k = 0; k < kLanes; ++k) s[k] = _mm_aesdec_si128(s[k], key);
    }
    const __m128i last = Key(Keys, Rounds);
    for (int k = 0; k < kLanes; ++k) _mm_storeu_si128(p + i + k, _mm_aesdeclast_si128(s[k], last));
  }
  for (; i < Count; ++i) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128(p + i), Key(Keys, 0));
    for (int round = 1; round < Rounds; ++round) s = _mm_aesdec_si128(s, Key(Keys, round));
    _mm_storeu_si128(p + i, _mm_aesdeclast_si128(s, Key(Keys, Rounds)));
  }
}

#else

bool HardwareAesAvailable() { return false; }
void HardwareEncryptBlock(const std::uint8_t*, int, std::uint8_t*) {}
void HardwareDecryptBlocks(const std::uint8_t*, int, std::uint8_t*, std::int64_t) {}

#endif

}  // namespace codec
