// Two real processes: this test's endpoint sends commands to a peer program and
// reassembles its replies from the pieces on its own reply pipe.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "pipes/Communication.h"
#include "pipes/tests/support/TestPattern.h"
#include "platform/Guid.h"

namespace {

using namespace std::chrono_literals;
using namespace pipes;

constexpr const char* kPeerPipe = "arkwell\\PeerTest_SQL";

// The peer program, started on kPeerPipe and ended with SIGTERM.
class PeerProcess {
 public:
  PeerProcess() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(PIPES_TEST_PEER, PIPES_TEST_PEER, kPeerPipe, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char line[8] = {};
    ready_ = ::read(out[0], line, sizeof line - 1) > 0 && std::string(line) == "ready\n";
    ::close(out[0]);
  }
  ~PeerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    Wait();
  }
  bool ready() const { return ready_; }
  int Wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct Reply {
  int code;
  int kind;
  size_t pieces;
  std::string text;
};

// The reply on `endpoint` once its newest message is a last piece; nothing before.
std::optional<Reply> TakeReply(TCommunication& endpoint) {
  auto received = endpoint.Received();
  const size_t count = received->Count();
  if (count == 0 || !received->Items(count - 1)->FLast) return std::nullopt;
  Reply reply{received->Items(0)->FCode, received->Items(0)->FKind, count, ""};
  for (size_t i = 0; i < count; ++i) reply.text += received->Items(i)->FData;
  received->Clear();
  return reply;
}

// Waits until the newest message on `endpoint` is a last piece, then takes the reply.
std::optional<Reply> WaitForReply(TCommunication& endpoint, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<Reply> reply = TakeReply(endpoint)) return reply;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// Takes the reply on the caller's own thread, as the procedure does with a pipe opened by
// ListenWithoutThread.
std::optional<Reply> ServeUntilReply(TCommunication& endpoint, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<Reply> reply = TakeReply(endpoint)) return reply;
    endpoint.ServeFor(100ms);
  }
  return std::nullopt;
}

// Processes that keep every core busy until destroyed.
class CoreLoad {
 public:
  CoreLoad() {
    for (unsigned n = std::max(2u, std::thread::hardware_concurrency()); n > 0; --n) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CoreLoad() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

class PipesBetweenProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/arkwell-pipes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("ARKWELL_RUNTIME_DIR", dir_.c_str(), 1);
    endpoint_.Listen("CL" + platform::NewGuidString(), platform::PipeAccess::ReplyPipe("root"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  TCommunication endpoint_;
};

TEST_F(PipesBetweenProcesses, CommandsAndMultiPieceReplies) {
  PeerProcess peer;
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(endpoint_.Send(kPeerPipe, mkCommand, 0, "GetVersion"));
  auto version = WaitForReply(endpoint_, 5s);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text, "peer");
  EXPECT_EQ(version->kind, mkText);

  const struct {
    size_t length;
    int code;
    size_t pieces;
  } cases[] = {{0, 0, 1}, {1, -1, 1}, {8000, 0, 1}, {8001, 9999, 2}, {24001, -999, 4}, {100000, 0, 13}};
  for (const auto& c : cases) {
    const std::string command =
        "GetDir \"" + std::to_string(c.length) + "\", \"" + std::to_string(c.code) + "\"";
    ASSERT_TRUE(endpoint_.Send(kPeerPipe, mkCommand, 0, command));
    auto reply = WaitForReply(endpoint_, 5s);
    ASSERT_TRUE(reply) << c.length;
    EXPECT_EQ(reply->pieces, c.pieces) << c.length;
    EXPECT_EQ(reply->code, c.code);
    EXPECT_EQ(reply->kind, mkXml);
    EXPECT_TRUE(reply->text == test_support::Pattern(c.length)) << c.length;
  }
}

TEST_F(PipesBetweenProcesses, ASenderThatDiesMidReplyLeavesAnIncompleteReplyAndNoBlock) {
  {
    PeerProcess peer;
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(endpoint_.Send(kPeerPipe, mkCommand, 0, "TestDir"));
    const int status = peer.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  }
  EXPECT_FALSE(WaitForReply(endpoint_, 200ms));
  {
    auto received = endpoint_.Received();
    ASSERT_EQ(received->Count(), 1u);
    EXPECT_FALSE(received->Items(0)->FLast);
    EXPECT_EQ(received->Items(0)->FData.size(), MessageChunkSize);
    received->Clear();
  }
  // The dead peer's socket file is still there; a new peer takes the name over, and the
  // reply pipe serves it as before.
  ASSERT_TRUE(std::filesystem::exists(dir_ + "/arkwell/PeerTest_SQL"));
  PeerProcess next;
  ASSERT_TRUE(next.ready());
  ASSERT_TRUE(endpoint_.Send(kPeerPipe, mkCommand, 0, "GetVersion"));
  auto reply = WaitForReply(endpoint_, 5s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "peer");
}

// Several callers at once, each taking its replies on its own thread, against one peer while
// every core is busy: every command is acknowledged and every reply arrives whole. The wait
// for a reply is only an outer bound; a lost record fails at once with its round trip.
TEST_F(PipesBetweenProcesses, ManyExchangesOnABusyMachineLoseNoRecord) {
  PeerProcess peer;
  ASSERT_TRUE(peer.ready());
  CoreLoad load;
  constexpr int kCallers = 4;
  constexpr int kRoundTrips = 400;
  std::vector<std::string> failures(kCallers);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      TCommunication caller;
      caller.ListenWithoutThread("CL" + platform::NewGuidString(), platform::PipeAccess::ReplyPipe("root"));
      for (int i = 0; i < kRoundTrips && failures[c].empty(); ++i) {
        const size_t length = i % 3 == 0 ? 20000 : 10;
        const std::string command = "GetDir \"" + std::to_string(length) + "\", \"" + std::to_string(i) + "\"";
        if (!caller.Send(kPeerPipe, mkCommand, 0, command)) {
          failures[c] = "command " + std::to_string(i) + " not acknowledged";
          break;
        }
        const auto reply = ServeUntilReply(caller, 60s);
        if (!reply)
          failures[c] = "no reply to command " + std::to_string(i);
        else if (reply->code != i || reply->text != test_support::Pattern(length))
          failures[c] = "reply " + std::to_string(i) + " came with code " + std::to_string(reply->code) + " and " +
                        std::to_string(reply->text.size()) + " characters";
      }
    });
  }
  for (auto& caller : callers) caller.join();
  for (int c = 0; c < kCallers; ++c) EXPECT_EQ(failures[c], "") << "caller " << c;
}

}  // namespace
