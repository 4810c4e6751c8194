/*
 * Runs the Rijndael rounds with the x86 AES instructions for single blocks, for one chain of
 * blocks, and for several independent chains at once. On other processors every routine is an
 * empty stub and HardwareAesAvailable returns false. Round keys arrive as Rounds + 1 blocks of 16
 * bytes, and the chain routines load them into registers once. In both chained modes the feedback
 * is xored into the plain block before encryption and out of the decrypted block after it. The
 * feedback then becomes the cipher block, or the cipher block xor the old feedback.
 */
#include "codec/RijndaelHardware.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ARKWELL_AES_INSTRUCTIONS 1
#endif

namespace codec {

#ifdef ARKWELL_AES_INSTRUCTIONS

namespace {

constexpr int kLanes = 8;  // blocks in flight: enough to cover the instructions' latency

// Unaligned load of round key Round from the byte blocks.
__attribute__((target("aes,sse2"))) inline __m128i Key(const std::uint8_t* Keys, int Round) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys + 16 * Round));
}

// Count blocks of each of the Lanes chains, one block of every chain per step. The lane
// loops are unrolled so that the states stay in registers.
template <int Lanes>
__attribute__((target("aes,sse2"))) void EncryptLanes(const __m128i* Keys, int Rounds, THardwareChain* Chains,
                                                      std::int64_t Count, bool XorFeedback) {
  // Count must not exceed any lane's remaining blocks; the caller passes the shortest.
  __m128i f[Lanes];
#pragma GCC unroll 8
  for (int k = 0; k < Lanes; ++k) f[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chains[k].Feedback));
  for (std::int64_t i = 0; i < Count; ++i) {
    __m128i s[Lanes];
#pragma GCC unroll 8
    for (int k = 0; k < Lanes; ++k) {
      // i counts 16-byte blocks within lane k's source.
      const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chains[k].Source) + i);
      s[k] = _mm_xor_si128(_mm_xor_si128(plain, Keys[0]), f[k]);
    }
    for (int round = 1; round < Rounds; ++round) {
      const __m128i key = Keys[round];
#pragma GCC unroll 8
      for (int k = 0; k < Lanes; ++k) s[k] = _mm_aesenc_si128(s[k], key);
    }
#pragma GCC unroll 8
    for (int k = 0; k < Lanes; ++k) {
      s[k] = _mm_aesenclast_si128(s[k], Keys[Rounds]);
      f[k] = XorFeedback ? _mm_xor_si128(s[k], f[k]) : s[k];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Chains[k].Dest) + i, s[k]);
    }
  }
#pragma GCC unroll 8
  // The feedback is written back through each lane's pointer, which points into the caller's
  // memory, so a later call continues the chain.
  for (int k = 0; k < Lanes; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(Chains[k].Feedback), f[k]);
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
  // aesdec works with the equivalent inverse cipher, so Keys here must be the decryption blocks.
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), Key(Keys, 0));
  for (int round = 1; round < Rounds; ++round) s = _mm_aesdec_si128(s, Key(Keys, round));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), _mm_aesdeclast_si128(s, Key(Keys, Rounds)));
}

__attribute__((target("aes,sse2"))) void HardwareEncryptChain(const std::uint8_t* Keys, int Rounds,
                                                              const std::uint8_t* Source, std::uint8_t* Dest,
                                                              std::int64_t Count, std::uint8_t* Feedback,
                                                              bool XorFeedback) {
  // Room for 15 round keys, the count for 14 rounds.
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
    // Example: with feedback F0 and cipher block C1, the next feedback is C1 ^ F0 when XorFeedback
    // is set, and C1 otherwise.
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
#pragma GCC unroll 8
    for (int k = 0; k < kLanes; ++k) {
      // All eight cipher blocks are loaded before any output is stored, so decryption in place
      // still uses the original cipher text as feedback.
      c[k] = _mm_loadu_si128(in + i + k);
      s[k] = _mm_xor_si128(c[k], keys[0]);
    }
    for (int round = 1; round < Rounds; ++round) {
      const __m128i key = keys[round];
#pragma GCC unroll 8
      for (int k = 0; k < kLanes; ++k) s[k] = _mm_aesdec_si128(s[k], key);
    }
#pragma GCC unroll 8
    for (int k = 0; k < kLanes; ++k) {
      // Feedback is applied in block order after the rounds: block k uses the feedback left by
      // block k - 1.
      _mm_storeu_si128(out + i + k, _mm_xor_si128(_mm_aesdeclast_si128(s[k], keys[Rounds]), f));
      f = XorFeedback ? _mm_xor_si128(c[k], f) : c[k];
    }
  }
  // The leftover blocks, fewer than eight, are done one at a time.
  for (; i < Count; ++i) {
    const __m128i c = _mm_loadu_si128(in + i);
    __m128i s = _mm_xor_si128(c, keys[0]);
    for (int round = 1; round < Rounds; ++round) s = _mm_aesdec_si128(s, keys[round]);
    _mm_storeu_si128(out + i, _mm_xor_si128(_mm_aesdeclast_si128(s, keys[Rounds]), f));
    f = XorFeedback ? _mm_xor_si128(c, f) : c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Feedback), f);
}

__attribute__((target("aes,sse2"))) void HardwareEncryptChains(const std::uint8_t* Keys, int Rounds,
                                                               THardwareChain* Chains, int Count, bool XorFeedback) {
  __m128i keys[15];
  for (int round = 0; round <= Rounds; ++round) keys[round] = Key(Keys, round);
  // lanes holds copies, so the caller's Source, Dest and Count stay as they were; only the
  // feedback bytes move.
  THardwareChain lanes[kLanes];
  int running = 0;
  for (int next = 0; next < Count || running > 0;) {
    // Fills free lanes from the next chains and skips any chain with no blocks.
    while (running < kLanes && next < Count) {
      if (Chains[next].Count > 0) lanes[running++] = Chains[next];
      ++next;
    }
    if (running == 0) break;
    // every lane steps as far as the shortest one, which then leaves
    std::int64_t steps = lanes[0].Count;
    for (int k = 1; k < running; ++k) steps = std::min(steps, lanes[k].Count);
    // The running count picks the template instance. It never exceeds kLanes, so the default case
    // is 8.
    switch (running) {
      case 1: EncryptLanes<1>(keys, Rounds, lanes, steps, XorFeedback); break;
      case 2: EncryptLanes<2>(keys, Rounds, lanes, steps, XorFeedback); break;
      case 3: EncryptLanes<3>(keys, Rounds, lanes, steps, XorFeedback); break;
      case 4: EncryptLanes<4>(keys, Rounds, lanes, steps, XorFeedback); break;
      case 5: EncryptLanes<5>(keys, Rounds, lanes, steps, XorFeedback); break;
      case 6: EncryptLanes<6>(keys, Rounds, lanes, steps, XorFeedback); break;
      case 7: EncryptLanes<7>(keys, Rounds, lanes, steps, XorFeedback); break;
      default: EncryptLanes<8>(keys, Rounds, lanes, steps, XorFeedback); break;
    }
    // Each lane advances by the steps taken, and finished lanes drop out. Example: chains of 5, 3
    // and 7 blocks run 3 steps together and the second leaves; the other two then run 2 steps, and
    // the last runs its final 2 alone.
    int kept = 0;
    for (int k = 0; k < running; ++k) {
      THardwareChain lane = lanes[k];
      lane.Source += 16 * steps;
      lane.Dest += 16 * steps;
      lane.Count -= steps;
      if (lane.Count > 0) lanes[kept++] = lane;
    }
    running = kept;
  }
}

#else

bool HardwareAesAvailable() { return false; }
void HardwareEncryptBlock(const std::uint8_t*, int, std::uint8_t*) {}
void HardwareDecryptBlock(const std::uint8_t*, int, std::uint8_t*) {}
void HardwareEncryptChain(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, std::int64_t, std::uint8_t*,
                          bool) {}
void HardwareDecryptChain(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, std::int64_t, std::uint8_t*,
                          bool) {}
void HardwareEncryptChains(const std::uint8_t*, int, THardwareChain*, int, bool) {}

#endif

}  // namespace codec
