/*
 * Implements the Rijndael cipher on 16-byte blocks, either through lookup tables built at compile
 * time or through the processor's AES instructions. Init expands the key into word schedules for
 * encryption and for the equivalent inverse cipher, then copies both as byte-order blocks. The
 * table routines read the words and the hardware routines read the blocks, so both must come from
 * the same Init. Each block and chain method picks its path from FHardware.
 */
#include <array>
#include <cstring>
#include <vector>

#include "codec/Cipher.h"
#include "codec/RijndaelHardware.h"

namespace codec {
namespace {

// Multiplication in GF(2^8) by shift and add, reducing by 0x1B whenever a doubling overflows bit
// 7. Example: Mul(0x80, 2) doubles 0x80 to 0x00 and xors in 0x1B, giving 0x1B.
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

constexpr std::uint8_t Rotl8(std::uint8_t x, int n) {
  return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// S and Si are the substitution and its inverse. Te and Td hold each byte's column mixing with the
// substitution folded in, one table for each byte position.
struct Tables {
  std::array<std::uint8_t, 256> S{}, Si{};
  std::array<std::array<std::uint32_t, 256>, 4> Te{}, Td{};
};

constexpr std::uint32_t Rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr Tables MakeTables() {
  Tables t{};
  // Walk the field by the generator 3 (p) and its inverse (q) together: q = 1 / p,
  // and the S-box is the affine map of the inverse.
  std::uint8_t p = 1, q = 1;
  // Generator 3 visits all 255 nonzero elements before p returns to 1, so each nonzero index of S
  // is set exactly once. Zero has no inverse and is set after the loop.
  do {
    p = static_cast<std::uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
    q = static_cast<std::uint8_t>(q ^ (q << 1));
    q = static_cast<std::uint8_t>(q ^ (q << 2));
    q = static_cast<std::uint8_t>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    const auto s = static_cast<std::uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4) ^ 0x63);
    t.S[p] = s;
  } while (p != 1);
  t.S[0] = 0x63;
  for (int x = 0; x < 256; ++x) t.Si[t.S[x]] = static_cast<std::uint8_t>(x);
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = t.S[x];
    // The encryption column for byte s is (2s, s, s, 3s) from top to bottom, and the decryption
    // column is 14, 9, 13 and 11 times the inverse substitution. Tables 1 to 3 hold the same words
    // rotated by 8, 16 and 24 bits.
    const std::uint32_t e = (std::uint32_t(Mul(s, 2)) << 24) | (std::uint32_t(s) << 16) | (std::uint32_t(s) << 8) |
                            std::uint32_t(Mul(s, 3));
    const std::uint8_t si = t.Si[x];
    const std::uint32_t d = (std::uint32_t(Mul(si, 14)) << 24) | (std::uint32_t(Mul(si, 9)) << 16) |
                            (std::uint32_t(Mul(si, 13)) << 8) | std::uint32_t(Mul(si, 11));
    for (int k = 0; k < 4; ++k) {
      t.Te[k][x] = k == 0 ? e : Rotr32(e, 8 * k);
      t.Td[k][x] = k == 0 ? d : Rotr32(d, 8 * k);
    }
  }
  return t;
}

constexpr Tables kT = MakeTables();

// Big-endian, so the block's first byte is the top byte of its state word, the order the tables
// are indexed in.
inline std::uint32_t LoadBE(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void StoreBE(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

inline std::uint32_t SubWord(std::uint32_t w) {
  return (std::uint32_t(kT.S[w >> 24]) << 24) | (std::uint32_t(kT.S[(w >> 16) & 0xFF]) << 16) |
         (std::uint32_t(kT.S[(w >> 8) & 0xFF]) << 8) | kT.S[w & 0xFF];
}
inline std::uint32_t RotWord(std::uint32_t w) { return (w << 8) | (w >> 24); }

constexpr std::uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

// Standard expansion for Nk = 4 or 6 words.
void ExpandStandard(const std::uint8_t* key, int nk, int words, std::uint32_t* w) {
  for (int i = 0; i < nk; ++i) w[i] = LoadBE(key + 4 * i);
  for (int i = nk; i < words; ++i) {
    std::uint32_t t = w[i - 1];
    // Every nk-th word is rotated, substituted and xored with a round constant. i / nk - 1 stays
    // inside kRcon: at most 9 for 44 words with nk = 4, and 7 for 52 words with nk = 6.
    if (i % nk == 0) t = SubWord(RotWord(t)) ^ (std::uint32_t(kRcon[i / nk - 1]) << 24);
    w[i] = w[i - nk] ^ t;
  }
}

// The expansion this system uses for 32-byte keys: each group of eight words is a
// running xor of the previous group (FORMAT.md).
void Expand32(const std::uint8_t* key, std::uint32_t* w) {
  for (int i = 0; i < 8; ++i) w[i] = LoadBE(key + 4 * i);
  // Groups 1 to 7 fill words 8 to 59, which are 15 round keys for 14 rounds; group 7 stores only
  // its first four words.
  for (int group = 1; group * 8 < 60; ++group) {
    const std::uint32_t* p = w + 8 * (group - 1);
    std::uint32_t r[8];
    r[0] = p[0] ^ SubWord(RotWord(p[7])) ^ (std::uint32_t(kRcon[group - 1]) << 24);
    for (int k = 1; k < 8; ++k) r[k] = p[k] ^ r[k - 1];
    std::uint32_t q[8];
    for (int k = 0; k < 4; ++k) q[k] = r[k];
    // The second half is rebuilt from r: q[4] adds the substituted r[3], and each later word xors
    // r[k] with the q word before it.
    q[4] = r[4] ^ SubWord(r[3]);
    for (int k = 5; k < 8; ++k) q[k] = r[k] ^ q[k - 1];
    for (int k = 0; k < 8 && 8 * group + k < 60; ++k) w[8 * group + k] = q[k];
  }
}

// Td is built on the inverse substitution, so indexing it through S cancels the substitution and
// leaves only the inverse column mixing of w.
inline std::uint32_t InvMixWord(std::uint32_t w) {
  return kT.Td[0][kT.S[w >> 24]] ^ kT.Td[1][kT.S[(w >> 16) & 0xFF]] ^ kT.Td[2][kT.S[(w >> 8) & 0xFF]] ^
         kT.Td[3][kT.S[w & 0xFF]];
}

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(const std::string& Password, THashFactory KeyHash,
                                   std::shared_ptr<TProtection> Chained)
    : TCipher(KeyHash, std::move(Chained)), FHardware(HardwareAesAvailable()) {
  Construct(Password);
}

// The byte-order copy of both schedules is cleared on destruction, and on Wipe before the base
// class wipes its own state.
TCipher_Rijndael::~TCipher_Rijndael() { std::memset(FRoundKeyBlocks, 0, sizeof FRoundKeyBlocks); }

void TCipher_Rijndael::Wipe() {
  std::memset(FRoundKeyBlocks, 0, sizeof FRoundKeyBlocks);
  TCipher::Wipe();
}

// The hardware path is taken only when it is asked for and present, so SetHardware(true) on a
// processor without the instructions keeps the tables.
void TCipher_Rijndael::SetHardware(bool On) { FHardware = On && HardwareAesAvailable(); }

// FIPS-197 appendix C.1: AES-128 of 00112233..EEFF under key 00010203..0E0F.
const char* TCipher_Rijndael::SelfTestData() const { return "69c4e0d86a7b0430d8cdb78070b4c55a"; }

void TCipher_Rijndael::Init(const std::uint8_t* Key, int KeyLength, const std::uint8_t* Vector) {
  KeyLength = StartInit(KeyLength);
  // Rounds follow the length StartInit returns. The key is zero-padded to 32 bytes, so a 20-byte
  // key runs 12 rounds and expands six words, the last of them zero.
  FRoundCount = KeyLength <= 16 ? 10 : (KeyLength <= 24 ? 12 : 14);
  std::uint8_t key[32] = {};
  std::memcpy(key, Key, static_cast<std::size_t>(KeyLength));
  const int words = 4 * (FRoundCount + 1);
  std::uint32_t* enc = FKeySchedule.data();
  // The decryption schedule starts 60 words in, room for the largest schedule.
  std::uint32_t* dec = enc + 60;
  if (FRoundCount == 14) {
    Expand32(key, enc);
  } else {
    ExpandStandard(key, FRoundCount == 10 ? 4 : 6, words, enc);
  }
  std::memset(key, 0, sizeof key);
  // Equivalent inverse cipher: round keys in reverse order, middle ones through
  // the inverse column mixing.
  for (int round = 0; round <= FRoundCount; ++round) {
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t k = enc[4 * (FRoundCount - round) + c];
      // Decryption round 0 uses the last encryption key. The outer keys skip the mixing because
      // their rounds have no column mixing.
      dec[4 * round + c] = (round == 0 || round == FRoundCount) ? k : InvMixWord(k);
    }
  }
  // Block 0 holds the encryption keys and block 1 the decryption keys, 16 bytes for each round
  // key.
  for (int i = 0; i < words; ++i) {
    StoreBE(FRoundKeyBlocks[0] + 4 * i, enc[i]);
    StoreBE(FRoundKeyBlocks[1] + 4 * i, dec[i]);
  }
  FinishInit(Vector);
}

void TCipher_Rijndael::EncryptBlock(std::uint8_t* Block) {
  if (FHardware) return HardwareEncryptBlock(FRoundKeyBlocks[0], FRoundCount, Block);
  TableEncryptBlock(Block);
}

void TCipher_Rijndael::DecryptBlock(std::uint8_t* Block) {
  if (FHardware) return HardwareDecryptBlock(FRoundKeyBlocks[1], FRoundCount, Block);
  TableDecryptBlock(Block);
}

void TCipher_Rijndael::EncryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count) {
  if (!FHardware) return TCipher::EncryptChainedBlocks(Source, Dest, Count);
  // The hardware routine moves FChainBlock forward itself. cmXorChain makes the next feedback the
  // cipher block xor the old feedback.
  HardwareEncryptChain(FRoundKeyBlocks[0], FRoundCount, Source, Dest, Count, FChainBlock.data(), Mode() == cmXorChain);
}

void TCipher_Rijndael::EncryptChains(std::uint8_t* const* Buffers, const std::int64_t* Blocks, std::uint8_t* Feedback,
                                     int Count) {
  if (!FHardware) return TCipher::EncryptChains(Buffers, Blocks, Feedback, Count);
  std::vector<THardwareChain> chains(static_cast<std::size_t>(Count));
  // Each buffer is coded in place, and chain i keeps its 16 feedback bytes at Feedback + 16 * i.
  for (int i = 0; i < Count; ++i) chains[i] = {Buffers[i], Buffers[i], Blocks[i], Feedback + 16 * i};
  HardwareEncryptChains(FRoundKeyBlocks[0], FRoundCount, chains.data(), Count, Mode() == cmXorChain);
}

void TCipher_Rijndael::DecryptChainedBlocks(const std::uint8_t* Source, std::uint8_t* Dest, std::int64_t Count) {
  if (!FHardware) return TCipher::DecryptChainedBlocks(Source, Dest, Count);
  HardwareDecryptChain(FRoundKeyBlocks[1], FRoundCount, Source, Dest, Count, FChainBlock.data(), Mode() == cmXorChain);
}

void TCipher_Rijndael::TableEncryptBlock(std::uint8_t* Block) const {
  const std::uint32_t* rk = FKeySchedule.data();
  std::uint32_t s0 = LoadBE(Block) ^ rk[0], s1 = LoadBE(Block + 4) ^ rk[1];
  std::uint32_t s2 = LoadBE(Block + 8) ^ rk[2], s3 = LoadBE(Block + 12) ^ rk[3];
  // Middle rounds: each Te lookup does the substitution and column mixing for one byte. Taking the
  // bytes from s0, s1, s2 and s3 in turn performs the row shift.
  for (int round = 1; round < FRoundCount; ++round) {
    rk += 4;
    const std::uint32_t t0 = kT.Te[0][s0 >> 24] ^ kT.Te[1][(s1 >> 16) & 0xFF] ^ kT.Te[2][(s2 >> 8) & 0xFF] ^
                             kT.Te[3][s3 & 0xFF] ^ rk[0];
    const std::uint32_t t1 = kT.Te[0][s1 >> 24] ^ kT.Te[1][(s2 >> 16) & 0xFF] ^ kT.Te[2][(s3 >> 8) & 0xFF] ^
                             kT.Te[3][s0 & 0xFF] ^ rk[1];
    const std::uint32_t t2 = kT.Te[0][s2 >> 24] ^ kT.Te[1][(s3 >> 16) & 0xFF] ^ kT.Te[2][(s0 >> 8) & 0xFF] ^
                             kT.Te[3][s1 & 0xFF] ^ rk[2];
    const std::uint32_t t3 = kT.Te[0][s3 >> 24] ^ kT.Te[1][(s0 >> 16) & 0xFF] ^ kT.Te[2][(s1 >> 8) & 0xFF] ^
                             kT.Te[3][s2 & 0xFF] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
    return ((std::uint32_t(kT.S[a >> 24]) << 24) | (std::uint32_t(kT.S[(b >> 16) & 0xFF]) << 16) |
            (std::uint32_t(kT.S[(c >> 8) & 0xFF]) << 8) | kT.S[d & 0xFF]) ^ k;
  };
  StoreBE(Block, last(s0, s1, s2, s3, rk[0]));
  StoreBE(Block + 4, last(s1, s2, s3, s0, rk[1]));
  StoreBE(Block + 8, last(s2, s3, s0, s1, rk[2]));
  StoreBE(Block + 12, last(s3, s0, s1, s2, rk[3]));
}

void TCipher_Rijndael::TableDecryptBlock(std::uint8_t* Block) const {
  // Starts at the decryption schedule, already reversed with its middle keys mixed, so this loop
  // mirrors encryption with Td and with the byte order s0, s3, s2, s1.
  const std::uint32_t* rk = FKeySchedule.data() + 60;
  std::uint32_t s0 = LoadBE(Block) ^ rk[0], s1 = LoadBE(Block + 4) ^ rk[1];
  std::uint32_t s2 = LoadBE(Block + 8) ^ rk[2], s3 = LoadBE(Block + 12) ^ rk[3];
  for (int round = 1; round < FRoundCount; ++round) {
    rk += 4;
    const std::uint32_t t0 = kT.Td[0][s0 >> 24] ^ kT.Td[1][(s3 >> 16) & 0xFF] ^ kT.Td[2][(s2 >> 8) & 0xFF] ^
                             kT.Td[3][s1 & 0xFF] ^ rk[0];
    const std::uint32_t t1 = kT.Td[0][s1 >> 24] ^ kT.Td[1][(s0 >> 16) & 0xFF] ^ kT.Td[2][(s3 >> 8) & 0xFF] ^
                             kT.Td[3][s2 & 0xFF] ^ rk[1];
    const std::uint32_t t2 = kT.Td[0][s2 >> 24] ^ kT.Td[1][(s1 >> 16) & 0xFF] ^ kT.Td[2][(s0 >> 8) & 0xFF] ^
                             kT.Td[3][s3 & 0xFF] ^ rk[2];
    const std::uint32_t t3 = kT.Td[0][s3 >> 24] ^ kT.Td[1][(s2 >> 16) & 0xFF] ^ kT.Td[2][(s1 >> 8) & 0xFF] ^
                             kT.Td[3][s0 & 0xFF] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
    return ((std::uint32_t(kT.Si[a >> 24]) << 24) | (std::uint32_t(kT.Si[(b >> 16) & 0xFF]) << 16) |
            (std::uint32_t(kT.Si[(c >> 8) & 0xFF]) << 8) | kT.Si[d & 0xFF]) ^ k;
  };
  StoreBE(Block, last(s0, s3, s2, s1, rk[0]));
  StoreBE(Block + 4, last(s1, s0, s3, s2, rk[1]));
  StoreBE(Block + 8, last(s2, s1, s0, s3, rk[2]));
  StoreBE(Block + 12, last(s3, s2, s1, s0, rk[3]));
}

}  // namespace codec
