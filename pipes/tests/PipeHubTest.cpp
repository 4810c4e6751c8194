// Many pipes served by one thread: each keeps its own name and handler, a closed one
// answers no more, and closing waits for its running handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <string>
#include <thread>

#include "pipes/Communication.h"
#include "pipes/Messages.h"
#include "pipes/PipeClient.h"
#include "pipes/PipeError.h"
#include "pipes/PipeHub.h"
#include "pipes/tests/support/PipeTestFolder.h"

namespace pipes {
namespace {

using namespace std::chrono_literals;

// PipeTestFolder is the same fixture the other pipe tests use.
class PipeHub : public test_support::PipeTestFolder {};

// Records handed on, counted; a handler runs after its sender has the acknowledgement.
class THandedCount {
 public:
  // Notifying while the lock is held wakes every waiter in Reaches, so each waiter sees each new
  // count.
  void Add() {
    std::lock_guard<std::mutex> hold(FLock);
    ++FCount;
    FChanged.notify_all();
  }
  // Gives up after 10 s and returns false, so a handler that never runs fails the test instead of
  // hanging it.
  bool Reaches(int Count) {
    std::unique_lock<std::mutex> hold(FLock);
    return FChanged.wait_for(hold, 10s, [&] { return FCount >= Count; });
  }
  // A snapshot used to prove that no further records arrived.
  int Now() {
    std::lock_guard<std::mutex> hold(FLock);
    return FCount;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int FCount = 0;
};

// Each Transact returns once the ack arrives, which is before the handler runs, so the counts are
// awaited with Reaches. B's count staying at 1 shows that A's records never reach B's handler.
TEST_F(PipeHub, EachPipeGetsItsOwnRecordsAndAClosedOneAnswersNoMore) {
  TPipeHub hub;
  THandedCount first, second;
  const auto a = hub.Open("CL{A}", platform::PipeAccess(), [&](const TPipeRecord&) { first.Add(); });
  hub.Open("CL{B}", platform::PipeAccess(), [&](const TPipeRecord&) { second.Add(); });
  EXPECT_EQ(TPipeClient(".", "CL{A}", platform::PipeAccess()).Transact("one"), PipeAckToken);
  EXPECT_EQ(TPipeClient(".", "CL{B}", platform::PipeAccess()).Transact("two"), PipeAckToken);
  EXPECT_EQ(TPipeClient(".", "CL{A}", platform::PipeAccess()).Transact("three"), PipeAckToken);
  EXPECT_TRUE(first.Reaches(2));
  EXPECT_TRUE(second.Reaches(1));
  EXPECT_EQ(second.Now(), 1);
  // A second Open of a name this hub already serves throws instead of replacing the first pipe.
  try {
    hub.Open("CL{A}", platform::PipeAccess(), nullptr);
    ADD_FAILURE() << "a second pipe of the same name opened";
  } catch (const EPipeError& error) {
    EXPECT_STREQ(error.what(), messages::kPipeExistsAlready);
  }
  // After Close, a connect attempt finds no instance within 100 ms, and A's count stays at 2.
  hub.Close(a);
  platform::PipeConnection connection;
  EXPECT_EQ(platform::PipeConnection::Connect("CL{A}", 100ms, &connection),
            platform::PipeConnection::ConnectResult::kNoInstance);
  EXPECT_EQ(first.Now(), 2);
}

TEST_F(PipeHub, ClosingWaitsForTheRunningHandler) {
  TPipeHub hub;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> handlerDone{false};
  const auto id = hub.Open("CL{Slow}", platform::PipeAccess(), [&](const TPipeRecord&) {
    entered.set_value();
    released.wait();
    handlerDone = true;
  });
  EXPECT_EQ(TPipeClient(".", "CL{Slow}", platform::PipeAccess()).Transact("x"), PipeAckToken);
  // Waiting here ensures the handler is already running when Close starts. Without it, Close could
  // finish before any handler ran and the test would prove nothing.
  entered.get_future().wait();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    hub.Close(id);
    closed = true;
    EXPECT_TRUE(handlerDone);
  });
  std::this_thread::sleep_for(50ms);  // room for a wrong Close to return early
  EXPECT_FALSE(closed);
  // Only now can the handler finish, and the closer thread asserts that it had finished before
  // Close returned.
  release.set_value();
  closer.join();
}

// A reply endpoint of the hub receives messages as one with a thread of its own does.
TEST_F(PipeHub, AnEndpointListensThroughTheHub) {
  // The hub is created outside the block so it outlives the endpoint inside.
  TPipeHub hub;
  {
    THandedCount last;
    TCommunication endpoint;
    endpoint.SetOnReceive([&](TDataInfo& message) {
      if (message.FLast) last.Add();
    });
    endpoint.Listen("CL{Endpoint}", platform::PipeAccess(), hub);
    TCommunication sender;
    sender.SetPeerAccess(platform::PipeAccess());
    sender.SetPipeName("CL{Sender}");
    // 9000 characters go out as two pieces; code 7 is on the first piece and the last flag on the
    // second.
    ASSERT_TRUE(sender.Send("CL{Endpoint}", mkText, 7, std::string(9000, 'r')));
    ASSERT_TRUE(last.Reaches(1));
    auto received = endpoint.Received();
    ASSERT_EQ(received->Count(), 2u);
    EXPECT_EQ(received->Items(0)->FCode, 7);
    EXPECT_TRUE(received->Items(1)->FLast);
  }
  // Destroying the endpoint closes its pipe in the hub, even though the hub lives on.
  platform::PipeConnection connection;
  EXPECT_EQ(platform::PipeConnection::Connect("CL{Endpoint}", 100ms, &connection),
            platform::PipeConnection::ConnectResult::kNoInstance);
}

}  // namespace
}  // namespace pipes
