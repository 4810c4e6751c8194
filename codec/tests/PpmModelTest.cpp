#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/CipherUtil.h"
#include "codec/Crc32.h"
#include "codec/PpmModel.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& plain, int order, int memoryMB) {
  Bytes out(plain.size() + plain.size() / 20 + 64);
  const std::int64_t n = PpmEncodeBlock(plain.data(), std::int64_t(plain.size()), out.data(),
                                        std::int64_t(out.size()), order, memoryMB);
  EXPECT_GT(n, 4);
  out.resize(n > 0 ? std::size_t(n) : 0);
  return out;
}

Bytes Decode(const Bytes& coded, std::size_t capacity) {
  Bytes out(capacity);
  const std::int64_t n = PpmDecodeBlock(coded.data(), std::int64_t(coded.size()), out.data(), std::int64_t(capacity));
  out.resize(n > 0 ? std::size_t(n) : 0);
  return out;
}

Bytes Text(std::size_t n) {
  static const char* words[] = {"select ", "from ", "backup ", "database ", "where ", "id = ", "42, ", "'Norvale'\n"};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < n) {
    const std::string w = words[rng() % 8];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = std::uint8_t(rng());
  return out;
}

std::string Hex(const Bytes& b) { return ToHex(b.data(), int(b.size()), false); }

TEST(PpmModelTest, ParameterWords) {
  EXPECT_EQ(PpmParameterWord(3, 10), 0x6092u);
  EXPECT_EQ(PpmParameterWord(5, 25), 0x6184u);
  EXPECT_EQ(PpmParameterWord(13, 50), 0x631Cu);
  const Bytes coded = Encode(Text(100), 5, 25);
  EXPECT_EQ(Hex(Bytes(coded.begin(), coded.begin() + 4)), "84610000");
}

// Worked by hand: the model's first probabilities and the range coder's bytes.
TEST(PpmModelTest, HandWorkedSmallBlocks) {
  // Empty block, order 2: the binary context of symbol 0 escapes (2587 of 16384, from
  // 16384 - 0x6BCA / 2), then order 0 escapes (255 of 256 with the dummy estimate).
  EXPECT_EQ(Hex(Encode({}, 2, 1)), "01600000ff282c1b00");
  // "a": the same binary escape, "a" at order 0 (96..97 of 256), then the end escapes
  // order 0 (260..261 of 261, "a" now counts 5).
  EXPECT_EQ(Hex(Encode({'a'}, 2, 1)), "016000007a1a216d0000");
  EXPECT_EQ(Decode(Encode({'a'}, 2, 1), 10), Bytes{'a'});
  EXPECT_TRUE(Decode(Encode({}, 2, 1), 10).empty());
}

TEST(PpmModelTest, RoundTripsAcrossOrdersAndData) {
  struct Case {
    int order, memoryMB;
    Bytes data;
  };
  std::vector<Case> cases = {
      {3, 10, Text(200000)}, {5, 25, Text(300000)}, {13, 50, Text(100000)}, {2, 1, Text(50000)},
      {16, 4, Text(80000)},  {5, 25, Random(70000, 1)}, {4, 2, Bytes(100000, 0)},
  };
  Bytes mixed = Text(40000);
  const Bytes noise = Random(40000, 2);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  cases.push_back({6, 3, mixed});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " size " << c.data.size());
    const Bytes coded = Encode(c.data, c.order, c.memoryMB);
    EXPECT_TRUE(Decode(coded, c.data.size()) == c.data);
  }
  EXPECT_LT(Encode(Text(200000), 5, 25).size(), 200000u / 8);  // text compresses well
}

Bytes EncodeWith(TPpmModel& model, const Bytes& data) {
  Bytes coded(data.size() + data.size() / 20 + 50);
  const std::int64_t n = model.Encode(data.data(), std::int64_t(data.size()), coded.data(), std::int64_t(coded.size()));
  EXPECT_GT(n, 0);
  coded.resize(n > 0 ? std::size_t(n) : 0);
  return coded;
}

// Noise of Part bytes, repeated up to Size: the repeats drive the model up to its
// highest order with contexts it has not seen, which is what fills a pool fastest.
Bytes RepeatedNoise(std::size_t size, std::size_t part, unsigned seed) {
  Bytes out = Random(part, seed);
  out.resize(size);
  for (std::size_t i = part; i < size; ++i) out[i] = out[i - part];
  return out;
}

// When the pool runs full the model starts afresh in mid-block, and the decoder must
// do so at the same symbol: inputs that fill the pool of each mode's parameter set.
TEST(PpmModelTest, FullPoolRestartsTheModelAndStillRoundTrips) {
  const struct {
    int order, memoryMB;
    std::size_t size, part;
  } sets[] = {{3, 10, 524288, 524288}, {5, 25, 2097152, 1048576}, {13, 50, 1572864, 786432}};
  for (const auto& set : sets) {
    SCOPED_TRACE(testing::Message() << "order " << set.order << ", " << set.memoryMB << " MB");
    const Bytes data = RepeatedNoise(set.size, set.part, unsigned(set.order));
    TPpmModel model(set.order, set.memoryMB);
    const Bytes coded = EncodeWith(model, data);
    EXPECT_GT(model.Restarts(), 0);
    EXPECT_TRUE(Decode(coded, data.size()) == data);
  }

  // A whole mode-4 block of noise in a pool of 4 MB fills it several times.
  const Bytes noise = Random(1572864, 3);
  TPpmModel small(13, 4);
  const Bytes coded = EncodeWith(small, noise);
  EXPECT_GT(small.Restarts(), 2);
  EXPECT_TRUE(Decode(coded, noise.size()) == noise);
}

TEST(PpmModelTest, DecoderRefusesForeignOrDamagedBlocks) {
  const Bytes text = Text(5000);
  Bytes coded = Encode(text, 5, 25);
  Bytes variantF = coded;
  variantF[1] = 0x51;  // 5184: another variant
  Bytes out(text.size());
  EXPECT_EQ(PpmDecodeBlock(variantF.data(), std::int64_t(variantF.size()), out.data(), std::int64_t(out.size())), 0);
  // Capacity one short of the plain length: failure, nothing written past it.
  Bytes tight(text.size() - 1 + 16, 0xEE);
  EXPECT_EQ(PpmDecodeBlock(coded.data(), std::int64_t(coded.size()), tight.data(), std::int64_t(text.size() - 1)), -1);
  for (std::size_t i = text.size() - 1; i < tight.size(); ++i) ASSERT_EQ(tight[i], 0xEE);
  // Damaged bytes decode to something or fail, never beyond Capacity.
  for (std::size_t pos : {std::size_t(4), std::size_t(10), coded.size() / 2, coded.size() - 1}) {
    Bytes damaged = coded;
    damaged[pos] ^= 0x5A;
    const std::int64_t n = PpmDecodeBlock(damaged.data(), std::int64_t(damaged.size()), out.data(), std::int64_t(out.size()));
    EXPECT_LE(n, std::int64_t(out.size()));
  }
  // An encoder without room stops with failure.
  Bytes room(20);
  EXPECT_EQ(PpmEncodeBlock(text.data(), std::int64_t(text.size()), room.data(), 20, 5, 25), -1);
}

Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(PPM_FIXTURES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Database pages drive the secondary escape estimates far past the values that text
// reaches; blocks from an independent coder must match ours byte for byte both ways.
TEST(PpmModelTest, AgreesWithAnotherCoderOnDatabasePages) {
  const Bytes pages = ReadFixture("database-pages.bin");
  ASSERT_EQ(pages.size(), 49152u);
  const struct {
    const char* name;
    int order, memoryMB;
  } blocks[] = {{"database-pages.order3-10mb.blk", 3, 10},
                {"database-pages.order5-25mb.blk", 5, 25},
                {"database-pages.order13-50mb.blk", 13, 50}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.name);
    const Bytes theirs = ReadFixture(b.name);
    EXPECT_TRUE(Decode(theirs, pages.size() + 16) == pages);
    EXPECT_TRUE(Encode(pages, b.order, b.memoryMB) == theirs);
  }
}

// The coded bytes of inputs that reach what the small fixtures above do not: a pool that
// runs full and restarts, frequencies rescaled again and again, the highest and lowest
// orders, text after noise. Sizes and CRC32s of the blocks this coder wrote; any change
// of a single coded byte, however a speed-up came to it, shows here.
TEST(PpmModelTest, CodedBytesOfLargerInputsStayTheSame) {
  Bytes mixed = Random(60000, 5);
  const Bytes text = Text(60000);
  mixed.insert(mixed.end(), text.begin(), text.end());
  const struct {
    const char* what;
    Bytes data;
    int order, memoryMB;
    std::size_t size;
    std::uint32_t crc;
    bool restarts;
  } cases[] = {
      {"text", Text(300000), 5, 25, 17389, 0xE7358427, false},
      {"repeated noise, full pool", RepeatedNoise(400000, 100000, 11), 13, 1, 407900, 0x03C34D70, true},
      {"zeros", Bytes(200000, 0), 16, 1, 83, 0xE5C0A113, false},
      {"database pages", ReadFixture("database-pages.bin"), 2, 1, 18147, 0x40808CA0, false},
      {"database pages", ReadFixture("database-pages.bin"), 16, 2, 16818, 0x87CD4B83, false},
      {"noise then text", mixed, 6, 3, 65061, 0xDD860030, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", order " << c.order << ", " << c.memoryMB << " MB");
    TPpmModel model(c.order, c.memoryMB);
    const Bytes coded = EncodeWith(model, c.data);
    EXPECT_EQ(coded.size(), c.size);
    EXPECT_EQ(Crc32(0, coded.data(), std::int64_t(coded.size())), c.crc);
    EXPECT_EQ(model.Restarts() > 0, c.restarts);
    EXPECT_TRUE(Decode(coded, c.data.size()) == c.data);
  }
}

// A pool kept from an earlier block still holds that block's model; the next block
// must not see it.
TEST(PpmModelTest, KeptPoolCodesLikeAFreshOne) {
  const Bytes pages = ReadFixture("database-pages.bin");
  const Bytes text = Text(300000), noise = Random(200000, 4);
  const Bytes pagesFresh = Encode(pages, 5, 25), textFresh = Encode(text, 5, 25), noiseFresh = Encode(noise, 3, 10);
  std::thread worker([&] {
    const TPpmPoolCache keep;
    EXPECT_TRUE(Encode(text, 5, 25) == textFresh);
    EXPECT_TRUE(Encode(pages, 5, 25) == pagesFresh);
    EXPECT_TRUE(Decode(pagesFresh, pages.size()) == pages);
    EXPECT_TRUE(Encode(noise, 3, 10) == noiseFresh);  // a smaller pool in the kept one
    EXPECT_TRUE(Decode(textFresh, text.size()) == text);
  });
  worker.join();
}

TEST(PpmModelTest, ThreadsCodeIndependently) {
  const Bytes a = Text(300000), b = Random(200000, 9);
  const Bytes aAlone = Encode(a, 5, 25), bAlone = Encode(b, 3, 10);
  Bytes aThreaded, bThreaded;
  std::thread ta([&] { aThreaded = Encode(a, 5, 25); });
  std::thread tb([&] { bThreaded = Encode(b, 3, 10); });
  ta.join();
  tb.join();
  EXPECT_TRUE(aThreaded == aAlone);
  EXPECT_TRUE(bThreaded == bAlone);
}

}  // namespace
}  // namespace codec
