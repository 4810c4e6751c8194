#include <gtest/gtest.h>

#include <algorithm>

#include "codec/CipherUtil.h"
#include "codec/Crc32.h"
#include "codec/Hash.h"

namespace codec {
namespace {

std::string Hex(const std::vector<std::uint8_t>& v) { return ToHex(v.data(), static_cast<int>(v.size()), false); }

struct Vector {
  const char* input;
  const char* md4;
  const char* ripemd128;
  const char* ripemd256;
};

// The authors' published vectors.
const Vector kVectors[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "cdf26213a150dc3ecb610f18f6b38b46",
     "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "86be7afa339d0fc7cfc785e72f578d33",
     "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "c14a12199c66e4ba84636b0f69144c77",
     "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "9e327b3d6e523062afc1132d7df9d1b8",
     "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9", "fd2aa607f71dc8f510714922b371834e",
     "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "4691a9ec81b1a6bd1ab8557240b245c5",
     "a1aa0689d0fafa2ddc22e88b49133a06", "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536", "3f45ef194732c2dbb2c4a2c769795fa3",
     "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
};

TEST(HashTest, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(Hex(HashOf<THash_MD4>(v.input)), v.md4);
    EXPECT_EQ(Hex(HashOf<THash_RipeMD128>(v.input)), v.ripemd128);
    EXPECT_EQ(Hex(HashOf<THash_RipeMD256>(v.input)), v.ripemd256);
  }
}

TEST(HashTest, MillionAAndPiecewiseUpdates) {
  // One million "a", fed in uneven pieces so that block boundaries fall anywhere.
  const std::string chunk(997, 'a');
  THash_RipeMD128 h128;
  THash_RipeMD256 h256;
  h128.Start();
  h256.Start();
  std::size_t total = 0;
  while (total < 1000000) {
    const auto n = static_cast<std::int64_t>(std::min<std::size_t>(chunk.size(), 1000000 - total));
    h128.Update(chunk.data(), n);
    h256.Update(chunk.data(), n);
    total += static_cast<std::size_t>(n);
  }
  h128.Finish();
  h256.Finish();
  EXPECT_EQ(Hex(h128.DigestBytes()), "4a7f5723f954eba1216c9d8f6320431f");
  EXPECT_EQ(Hex(h256.DigestBytes()), "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978");
}

TEST(HashTest, SelfTests) {
  THash_MD4 md4;
  THash_RipeMD128 r128;
  THash_RipeMD256 r256;
  EXPECT_TRUE(md4.SelfTest());
  EXPECT_TRUE(r128.SelfTest());
  EXPECT_TRUE(r256.SelfTest());
}

TEST(Crc32Test, KnownStringsWithoutInversion) {
  EXPECT_EQ(Crc32(0, "abc", 3), 0xCA6598D0u);
  // The standard CRC-32 of "123456789" is CBF43926; without both inversions the
  // same table gives this value from 0.
  const std::uint32_t raw = Crc32(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu;
  EXPECT_EQ(raw, 0xCBF43926u);
  EXPECT_EQ(Crc32(7, nullptr, 5), 7u);
  EXPECT_EQ(Crc32(7, "abc", 0), 7u);
  EXPECT_EQ(Crc32(7, "abc", -1), 7u);
  // running: two halves equal one pass
  EXPECT_EQ(Crc32(Crc32(0, "ab", 2), "c", 1), Crc32(0, "abc", 3));
}

}  // namespace
}  // namespace codec

namespace codec {
namespace {

TEST(HashActionTest, KeystreamReplaceAndCalculate) {
  const std::string text = "a piece of data longer than one digest of sixteen bytes";
  std::string data = text;
  auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
  const auto size = std::int64_t(data.size());

  // Forward xors the chain of digests of the digest; the same chain undoes it.
  THash_RipeMD128 forward, backward;
  forward.ProcessBuffer(bytes, size, actForward);
  EXPECT_NE(data, text);
  backward.ProcessBuffer(bytes, size, actBackward);
  EXPECT_EQ(data, text);

  // Calculate hashes the data, leaves it alone, and finishes the digest at the end.
  THash_RipeMD256 calc;
  calc.ProcessBuffer(bytes, size, actCalculate);
  EXPECT_EQ(data, text);
  EXPECT_EQ(calc.DigestBytes(), HashOf<THash_RipeMD256>(text));

  // Replace overwrites each digest-sized piece with the start of its own digest.
  THash_MD4 replace;
  replace.ProcessBuffer(bytes, size, actHashReplace);
  const auto first = HashOf<THash_MD4>(text.substr(0, 16));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes));
  const auto tail = HashOf<THash_MD4>(text.substr(48));
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 7, bytes + 48));
}

}  // namespace
}  // namespace codec
