// libtapster.so as the agent uses it: loaded with dlopen, export found with dlsym, and
// driven by a server driver on its own thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <filesystem>
#include <latch>
#include <thread>

#include "vdevice/DeviceChannel.h"
#include "vdevice/tapster/Tapster.h"
#include "vdevice/tests/ServerDriver.h"
#include "vdevice/tests/TestRuntimeDir.h"

namespace vdevice {
namespace {

using testing::ParseSteps;
using testing::PatternByte;
using testing::RuntimeDirTest;
using testing::ServerDriver;
using testing::Step;
using Clock = std::chrono::steady_clock;

const std::string kName = "{0D4E1A73-5B2C-4F8E-9A61-3C7B2E9F0A14}";
// No valid count is ever INT32_MIN, so it can mark "move everything". OnData then returns the
// block's own size in its place.
constexpr std::int32_t kTakeAll = INT32_MIN;  // a data callback moving the whole block

std::vector<Step> Steps(const std::string& text) {
  std::vector<Step> steps;
  EXPECT_TRUE(ParseSteps(text, &steps)) << text;
  return steps;
}

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The context of one TapsterCommand call in these tests.
struct Session {
  // The driver is started only from the ready callback, so the server side never tries to open
  // before the set exists.
  ServerDriver* driver = nullptr;  // started by the ready callback when set
  // When set, both concurrent calls must reach their ready callbacks before either server starts.
  std::latch* bothReady = nullptr;
  std::uint8_t fillSeed = 100;
  // Answers are used one per data or flush call, in order.
  std::deque<std::int32_t> answers;  // what each data call returns; kTakeAll when empty
  std::atomic<int> readyCalls{0};
  std::vector<std::vector<std::uint8_t>> blocks;  // each data call's buffer as it came
};

std::int32_t OnReady(void* context) {
  auto* session = static_cast<Session*>(context);
  ++session->readyCalls;
  // arrive_and_wait blocks this call's thread until the other call has also created its set.
  if (session->bothReady) session->bothReady->arrive_and_wait();
  if (session->driver) session->driver->Start();
  return 0;
}

// Records what the server wrote, then fills the buffer for what the server reads.
std::int32_t OnData(void* context, void* buffer, std::int32_t size) {
  auto* session = static_cast<Session*>(context);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // The buffer is copied before it is overwritten: on a write it holds the server's data. On a
  // read the fill below is what the server receives. Flush calls come with size 0 and record an
  // empty block.
  session->blocks.emplace_back(bytes, bytes + size);
  for (std::int32_t i = 0; i < size; ++i) bytes[i] = PatternByte(i, session->fillSeed);
  std::int32_t answer = kTakeAll;
  if (!session->answers.empty()) {
    answer = session->answers.front();
    session->answers.pop_front();
  }
  return answer == kTakeAll ? size : answer;
}

// Only the first `length` bytes are checked; a shorter vector fails.
bool IsPattern(const std::vector<std::uint8_t>& data, std::size_t length, std::uint8_t seed) {
  if (data.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (data[i] != PatternByte(i, seed)) return false;
  return true;
}

class TapsterTest : public RuntimeDirTest {
 protected:
  static void SetUpTestSuite() {
    // The library is loaded once per suite. RTLD_NOW resolves every symbol at load, so a broken
    // library fails here instead of mid-test.
    library_ = ::dlopen(TAPSTER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    command_ = reinterpret_cast<TTapsterCommandProc>(::dlsym(library_, kTapsterCommandName));
    abort_ = reinterpret_cast<TTapsterAbortProc>(::dlsym(library_, kTapsterAbortName));
  }
  static void TearDownTestSuite() {
    if (library_) ::dlclose(library_);
  }
  void SetUp() override {
    RuntimeDirTest::SetUp();
    // A failed lookup fails each test in SetUp rather than calling through a null pointer.
    ASSERT_NE(command_, nullptr);
    ASSERT_NE(abort_, nullptr);
  }

  std::int32_t Run(Session& session, const std::string& name = kName) {
    // The last argument is the ignored reserved value.
    return command_(&session, OnData, OnReady, name.c_str(), 1);
  }

  static void* library_;
  static TTapsterCommandProc command_;
  static TTapsterAbortProc abort_;
};

void* TapsterTest::library_ = nullptr;
TTapsterCommandProc TapsterTest::command_ = nullptr;
TTapsterAbortProc TapsterTest::abort_ = nullptr;

TEST_F(TapsterTest, NilDataCallbackReturnsZeroAndTouchesNothing) {
  Session session;
  EXPECT_EQ(command_(&session, nullptr, OnReady, kName.c_str(), 1), 0);
  EXPECT_EQ(session.readyCalls, 0);
  // A null data callback returns before any set is made, so not even the vdevice folder appears.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/vdevice"));
}

TEST_F(TapsterTest, UnusableNamesAreRefusedAtOnce) {
  ::unsetenv("ARKWELL_VDEVICE_TIMEOUT_MS");  // the full wait, were the call to wait
  const std::string names[] = {"{" + std::string(47, 'A') + "}"  /* 49 characters */,
                               "", "..", "a/b"};
  for (const std::string& name : names) {
    Session session;
    const auto start = Clock::now();
    EXPECT_EQ(Run(session, name), vdCreateFailed) << name;
    EXPECT_LT(MsSince(start), 1000) << name;
    EXPECT_EQ(session.readyCalls, 0) << name;
  }
  Session session;
  // A null name fails the same way.
  EXPECT_EQ(command_(&session, OnData, OnReady, nullptr, 1), vdCreateFailed);
}

TEST_F(TapsterTest, ServesEveryCommandCodeAndEndsOnClose) {
  ServerDriver driver("", kName,
                      Steps("w:1000 w:1000 r:500 r:500 c:3 c:12 c:11 c:11 c:99 w:100 r:100 "
                            "r:64 w:0 close"),
                      7);
  Session session;
  session.driver = &driver;
  // One answer per data command and flush, in order: full, short, full, short, a good
  // and a failed flush, refusals, and a count larger than the block, which breaks the
  // callback's contract.
  session.answers = {kTakeAll, 600, kTakeAll, 120, kTakeAll, -1, -1, -1, 65, kTakeAll};
  EXPECT_EQ(Run(session), 0);
  driver.Join();
  EXPECT_EQ(session.readyCalls, 1);
  ASSERT_EQ(driver.openResult(), kDeviceOk);
  const struct {
    std::uint32_t code;
    std::uint32_t bytes;
  } expected[] = {
      {kCompletionSuccess, 1000},          {kCompletionDiskFull, 600},
      {kCompletionSuccess, 500},           {kCompletionHandleEof, 120},
      {kCompletionSuccess, 0},             {kCompletionSuccess, 0},
      {kCompletionSuccess, 0},             {kCompletionOperationAborted, 0},
      {kCompletionNotSupported, 0},
      {kCompletionOperationAborted, 0},    {kCompletionOperationAborted, 0},
      {kCompletionOperationAborted, 0},    {kCompletionSuccess, 0},
  };
  const auto& results = driver.results();
  // One result more than expected[] is kept for the close step.
  ASSERT_EQ(results.size(), std::size(expected) + 1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(results[i].result, kDeviceOk) << "step " << i;
    EXPECT_EQ(results[i].completion.completionCode, expected[i].code) << "step " << i;
    EXPECT_EQ(results[i].completion.bytesTransferred, expected[i].bytes) << "step " << i;
  }
  // Data crossed in both directions.
  ASSERT_EQ(session.blocks.size(), 10u);
  EXPECT_TRUE(IsPattern(session.blocks[0], 1000, 7));
  EXPECT_TRUE(IsPattern(session.blocks[1], 1000, 7));
  EXPECT_TRUE(IsPattern(results[2].data, 500, session.fillSeed));
  EXPECT_EQ(results[3].data.size(), 120u);
  EXPECT_TRUE(IsPattern(results[3].data, 120, session.fillSeed));
  // Once the call returns, the set no longer listens.
  EXPECT_FALSE(testing::SetIsListening("", kName));
}

TEST_F(TapsterTest, NoStatementEndsWithConfigurationFailureAfterTheTimeout) {
  ::setenv("ARKWELL_VDEVICE_TIMEOUT_MS", "300", 1);
  Session session;
  const auto start = Clock::now();
  EXPECT_EQ(Run(session), vdGetConfigFailed);
  EXPECT_GE(MsSince(start), 300);
  // The ready callback still runs once, even though no statement ever comes.
  EXPECT_EQ(session.readyCalls, 1);
  EXPECT_FALSE(testing::SetIsListening("", kName));
  // A statement that comes too late finds nothing.
  ServerDriver late("", kName, Steps("w:10"), 0, 100);
  late.Run();
  EXPECT_EQ(late.openResult(), kDeviceTimeout);
  // Without a ready callback the call still waits and ends the same way.
  ::setenv("ARKWELL_VDEVICE_TIMEOUT_MS", "50", 1);
  // The session is reused, but with no ready callback the call waits 50 ms and fails the same way.
  EXPECT_EQ(command_(&session, OnData, nullptr, kName.c_str(), 1), vdGetConfigFailed);
}

TEST_F(TapsterTest, ServerAbortEndsWithAborted) {
  ServerDriver driver("", kName, Steps("w:4096 abort"));
  Session session;
  session.driver = &driver;
  EXPECT_EQ(Run(session), vdAborted);
  driver.Join();
  ASSERT_FALSE(driver.results().empty());
  // The write before the abort completed normally. The call still ends with vdAborted.
  EXPECT_EQ(driver.results()[0].completion.completionCode, kCompletionSuccess);
}

TEST_F(TapsterTest, AbortEndsAnIdleCallPromptlyAndTellsTheServer) {
  ServerDriver driver("", kName, Steps("idle:20000"));
  Session session;
  session.driver = &driver;
  std::int32_t abortResult = 1;
  long msAfterAbort = -1;
  Clock::time_point abortedAt;
  std::thread aborter([&] {
    // Giving up after 5 s keeps the test from hanging if the driver never opens.
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (!driver.opened() && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Session other;  // the name stays taken while the call runs
    // A second call on the same name while the first runs gets vdCreateFailed at once.
    EXPECT_EQ(Run(other), vdCreateFailed);
    abortedAt = Clock::now();
    abortResult = abort_(kName.c_str());
  });
  EXPECT_EQ(Run(session), vdAborted);
  msAfterAbort = MsSince(abortedAt);
  aborter.join();
  // Release keeps the driver thread from idling the full 20 s. Its one-byte write then reports
  // kDeviceAbort.
  driver.Release();
  driver.Join();
  EXPECT_EQ(abortResult, 0);
  EXPECT_LT(msAfterAbort, 1000);
  ASSERT_EQ(driver.results().size(), 1u);
  EXPECT_EQ(driver.results()[0].result, kDeviceAbort);
  // After the call has ended, aborting again finds nothing under the name and returns -1.
  EXPECT_EQ(abort_(kName.c_str()), -1);  // nothing runs under that name any more
}

TEST_F(TapsterTest, AbortDuringTheConfigurationWaitEndsItPromptly) {
  ::unsetenv("ARKWELL_VDEVICE_TIMEOUT_MS");
  Session session;
  std::thread aborter([&] {
    // The aborter polls until the set listens, then aborts during the configuration wait.
    // Finishing under 5000 ms is well inside the 10000 ms default.
    while (!testing::SetIsListening("", kName))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(abort_(kName.c_str()), 0);
  });
  const auto start = Clock::now();
  EXPECT_EQ(Run(session), vdGetConfigFailed);
  EXPECT_LT(MsSince(start), 5000);
  aborter.join();
}

TEST_F(TapsterTest, TwoSetsRunAtOnceEachWithItsOwnData) {
  const std::string names[2] = {"{11111111-2222-3333-4444-555555555555}",
                                "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"};
  std::latch bothReady(2);
  std::vector<std::unique_ptr<ServerDriver>> drivers;
  Session sessions[2];
  std::int32_t results[2] = {1, 1};
  for (int i = 0; i < 2; ++i) {
    // Different seeds on each side make any crossing of data between the two sets show up in
    // IsPattern.
    drivers.push_back(std::make_unique<ServerDriver>(
        "", names[i], Steps("w:1048576 w:1048576 r:70000 close"), static_cast<std::uint8_t>(i + 1)));
    sessions[i].driver = drivers[i].get();
    sessions[i].bothReady = &bothReady;
    sessions[i].fillSeed = static_cast<std::uint8_t>(50 + i);
  }
  std::thread calls[2];
  for (int i = 0; i < 2; ++i)
    calls[i] = std::thread([&, i] { results[i] = Run(sessions[i], names[i]); });
  for (auto& call : calls) call.join();
  for (int i = 0; i < 2; ++i) {
    drivers[i]->Join();
    EXPECT_EQ(results[i], 0);
    // Three blocks come from the two writes and the one read. The close step calls back nothing.
    ASSERT_EQ(sessions[i].blocks.size(), 3u);
    EXPECT_TRUE(IsPattern(sessions[i].blocks[1], 1048576, static_cast<std::uint8_t>(i + 1)));
    ASSERT_EQ(drivers[i]->results().size(), 4u);
    EXPECT_TRUE(IsPattern(drivers[i]->results()[2].data, 70000, sessions[i].fillSeed));
  }
}

TEST_F(TapsterTest, NamedInstanceSetIsFoundOnlyByThatInstance) {
  ::setenv("ARKWELL_VDEVICE_INSTANCE", "Sales", 1);
  ::setenv("ARKWELL_VDEVICE_TIMEOUT_MS", "1000", 1);
  {
    // The set belongs to "Sales", so the default-instance driver times out after 200 ms while the
    // call waits its 1000 ms and fails.
    ServerDriver defaultInstance("", kName, Steps("close"), 0, 200);
    Session session;
    session.driver = &defaultInstance;
    EXPECT_EQ(Run(session), vdGetConfigFailed);
    defaultInstance.Join();
    EXPECT_EQ(defaultInstance.openResult(), kDeviceTimeout);
  }
  // "SALES" differs only in case from the variable and still finds the set.
  ServerDriver sales("SALES", kName, Steps("w:10 close"));
  Session session;
  session.driver = &sales;
  EXPECT_EQ(Run(session), 0);
  sales.Join();
  EXPECT_EQ(sales.openResult(), kDeviceOk);
}

}  // namespace
}  // namespace vdevice
