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
#include "codec/ChunkContainer.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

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

}  // namespace
}  // namespace codec
