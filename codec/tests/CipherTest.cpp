/*
 * Tests the Rijndael block cipher and the password cipher built on it. Key expansion and single
 * blocks are checked against standard vectors and, when the tool is present, against OpenSSL. The
 * AES-instruction path and the table path must agree for every key length, mode and split of the
 * calls, and also when several buffers are coded side by side. The password tests rebuild the
 * chaining rule by hand from EncryptBlock and the initial vector, and the mode tests inspect the
 * 16-byte chaining state through Feedback.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "codec/CipherUtil.h"
#include "codec/Errors.h"
#include "codec/PasswordCipher.h"

namespace codec {
namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  // Takes two hex digits at a time; an odd last digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}
// Lower-case hex, which matches the expected strings below.
std::string Hex(const std::uint8_t* p, int n) { return ToHex(p, n, false); }

std::vector<std::uint8_t> Sequence(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // Values wrap modulo 256, giving a fixed pattern that is not constant.
  for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i * 7 + 3);
  return v;
}

std::unique_ptr<TCipher_Rijndael> Keyed(const std::string& keyHex, bool hardware = true) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  // The path is chosen before Init puts the key in place.
  cipher->SetHardware(hardware);
  const auto key = FromHex(keyHex);
  cipher->Init(key.data(), static_cast<int>(key.size()), nullptr);
  return cipher;
}

TEST(RijndaelTest, Fips197Vectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
    int rounds;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32", 10},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
  };
  for (bool hardware : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.key << (hardware ? " hardware" : " tables"));
      auto cipher = Keyed(c.key, hardware);
      // 16-byte keys give 10 rounds and 24-byte keys give 12.
      EXPECT_EQ(cipher->Rounds(), c.rounds);
      auto block = FromHex(c.plain);
      cipher->EncryptBlock(block.data());
      EXPECT_EQ(Hex(block.data(), 16), c.cipher);
      cipher->DecryptBlock(block.data());
      EXPECT_EQ(Hex(block.data(), 16), c.plain);
    }
  }
}

TEST(RijndaelTest, Aes128AgreesWithOpenssl) {
  std::mt19937 rng(42);
  std::vector<std::uint8_t> key(16), data(16 * 64);
  for (auto& b : key) b = std::uint8_t(rng());
  for (auto& b : data) b = std::uint8_t(rng());
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/aes_in.bin", out = dir + "/aes_out.bin";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  // ECB without padding codes each of the 64 blocks on its own, which matches calling EncryptBlock
  // block by block.
  const std::string command = "openssl enc -aes-128-ecb -nopad -K " + Hex(key.data(), 16) + " -in " + in +
                              " -out " + out + " 2>/dev/null";
  // If the command fails, for example because openssl is not on the path, the test is skipped
  // instead of failed.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl not available";
  std::ifstream result(out, std::ios::binary);
  std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  ASSERT_EQ(expected.size(), data.size());
  TCipher_Rijndael cipher;
  cipher.Init(key.data(), 16, nullptr);
  for (std::size_t i = 0; i < data.size(); i += 16) cipher.EncryptBlock(data.data() + i);
  EXPECT_EQ(data, expected);
}

TEST(RijndaelTest, ThirtyTwoByteKeyExpansion) {
  // Words 0..12 of the standard AES-256 expansion of this key (FIPS-197 A.3). The
  // system's expansion agrees with them up to word 11 and then runs its own rule:
  // R4 = w4 ^ w11, Q4 = R4 ^ SubWord(w11), Q(k) = R(k) ^ Q(k-1), R(k) = w(k) ^ R(k-1).
  const std::uint32_t w[13] = {0x603deb10, 0x15ca71be, 0x2b73aef0, 0x857d7781, 0x1f352c07,
                               0x3b6108d7, 0x2d9810a3, 0x0914dff4, 0x9ba35411, 0x8e6925af,
                               0xa51a8b5f, 0x2067fcde, 0xa8b09c1a};
  // The standard word 12 is w4 xor SubWord(w11), so xoring w4 back out leaves SubWord(w11).
  const std::uint32_t subW11 = w[12] ^ w[4];  // SubWord(w11), read off the standard word 12
  const std::uint32_t r4 = w[4] ^ w[11];
  // Expanded, q4 = w4 ^ w11 ^ (w12 ^ w4) = w11 ^ w12.
  const std::uint32_t q4 = r4 ^ subW11;
  const std::uint32_t r5 = w[5] ^ r4, r6 = w[6] ^ r5, r7 = w[7] ^ r6;
  const std::uint32_t q5 = r5 ^ q4, q6 = r6 ^ q5, q7 = r7 ^ q6;

  auto cipher = Keyed("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  ASSERT_EQ(cipher->Rounds(), 14);
  const std::uint32_t* keys = cipher->EncryptionKeys();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(keys[i], w[i]) << i;
  // Word 12 is where this expansion leaves the standard rule.
  EXPECT_NE(keys[12], w[12]);
  EXPECT_EQ(keys[12], q4);
  EXPECT_EQ(keys[13], q5);
  EXPECT_EQ(keys[14], q6);
  EXPECT_EQ(keys[15], q7);

  // Golden block: FIPS-197 C.3 plain text under this expansion (not the AES-256 result).
  for (bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "hardware" : "tables");
    auto golden = Keyed("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", hardware);
    auto block = FromHex("00112233445566778899aabbccddeeff");
    golden->EncryptBlock(block.data());
    // The result must differ from the standard AES-256 result, because the expansion differs.
    EXPECT_NE(Hex(block.data(), 16), "8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(Hex(block.data(), 16), "7db8ca4ebc1555cd9b4e8c321b572299");
    golden->DecryptBlock(block.data());
    EXPECT_EQ(Hex(block.data(), 16), "00112233445566778899aabbccddeeff");
  }
}

// The AES instructions and the tables give the same bytes for every key length, mode,
// data length and tail, also when the data come in several calls.
TEST(RijndaelTest, HardwareAndTablesAgree) {
  TCipher_Rijndael probe;
  probe.SetHardware(true);
  // Without AES instructions there is no second path to compare against.
  if (!probe.UsesHardware()) GTEST_SKIP() << "no AES instructions on this processor";
  std::mt19937 rng(2026);
  for (int round = 0; round < 60; ++round) {
    // Lengths 20 and 5 are not standard key sizes, and they must still behave alike on both paths.
    const int keyLength = std::vector<int>{16, 24, 32, 20, 5}[round % 5];
    std::vector<std::uint8_t> key(static_cast<std::size_t>(keyLength)), data(rng() % 3000);
    for (auto& b : key) b = std::uint8_t(rng());
    for (auto& b : data) b = std::uint8_t(rng());
    // round % 8 covers every mode value from 0 to 7.
    const auto mode = TCipherMode(round % 8);
    // split is a multiple of 16 between 0 and the data size, so the first call takes whole blocks
    // and the second takes the rest, with any tail.
    const std::size_t split = data.empty() ? 0 : 16 * (rng() % (data.size() / 16 + 1));
    SCOPED_TRACE(testing::Message() << "key " << keyLength << " mode " << int(mode) << " size " << data.size());
    std::vector<std::uint8_t> results[2];
    for (bool hardware : {false, true}) {
      TCipher_Rijndael cipher;
      cipher.SetHardware(hardware);
      cipher.Init(key.data(), keyLength, nullptr);
      cipher.SetMode(mode);
      auto coded = data;
      cipher.EncryptBuffer(coded.data(), coded.data(), std::int64_t(split));
      cipher.EncryptBuffer(coded.data() + split, coded.data() + split, std::int64_t(coded.size() - split));
      // Decryption has to start from the initial vector again, as encryption did.
      cipher.ResetFeedback();
      auto back = coded;
      cipher.DecryptBuffer(back.data(), back.data(), std::int64_t(split));
      cipher.DecryptBuffer(back.data() + split, back.data() + split, std::int64_t(back.size() - split));
      EXPECT_TRUE(back == data);
      // The bool indexes results: 0 for the tables, 1 for the hardware path.
      results[hardware] = coded;
    }
    EXPECT_TRUE(results[0] == results[1]);
  }
}

// Buffers coded side by side give each the bytes it gets alone from the initial vector,
// whatever their number (past the lanes the instructions run at once), lengths (unequal,
// empty, with tails) and the mode; the feedback ends as the last buffer's.
TEST(RijndaelTest, BuffersCodedSideBySideMatchOneByOne) {
  std::mt19937 rng(7);
  for (int round = 0; round < 48; ++round) {
    // From 1 to 11 buffers, with the key length alternating between 16 and 32.
    const int count = 1 + round % 11, keyLength = round % 2 == 0 ? 16 : 32;
    const auto mode = TCipherMode(round % 8);
    std::vector<std::uint8_t> key(static_cast<std::size_t>(keyLength));
    for (auto& b : key) b = std::uint8_t(rng());
    std::vector<std::vector<std::uint8_t>> plain(static_cast<std::size_t>(count));
    for (auto& buffer : plain) {
      // Sizes cover empty, shorter than a block, one block, 4096, 4096 plus a tail, and a random
      // size from 1000 to 9999.
      buffer.resize(std::vector<std::size_t>{0, 5, 16, 4096, 4099, 1000 + rng() % 9000}[rng() % 6]);
      for (auto& b : buffer) b = std::uint8_t(rng());
    }
    for (bool hardware : {false, true}) {
      SCOPED_TRACE(testing::Message() << "count " << count << " mode " << int(mode) << " hardware " << hardware);
      TCipher_Rijndael alone, together;
      for (TCipher_Rijndael* cipher : {&alone, &together}) {
        cipher->SetHardware(hardware);
        cipher->Init(key.data(), keyLength, nullptr);
        cipher->SetMode(mode);
      }
      auto expected = plain, coded = plain;
      for (auto& buffer : expected) {
        // Each buffer starts again from the initial vector, which is what EncryptEachFromStart
        // promises for every buffer.
        alone.ResetFeedback();
        alone.EncryptBuffer(buffer.data(), buffer.data(), std::int64_t(buffer.size()));
      }
      std::vector<std::uint8_t*> buffers;
      std::vector<std::int64_t> sizes;
      for (auto& buffer : coded) {
        buffers.push_back(buffer.data());
        sizes.push_back(std::int64_t(buffer.size()));
      }
      together.EncryptEachFromStart(buffers.data(), sizes.data(), count);
      EXPECT_TRUE(coded == expected);
      // After the batch, the feedback must equal what the last buffer left on the one-by-one
      // cipher.
      EXPECT_EQ(Hex(together.Feedback(), 16), Hex(alone.Feedback(), 16));
    }
  }
}

TEST(PasswordCipherTest, XorChainFollowsItsRule) {
  // Reference: E under the same key, F starts at the initial vector, F = C xor F.
  const auto plain = Sequence(16 * 3 + 5);
  for (int keyType : {0, 1}) {
    SCOPED_TRACE(keyType);
    auto reference = MakePasswordCipher("secret", keyType);
    std::vector<std::uint8_t> f(reference->InitVector(), reference->InitVector() + 16);
    std::vector<std::uint8_t> expected(plain.size());
    std::size_t pos = 0;
    // For each full block, C = E(P xor F), and then F = C xor F.
    for (; pos + 16 <= plain.size(); pos += 16) {
      std::uint8_t x[16];
      XorInto(plain.data() + pos, f.data(), 16, x);
      reference->EncryptBlock(x);
      std::memcpy(expected.data() + pos, x, 16);
      XorInto(x, f.data(), 16, f.data());
    }
    // The tail is xored with E(F), where F is the value left by the last full block.
    std::uint8_t b[16];
    std::memcpy(b, f.data(), 16);
    reference->EncryptBlock(b);
    XorInto(plain.data() + pos, b, std::int64_t(plain.size() - pos), expected.data() + pos);

    auto data = plain;
    EncryptWithPassword("secret", keyType, data.data(), std::int64_t(data.size()));
    EXPECT_EQ(data, expected);
    DecryptWithPassword("secret", keyType, data.data(), std::int64_t(data.size()));
    EXPECT_EQ(data, plain);
  }
}

TEST(PasswordCipherTest, FreshCiphersAndSplitCalls) {
  const auto plain = Sequence(100);
  auto a = plain, b = plain;
  EncryptWithPassword("pw", 0, a.data(), 100);
  EncryptWithPassword("pw", 0, b.data(), 100);
  // No random IV is used: the same password and key type give the same bytes every time.
  EXPECT_EQ(a, b);  // same IV every time
  EXPECT_NE(a, plain);
  auto other = plain;
  EncryptWithPassword("pw", 1, other.data(), 100);
  EXPECT_NE(other, a);  // key types differ

  // Two calls of 16 on one cipher equal one call of 32.
  auto whole = Sequence(32), split = Sequence(32);
  MakePasswordCipher("pw", 1)->EncryptBuffer(whole.data(), whole.data(), 32);
  auto cipher = MakePasswordCipher("pw", 1);
  // Two 16-byte calls on one cipher carry the feedback from the first call into the second.
  cipher->EncryptBuffer(split.data(), split.data(), 16);
  cipher->EncryptBuffer(split.data() + 16, split.data() + 16, 16);
  EXPECT_EQ(whole, split);

  // A 5-byte buffer is the plain bytes xor E(IV).
  auto five = Sequence(5);
  auto c = MakePasswordCipher("pw", 0);
  std::uint8_t iv[16];
  std::memcpy(iv, c->InitVector(), 16);
  // With no full block, F is still the initial vector, so the 5 bytes are xored with E(IV).
  c->EncryptBlock(iv);
  auto expected = Sequence(5);
  XorInto(expected.data(), iv, 5, expected.data());
  EncryptWithPassword("pw", 0, five.data(), 5);
  EXPECT_EQ(five, expected);
}

TEST(PasswordCipherTest, UninitialisedCipherRaisesCodeThree) {
  // There is no Init call, so the cipher has no key.
  TCipher_Rijndael cipher;  // empty password: not keyed
  std::uint8_t buffer[16] = {};
  try {
    cipher.EncryptBuffer(buffer, buffer, 16);
    FAIL() << "no exception";
  } catch (const ECipherException& e) {
    // Code 3 marks use before Init.
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_STREQ(e.what(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
  }
}

TEST(CipherModesTest, EveryModeInvertsOrLeavesDataAlone) {
  // 71 bytes: four blocks and a 7-byte tail.
  const auto plain = Sequence(16 * 4 + 7);
  for (int mode = 0; mode <= 7; ++mode) {
    SCOPED_TRACE(mode);
    auto enc = MakePasswordCipher("modes", 0);
    auto dec = MakePasswordCipher("modes", 0);
    enc->SetMode(TCipherMode(mode));
    dec->SetMode(TCipherMode(mode));
    auto data = plain;
    enc->EncryptBuffer(data.data(), data.data(), std::int64_t(data.size()));
    // Modes 5 to 7 leave the data unchanged and only build up a value in Feedback.
    const bool mac = mode >= 5;
    if (mac) {
      EXPECT_EQ(data, plain);
      dec->DecryptBuffer(data.data(), data.data(), std::int64_t(data.size()));
      // Encrypting and decrypting must leave the same value in Feedback.
      EXPECT_EQ(std::memcmp(enc->Feedback(), dec->Feedback(), 16), 0);  // same MAC
      EXPECT_NE(std::memcmp(enc->Feedback(), enc->InitVector(), 16), 0);
    } else {
      EXPECT_NE(data, plain);
      dec->DecryptBuffer(data.data(), data.data(), std::int64_t(data.size()));
      EXPECT_EQ(data, plain);
    }
  }
}

TEST(CipherModesTest, BlockChainFeedbackIsLastCipherBlock) {
  auto c = MakePasswordCipher("cbc", 0);
  c->SetMode(cmBlockChain);
  auto data = Sequence(32);
  c->EncryptBuffer(data.data(), data.data(), 32);
  // After two blocks, the feedback holds the second cipher block, bytes 16 to 31.
  EXPECT_EQ(std::memcmp(c->Feedback(), data.data() + 16, 16), 0);
}

}  // namespace
}  // namespace codec
