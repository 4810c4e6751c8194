// The device callbacks as the engine uses them: libtapster.so loaded with dlopen, a
// server driver (standing in for SQL Server's statement) started when the ready callback
// resumes the statement thread, data crossing real sockets in both directions, and the
// job's abort ending a call while the server sends nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <memory>
#include <thread>

#include "codec/AKBFile.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/TapsterInterface.h"
#include "jobs/util/tests/TempFolder.h"
#include "vdevice/DeviceProtocol.h"
#include "vdevice/tests/ServerDriver.h"
#include "vdevice/tests/TestRuntimeDir.h"

namespace jobs {
namespace {

using vdevice::testing::ParseSteps;
using vdevice::testing::PatternByte;
using vdevice::testing::ServerDriver;
using vdevice::testing::Step;
using Clock = std::chrono::steady_clock;

// The statement thread: resuming it starts the driver's statement.
class DriverStatement : public TSuspendedStatement {
 public:
  // Holds the driver by reference, so the driver must outlive the statement; each test creates its
  // driver first, so the statement is destroyed before it.
  explicit DriverStatement(ServerDriver& driver) : driver_(driver) {}
  // Counted before the driver starts so that a test can check how often the device resumed the
  // statement; BackupWritesEveryServerBlockToTheFile expects exactly 1.
  void Resume() override {
    ++resumed;
    driver_.Start();
  }
  std::atomic<int> resumed{0};

 private:
  ServerDriver& driver_;
};

class TapsterCallbacksTest : public vdevice::testing::RuntimeDirTest {
 protected:
  // Loads the library once for all tests. RTLD_NOW binds every symbol at load, so an unresolved
  // one fails here, and RTLD_LOCAL keeps its symbols out of the global namespace. A missing entry
  // point leaves a null that SetUp rejects in each test.
  static void SetUpTestSuite() {
    library_ = ::dlopen(TAPSTER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    entry_.Command = reinterpret_cast<TTapsterCommandProc>(::dlsym(library_, vdevice::kTapsterCommandName));
    entry_.Abort = reinterpret_cast<TTapsterAbortProc>(::dlsym(library_, vdevice::kTapsterAbortName));
  }
  // Runs after the last test, so every test uses the same loaded copy of the library.
  static void TearDownTestSuite() {
    if (library_) ::dlclose(library_);
  }
  void SetUp() override {
    RuntimeDirTest::SetUp();
    // An assertion that fails in SetUpTestSuite only ends that function, so each test checks the
    // entry points again before calling through them.
    ASSERT_NE(entry_.Command, nullptr);
    ASSERT_NE(entry_.Abort, nullptr);
    // A fresh GUID per test gives each test's device set a name of its own, so one test never
    // meets a set another left behind.
    name_ = CreateGUIDString();
    // The device reaches the job through FJob, and processed() reads the count back from job_.
    context_.FJob = &job_;
  }

  // EXPECT rather than ASSERT, because the helper returns a value. The seed picks the pattern
  // carried by the driver's writes, which the test later checks with PatternByte(i, seed).
  std::unique_ptr<ServerDriver> Driver(const std::string& steps, std::uint8_t seed = 0) {
    std::vector<Step> parsed;
    EXPECT_TRUE(ParseSteps(steps, &parsed)) << steps;
    return std::make_unique<ServerDriver>("", name_, parsed, seed);
  }
  std::int64_t processed() const { return job_.RunProperties().Processed; }
  std::string Path(const std::string& name) const { return folder_ / name; }
  // Reads at most 1 MiB (1 << 20) in one call and shrinks the buffer to the count that Read
  // returns.
  std::vector<std::uint8_t> ReadAll(const std::string& name) {
    codec::TAKBFile reader(name, codec::kOpenReadShared, 0, 0, "");
    std::vector<std::uint8_t> data(1 << 20);
    data.resize(static_cast<size_t>(reader.Read(data.data(), std::int64_t(data.size()))));
    return data;
  }
  // The writer is closed when it leaves scope, before any reader opens the file.
  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& data) {
    codec::TAKBFile writer(name, codec::kOpenCreate, 0, 0, "");
    writer.Write(data.data(), std::int64_t(data.size()));
  }

  static void* library_;
  static TTapsterEntryPoints entry_;
  std::string name_;
  TempFolder folder_;
  TBackupInfo job_;
  TTapsterInterface context_;
};

void* TapsterCallbacksTest::library_ = nullptr;
TTapsterEntryPoints TapsterCallbacksTest::entry_;

TEST_F(TapsterCallbacksTest, BackupWritesEveryServerBlockToTheFile) {
  // Two server writes, of 65536 and 1000 bytes, then close, so the file must hold 65536 + 1000 =
  // 66536 bytes.
  auto driver = Driver("w:65536 w:1000 close", 9);
  DriverStatement statement(*driver);
  context_.FSQLThread = &statement;
  {
    // The inner scope closes the file before ReadAll opens it. FBackupFile is cleared first, so
    // the context never points at a destroyed file.
    codec::TAKBFile file(Path("db.akb"), codec::kOpenCreate, 1, 0, "");
    context_.FBackupFile = &file;
    EXPECT_EQ(context_.RunDevice(entry_, DeviceWriteCallback, name_), 0);
    context_.FBackupFile = nullptr;
  }
  // Joined before results() is read, so that the driver thread has finished every step.
  driver->Join();
  EXPECT_EQ(statement.resumed, 1);
  const std::vector<std::uint8_t> stored = ReadAll(Path("db.akb"));
  ASSERT_EQ(stored.size(), 66536u);
  for (size_t i = 0; i < 65536; ++i) ASSERT_EQ(stored[i], PatternByte(i, 9)) << i;
  // Each server block starts the pattern again at index 0, so the second block is also checked
  // from PatternByte(0, 9).
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(stored[65536 + i], PatternByte(i, 9)) << i;
  EXPECT_EQ(processed(), 66536);
  for (const auto& step : driver->results()) EXPECT_EQ(step.completion.completionCode, vdevice::kCompletionSuccess);
}

TEST_F(TapsterCallbacksTest, RestoreHandsTheFileToTheServerAndEndsWithEndOfFile) {
  std::vector<std::uint8_t> data;
  // 1500 bytes, each i * 13 taken mod 256. The three reads of 1000 are then expected to bring 1000
  // bytes, then 500 with end of file, then 0.
  for (int i = 0; i < 1500; ++i) data.push_back(static_cast<std::uint8_t>(i * 13));
  WriteFile(Path("db.akb"), data);
  codec::TAKBFile file(Path("db.akb"), codec::kOpenReadShared, 0, 0, "");
  context_.FBackupFile = &file;
  auto driver = Driver("r:1000 r:1000 r:1000 close");
  DriverStatement statement(*driver);
  context_.FSQLThread = &statement;
  EXPECT_EQ(context_.RunDevice(entry_, DeviceReadCallback, name_), 0);
  driver->Join();
  const auto& results = driver->results();
  ASSERT_GE(results.size(), 3u);
  EXPECT_EQ(results[0].completion.completionCode, vdevice::kCompletionSuccess);
  EXPECT_EQ(results[1].completion.completionCode, vdevice::kCompletionHandleEof);
  EXPECT_EQ(results[1].completion.bytesTransferred, 500u);
  EXPECT_EQ(results[2].completion.bytesTransferred, 0u);
  std::vector<std::uint8_t> received = results[0].data;
  // Only the first 500 bytes of the second read carry data; the rest of its buffer is not
  // compared.
  received.insert(received.end(), results[1].data.begin(), results[1].data.begin() + 500);
  EXPECT_EQ(received, data);
  EXPECT_EQ(processed(), 1500);
}

TEST_F(TapsterCallbacksTest, ADamagedFileRefusesTheBlockAndCountsNothing) {
  // 5000 bytes of value 7, of which 16 are then overwritten inside the first chunk so that its
  // check fails.
  WriteFile(Path("bad.akb"), std::vector<std::uint8_t>(5000, 7));
  {
    std::fstream bytes(Path("bad.akb"), std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(428 + 30);  // inside the first chunk
    bytes.write("garbage!garbage!", 16);
  }
  codec::TAKBFile file(Path("bad.akb"), codec::kOpenReadShared, 0, 0, "");
  context_.FBackupFile = &file;
  auto driver = Driver("r:4096 close");
  DriverStatement statement(*driver);
  context_.FSQLThread = &statement;
  // The return value is not checked: the test only requires that the server's read ends with
  // OperationAborted and that no byte is counted.
  context_.RunDevice(entry_, DeviceReadCallback, name_);
  driver->Join();
  ASSERT_FALSE(driver->results().empty());
  EXPECT_EQ(driver->results()[0].completion.completionCode, vdevice::kCompletionOperationAborted);
  EXPECT_EQ(processed(), 0);
}

TEST_F(TapsterCallbacksTest, AbortEndsACallWhileTheServerSendsNothing) {
  codec::TAKBFile file(Path("db.akb"), codec::kOpenCreate, 0, 0, "");
  context_.FBackupFile = &file;
  auto driver = Driver("w:100 idle:20000");
  DriverStatement statement(*driver);
  context_.FSQLThread = &statement;
  Clock::time_point abortedAt;
  // The job thread waits up to 5 s for the first 100 bytes to be counted, then lets the server sit
  // idle for a moment before aborting.
  std::thread job([&] {
    const auto giveUp = Clock::now() + std::chrono::seconds(5);
    while (processed() == 0 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the server is idle now
    abortedAt = Clock::now();
    context_.Abort();
  });
  // RunDevice must return vdAborted; took is measured from the abort to this return.
  EXPECT_EQ(context_.RunDevice(entry_, DeviceWriteCallback, name_), vdevice::vdAborted);
  const auto took = Clock::now() - abortedAt;
  job.join();
  // The driver is released and joined only after the job thread has ended and the device call has
  // returned.
  driver->Release();
  driver->Join();
  EXPECT_LT(took, std::chrono::seconds(5));  // far below the server's 20 s of silence
  EXPECT_EQ(processed(), 100);  // what came before the abort
}

TEST_F(TapsterCallbacksTest, AbortBeforeTheDeviceSetExistsStillEndsTheCallAtOnce) {
  ::unsetenv("ARKWELL_VDEVICE_TIMEOUT_MS");  // the full wait for the server, were it kept
  // The abort comes before RunDevice has created anything. The call must still fail, count no
  // bytes and return in under 5 s.
  context_.Abort();
  const auto start = Clock::now();
  EXPECT_NE(context_.RunDevice(entry_, DeviceWriteCallback, name_), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));  // the wait for the server is 10 s
  EXPECT_EQ(processed(), 0);
}

}  // namespace
}  // namespace jobs
