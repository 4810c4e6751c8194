// The single instance of a pipe while its owner's handler is busy: later senders wait
// for the pipe and give up after the client's ten seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pipes/Communication.h"
#include "pipes/Messages.h"
#include "pipes/PipeClient.h"
#include "pipes/PipeError.h"
#include "pipes/tests/support/PipeTestFolder.h"

namespace {

using namespace std::chrono_literals;
using namespace pipes;

using BusyPipe = test_support::PipeTestFolder;

TEST_F(BusyPipe, SendersFailWithPipeDoesNotExistWhileTheHandlerIsBusy) {
  std::mutex lock;
  std::condition_variable changed;
  bool busy = false;
  bool release = false;
  TCommunication agent;
  agent.SetOnReceive([&](TDataInfo&) {
    std::unique_lock<std::mutex> guard(lock);
    busy = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  });
  agent.Listen("arkwell\\Hx4nLw8Jv2_BUSY", platform::PipeAccess());

  TCommunication caller;
  caller.SetPipeName("CL{00000000-0000-0000-0000-000000000001}");
  ASSERT_TRUE(caller.Send("arkwell\\Hx4nLw8Jv2_BUSY", mkCommand, 0, "TestMail"));  // acknowledged at once
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 2s, [&] { return busy; }));
  }

  const auto start = std::chrono::steady_clock::now();
  try {
    caller.Send("arkwell\\Hx4nLw8Jv2_BUSY", mkCommand, 0, "GetVersion");
    ADD_FAILURE() << "delivered to a busy pipe";
  } catch (const EPipeError& error) {
    EXPECT_STREQ(error.what(), messages::kPipeDoesNotExist);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, TPipeClient::kWaitForInstance);
  // One wait, not one per attempt: the failure ends the call.
  EXPECT_LT(waited, 2 * TPipeClient::kWaitForInstance);

  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
    changed.notify_all();
  }
  ASSERT_TRUE(caller.Send("arkwell\\Hx4nLw8Jv2_BUSY", mkCommand, 0, "GetVersion"));
  for (int i = 0; i < 2000 && agent.Received()->Count() < 2; ++i) std::this_thread::sleep_for(1ms);
  auto received = agent.Received();
  ASSERT_EQ(received->Count(), 2u);  // nothing of the sender that gave up arrived
  EXPECT_EQ(received->Items(0)->FData, "TestMail");
  EXPECT_EQ(received->Items(1)->FData, "GetVersion");
}

}  // namespace
