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

__attribute__((target("aes,sse2"))) void HardwareDecryptBlock(const std::uint8_t* Keys, int Rounds,
                                                              std::uint8_t* Block) {
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), Key(Keys, 0));
  for (int round = 1; round < Rounds; ++round) s = _mm_aesdec_si128(s, Key(Keys, round));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), _mm_aesdeclast_si128(s, Key(Keys, Rounds)));
}

__attribute__((target("aes,sse2"))) void HardwareEncryptChain(const std::uint8_t* Keys, int Rounds,
                                                              const std::uint8_t* Source, std::uint8_t* Dest,
                                                              std::int64_t Count, std::uint8_t* Feedback,
                                                              bool XorFeedback) {
  __m128i keys[15];
  for (int round = 0; round <= Rounds; ++round) keys[round] = Key(Keys, round);
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Feedback));
  const auto* in = reinterpret_cast<const __m128i*>(Source);
  auto* out = reinterpret_cast<__m128i*>(Dest);
  for (std::int64_t i = 0; i < Count; ++i) {
    // the plain block meets the first round key before the chain value, off the chain's path
    __m128i s = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(in + i), keys[0]), f);
    for (int round = 1; round < Rounds; ++round) s = _mm_aesenc_si128(s, keys[round]);
    s = _mm_aesenclast_si128(s, keys[Rounds]);
    f = XorFeedback ? _mm_xor_si128(s, f) : s;
    _mm_storeu_si128(out + i, s);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Feedback), f);
}

__attribute__((target("aes,sse2"))) void HardwareDecryptChain(const std::uint8_t* Keys, int Rounds,
                                                              const std::uint8_t* Source, std::uint8_t* Dest,
                                                              std::int64_t Count, std::uint8_t* Feedback,
                                                              bool XorFeedback) {
  __m128i keys[15];
  for (int round = 0; round <= Rounds; ++round) keys[round] = Key(Keys, round);
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Feedback));
  const auto* in = reinterpret_cast<const __m128i*>(Source);
  auto* out = reinterpret_cast<__m128i*>(Dest);
  std::int64_t i = 0;
  // whole groups with a fixed lane count, so that the lanes stay in registers
  for (; i + kLanes <= Count; i += kLanes) {
    __m128i c[kLanes], s[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      c[k] = _mm_loadu_si128(in + i + k);
      s[k] = _mm_xor_si128(c[k], keys[0]);
    }
    for (int round = 1; round < Rounds; ++round) {
      const __m128i key = keys[round];
      for (int k = 0; k < kLanes; ++k) s[k] = _mm_aesdec_si128(s[k], key);
    }
    for (int k = 0; k < kLanes; ++k) {
      _mm_storeu_si128(out + i + k, _mm_xor_si128(_mm_aesdeclast_si128(s[k], keys[Rounds]), f));
      f = XorFeedback ? _mm_xor_si128(c[k], f) : c[k];
    }
  }
  for (; i < Count; ++i) {
    const __m128i c = _mm_loadu_si128(in + i);
    __m128i s = _mm_xor_si128(c, keys[0]);
    for (int round = 1; round < Rounds; ++round) s = _mm_aesdec_si128(s, keys[round]);
    _mm_storeu_si128(out + i, _mm_xor_si128(_mm_aesdeclast_si128(s, keys[Rounds]), f));
    f = XorFeedback ? _mm_xor_si128(c, f) : c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Feedback), f);
}

#else

bool HardwareAesAvailable() { return false; }
void HardwareEncryptBlock(const std::uint8_t*, int, std::uint8_t*) {}
void HardwareDecryptBlock(const std::uint8_t*, int, std::uint8_t*) {}
void HardwareEncryptChain(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, std::int64_t, std::uint8_t*,
                          bool) {}
void HardwareDecryptChain(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, std::int64_t, std::uint8_t*,
                          bool) {}

#endif

}  // namespace codec
