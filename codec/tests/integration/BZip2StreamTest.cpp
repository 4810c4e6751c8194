// The bzip2 modes' payloads are standard bzip2 streams: the chunks of a file, joined, are
// one multi-stream bzip2 file that the bzip2 program and Python's bz2 module both read
// back to the data, whether one thread or several wrote it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codec/AKBFile.h"
#include "codec/BZip2Buffer.h"
#include "codec/ChunkContainer.h"
#include "codec/tests/FileBytes.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Rows of text with some noise between them: several chunks of every bzip2 mode.
Bytes Sample() {
  std::mt19937 rng(7);
  Bytes out;
  for (int row = 0; out.size() < 3500000; ++row) {
    const std::string line = std::to_string(row) + "|Norvale Ltd|" + std::to_string(rng() % 100000) + "|backup row\n";
    out.insert(out.end(), line.begin(), line.end());
    if (row % 50 == 0)
      for (int i = 0; i < 40; ++i) out.push_back(std::uint8_t(rng()));
  }
  return out;
}

// Every chunk's payload, in file order, joined.
Bytes JoinedPayloads(const Bytes& file, int mode) {
  Bytes joined;
  for (std::size_t pos = kAkbHeaderSize + kAkbDescriptionSize; pos + kChunkHeaderSize <= file.size();) {
    const TChunkHeader header = TChunkHeader::Load(file.data() + pos);
    EXPECT_EQ(header.Mode, mode);
    const auto begin = file.begin() + std::ptrdiff_t(pos + kChunkHeaderSize + std::size_t(header.ExtraSize));
    joined.insert(joined.end(), begin, begin + header.PackedSize);
    pos += kChunkHeaderSize + std::size_t(header.ExtraSize) + std::size_t(header.PackedSize);
  }
  return joined;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST(BZip2Streams, ChunksAreStandardStreamsAndTheSameWithOneAndManyThreads) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("bzip2_streams_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Bytes data = Sample();
  for (int level : {6, 7, 8}) {  // bzip2 block sizes 2, 6 and 9
    SCOPED_TRACE(testing::Message() << "level " << level);
    Bytes files[2];
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
      const std::string path = (dir / ("t" + std::to_string(threads[i]) + ".akb")).string();
      {
        TAKBFile file(path, kOpenCreate, level, 0, "", threads[i]);
        for (std::size_t pos = 0; pos < data.size(); pos += 1048576)
          file.Write(data.data() + pos, std::int64_t(std::min<std::size_t>(1048576, data.size() - pos)));
      }
      files[i] = FileBytes(path);
    }
    EXPECT_TRUE(files[0] == files[1]);
    const std::string joined = (dir / "joined.bz2").string(), back = (dir / "back.bin").string();
    PutBytes(joined, JoinedPayloads(files[1], level + 1));
    EXPECT_EQ(Shell("bzip2 -t '" + joined + "'"), 0);
    ASSERT_EQ(Shell("bzip2 -dc '" + joined + "' > '" + back + "'"), 0);
    EXPECT_TRUE(FileBytes(back) == data);
    fs::remove(back);
    ASSERT_EQ(Shell("python3 -c 'import bz2, sys; sys.stdout.buffer.write(bz2.decompress(open(sys.argv[1], \"rb\").read()))' '" +
                  joined + "' > '" + back + "'"),
              0);
    EXPECT_TRUE(FileBytes(back) == data);
  }
  fs::remove_all(dir);
}

Bytes Repeated(const std::string& unit, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = std::uint8_t(rng());
  return out;
}

// Byte k about twice as often as byte k + 1: code lengths past the writer's limit.
Bytes Skewed(std::size_t size) {
  std::mt19937 rng(3);
  Bytes out(size);
  for (auto& b : out) b = std::uint8_t(std::min(40, __builtin_ctz(rng() | 0x80000000u)) * 6);
  return out;
}

// The writer's texts that are hard for a block sorter: runs about the run-length step's
// limits, texts that repeat a shorter one (whose rotations are equal in groups), texts
// whose end is also their start, every byte value, blocks exactly full and one byte
// over, and skewed statistics. Each stream passes bzip2's test, and reads back in Python
// and in the library.
TEST(BZip2Streams, HardTextsWriteStreamsThatEveryReaderTakes) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("bzip2_texts_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Bytes every;
  for (int i = 0; i < 256; ++i) every.push_back(std::uint8_t(i));
  Bytes overlap = Repeated("abcab", 1);
  const Bytes tail = Repeated("abcab", 4000);
  overlap.insert(overlap.end(), tail.begin(), tail.end());
  overlap.push_back('a');
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"one byte", Repeated("x", 1)},
      {"two bytes", Repeated("ba", 1)},
      {"a text below its rotations", Repeated("aba", 1)},
      {"runs of 3 to 5", Repeated("aaabbbbccccc", 1000)},
      {"a run of 255", Repeated("a", 255)},
      {"a run of 256", Repeated("a", 256)},
      {"a run of 260", Repeated("a", 260)},
      {"one byte a million times", Repeated("a", 1000000)},
      {"a repeated pair", Repeated("ab", 300000)},
      {"every byte value, repeated", Repeated(std::string(every.begin(), every.end()), 3000)},
      {"an end that is its start", overlap},
      {"random bytes", RandomBytes(250000, 1)},
      {"a block of size 1 exactly full", RandomBytes(100000 - 19, 2)},
      {"one byte over", RandomBytes(100000 - 18, 2)},
      {"skewed statistics", Skewed(600000)},
  };
  int index = 0;
  for (const auto& c : cases) {
    for (int blockSize : {1, 9}) {
      SCOPED_TRACE(testing::Message() << c.what << ", block size " << blockSize);
      Bytes stream(3, 0xEE);  // bytes before the stream stay
      BZip2CompressBuffer(c.data.data(), std::int64_t(c.data.size()), stream, blockSize, 3);
      ASSERT_GT(stream.size(), 3u);
      EXPECT_EQ(stream[0], 0xEE);
      const Bytes bz(stream.begin() + 3, stream.end());
      const std::string name = (dir / ("case" + std::to_string(index++))).string();
      PutBytes(name + ".bin", c.data);
      PutBytes(name + ".bz2", bz);
      EXPECT_EQ(Shell("bzip2 -tq '" + name + ".bz2'"), 0);
      EXPECT_EQ(Shell("python3 -c 'import bz2, sys; sys.exit(bz2.decompress(open(sys.argv[1], \"rb\").read()) != "
                      "open(sys.argv[2], \"rb\").read())' '" +
                      name + ".bz2' '" + name + ".bin'"),
                0);
      Bytes back;
      BZip2DecompressBuffer(bz.data(), std::int64_t(bz.size()), std::int64_t(c.data.size()), back);
      EXPECT_TRUE(back == c.data);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace codec
