/*
 * Tests TAKBFile end to end on real files: each test writes through the class, inspects the raw
 * bytes by the layout these tests rely on (a 428-byte file header, then chunks each led by a
 * 24-byte header) and reads back through the class, often with one thread and several. Helpers
 * build data, walk chunk headers, fake a failing sink and rebuild expected stored chunks and
 * backup trailers. Errors are compared by their exact message text, so a changed message in the
 * library shows up here.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "codec/AKBFile.h"
#include "codec/ChunkContainer.h"
#include "codec/tests/FileBytes.h"
#include "codec/Errors.h"
#include "codec/Messages.h"
#include "codec/PasswordCipher.h"
#include "platform/Files.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Each test gets its own directory named by process id and test name, so concurrent runs and
// reruns never share files; TearDown removes it with everything in it.
class AKBFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("akb_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void RatioDescriptionAndRewindWith(int threads);

  fs::path dir_;
};

// Cycles through the 37 characters of a fixed text row, giving data that every mode compresses
// well.
Bytes Compressible(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t("42|Norvale Ltd|2026-12-15|backup row\n"[i % 37]);
  return out;
}

// The same n and seed give the same bytes on every run; the bytes do not compress.
Bytes Random(std::size_t n, unsigned seed = 11) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = std::uint8_t(rng());
  return out;
}

// Writes v little-endian over four bytes that must already exist in b from at on.
void PutLE32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// The chunk headers of a file, in order.
std::vector<TChunkHeader> Chunks(const Bytes& file) {
  std::vector<TChunkHeader> out;
  // Starts past the 428-byte file header and steps over each 24-byte chunk header plus its
  // PackedSize payload; a trailing piece shorter than a header ends the walk.
  for (std::size_t pos = 428; pos + 24 <= file.size();) {
    out.push_back(TChunkHeader::Load(file.data() + pos));
    pos += 24 + std::size_t(out.back().PackedSize);
  }
  return out;
}

// Writes all of data in one call and leaves the last block to the destructor's flush; threads is
// passed through as the file's thread count.
void WriteFile(const std::string& path, const Bytes& data, int level, const std::string& password = {}, int keyType = 0,
               int threads = 1) {
  TAKBFile file(path, kOpenCreate, level, keyType, password, threads);
  EXPECT_EQ(file.Write(data.data(), std::int64_t(data.size())), std::int64_t(data.size()));
}

// Reads in pieces until one comes back shorter than asked, then requires one more read to return
// 0; the default of 70001 bytes makes pieces cross block edges at uneven places.
Bytes ReadAll(const std::string& path, const std::string& password = {}, int keyType = 0, std::int64_t piece = 70001,
              int threads = 1) {
  TAKBFile file(path, kOpenReadShared, 0, keyType, password, threads);
  Bytes out;
  Bytes buffer(static_cast<std::size_t>(piece));
  for (;;) {
    const std::int64_t n = file.Read(buffer.data(), piece);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    if (n < piece) break;
  }
  EXPECT_EQ(file.Read(buffer.data(), piece), 0);
  return out;
}

// Gives the exception's text, or "(no error)" when action returns, so message checks also catch a
// call that does not throw.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(AKBFileTest, EmptyFileLayout) {
  const std::string path = Path("empty.akb");
  { TAKBFile file(path, kOpenCreate, 1, 0, ""); }
  const Bytes bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), 428u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "AKBF");
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0x00, 0x00, 0x40, 0x40}));
  EXPECT_EQ(bytes[8], 0);  // not encrypted
  EXPECT_EQ(Bytes(bytes.begin() + 9, bytes.begin() + 13), Bytes(4, 0));
  EXPECT_EQ(bytes[13], 2);  // Level 1 is mode 2
  // Offset 14 holds a little-endian 32-bit field, here 44 + 256 = 300; OpeningErrors rejects 301
  // in the same place.
  EXPECT_EQ(Bytes(bytes.begin() + 14, bytes.begin() + 18), (Bytes{44, 1, 0, 0}));
  // From 18 on the header is zero without a password; PasswordsWithBothKeyTypes sees bytes 28 to
  // 127 filled once one is set.
  EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.end()), Bytes(410, 0));
  TAKBFile reader(path, kOpenReadShared, 0, 0, "");
  std::uint8_t buffer[16];
  EXPECT_EQ(reader.Read(buffer, 16), 0);
  EXPECT_EQ(reader.Description(), "");
}

TEST_F(AKBFileTest, EveryModeRoundTripsAtBlockEdges) {
  // Levels run from -1 to kHighestMode - 1, each giving mode level + 1, the value checked at byte
  // 13.
  for (int level = -1; level < kHighestMode; ++level) {
    const int mode = level + 1;
    const std::size_t block = std::size_t(BlockSizeForMode(mode));
    // Per mode: empty data, one byte, exactly one block, one block and a byte, and 100000 random
    // bytes, which probe where chunks are cut.
    const std::vector<Bytes> samples = {{}, {0x7F}, Compressible(block), Compressible(block + 1), Random(100000)};
    for (std::size_t i = 0; i < samples.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " sample " << i);
      const std::string path = Path("m" + std::to_string(mode) + "_" + std::to_string(i) + ".akb");
      WriteFile(path, samples[i], level);
      const Bytes file = FileBytes(path);
      EXPECT_EQ(file[13], mode);
      // Each chunk is what the chunk container makes of its block, however the file wrote it.
      std::size_t at = 428, plain = 0;
      for (const auto& chunk : Chunks(file)) {
        EXPECT_EQ(chunk.Mode, mode);
        EXPECT_EQ(chunk.HasCrc, 0);
        EXPECT_EQ(chunk.Encrypted, 0);
        Bytes expected;
        // CompressBuffer codes the same plain range in the same mode, so the file's chunk must
        // equal its output byte for byte; at walks the file and plain walks the data.
        ASSERT_TRUE(CompressBuffer(samples[i].data() + plain, chunk.OriginalSize, expected, "", 0, mode, true));
        EXPECT_TRUE(Bytes(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + expected.size())) ==
                    expected);
        at += expected.size();
        plain += std::size_t(chunk.OriginalSize);
      }
      EXPECT_TRUE(ReadAll(path) == samples[i]);
    }
  }
}

TEST_F(AKBFileTest, PasswordsWithBothKeyTypes) {
  const Bytes data = [] {
    Bytes d = Compressible(700000);
    const Bytes r = Random(50000);
    d.insert(d.end(), r.begin(), r.end());
    return d;
  }();
  // -1 stores blocks and 9 to 11 are the zstd levels, so every kind of chunk is encrypted once.
  for (int level : {-1, 1, 2, 6, 9, 10, 11}) {
    for (int keyType : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " key " << keyType);
      const std::string path = Path("pw" + std::to_string(level) + "_" + std::to_string(keyType) + ".akb");
      WriteFile(path, data, level, "S3cret!", keyType);
      const Bytes file = FileBytes(path);
      EXPECT_EQ(file[8], 1);
      // Bytes 28 to 127 of the header are no longer all zero once a password is set.
      EXPECT_NE(Bytes(file.begin() + 28, file.begin() + 128), Bytes(100, 0));
      for (const auto& chunk : Chunks(file)) EXPECT_EQ(chunk.Encrypted, 1);
      EXPECT_TRUE(ReadAll(path, "S3cret!", keyType) == data);
      // Opening with the other key type fails as a wrong password does.
      EXPECT_EQ(MessageOf([&] { TAKBFile f(path, kOpenReadShared, 0, 1 - keyType, "S3cret!"); }),
                "Cannot decrypt file \"" + path + "\". Invalid password.");
    }
  }
}

TEST_F(AKBFileTest, WriteStoresFullBlocksAtOnce) {
  const std::string path = Path("blocks.akb");
  const Bytes block = Compressible(1048576);
  {
    TAKBFile file(path, kOpenCreate, 1, 0, "");  // mode 2: 1 MB blocks
    // A zero or negative count stores nothing and is returned as given: -5 comes back -5 and the
    // data size stays 0.
    EXPECT_EQ(file.Write(block.data(), 0), 0);
    EXPECT_EQ(file.Write(block.data(), -5), -5);
    EXPECT_EQ(file.GetDataSize(), 0);
    EXPECT_EQ(file.Write(block.data(), std::int64_t(block.size())), std::int64_t(block.size()));
    const std::int64_t size = file.GetFileSize();
    EXPECT_GT(size, 428);  // the chunk was stored before Write returned
    file.Flush();
    EXPECT_EQ(file.GetFileSize(), size);  // nothing was waiting
  }
  EXPECT_EQ(Chunks(FileBytes(path)).size(), 1u);

  const std::string path2 = Path("blocks2.akb");
  // One byte past a 1 MB block: the full block is the first chunk and the extra byte a second
  // chunk of 1.
  const Bytes more = Compressible(1048577);
  WriteFile(path2, more, 1);
  const auto chunks = Chunks(FileBytes(path2));
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].OriginalSize, 1048576);
  EXPECT_EQ(chunks[1].OriginalSize, 1);

  // Many small writes that straddle block edges.
  const std::string path3 = Path("pieces.akb");
  // Three 512 KB blocks plus 17, written in 65537-byte pieces, so most Writes cross a block edge.
  const Bytes data = Compressible(3 * 524288 + 17);
  {
    TAKBFile file(path3, kOpenCreate, 0, 0, "");  // mode 1: 512 KB blocks
    for (std::size_t pos = 0; pos < data.size(); pos += 65537) {
      const auto n = std::int64_t(std::min<std::size_t>(65537, data.size() - pos));
      file.Write(data.data() + pos, n);
    }
  }
  // Pieces of 4096 bytes and of a whole block must both give the data back.
  EXPECT_TRUE(ReadAll(path3, {}, 0, 4096) == data);
  EXPECT_TRUE(ReadAll(path3, {}, 0, 524288) == data);
}

// A sink in memory whose writes fail once told to, as a full or vanished disk does.
struct TFailingSink {
  std::string Bytes;
  off64_t Position = 0;
  bool Fail = false;

  // Fails with ENOSPC once Fail is set; otherwise writes at Position, growing Bytes when the write
  // runs past its end.
  static ssize_t Write(void* Cookie, const char* Data, size_t Size) {
    auto& sink = *static_cast<TFailingSink*>(Cookie);
    if (sink.Fail) {
      errno = ENOSPC;
      return -1;
    }
    if (sink.Bytes.size() < static_cast<size_t>(sink.Position) + Size) sink.Bytes.resize(sink.Position + Size);
    sink.Bytes.replace(static_cast<size_t>(sink.Position), Size, Data, Size);
    sink.Position += static_cast<off64_t>(Size);
    return static_cast<ssize_t>(Size);
  }
  // Resolves SEEK_SET, SEEK_CUR and SEEK_END against Position and the stored size, and reports the
  // new offset back through Offset.
  static int Seek(void* Cookie, off64_t* Offset, int Whence) {
    auto& sink = *static_cast<TFailingSink*>(Cookie);
    sink.Position = *Offset + (Whence == SEEK_CUR ? sink.Position : Whence == SEEK_END ? off64_t(sink.Bytes.size()) : 0);
    *Offset = sink.Position;
    return 0;
  }
  // No read or close callback is given; all state lives in this struct, which must outlive the
  // stream.
  std::FILE* Open() { return ::fopencookie(this, "w+", {nullptr, Write, Seek, nullptr}); }
};

TEST_F(AKBFileTest, ADescriptionTheFileCannotTakeFailsWhereItIsSet) {
  TFailingSink sink;
  TAKBFile file(sink.Open(), "sink.akb", -1, 0, "");
  const Bytes data = Compressible(5000);
  file.Write(data.data(), std::int64_t(data.size()));
  file.Flush();
  sink.Fail = true;  // the data is out; the description is the next write
  // Setting the description writes to the file, and that write's failure is raised by this call.
  EXPECT_THROW(file.SetDescription("after the data"), Exception);
}

TEST_F(AKBFileTest, RatioDescriptionAndRewind) {
  // Each check runs with one thread and with three.
  for (int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    RatioDescriptionAndRewindWith(threads);
  }
}

void AKBFileTest::RatioDescriptionAndRewindWith(int threads) {
  const std::string path = Path("ratio.akb");
  const Bytes data = Compressible(300000);
  // Level 2 with key type 1 and a password; the reader below reports mode 3 for it.
  TAKBFile file(path, kOpenCreate, 2, 1, "pw", threads);
  EXPECT_EQ(file.GetRatio(), 0.0f);
  file.Write(data.data(), std::int64_t(data.size()));
  // 310 characters starting with Hello; the reader below gets only the first 300.
  file.SetDescription(std::string(310, 'd').replace(0, 5, "Hello"));
  // The ratio is the saving in percent of the plain size: 300000 bytes in a 30000-byte file would
  // give 90.
  const double expected = (300000.0 - double(file.GetFileSize())) / 300000.0 * 100.0;
  EXPECT_FLOAT_EQ(file.GetRatio(), float(expected));
  EXPECT_EQ(file.GetDataSize(), 300000);
  // After Rewind the written file reads from its first byte: asks of 200000 and 200000 return
  // 200000 and the 100000 left.
  file.Rewind();
  Bytes back(data.size() + 10);
  EXPECT_EQ(file.Read(back.data(), 200000), 200000);
  EXPECT_EQ(file.Read(back.data() + 200000, 200000), 100000);
  back.resize(300000);
  EXPECT_TRUE(back == data);
  const std::int64_t size = file.GetFileSize();
  file.Rewind();
  EXPECT_EQ(file.Read(back.data(), 10), 10);
  EXPECT_EQ(file.GetFileSize(), size);  // reading adds nothing
  // A zero-length write after reading changes nothing.
  EXPECT_EQ(file.Write(back.data(), 0), 0);

  TAKBFile reader(path, kOpenReadShared, 0, 1, "pw");
  EXPECT_EQ(reader.Description(), std::string(300, 'd').replace(0, 5, "Hello"));
  EXPECT_EQ(reader.Mode(), 3);

  // A negative saving: incompressible data grows a little.
  const std::string noisy = Path("noise.akb");
  // Mode 1 on 1000 random bytes: the file is larger than its data, so the ratio falls below zero.
  TAKBFile grown(noisy, kOpenCreate, 0, 0, "");
  const Bytes noise = Random(1000);
  grown.Write(noise.data(), 1000);
  EXPECT_LT(grown.GetRatio(), 0.0f);
  EXPECT_FLOAT_EQ(grown.GetRatio(), float((1000.0 - double(grown.GetFileSize())) / 1000.0 * 100.0));
}

TEST_F(AKBFileTest, OpeningErrors) {
  const std::string path = Path("enc.akb");
  WriteFile(path, Compressible(1000), 1, "right", 0);
  struct Case {
    std::function<void()> open;
    std::string message;
  };
  const std::string q = "\"" + path + "\"";
  // A missing password, a wrong one or the wrong key type fails on opening for reading; a level of
  // 12 or -2 fails on creating.
  const Case cases[] = {
      {[&] { TAKBFile f(path, kOpenReadShared, 0, 0, ""); }, "Cannot decrypt file " + q + ". Please specify password."},
      {[&] { TAKBFile f(path, kOpenReadShared, 0, 0, "wrong"); }, "Cannot decrypt file " + q + ". Invalid password."},
      {[&] { TAKBFile f(path, kOpenReadShared, 0, 1, "right"); }, "Cannot decrypt file " + q + ". Invalid password."},
      {[&] { TAKBFile f(Path("x.akb"), kOpenCreate, 12, 0, ""); }, "Compression level out of range."},
      {[&] { TAKBFile f(Path("x.akb"), kOpenCreate, -2, 0, ""); }, "Compression level out of range."},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.open), c.message);

  const Bytes good = FileBytes(path);
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  };
  // Each damage gets the same message: too short, a signature byte changed, a description size of
  // 301, or 0xFFFFFFFF taken as negative.
  const Damage headers[] = {
      {"short header", [](Bytes& b) { b.resize(127); }},
      {"signature", [](Bytes& b) { b[2] = 'X'; }},
      {"description size above 300", [](Bytes& b) { PutLE32(b, 14, 301); }},
      {"negative description size", [](Bytes& b) { PutLE32(b, 14, 0xFFFFFFFFu); }},
  };
  for (const auto& d : headers) {
    SCOPED_TRACE(d.what);
    Bytes bytes = good;
    d.apply(bytes);
    const std::string damaged = Path("bad.akb");
    PutBytes(damaged, bytes);
    EXPECT_EQ(MessageOf([&] { TAKBFile f(damaged, kOpenReadShared, 0, 0, "right"); }),
              "File \"" + damaged + "\" is not AKB file or has invalid header.");
  }
  // A missing file surfaces as a system error, not as one of the library's messages.
  EXPECT_THROW(TAKBFile(Path("missing.akb"), kOpenReadShared, 0, 0, ""), std::system_error);

  // A FIFO is refused at once; opening it for reading would wait for a writer for ever.
  const std::string fifo = Path("fifo.akb");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(MessageOf([&] { TAKBFile f(fifo, kOpenReadShared, 0, 0, ""); }),
            "File \"" + fifo + "\" is not AKB file or has invalid header.");
  std::string message = "unchanged";
  int keyType = 7;
  // The probe returns 0 for a FIFO, as it does for files that are not encrypted AKB files.
  EXPECT_EQ(ProbeAkbPassword(fifo, "pw", message, keyType), 0);

  // A mode of a later version is named, before any password is asked for.
  Bytes later = good;
  // Byte 13 is the file's mode byte; 13 is beyond what this version reads, and the check comes
  // before the password on this encrypted file.
  later[13] = 13;
  PutBytes(Path("later.akb"), later);
  EXPECT_EQ(MessageOf([&] { TAKBFile f(Path("later.akb"), kOpenReadShared, 0, 0, ""); }),
            "File \"" + Path("later.akb") + "\" uses compression mode 13, which this version cannot read.");

  // Another version number opens normally.
  Bytes version = good;
  // Bytes 4 to 7 held 0x00 0x00 0x40 0x40 in EmptyFileLayout; changing the last of them still
  // opens.
  version[7] = 0x41;
  PutBytes(Path("v.akb"), version);
  EXPECT_TRUE(ReadAll(Path("v.akb"), "right", 0) == Compressible(1000));
}

TEST_F(AKBFileTest, DamagedChunksEndTheReading) {
  const Bytes data = Compressible(1048576 + 5000);  // two chunks in mode 2
  const std::string path = Path("good.akb");
  WriteFile(path, data, 1);
  const Bytes good = FileBytes(path);
  // The second chunk's header follows the file header, the first chunk header and the first
  // payload.
  const std::size_t second = 428 + 24 + std::size_t(Chunks(good)[0].PackedSize);
  const std::string q = "\"" + Path("bad.akb") + "\"";
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    std::string message;
  };
  // Offsets from the first chunk at 428: +4 PackedSize, +8 OriginalSize, +16 the chunk's mode, +20
  // an extra size. Sizes that reach past the file read as a read failure; damage in what was read
  // reads as a decompression error.
  const Damage cases[] = {
      {"truncated payload", [](Bytes& b) { b.erase(b.end() - 3, b.end()); }, "Cannot read buffer from file " + q},
      {"truncated chunk header", [&](Bytes& b) { b.resize(second + 10); }, "Cannot read buffer from file " + q},
      {"flipped payload byte", [](Bytes& b) { b[428 + 24 + 40] ^= 0xFF; }, "Decompression error."},
      {"flipped chunk magic", [](Bytes& b) { b[428] = 'X'; }, "Decompression error."},
      {"huge packed size", [](Bytes& b) { PutLE32(b, 428 + 4, 0x7FFFFFF0u); }, "Cannot read buffer from file " + q},
      {"negative packed size", [](Bytes& b) { PutLE32(b, 428 + 4, 0x80000000u); }, "Decompression error."},
      {"huge original size", [](Bytes& b) { PutLE32(b, 428 + 8, 0x7FFFFFF0u); }, "Decompression error."},
      {"negative original size", [](Bytes& b) { PutLE32(b, 428 + 8, 0xFFFFFFFFu); }, "Decompression error."},
      {"original size off by one", [](Bytes& b) { PutLE32(b, 428 + 8, 1048575); }, "Decompression error."},
      {"zlib chunk marked zstd", [](Bytes& b) { b[428 + 16] = 12; }, "Decompression error."},
      {"mode of a later version", [](Bytes& b) { b[428 + 16] = 13; },
       "File " + q + " uses compression mode 13, which this version cannot read."},
      {"extra size past the file", [](Bytes& b) { PutLE32(b, 428 + 20, 0x7FFFFFF0u); }, "Cannot read buffer from file " + q},
  };
  for (int threads : {1, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
      Bytes bytes = good;
      c.apply(bytes);
      PutBytes(Path("bad.akb"), bytes);
      TAKBFile file(Path("bad.akb"), kOpenReadShared, 0, 0, "", threads);
      Bytes buffer(data.size());
      std::string message = "(no error)";
      std::int64_t delivered = 0;
      try {
        for (std::int64_t n; (n = file.Read(buffer.data() + delivered, 65536)) > 0;) delivered += n;
      } catch (const Exception& e) {
        message = e.what();
      }
      EXPECT_EQ(message, c.message);
      // The bytes delivered before the failure equal the start of the data.
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + delivered, data.begin()));  // the chunks before it
      EXPECT_EQ(file.Read(buffer.data(), 65536), 0);  // no block is held after the failure
      EXPECT_EQ(file.Read(buffer.data(), 1), 0);
    }
  }
}

TEST_F(AKBFileTest, FailedFlushIsReportedBySizeQueriesNotTheDestructor) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Bytes data = Random(3 * 1048576 + 5000);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::string message;
    {
      // /dev/full accepts the open and fails every write with ENOSPC.
      TAKBFile file("/dev/full", kOpenCreate, -1, 0, "", threads);
      // 5000 bytes fill no block, so nothing is written until a size query makes the file store
      // them and report the failure.
      file.Write(data.data(), 5000);
      message = MessageOf([&] { file.GetDataSize(); });
      EXPECT_EQ(MessageOf([&] { file.GetFileSize(); }), message);
      EXPECT_EQ(MessageOf([&] { file.GetRatio(); }), message);
      // a failed store is sticky for the blocks that follow
      EXPECT_EQ(MessageOf([&] { file.Write(data.data(), std::int64_t(data.size())); }), message);
    }  // the destructor's flush fails quietly
    EXPECT_EQ(message, "Cannot write to file \"/dev/full\": No space left on device");
    // many whole blocks: the failure stops the writing part way
    TAKBFile file("/dev/full", kOpenCreate, -1, 0, "", threads);
    EXPECT_EQ(MessageOf([&] {
                for (int i = 0; i < 20; ++i) file.Write(data.data(), std::int64_t(data.size()));
                file.Flush();
              }),
              message);
  }
}

// The chunks of a stored file with `data` written in two parts: each block its header and
// its bytes, encrypted alone from the cipher's start when there is a password.
Bytes StoredChunks(const Bytes& data, std::size_t firstPart, const std::string& password) {
  Bytes out;
  const auto add = [&](std::size_t from, std::size_t to) {
    // Blocks restart at each part's start: with firstPart = 5 MB + 17, the sixth block holds only
    // 17 bytes.
    for (std::size_t at = from; at < to; at += 1048576) {
      Bytes block(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(std::min(to, at + 1048576)));
      std::uint8_t header[24];
      // The header is built for a stored chunk of this size, marked encrypted when there is a
      // password.
      StoreStoredChunkHeader(std::int32_t(block.size()), !password.empty(), header);
      if (!password.empty()) EncryptWithPassword(password, 0, block.data(), std::int64_t(block.size()));
      out.insert(out.end(), header, header + 24);
      out.insert(out.end(), block.begin(), block.end());
    }
  };
  add(0, firstPart);
  add(firstPart, data.size());
  return out;
}

// Stored blocks are written by the pool's workers in groups (encrypted there with a
// password, side by side; with one thread in groups on the caller's): files flushed part
// way, given a description between groups and read back while written come out as each
// block coded alone, with their sizes right at each point.
TEST_F(AKBFileTest, StoredBlocksWrittenInGroupsMatchEachBlockCodedAlone) {
  // Nine blocks plus 4321 random bytes at level -1, so every block is stored.
  const Bytes data = Random(9 * 1048576 + 4321);
  const std::size_t flushAt = 5 * 1048576 + 17;
  for (const std::string password : {"pw", ""}) {
    SCOPED_TRACE(password.empty() ? "no password" : "password");
    Bytes files[2];
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const std::string path = Path(std::to_string(threads) + ".akb");
      TAKBFile file(path, kOpenCreate, -1, 0, password, threads);
      file.Write(data.data(), std::int64_t(flushAt));
      const std::int64_t flushed = file.GetFileSize();
      // GetFileSize equals the size on disk, so it stores the part block first; that is why a
      // chunk ends after 17 bytes.
      EXPECT_EQ(flushed, std::int64_t(fs::file_size(path)));
      file.SetDescription("between the groups");
      file.Write(data.data() + flushAt, std::int64_t(data.size() - flushAt));
      const std::int64_t whole = file.GetFileSize();
      EXPECT_EQ(whole, std::int64_t(fs::file_size(path)));
      EXPECT_EQ(file.GetDataSize(), std::int64_t(data.size()));
      // files[0] is the one-thread file, files[1] the four-thread file.
      files[threads > 1] = FileBytes(path);
      EXPECT_TRUE(ReadAll(path, password, 0, 1048576, threads) == data);
    }
    EXPECT_TRUE(files[0] == files[1]);
    ASSERT_GT(files[0].size(), 428u);
    EXPECT_TRUE(Bytes(files[0].begin() + 428, files[0].end()) == StoredChunks(data, flushAt, password));
    // Six chunks for the first part (five full and 17 bytes) and five for the rest (four full and
    // 4304 bytes).
    ASSERT_EQ(Chunks(files[1]).size(), 11u);
    EXPECT_EQ(Chunks(files[1])[5].OriginalSize, 17);  // the block cut by the flush
  }
}

// A positioned write that fails on a worker is reported as the caller's own write is.
TEST_F(AKBFileTest, AWorkersFailedWriteIsReportedWithItsReason) {
  const Bytes data = Random(6 * 1048576);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG instead of ending the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A 3 MB cap, so writing 6 MB fails part way.
  small.rlim_cur = 3 * 1048576;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> messages, expected;
  for (const std::string password : {"pw", ""}) {
    for (int threads : {1, 4}) {
      const std::string path = Path(std::to_string(threads) + password + ".akb");
      TAKBFile file(path, kOpenCreate, -1, 0, password, threads);
      messages.push_back(MessageOf([&] {
        file.Write(data.data(), std::int64_t(data.size()));
        file.Flush();
      }));
      // EFBIG's text, the same whether the failing write ran on a worker or on the caller's
      // thread.
      expected.push_back("Cannot write to file \"" + path + "\": File too large");
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(messages, expected);
}

// Coding in a pool of threads gives the file that one thread writes, and reads any file.
TEST_F(AKBFileTest, ThreadsWriteAndReadTheSameFile) {
  Bytes data = Compressible(2 * 1048576 + 333);
  const Bytes noise = Random(1200000);
  data.insert(data.end(), noise.begin(), noise.end());
  struct Case {
    int level;
    std::string password;
    int keyType;
  };
  // Stored, zlib and other levels, some with a password and key type 1.
  const Case cases[] = {{-1, "", 0}, {-1, "pw", 0}, {0, "", 0}, {0, "pw", 1}, {1, "pw", 0},
                        {5, "", 0}, {6, "", 0}, {8, "pw", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.password.empty() ? "" : " with password"));
    const std::string one = Path("one.akb"), many = Path("many.akb");
    WriteFile(one, data, c.level, c.password, c.keyType, 1);
    // pieces that fill blocks bit by bit, and pieces of a whole stored block each
    for (const std::size_t piece : {std::size_t{300007}, std::size_t{1048576}}) {
      {
        // Four threads must give the same bytes as one, whether 300007-byte pieces fill blocks
        // unevenly or each piece is a whole 1 MB block.
        TAKBFile file(many, kOpenCreate, c.level, c.keyType, c.password, 4);
        for (std::size_t pos = 0; pos < data.size(); pos += piece) {
          file.Write(data.data() + pos, std::int64_t(std::min<std::size_t>(piece, data.size() - pos)));
        }
        EXPECT_EQ(file.GetDataSize(), std::int64_t(data.size()));
      }
      EXPECT_TRUE(FileBytes(one) == FileBytes(many)) << "pieces of " << piece;
    }
    // Read back with other thread counts and piece sizes, one larger than two blocks.
    EXPECT_TRUE(ReadAll(one, c.password, c.keyType, 70001, 3) == data);
    EXPECT_TRUE(ReadAll(many, c.password, c.keyType, 2 * 1048576 + 1, 8) == data);
  }
}

// The zstd modes over several of their larger blocks: one thread and many write the same
// bytes, with and without a password, and any number of threads reads them back.
TEST_F(AKBFileTest, ZstdModesAreTheSameWithOneAndManyThreads) {
  for (int level : {9, 10, 11}) {
    const std::size_t block = std::size_t(BlockSizeForMode(level + 1));
    // 2 × block − 100000 compressible bytes and 100001 random ones make two full blocks and a
    // one-byte third, hence three chunks.
    Bytes data = Compressible(2 * block - 100000);
    const Bytes noise = Random(100001);
    data.insert(data.end(), noise.begin(), noise.end());  // two blocks and one byte
    for (const std::string password : {"", "pw"}) {
      SCOPED_TRACE(testing::Message() << "level " << level << (password.empty() ? "" : " with password"));
      const std::string one = Path("one.akb"), many = Path("many.akb");
      WriteFile(one, data, level, password, 1, 1);
      WriteFile(many, data, level, password, 1, 4);
      const Bytes file = FileBytes(one);
      EXPECT_TRUE(file == FileBytes(many));
      EXPECT_EQ(Chunks(file).size(), 3u);
      EXPECT_TRUE(ReadAll(one, password, 1, 1048576, 4) == data);
      EXPECT_TRUE(ReadAll(many, password, 1, 70001, 1) == data);
    }
  }
}

TEST_F(AKBFileTest, ProbeAkbPasswordCodes) {
  const std::string plain = Path("plain.akb"), k0 = Path("k0.akb"), k1 = Path("k1.akb"), small = Path("small.bin");
  WriteFile(plain, Compressible(100), 0);
  WriteFile(k0, Compressible(100), 0, "pw", 0);
  WriteFile(k1, Compressible(100), 0, "pw", 1);
  PutBytes(small, Bytes(100, 'A'));
  struct Case {
    std::string file, password;
    int code, keyType;
    std::string message;
  };
  // -100 no file, -102 no password, -103 wrong password, else 0; keyType is -1 except when the
  // password opens an encrypted file, and message changes only on an error.
  const Case cases[] = {
      {Path("none.akb"), "pw", -100, -1, "Can't found file."},
      {small, "pw", 0, -1, "unchanged"},
      {plain, "pw", 0, -1, "unchanged"},
      {k0, "", -102, -1, "No password specified."},
      {k0, "pw", 0, 0, "unchanged"},
      {k1, "pw", 0, 1, "unchanged"},
      {k1, "bad", -103, -1, "Invalid password."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.password);
    std::string message = "unchanged";
    int keyType = 7;
    EXPECT_EQ(ProbeAkbPassword(c.file, c.password, message, keyType), c.code);
    EXPECT_EQ(keyType, c.keyType);
    EXPECT_EQ(message, c.message);
  }
}

// The trailer frame that ends the server's backup stream after Before bytes of it.
Bytes StreamTrailer(std::uint64_t Before) {
  Bytes payload;
  const auto text = [&](const std::string& t) {
    // Each field is a 4-byte little-endian length with only its low byte set, so fields stay under
    // 256 bytes, then its text.
    const Bytes size{std::uint8_t(t.size()), 0, 0, 0};
    payload.insert(payload.end(), size.begin(), size.end());
    payload.insert(payload.end(), t.begin(), t.end());
  };
  for (const std::string& field : {std::string("finish_date"), std::string("2026-12-15 21:00:00.000"),
                                   std::string("pages"), std::string("12"), std::string("bytes"),
                                   std::to_string(Before)})
    text(field);
  // Sums 8-byte little-endian words, the last zero-padded: a adds each word starting from 1, b
  // adds each running a, and the two are mixed with the payload length.
  std::uint64_t a = 1, b = 0;
  for (std::size_t at = 0; at < payload.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, payload.data() + at, std::min<std::size_t>(8, payload.size() - at));
    a += word;
    b += a;
  }
  const std::uint64_t sum = a ^ (b << 32 | b >> 32) ^ payload.size();
  // Tag AKBT, four zero bytes, the payload length in 8 bytes, the payload, then the 8-byte sum.
  Bytes frame = {'A', 'K', 'B', 'T', 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) frame.push_back(std::uint8_t(std::uint64_t(payload.size()) >> (8 * i)));
  frame.insert(frame.end(), payload.begin(), payload.end());
  for (int i = 0; i < 8; ++i) frame.push_back(std::uint8_t(sum >> (8 * i)));
  return frame;
}

// Data of Size bytes that ends as the server's stream does.
Bytes StreamOf(std::size_t Size) {
  Bytes data = Random(Size);
  // The count before the trailer has as many digits as Size, so the frame is as long.
  const Bytes trailer = StreamTrailer(Size - StreamTrailer(Size).size());
  // The trailer overwrites the last bytes, so the data ends with a trailer that counts the bytes
  // before it.
  std::copy(trailer.begin(), trailer.end(), data.end() - std::ptrdiff_t(trailer.size()));
  return data;
}

TEST_F(AKBFileTest, AReaderOfABackupRefusesAFileThatEndsEarly) {
  constexpr std::size_t kBlock = 1048576;  // stored chunks
  const std::string ends = "File \"" + Path("f.akb") + "\" ends before the end of its backup data: the file is incomplete.";
  struct Case {
    const char* what;
    Bytes data;
    std::size_t cutAfterChunks;  // 0: the whole file
    bool whole;
  };
  // Incomplete: an empty file, a cut at a chunk edge, whole blocks without the trailer, and a cut
  // before the trailer's block; a short last chunk or a trailer at the very end counts as whole.
  const Case cases[] = {
      {"no chunk at all", {}, 0, false},
      {"a short last chunk", Random(kBlock + 5000), 0, true},
      {"cut at a chunk boundary", Random(kBlock + 5000), 1, false},
      {"whole blocks ending with the stream's end", StreamOf(2 * kBlock), 0, true},
      {"whole blocks ending elsewhere", Random(2 * kBlock), 0, false},
      {"cut before the block with the stream's end", StreamOf(2 * kBlock), 1, false},
  };
  for (int threads : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
      WriteFile(Path("f.akb"), c.data, -1);
      if (c.cutAfterChunks > 0) {
        Bytes bytes = FileBytes(Path("f.akb"));
        // Keeps the header and cutAfterChunks stored chunks of 24 + 1 MB bytes each.
        bytes.resize(428 + c.cutAfterChunks * (24 + kBlock));
        PutBytes(Path("f.akb"), bytes);
      }
      TAKBFile file(Path("f.akb"), kOpenReadShared, 0, 0, "", threads);
      EXPECT_EQ(MessageOf([&] { file.RequireWholeData(); }), c.whole ? "(no error)" : ends);
      if (c.whole) {
        EXPECT_EQ(ReadAll(Path("f.akb")), c.data);
      }
    }
  }
  // A file cut while it is read ends the reading with the same message.
  for (int threads : {1, 2}) {
    WriteFile(Path("f.akb"), Random(2 * kBlock + 5000), -1);
    TAKBFile file(Path("f.akb"), kOpenReadShared, 0, 0, "", threads);
    file.RequireWholeData();
    // Cut after opening to two whole chunks, dropping the 5000-byte third.
    fs::resize_file(Path("f.akb"), 428 + 2 * (24 + kBlock));
    Bytes buffer(65536);
    EXPECT_EQ(MessageOf([&] {
                while (file.Read(buffer.data(), std::int64_t(buffer.size())) > 0) {
                }
              }),
              ends)
        << threads << " threads";
    // After the failure the reader delivers nothing more.
    EXPECT_EQ(file.Read(buffer.data(), 1), 0);
  }
}

TEST_F(AKBFileTest, AFileOpenOnADescriptorIsNeverReachedThroughItsName) {
  const Bytes data = Compressible(300000);
  std::ofstream(Path("victim")) << "not to be written";
  // The writer and the reader below reach the file only through the claim's descriptor.
  auto claim = platform::ClaimedFile::Claim(Path("x.akb.partial"), 0600);
  ASSERT_TRUE(claim.has_value());
  // The name is swapped for a link after the claim, before and while the file is written.
  fs::rename(Path("x.akb.partial"), Path("moved"));
  fs::create_symlink(Path("victim"), Path("x.akb.partial"));
  {
    TAKBFile file(claim->Content().Descriptor(), Path("x.akb.partial"), kOpenCreate, 1, 1, "pw");
    file.Write(data.data(), std::int64_t(data.size() / 2));
    // Mid-write the link is replaced again, so a reopening by name would land in victim.
    fs::remove(Path("x.akb.partial"));
    fs::create_symlink(Path("victim"), Path("x.akb.partial"));
    file.Write(data.data() + data.size() / 2, std::int64_t(data.size() - data.size() / 2));
  }
  std::ifstream victim(Path("victim"));
  // victim is unchanged and the data sits in the renamed file, which kept the descriptor's file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "not to be written");
  EXPECT_EQ(ReadAll(Path("moved"), "pw", 1), data);
  // Reading again through the same descriptor returns the whole data in one call.
  TAKBFile again(claim->Content().Descriptor(), "claimed", kOpenReadShared, 0, 1, "pw");
  Bytes back(data.size());
  EXPECT_EQ(again.Read(back.data(), std::int64_t(back.size())), std::int64_t(data.size()));
  EXPECT_EQ(back, data);
}

}  // namespace
// A reader that follows its writer on another thread gets the data as the writer stores
// it, in each way chunks are stored (on the caller's thread, through the pool, stored groups
// written by the workers, encrypted, zstd decoded by the caller), and a writing that ends
// without its last chunk reads as a file that ends early.
TEST_F(AKBFileTest, AFollowerReadsTheFileAsItsWriterStoresIt) {
  struct Case {
    int Level;
    int Threads;
    const char* Password;
    bool Cut;
  };
  const Bytes data = Compressible((5 << 20) + 12345);
  // Stored with one and four threads, encrypted, level 0 alone and pooled, zstd level 9, and a
  // writing cut short.
  for (const Case c : {Case{-1, 1, "", false}, Case{-1, 4, "", false}, Case{-1, 4, "pw", false}, Case{0, 1, "", false},
                       Case{0, 4, "pw", false}, Case{9, 4, "", false}, Case{0, 4, "", true}}) {
    SCOPED_TRACE("level " + std::to_string(c.Level) + ", threads " + std::to_string(c.Threads) + ", password \"" +
                 c.Password + (c.Cut ? "\", cut" : "\""));
    TAKBFile writer(Path("followed.akb"), kOpenCreate, c.Level, 0, c.Password, c.Threads);
    auto extent = std::make_shared<TWrittenExtent>();
    // The reader follows writer through extent and reads the file through a descriptor of its own.
    const std::unique_ptr<TAKBFile> reader = writer.FollowingReader(extent, c.Threads);
    ASSERT_NE(reader, nullptr);
    reader->RequireWholeData();
    Bytes got;
    std::string error;
    // The follower reads on its own thread while this one writes; the two meet only through
    // extent.
    std::thread follower([&] {
      try {
        Bytes piece(300000);
        for (std::int64_t n; (n = reader->Read(piece.data(), static_cast<std::int64_t>(piece.size()))) > 0;)
          got.insert(got.end(), piece.begin(), piece.begin() + n);
      } catch (const std::exception& failure) {
        error = failure.what();
      }
    });
    // 4 MB is whole blocks, all stored without Flush; with no short last chunk and no stream
    // trailer, the follower's RequireWholeData reports the early end.
    const std::size_t length = c.Cut ? std::size_t{4} << 20 : data.size();  // whole blocks only, when cut
    for (std::size_t at = 0; at < length; at += 700000) {
      writer.Write(data.data() + at, static_cast<std::int64_t>(std::min<std::size_t>(700000, length - at)));
      // StoredLength is the end of the chunks stored so far; an Advance that does not move it is
      // ignored.
      extent->Advance(writer.StoredLength());
    }
    if (!c.Cut) writer.Flush();
    // The last Advance covers what Flush stored; Finish then releases the follower's waits so it
    // reaches the end.
    extent->Advance(writer.StoredLength());
    extent->Finish();
    follower.join();
    if (c.Cut) {
      EXPECT_NE(error.find(msg::kEndsEarly), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(got == data);
    }
  }
}

}  // namespace codec
