// The data callbacks called directly: refusal after an abort, failures of the file, and
// the job's progress counter. The device-driven paths are in the integration tests.
#include <gtest/gtest.h>

#include <vector>

#include "jobs/TapsterInterface.h"
#include "jobs/tests/MemoryBackupStream.h"

namespace jobs {
namespace {

struct Fixture {
  Fixture() {
    context.FBackupFile = &file;
    context.FJob = &job;
  }
  std::int64_t processed() const { return job.RunProperties().Processed; }
  MemoryBackupStream file;
  TBackupInfo job;
  TTapsterInterface context;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(100, 0x5A);
};

TEST(TapsterInterfaceTest, WriteAndReadMoveBlocksAndCountThem) {
  Fixture f;
  EXPECT_EQ(DeviceWriteCallback(&f.context, f.block.data(), 100), 100);
  EXPECT_EQ(DeviceWriteCallback(&f.context, f.block.data(), 30), 30);
  EXPECT_EQ(f.file.data.size(), 130u);
  EXPECT_EQ(f.processed(), 130);
  std::vector<std::uint8_t> in(100);
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 100), 100);
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 100), 30);  // the end of the data
  EXPECT_EQ(DeviceReadCallback(&f.context, in.data(), 100), 0);
  EXPECT_EQ(f.processed(), 260);
  // Without a job nothing is counted, and nothing fails.
  f.context.FJob = nullptr;
  EXPECT_EQ(DeviceWriteCallback(&f.context, f.block.data(), 10), 10);
  EXPECT_EQ(f.processed(), 260);
}

TEST(TapsterInterfaceTest, AbortedOrFailingCallsRefuseAndCountNothing) {
  for (auto callback : {DeviceWriteCallback, DeviceReadCallback}) {
    Fixture aborted;
    aborted.file.data.assign(50, 1);
    aborted.context.Abort();  // no device call runs: only the flag is set
    EXPECT_EQ(callback(&aborted.context, aborted.block.data(), 100), -1);
    EXPECT_EQ(aborted.file.calls, 0);
    EXPECT_EQ(aborted.file.data.size(), 50u);
    EXPECT_EQ(aborted.processed(), 0);

    Fixture failing;
    failing.file.data.assign(50, 1);
    failing.file.failNext = true;
    EXPECT_EQ(callback(&failing.context, failing.block.data(), 100), -1);
    EXPECT_EQ(failing.processed(), 0);

    Fixture noFile;
    noFile.context.FBackupFile = nullptr;
    EXPECT_EQ(callback(&noFile.context, noFile.block.data(), 100), -1);
  }
}

}  // namespace
}  // namespace jobs
