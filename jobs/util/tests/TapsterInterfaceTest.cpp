// The data callbacks and the description reader on real backup files: blocks moved and
// counted, refusal after an abort or a failing file, and the header of plain, encrypted,
// missing and description-less files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "codec/AKBFile.h"
#include "codec/ChunkContainer.h"
#include "codec/tests/StreamFrame.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/TapsterInterface.h"
#include "jobs/util/tests/TempFolder.h"

namespace jobs {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  return bytes;
}

struct Fixture {
  Fixture() { context.FJob = &job; }
  std::int64_t processed() const { return job.RunProperties().Processed; }
  TempFolder folder;
  TBackupInfo job;
  TTapsterInterface context;
};

TEST(TapsterInterfaceTest, WriteAndReadMoveBlocksThroughTheFileAndCountThem) {
  Fixture f;
  Bytes block = Pattern(100000);
  codec::TAKBFile file(f.folder / "db.akb", codec::kOpenCreate, 0, 0, "");
  f.context.FBackupFile = &file;
  EXPECT_EQ(DeviceWriteCallback(&f.context, block.data(), 100000), 100000);
  EXPECT_EQ(DeviceWriteCallback(&f.context, block.data(), 30), 30);
  EXPECT_EQ(f.processed(), 100030);
  file.Rewind();
  Bytes in(100000);
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 100000), 100000);
  EXPECT_EQ(in, block);
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 100000), 30);  // the end of the data
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 100000), 0);
  EXPECT_EQ(f.processed(), 200060);
  f.context.FJob = nullptr;  // header reads and file lists count nothing
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 10), 0);
}

TEST(TapsterInterfaceTest, AbortedCallsRefuseAndLeaveFileAndCounterAlone) {
  Fixture f;
  Bytes block = Pattern(5000);
  codec::TAKBFile file(f.folder / "db.akb", codec::kOpenCreate, -1, 0, "");
  f.context.FBackupFile = &file;
  ASSERT_EQ(DeviceWriteCallback(&f.context, block.data(), 5000), 5000);
  f.context.Abort();  // no device call runs: only the flag is set
  EXPECT_EQ(DeviceWriteCallback(&f.context, block.data(), 5000), -1);
  EXPECT_EQ(DeviceReadCallback(&f.context, block.data(), 5000), -1);
  EXPECT_EQ(file.GetDataSize(), 5000);
  EXPECT_EQ(f.processed(), 5000);
}

// A user's stop cuts the data short only until its last byte: once the flush of a backup
// or the end of a read was answered, the stop is refused and the piece completes; a stop
// that came first makes the last byte refused. A new piece may be stopped again.
TEST(TapsterInterfaceTest, AStopIsRefusedOnceTheLastByteIsTakenAndRefusesItBefore) {
  Fixture f;
  Bytes block = Pattern(5000);
  codec::TAKBFile file(f.folder / "db.akb", codec::kOpenCreate, -1, 0, "");
  f.context.FBackupFile = &file;
  ASSERT_EQ(DeviceWriteCallback(&f.context, block.data(), 5000), 5000);
  ASSERT_EQ(DeviceWriteCallback(&f.context, nullptr, 0), 0);  // the flush: all is written
  EXPECT_FALSE(f.context.Stop());
  EXPECT_FALSE(f.context.FAborted);
  EXPECT_EQ(f.context.StopTime(), 0);

  f.context.AllowStop();  // the next database
  ASSERT_EQ(DeviceWriteCallback(&f.context, block.data(), 5000), 5000);
  const double before = Now();
  EXPECT_TRUE(f.context.Stop());
  EXPECT_TRUE(f.context.FAborted);
  EXPECT_GE(f.context.StopTime(), before);
  EXPECT_EQ(DeviceWriteCallback(&f.context, nullptr, 0), -1);  // the flush comes too late

  Fixture reading;  // the end of a restore's data
  codec::TAKBFile source(reading.folder / "source.akb", codec::kOpenCreate, -1, 0, "");
  reading.context.FBackupFile = &source;
  ASSERT_EQ(DeviceWriteCallback(&reading.context, block.data(), 5000), 5000);
  ASSERT_EQ(DeviceWriteCallback(&reading.context, nullptr, 0), 0);
  reading.context.AllowStop();
  source.Rewind();
  Bytes in(4000);
  ASSERT_EQ(DeviceReadCallback(&reading.context, in.data(), 4000), 4000);
  ASSERT_EQ(DeviceReadCallback(&reading.context, in.data(), 4000), 1000);  // the end
  EXPECT_FALSE(reading.context.Stop());
}

// A backup with a reader that follows its file: each block and the flush advance the extent
// to what the file holds (never to bytes waiting in memory), the flush ends it, and an abort, or a stop the
// backup accepts, reaches the follower's device call too; a refused stop does not.
TEST(TapsterInterfaceTest, AFollowerLearnsWhatTheFileHoldsAndStopsWithTheBackup) {
  Fixture f;
  codec::TWrittenExtent extent;
  codec::TAKBFile file(f.folder / "db.akb", codec::kOpenCreate, -1, 0, "");
  f.context.FBackupFile = &file;
  f.context.FWrittenExtent = &extent;
  TTapsterInterface follower;
  f.context.SetFollower(&follower);
  Bytes block = Pattern(700000);
  constexpr std::int64_t kHead = codec::kAkbHeaderSize + codec::kAkbDescriptionSize;
  ASSERT_EQ(DeviceWriteCallback(&f.context, block.data(), 700000), 700000);
  EXPECT_EQ(extent.WaitFor(0), kHead);  // the block waits in memory, not yet a chunk
  ASSERT_EQ(DeviceWriteCallback(&f.context, block.data(), 700000), 700000);
  EXPECT_EQ(extent.WaitFor(0), kHead + codec::kChunkHeaderSize + codec::BlockSizeForMode(codec::cmStore));
  ASSERT_EQ(DeviceWriteCallback(&f.context, nullptr, 0), 0);
  const auto whole = static_cast<std::int64_t>(std::filesystem::file_size(f.folder / "db.akb"));
  EXPECT_EQ(extent.WaitBeyond(whole), whole);  // the flush ended the writing: no wait for more
  EXPECT_FALSE(f.context.Stop());
  EXPECT_FALSE(follower.FAborted);
  f.context.Abort();
  EXPECT_TRUE(follower.FAborted);
  f.context.SetFollower(nullptr);

  Fixture stopped;
  TTapsterInterface other;
  stopped.context.SetFollower(&other);
  EXPECT_TRUE(stopped.context.Stop());
  EXPECT_TRUE(other.FAborted);
  stopped.context.SetFollower(nullptr);
}

TEST(TapsterInterfaceTest, FailingFilesAndAMissingFileRefuse) {
  Fixture f;
  if (std::filesystem::exists("/dev/full")) {  // a full disk: the first whole block fails
    codec::TAKBFile full("/dev/full", codec::kOpenCreate, -1, 0, "");
    f.context.FBackupFile = &full;
    Bytes block = Pattern(1 << 20);
    EXPECT_EQ(DeviceWriteCallback(&f.context, block.data(), 1 << 20), -1);
  }
  // A damaged chunk.
  const std::string name = f.folder / "bad.akb";
  {
    codec::TAKBFile writer(name, codec::kOpenCreate, 1, 0, "");
    Bytes data = Pattern(70000);
    writer.Write(data.data(), 70000);
  }
  {
    std::fstream bytes(name, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(428 + 30);
    bytes.write("garbage!garbage!", 16);
  }
  codec::TAKBFile reader(name, codec::kOpenReadShared, 0, 0, "");
  f.context.FBackupFile = &reader;
  Bytes in(70000);
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 70000), -1);
  f.context.FBackupFile = nullptr;
  EXPECT_EQ(DeviceWriteCallback(&f.context, in.data(), 10), -1);
  EXPECT_EQ(f.processed(), 0);
}

TBackupDescription Description() {
  TBackupDescription d;
  d.StartTime = 45321.75;
  d.BackupType = "I";
  d.BackupSetUUID = "{5E1D7A40-9C3B-4F2A-8D61-0B7C3E9F2A15}";
  d.FirstLSN = "25000000041600001";
  d.DatabaseName = "Sales";
  d.ServerName = "DBHOST";
  return d;
}

void WriteBackup(const std::string& name, const std::string& password, int keyType, bool describe = true) {
  codec::TAKBFile file(name, codec::kOpenCreate, 0, keyType, password);
  const std::string start = codec::testing::BackupStreamStart();
  file.Write(start.data(), static_cast<std::int64_t>(start.size()));
  Bytes data = Pattern(3000);
  file.Write(data.data(), 3000);
  if (describe) file.SetDescription(FormatBackupDescription(Description()));
}

TEST(TapsterInterfaceTest, HeaderOfAWrittenBackupReadsBack) {
  TempFolder folder;
  const struct {
    const char* label;
    std::string password;
    int keyType;
    std::string given;
    int code;
    std::string message;
    int encryption;
  } cases[] = {
      {"plain", "", 0, "", 0, "", -1},
      {"plain, password given", "", 0, "pw", 0, "", -1},
      {"RIPEMD-128 key", "pw", 0, "pw", 0, "", 0},
      {"RIPEMD-256 key", "pw", 1, "pw", 0, "", 1},
      {"encrypted, no password", "pw", 1, "", codec::spNoPassword, "No password specified.", 99},
      {"encrypted, wrong password", "pw", 0, "px", codec::spBadPassword, "Invalid password.", 99},
  };
  for (const auto& c : cases) {
    const std::string name = folder / (std::string(c.label) + ".akb");
    WriteBackup(name, c.password, c.keyType);
    TTapsterInterface context;
    TBackupHeader header;
    header.Encryption = 99;
    int code = 1;
    std::string message;
    EXPECT_EQ(context.ReadBackupHeader(name, code, message, c.given, header), c.code == 0) << c.label;
    EXPECT_EQ(code, c.code) << c.label;
    EXPECT_EQ(message, c.message) << c.label;
    EXPECT_EQ(header.Encryption, c.encryption) << c.label;
    EXPECT_EQ(header.Description, c.code == 0 ? Description() : TBackupDescription()) << c.label;
    EXPECT_EQ(context.FBackupFile, nullptr) << c.label;
  }
}

TEST(TapsterInterfaceTest, HeaderOfAMissingOrUndescribedFile) {
  TempFolder folder;
  TTapsterInterface context;
  TBackupHeader header;
  int code = 1;
  std::string message;
  EXPECT_FALSE(context.ReadBackupHeader(folder / "none.akb", code, message, "", header));
  EXPECT_EQ(code, codec::spFileNotFound);
  EXPECT_EQ(message, "Can't found file.");
  // A file whose description was never written has no start time to read; the file is
  // let go all the same.
  WriteBackup(folder / "bare.akb", "", 0, false);
  EXPECT_THROW(context.ReadBackupHeader(folder / "bare.akb", code, message, "", header), HelperError);
  EXPECT_EQ(context.FBackupFile, nullptr);
}

}  // namespace
}  // namespace jobs
