// The zstd modes' payloads are standard zstd frames: the zstd program decodes one chunk's
// payload alone to its block, lists it with its content size and checksum, and decodes the
// payloads of a whole file, joined, to the data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/AKBFile.h"
#include "codec/ChunkContainer.h"
#include "codec/tests/FileBytes.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Rows of text with some noise between them.
Bytes Sample(std::size_t size) {
  // A fixed seed gives the same rows and noise on every run, so the sizes the tests derive from
  // this data never change.
  std::mt19937 rng(9);
  Bytes out;
  for (int row = 0; out.size() < size; ++row) {
    const std::string line = std::to_string(row) + "|Norvale Ltd|" + std::to_string(rng() % 100000) + "|order row\n";
    out.insert(out.end(), line.begin(), line.end());
    // Every 50th row, row 0 included, is followed by 40 random bytes.
    if (row % 50 == 0)
      for (int i = 0; i < 40; ++i) out.push_back(std::uint8_t(rng()));
  }
  // The last row is cut so the result is exactly size bytes long.
  out.resize(size);
  return out;
}

// The payloads of a file's chunks, in file order.
std::vector<Bytes> Payloads(const Bytes& file, int mode) {
  std::vector<Bytes> payloads;
  // Chunks begin after the file header and description, and the walk stops once fewer bytes remain
  // than a chunk header needs.
  for (std::size_t pos = kAkbHeaderSize + kAkbDescriptionSize; pos + kChunkHeaderSize <= file.size();) {
    const TChunkHeader header = TChunkHeader::Load(file.data() + pos);
    EXPECT_EQ(header.Mode, mode);
    // The payload comes after the chunk header and its ExtraSize extra bytes, and PackedSize bytes
    // long; the next chunk follows directly after it.
    const auto begin = file.begin() + std::ptrdiff_t(pos + kChunkHeaderSize + std::size_t(header.ExtraSize));
    payloads.emplace_back(begin, begin + header.PackedSize);
    pos += kChunkHeaderSize + std::size_t(header.ExtraSize) + std::size_t(header.PackedSize);
  }
  return payloads;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Output(const std::string& command) {
  std::string text;
  // pclose is the deleter, so the pipe is closed on every return; if popen fails, the result is
  // empty text.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return text;
  char buffer[4096];
  // Reads until fread returns 0, whether at end of output or on error.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  return text;
}

TEST(ZstdFrames, ChunkPayloadsAreStandardFramesThatTheZstdProgramDecodes) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("zstd_frames_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int level : {9, 10, 11}) {
    const int mode = level + 1;
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const std::size_t block = std::size_t(BlockSizeForMode(mode));
    // One and a half blocks fill a first chunk of one whole block and a second chunk of half a
    // block, which is why exactly two payloads are expected.
    const Bytes data = Sample(block + block / 2);
    const std::string path = (dir / "file.akb").string();
    {
      TAKBFile file(path, kOpenCreate, level, 0, "", 4);
      file.Write(data.data(), std::int64_t(data.size()));
    }
    const std::vector<Bytes> payloads = Payloads(FileBytes(path), mode);
    ASSERT_EQ(payloads.size(), 2u);

    const std::string frame = (dir / "first.zst").string(), back = (dir / "back.bin").string();
    PutBytes(frame, payloads[0]);
    // The caller merges stderr into the captured text, so the listing is found wherever zstd
    // prints it; a content size of one block shows as "(N B)".
    const std::string listing = Output("zstd -lv '" + frame + "' 2>&1");
    EXPECT_NE(listing.find("XXH64"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(" + std::to_string(block) + " B)"), std::string::npos) << listing;
    ASSERT_EQ(Shell("zstd -q -d -f '" + frame + "' -o '" + back + "'"), 0);
    EXPECT_TRUE(FileBytes(back) == Bytes(data.begin(), data.begin() + std::ptrdiff_t(block)));

    // zstd reads frames laid end to end as one input and writes their contents one after another.
    Bytes joined = payloads[0];
    joined.insert(joined.end(), payloads[1].begin(), payloads[1].end());
    const std::string all = (dir / "all.zst").string();
    PutBytes(all, joined);
    EXPECT_EQ(Shell("zstd -q -t '" + all + "'"), 0);
    ASSERT_EQ(Shell("zstd -q -d -f '" + all + "' -o '" + back + "'"), 0);
    EXPECT_TRUE(FileBytes(back) == data);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace codec
