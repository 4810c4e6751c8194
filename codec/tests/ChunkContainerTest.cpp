/*
 * Exercises the chunk container end to end: CompressBuffer builds a header plus payload for each
 * mode, TChunkHeader::Load reads the header back, and DecompressBuffer must either restore the
 * input or refuse it. Helpers make repetitive text and seeded random bytes, and patch
 * little-endian header words in place, so each damage case breaks a single field. Judging by the
 * offsets the cases write, the 24-byte header keeps the packed size at 4, the original size at 8,
 * the mode at byte 16, two flag bytes for encryption at 18 and 19, and the extra size at 20. The
 * zlib tests also check the chunk coder against zlib's own streams and check that the fast coder
 * ignores stale stack memory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

#include "codec/ChunkContainer.h"
#include "codec/Crc32.h"
#include "codec/Errors.h"
#include "codec/ZlibBuffer.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v little-endian into b[at..at+3]; b must already hold those four bytes, because nothing
// is resized.
void StoreLE32Into(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
// Reads the little-endian 32-bit word at p, the counterpart of StoreLE32Into.
std::uint32_t LoadLE32From(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

Bytes Compressible(std::size_t n) {
  Bytes out(n);
  // i % 36 walks the 36 characters of the literal and never reaches its terminating zero, so the
  // data is one line repeated over and over.
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t("INSERT INTO t VALUES(17,'Norvale');\n"[i % 36]);
  return out;
}

// The fixed seed, 5 by default, gives the same noise on every run.
Bytes Random(std::size_t n, unsigned seed = 5) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = std::uint8_t(rng());
  return out;
}

// Records a failure tagged with the mode instead of stopping the test; skipCrc defaults to true,
// so callers that want a checksum pass false.
Bytes Chunk(const Bytes& data, int mode, const std::string& password = {}, int keyType = 0, bool skipCrc = true) {
  Bytes out;
  EXPECT_TRUE(CompressBuffer(data.data(), std::int32_t(data.size()), out, password, keyType, mode, skipCrc)) << mode;
  return out;
}

TChunkHeader HeaderOf(const Bytes& chunk) { return TChunkHeader::Load(chunk.data()); }

TEST(ChunkContainerTest, BlockSizesByMode) {
  // Modes map to 512 KiB, 1 MiB or 1.5 MiB blocks, and modes 10 to 12 to 2, 4 and 8 MiB; mode 13
  // still gets a size here although the coders refuse it.
  const std::int32_t expected[14] = {1048576, 524288,  1048576, 1048576, 1572864, 1572864, 524288,
                                     524288,  1048576, 1572864, 2097152, 4194304, 8388608, 1048576};
  for (int mode = 0; mode <= 13; ++mode) EXPECT_EQ(BlockSizeForMode(mode), expected[mode]) << mode;
}

TEST(ChunkContainerTest, EveryModeRoundTripsWithAndWithoutPassword) {
  // Three inputs: 200000 bytes of text, 60000 bytes of noise, and a single byte for the smallest
  // possible chunk.
  const Bytes texts = Compressible(200000), noise = Random(60000), one = {0x42};
  for (int mode = 0; mode <= kHighestMode; ++mode) {
    for (const std::string password : {"", "pa55word"}) {
      for (int keyType : {0, 1}) {
        for (const Bytes* data : {&texts, &noise, &one}) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " pw '" << password << "' key " << keyType
                                          << " size " << data->size());
          // Checksums are on here (skipCrc false), so a bad decode is caught by the crc as well as
          // by the comparison.
          const Bytes chunk = Chunk(*data, mode, password, keyType, false);
          const TChunkHeader h = HeaderOf(chunk);
          EXPECT_TRUE(h.HasSignature());
          EXPECT_EQ(h.Mode, mode);
          EXPECT_EQ(h.OriginalSize, std::int32_t(data->size()));
          // The packed size leaves out the header, so adding kChunkHeaderSize must give the whole
          // chunk length.
          EXPECT_EQ(h.PackedSize + kChunkHeaderSize, std::int32_t(chunk.size()));
          EXPECT_EQ(h.Encrypted, password.empty() ? 0 : 1);
          // Keyed follows Encrypted for both key types.
          EXPECT_EQ(h.Keyed, h.Encrypted);
          EXPECT_EQ(h.ExtraSize, 0);
          Bytes plain;
          ASSERT_TRUE(DecompressBuffer(chunk.data(), std::int64_t(chunk.size()), plain, password, keyType));
          EXPECT_TRUE(plain == *data);
        }
      }
    }
    // Mode 0 stores the bytes unpacked (its packed size equals the original size), so only the
    // other modes are held to the ratio: 200000 text bytes must pack into fewer than 20000.
    if (mode != 0) {
      EXPECT_LT(Chunk(texts, mode).size(), texts.size() / 10) << mode;
    }
  }
}

TEST(ChunkContainerTest, ChecksumAndModeLimits) {
  const Bytes data = Compressible(5000);
  Bytes out;
  // A length of zero is refused and out is left untouched, here still empty.
  EXPECT_FALSE(CompressBuffer(data.data(), 0, out, "", 0, 2, true));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(CompressBuffer(data.data(), 100, out, "", 0, 13, true));

  const TChunkHeader skipped = HeaderOf(Chunk(data, 2));
  EXPECT_EQ(skipped.HasCrc, 0);
  EXPECT_EQ(skipped.Crc, 0u);
  const TChunkHeader checked = HeaderOf(Chunk(data, 2, "", 0, false));
  EXPECT_EQ(checked.HasCrc, 1);
  // The header crc is Crc32 seeded with 0 over the plain input, not over the payload.
  EXPECT_EQ(checked.Crc, Crc32(0, data.data(), std::int64_t(data.size())));

  Bytes mode13 = Chunk(data, 0);
  // Byte 16 is the mode field; a valid stored chunk relabelled as mode 13 must be refused on
  // reading.
  mode13[16] = 13;
  EXPECT_FALSE(DecompressBuffer(mode13.data(), std::int64_t(mode13.size()), out, "", 0));
}

TEST(ChunkContainerTest, DamagedChunksAreRefused) {
  const Bytes data = Compressible(20000);
  Bytes out;
  struct Case {
    const char* what;
    int mode;
    bool withCrc;
    // Edits the freshly made chunk in place to break one field.
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"fourth magic character", 2, false, [](Bytes& c) { c[3] = 'T'; }},
      {"stored payload byte under a checksum", 0, true, [](Bytes& c) { c[100] ^= 1; }},
      {"zlib payload cut by one byte", 2, false, [](Bytes& c) {
         // Dropping the last byte and then restating the packed size keeps the header consistent,
         // so only the truncated stream can cause the refusal.
         c.pop_back();
         StoreLE32Into(c, 4, std::uint32_t(c.size() - kChunkHeaderSize));
       }},
      {"zlib packed size beyond the buffer", 2, false, [](Bytes& c) { StoreLE32Into(c, 4, std::uint32_t(c.size())); }},
      {"negative packed size", 1, false, [](Bytes& c) { StoreLE32Into(c, 4, 0xFFFFFFF0u); }},
      {"zero packed size", 1, false, [](Bytes& c) { StoreLE32Into(c, 4, 0); }},
      {"negative extra size", 1, false, [](Bytes& c) { StoreLE32Into(c, 20, 0x80000000u); }},
      {"huge original size, zlib", 2, false, [](Bytes& c) { StoreLE32Into(c, 8, 0x7FFFFFFFu); }},
      {"huge original size, bzip2", 8, false, [](Bytes& c) { StoreLE32Into(c, 8, 0x7FFFFFFFu); }},
      {"original size one short, bzip2", 7, false, [](Bytes& c) { StoreLE32Into(c, 8, 19999); }},
      {"original size one more, zlib", 5, false, [](Bytes& c) { StoreLE32Into(c, 8, 20001); }},
      {"stored size differs from original", 0, false, [](Bytes& c) { StoreLE32Into(c, 8, 20001); }},
      {"PPM announced length differs", 3, false, [](Bytes& c) { StoreLE32Into(c, 24, 20001); }},
      {"PPM huge announced and original size", 3, false, [](Bytes& c) {
         // The announced length and the original size both become 0x7FFFFFFF, so they agree with
         // each other and only the size itself is at stake.
         StoreLE32Into(c, 24, 0x7FFFFFFFu);
         StoreLE32Into(c, 8, 0x7FFFFFFFu);
       }},
      {"PPM block length past the payload", 6, false, [](Bytes& c) { StoreLE32Into(c, 28, 0x00FFFFFFu); }},
      {"PPM variant F", 3, false, [](Bytes& c) { c[33] = 0x51; }},
      {"header shorter than 24 bytes", 0, false, [](Bytes& c) { c.resize(23); }},
      {"zstd payload cut by one byte", 11, false, [](Bytes& c) {
         c.pop_back();
         StoreLE32Into(c, 4, std::uint32_t(c.size() - kChunkHeaderSize));
       }},
      {"zstd frame checksum", 10, false, [](Bytes& c) { c.back() ^= 1; }},
      {"zstd original size one more", 12, false, [](Bytes& c) { StoreLE32Into(c, 8, 20001); }},
      {"zstd original size one short", 10, false, [](Bytes& c) { StoreLE32Into(c, 8, 19999); }},
      {"zstd frame followed by a second", 11, false, [](Bytes& c) {
         // Copies the payload, which is one frame, and appends it so that two frames sit back to
         // back; the packed size is then restated to cover both.
         const Bytes frame(c.begin() + kChunkHeaderSize, c.end());
         c.insert(c.end(), frame.begin(), frame.end());
         StoreLE32Into(c, 4, std::uint32_t(c.size() - kChunkHeaderSize));
       }},
      {"zlib payload called zstd", 2, false, [](Bytes& c) { c[16] = 11; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // withCrc false means skipCrc true; only the stored case keeps a checksum, because in a stored
    // payload nothing but the crc can catch a flipped bit.
    Bytes chunk = Chunk(data, c.mode, "", 0, !c.withCrc);
    c.damage(chunk);
    EXPECT_FALSE(DecompressBuffer(chunk.data(), std::int64_t(chunk.size()), out, "", 0));
    // A refused chunk must leave out empty, not half filled.
    EXPECT_TRUE(out.empty());
  }
}

TEST(ChunkContainerTest, PasswordRules) {
  const Bytes data = Compressible(3000);
  // Mode 0 with a password encrypts the payload without packing it, so its length stays equal to
  // the input.
  const Bytes stored = Chunk(data, 0, "secret", 0, true);
  const TChunkHeader h = HeaderOf(stored);
  EXPECT_EQ(h.PackedSize, h.OriginalSize);
  EXPECT_FALSE(std::equal(data.begin(), data.end(), stored.begin() + kChunkHeaderSize));
  Bytes out;
  // An encrypted chunk is refused when no password is given.
  EXPECT_FALSE(DecompressBuffer(stored.data(), std::int64_t(stored.size()), out, "", 0));
  // Wrong password on a stored chunk without checksum: bytes come out, but wrong.
  ASSERT_TRUE(DecompressBuffer(stored.data(), std::int64_t(stored.size()), out, "other", 0));
  EXPECT_FALSE(out == data);
  // With a checksum the wrong key type is caught.
  const Bytes checked = Chunk(data, 0, "secret", 0, false);
  // Key type 1 turns the same password into a different key, so the crc over the decoded bytes no
  // longer matches.
  EXPECT_FALSE(DecompressBuffer(checked.data(), std::int64_t(checked.size()), out, "secret", 1));
  // A compressed chunk under the wrong key type fails to decode.
  for (int mode : {1, 3, 7}) {
    // There is no checksum here, so the decoders of modes 1, 3 and 7 must fail by themselves on
    // bytes decrypted under the other key type.
    const Bytes packed = Chunk(data, mode, "secret", 0, true);
    EXPECT_FALSE(DecompressBuffer(packed.data(), std::int64_t(packed.size()), out, "secret", 1)) << mode;
  }
  // The input chunk is left as it was.
  const Bytes before = checked;
  ASSERT_TRUE(DecompressBuffer(checked.data(), std::int64_t(checked.size()), out, "secret", 0));
  EXPECT_TRUE(before == checked);
}

TEST(ChunkContainerTest, PpmPayloadHoldsOneBlockPerBlockSize) {
  // 1572864 bytes under mode 3's 1 MiB block size make two blocks, holding 1048576 and 524288
  // input bytes.
  const Bytes data = Compressible(1572864);
  const Bytes chunk = Chunk(data, 3);
  const std::uint8_t* payload = chunk.data() + kChunkHeaderSize;
  // The payload starts with the announced total length; then each block is a 32-bit length
  // followed by that many bytes, beginning with the block's parameter word.
  EXPECT_EQ(LoadLE32From(payload), 1572864u);
  const std::uint32_t first = LoadLE32From(payload + 4);
  EXPECT_EQ(LoadLE32From(payload + 8), 0x6184u);  // first block's parameter word
  const std::uint32_t second = LoadLE32From(payload + 8 + first);
  // 4 bytes for the announced length, 4 + first for block one and 4 + second for block two add up
  // to the packed size.
  EXPECT_EQ(8 + first + 4 + second, std::uint32_t(HeaderOf(chunk).PackedSize));
  Bytes out;
  ASSERT_TRUE(DecompressBuffer(chunk.data(), std::int64_t(chunk.size()), out, "", 0));
  EXPECT_TRUE(out == data);
  // Two blocks of the same data code to the same bytes: each starts an empty model.
  const Bytes half = Compressible(1048576);
  Bytes twice = half;
  twice.insert(twice.end(), half.begin(), half.end());
  const Bytes both = Chunk(twice, 3);
  // p points at the first block's length word, so block one starts at p + 4 and block two at p + 8
  // + l1.
  const std::uint8_t* p = both.data() + kChunkHeaderSize + 4;
  const std::uint32_t l1 = LoadLE32From(p), l2 = LoadLE32From(p + 4 + l1);
  EXPECT_EQ(l1, l2);
  EXPECT_TRUE(std::equal(p + 4, p + 4 + l1, p + 8 + l1));
}

TEST(ZlibBufferTest, GrowthRulesAndErrors) {
  // For 1000 input bytes the first output buffer is 1280 bytes.
  EXPECT_EQ(ZlibFirstOutputSize(1000), 1280);
  const Bytes data = Random(1000);
  Bytes packed, plain;
  // Level 9 on random bytes gives more than 1280 bytes, so the output buffer has to grow past its
  // first size.
  ZlibCompressBuffer(data.data(), 1000, packed, 9);  // random data grows the first buffer
  // With 0 as the expected size the whole stream still decodes.
  ZlibDecompressBuffer(packed.data(), std::int64_t(packed.size()), 0, plain);
  EXPECT_TRUE(plain == data);
  try {
    // The stream is one byte short while 1000 bytes are expected, so it ends early and the decoder
    // throws.
    ZlibDecompressBuffer(packed.data(), std::int64_t(packed.size()) - 1, 1000, plain);
    FAIL();
  } catch (const EDecompressionError& e) {
    EXPECT_STREQ(e.what(), "error");
    EXPECT_TRUE(plain.empty());
  }
  // Negative zlib return codes throw EZlibError; other codes come back unchanged.
  EXPECT_THROW(ZlibDecompressCheck(-3), EZlibError);
  EXPECT_EQ(ZlibDecompressCheck(2), 2);
}

// Leaves small 16-bit values in the stack below the caller, where the next call's
// locals will be.
[[gnu::noinline]] void LeaveSmallValuesOnTheStack() {
  // 131072 16-bit values take 256 KiB; volatile keeps the stores from being dropped, and noinline
  // keeps this frame a real one.
  volatile std::uint16_t area[131072];  // deeper than the coder's own state of 80 KB
  for (auto& value : area) value = 8;
}

// The fast coder's output follows from its input alone, not from what earlier calls left
// in the memory its state takes: a stale window size once cut its matches short.
TEST(ZlibBufferTest, TheFastCoderCompressesAlikeWhateverTheStackHeld) {
  const Bytes data = Compressible(524288);
  Bytes clean;
  // A new thread's stack has never held the values that LeaveSmallValuesOnTheStack writes, so this
  // run gives the reference output.
  std::thread([&] { FastDeflateChunk(data.data(), std::int64_t(data.size()), clean, 0); }).join();
  Bytes afterNoise;
  // The next call's state lands in memory just filled with 8s.
  LeaveSmallValuesOnTheStack();
  FastDeflateChunk(data.data(), std::int64_t(data.size()), afterNoise, 0);
  // 512 KiB of the repeated line must pack into fewer than 5242 bytes.
  EXPECT_LT(clean.size(), data.size() / 100);
  EXPECT_TRUE(afterNoise == clean) << afterNoise.size() << " bytes against " << clean.size();
}

// Chunks of the zlib modes written before the chunk coder changed carry zlib's own
// streams; they must stay readable, and both coders read each other's streams.
TEST(ZlibBufferTest, ChunksWithStreamsThatZlibWroteStayReadable) {
  Bytes data = Compressible(300000);
  const Bytes noise = Random(200000);
  data.insert(data.end(), noise.begin(), noise.end());
  for (int mode : {int(cmZlibFast), int(cmZlibNormal), int(cmZlibMax)}) {
    SCOPED_TRACE(mode);
    // The password and key type 1 make the flag bytes nonzero, which is why they are cleared
    // below; the crc is taken over the plain input, so it stays valid for the swapped payload.
    Bytes chunk = Chunk(data, mode, "pw", 1, false);
    Bytes zlibStream;
    // zlib level 1 stands in for the fast mode and level 9 for the other two.
    ZlibCompressBuffer(data.data(), std::int64_t(data.size()), zlibStream, mode == cmZlibFast ? 1 : 9);
    // the same chunk with zlib's stream in place of ours
    Bytes old(chunk.begin(), chunk.begin() + kChunkHeaderSize);
    // Restates the packed size for the substituted stream.
    StoreLE32Into(old, 4, std::uint32_t(zlibStream.size()));
    old[18] = old[19] = 0;  // not encrypted
    old.insert(old.end(), zlibStream.begin(), zlibStream.end());
    Bytes plain;
    EXPECT_TRUE(DecompressBuffer(old.data(), std::int64_t(old.size()), plain, "", 0));
    EXPECT_TRUE(plain == data);
    // and zlib reads what the chunk coder writes
    const Bytes ours = Chunk(data, mode);
    // The payload after the header goes straight to zlib's decoder with the exact original size.
    ZlibDecompressBuffer(ours.data() + kChunkHeaderSize, std::int64_t(ours.size()) - kChunkHeaderSize,
                         std::int64_t(data.size()), plain);
    EXPECT_TRUE(plain == data);
  }
  // A stream longer than the chunk announces is refused.
  Bytes stream;
  // A zlib stream made from exactly 1000 input bytes.
  ZlibCompressBuffer(data.data(), 1000, stream, 1);
  Bytes out;
  // InflateChunk is told 999 bytes, one fewer than the stream holds, and must throw without
  // output.
  EXPECT_THROW(InflateChunk(stream.data(), std::int64_t(stream.size()), 999, out), EDecompressionError);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace codec
