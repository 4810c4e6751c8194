/*
 * Implements the hash base class's coding actions and the MD4-style compression functions. Update
 * buffers input into 64-byte blocks and calls the virtual Compress for each full one; Finish pads
 * and writes FState into FDigest little-endian. The RIPEMD classes reuse MD4's Update and Finish
 * and replace Compress, and the 256-bit class also Start, for four more state words.
 * THash::ProcessPiece uses Start, Update, Finish and Digest either to hash a stream or to build a
 * keystream from the digest.
 */
#include "codec/Hash.h"

#include <cstring>

#include "codec/CipherUtil.h"

namespace codec {
namespace {

inline std::uint32_t Rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t F1(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t F2(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t F3(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x | ~y) ^ z; }
inline std::uint32_t F4(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }

// Rounds 0 to 3 pick F1 to F4; the right line asks for 3 - round, so it uses them in reverse
// order.
inline std::uint32_t RoundFunction(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0: return F1(x, y, z);
    case 1: return F2(x, y, z);
    case 2: return F3(x, y, z);
    default: return F4(x, y, z);
  }
}

// Message word order and rotations of the left and right lines (four rounds of 16).
constexpr std::uint8_t kRL[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,  10, 6,
    15, 3, 12, 0,  9,  5,  2,  14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,  2,  7,  0,  6,
    13, 11, 5, 12, 1,  9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2};
constexpr std::uint8_t kRR[64] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7, 0,  13,
    5,  10, 14, 15, 8, 12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,  11, 8, 12, 2,
    10, 0,  4,  13, 8, 6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr std::uint8_t kSL[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,
    7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,
    5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr std::uint8_t kSR[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,
    9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14,
    13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr std::uint32_t kKL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr std::uint32_t kKR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

void LoadWords(const std::uint8_t* block, std::uint32_t* x) {
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
}

// The four rounds of both lines, starting from the given registers. RIPEMD-256 swaps
// one register between the lines after each round.
void RipeRounds(const std::uint32_t* x, std::uint32_t* l, std::uint32_t* r, bool swapLines) {
  // Each step rotates the four registers one place, so after 16 steps each is back at its index
  // and the swap touches the same logical register.
  for (int j = 0; j < 64; ++j) {
    const int round = j / 16;
    std::uint32_t t = Rol(l[0] + RoundFunction(round, l[1], l[2], l[3]) + x[kRL[j]] + kKL[round], kSL[j]);
    l[0] = l[3]; l[3] = l[2]; l[2] = l[1]; l[1] = t;
    t = Rol(r[0] + RoundFunction(3 - round, r[1], r[2], r[3]) + x[kRR[j]] + kKR[round], kSR[j]);
    r[0] = r[3]; r[3] = r[2]; r[2] = r[1]; r[1] = t;
    if (swapLines && j % 16 == 15) {
      // after round k the k-th register (A, B, C, D) changes sides
      const int k = round;
      // Only RIPEMD-256 asks for this; its two lines start from different state words.
      std::swap(l[k], r[k]);
    }
  }
}

}  // namespace

bool THash::SelfTest() {
  Start();
  Update("abc", 3);
  Finish();
  // Compares against the class's expected lower-case hex of "abc"; the object is left holding that
  // digest.
  return ToHex(Digest(), DigestSize(), false) == SelfTestData();
}

void THash::BeginCoding(TProtectionAction Action) {
  TProtection::BeginCoding(Action);
  if (Action == actCalculate) Start();
  if (Action == actRandomized) {
    Start();
    // A fresh hash whose digest is overwritten with clock-seeded bytes, giving a random starting
    // point for the keystream ProcessPiece derives from the digest.
    RandomizeBuffer(ClockSeed(), Digest(), DigestSize());
  }
}

void THash::EndCoding(TProtectionAction Action) {
  if (Action == actCalculate) Finish();
  TProtection::EndCoding(Action);
}

void THash::ProcessPiece(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action) {
  if (!CodesFor(Action)) return;
  if (Action == actCalculate) {
    Update(Buffer, Size);
    return;
  }
  const int n = DigestSize();
  // Works in digest-sized pieces and the last may be short: Size 40 with a 16-byte digest gives
  // pieces of 16, 16 and 8.
  for (std::int64_t pos = 0; pos < Size; pos += n) {
    const auto piece = static_cast<int>(std::min<std::int64_t>(n, Size - pos));
    if (Action == actForward || Action == actBackward) {
      std::uint8_t previous[32];
      // The digest is copied out first because Start and Update reuse the object; each piece's
      // keystream is the hash of the previous digest, so forward and backward apply the same XOR.
      std::memcpy(previous, Digest(), n);
      Start();
      Update(previous, n);
      Finish();
      XorInto(Buffer + pos, Digest(), piece, Buffer + pos);
    } else {
      Start();
      Update(Buffer + pos, piece);
      Finish();
      // Any other action it codes for replaces each piece with the leading bytes of that piece's
      // own digest.
      std::memcpy(Buffer + pos, Digest(), piece);
    }
  }
}

THash_MD4::~THash_MD4() {
  // Wipes the digest and chaining state; FBuffer is left as it is.
  std::memset(FDigest, 0, sizeof FDigest);
  std::memset(FState, 0, sizeof FState);
}

const char* THash_MD4::SelfTestData() const { return "a448017aaf21d8525fc10ae87aa6729d"; }

void THash_MD4::Start() {
  std::memset(FBuffer, 0, sizeof FBuffer);
  FCount = 0;
  std::memset(FState, 0, sizeof FState);
  FState[0] = 0x67452301;
  FState[1] = 0xEFCDAB89;
  FState[2] = 0x98BADCFE;
  FState[3] = 0x10325476;
}

void THash_MD4::Update(const void* Data, std::int64_t Size) {
  const auto* p = static_cast<const std::uint8_t*>(Data);
  while (Size > 0) {
    const std::uint32_t used = FCount % 64;
    // Fills the rest of the current block: with 10 bytes buffered and 100 given, 54 are taken and
    // compressed, then the loop continues with 46.
    const auto take = static_cast<std::uint32_t>(std::min<std::int64_t>(64 - used, Size));
    std::memcpy(FBuffer + used, p, take);
    FCount += take;
    p += take;
    Size -= take;
    if (FCount % 64 == 0) Compress();
  }
}

void THash_MD4::Finish() {
  // Taken before the padding below changes FCount.
  const std::uint64_t bits = static_cast<std::uint64_t>(FCount) * 8;
  const std::uint8_t one = 0x80;
  const std::uint8_t zero = 0;
  // For "abc": 0x80 makes 4 bytes, zeros run to 56, and the 8 length bytes end the block at 64,
  // which Update compresses.
  Update(&one, 1);
  while (FCount % 64 != 56) Update(&zero, 1);
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(length, 8);
  // Four words for 16-byte digests, eight for RIPEMD-256's 32.
  for (int i = 0; i < DigestSize() / 4; ++i) StoreLE32(FDigest + 4 * i, FState[i]);
}

void THash_MD4::Compress() {
  std::uint32_t x[16];
  LoadWords(FBuffer, x);
  std::uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
  constexpr int s1[4] = {3, 7, 11, 19};
  for (int i = 0; i < 16; ++i) {
    // First round: F2 is the choose function here; the second round uses majority and the third
    // XOR.
    const std::uint32_t t = Rol(a + F2(b, c, d) + x[i], s1[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  constexpr int s2[4] = {3, 5, 9, 13};
  constexpr int o2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t g = (b & c) | (b & d) | (c & d);
    const std::uint32_t t = Rol(a + g + x[o2[i]] + 0x5A827999, s2[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  constexpr int s3[4] = {3, 9, 11, 15};
  constexpr int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t t = Rol(a + F1(b, c, d) + x[o3[i]] + 0x6ED9EBA1, s3[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  FState[0] += a; FState[1] += b; FState[2] += c; FState[3] += d;
}

const char* THash_RipeMD128::SelfTestData() const { return "c14a12199c66e4ba84636b0f69144c77"; }

void THash_RipeMD128::Compress() {
  std::uint32_t x[16];
  LoadWords(FBuffer, x);
  std::uint32_t l[4] = {FState[0], FState[1], FState[2], FState[3]};
  std::uint32_t r[4] = {FState[0], FState[1], FState[2], FState[3]};
  RipeRounds(x, l, r, false);
  // t holds the new FState[0] so the old FState[0] is still there for FState[3]'s sum.
  const std::uint32_t t = FState[1] + l[2] + r[3];
  FState[1] = FState[2] + l[3] + r[0];
  FState[2] = FState[3] + l[0] + r[1];
  FState[3] = FState[0] + l[1] + r[2];
  FState[0] = t;
}

const char* THash_RipeMD256::SelfTestData() const {
  return "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65";
}

void THash_RipeMD256::Start() {
  THash_MD4::Start();
  // Words 4 to 7 seed the right line; MD4's Start sets words 0 to 3.
  FState[4] = 0x76543210;
  FState[5] = 0xFEDCBA98;
  FState[6] = 0x89ABCDEF;
  FState[7] = 0x01234567;
}

void THash_RipeMD256::Compress() {
  std::uint32_t x[16];
  LoadWords(FBuffer, x);
  std::uint32_t l[4] = {FState[0], FState[1], FState[2], FState[3]};
  std::uint32_t r[4] = {FState[4], FState[5], FState[6], FState[7]};
  RipeRounds(x, l, r, true);
  // Unlike RIPEMD-128, each line feeds back only into its own half of the state.
  for (int i = 0; i < 4; ++i) {
    FState[i] += l[i];
    FState[4 + i] += r[i];
  }
}

}  // namespace codec
