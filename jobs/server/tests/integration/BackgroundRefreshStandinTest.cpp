// The background refresh against a real stand-in, with a UI queue the test drains.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jobs/server/ServerInfo.h"
#include "jobs/server/ServerList.h"
#include "jobs/sql/tests/integration/StandinFixture.h"
#include "jobs/util/UiThread.h"

namespace jobs {
namespace {

using namespace std::chrono_literals;

// Keeps every text the server sets, in order, so a test can check a refresh's first and last
// label.
struct TextNode : TServerNode {
  std::vector<std::string> texts;
  int image = -1;
  void SetText(const std::string& Text) override { texts.push_back(Text); }
  int ImageIndex() const override { return image; }
  void SetImages(int Index) override { image = Index; }
};

class BackgroundRefresh : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    // The UI-side work of a refresh goes to ui_, which Drain runs on the test thread.
    SetUiThread(ui_);
  }
  void TearDown() override {
    // Servers are removed before the UI queue is unset.
    list_.Clear();
    SetUiThread(nullptr);
  }
  TServerInfo& NewServer() {
    TServerInfo& server = *list_.Add("{S1}");
    server.SetConnectionProperties(Login());
    server.SetNode(&node_);
    // Each reported kind is recorded, so tests can compare the whole sequence of changes.
    server.OnChange = [this](TServerInfo&, TRefreshKind Kind) { changes_.push_back(Kind); };
    return server;
  }
  // Runs queued UI work until the server is neither refreshing nor holding a refresh thread. It
  // returns false if that takes longer than 30 s.
  bool Drain(TServerInfo& Server) {
    return ui_->DrainUntil([&] { return !Server.FRefreshing && !Server.HasRefreshThread(); }, 30s);
  }

  std::shared_ptr<TUiQueue> ui_ = std::make_shared<TUiQueue>();
  TServerList list_;
  TextNode node_;
  std::vector<TRefreshKind> changes_;
};

// The first request runs, and the two later jobs requests merge into one queued request. Each of
// the two runs reports rkAll when it ends. The node shows the refreshing label first and the plain
// one last.
TEST_F(BackgroundRefresh, ARequestWhileOneRunsIsQueuedAndEveryEndReportsAll) {
  TServerInfo& server = NewServer();
  server.StartRefresh(true, rkHistory);
  server.StartRefresh(false, rkJobs);
  server.StartRefresh(false, rkJobs);  // merged with the queued one
  ASSERT_TRUE(Drain(server));
  EXPECT_EQ(changes_, (std::vector<TRefreshKind>{rkAll, rkAll}));
  EXPECT_EQ(node_.texts.front(), "(local) (refreshing...)");
  EXPECT_EQ(node_.texts.back(), "(local)");
  EXPECT_TRUE(server.FRefreshed);
}

// An activity refresh adds no refreshing label. The node's only new text comes when it ends.
TEST_F(BackgroundRefresh, AnActivityRefreshLeavesTheNodeTextAloneUntilItEnds) {
  TServerInfo& server = NewServer();
  ASSERT_TRUE(server.Refresh(rkAll)) << server.FErrorText;
  node_.texts.clear();
  server.StartRefresh(false, rkActivity);
  EXPECT_TRUE(node_.texts.empty());
  ASSERT_TRUE(Drain(server));
  EXPECT_EQ(node_.texts, (std::vector<std::string>{"(local)"}));
}

// The background refresh waits for the other thread to clear FBusy. It then connects and loads
// databases as usual.
TEST_F(BackgroundRefresh, ARefreshThatFindsAWorkerRefreshingWaitsAndThenLoads) {
  TServerInfo& server = NewServer();
  server.FBusy = true;  // a worker's Refresh holds the query
  std::thread worker([&] {
    std::this_thread::sleep_for(300ms);
    server.FBusy = false;
  });
  server.StartRefresh(false, rkAll);
  ASSERT_TRUE(Drain(server));
  worker.join();
  EXPECT_EQ(server.State(), ssConnected) << server.FErrorText;
  EXPECT_GT(server.FDatabaseCount, 0);
}

// After a wrong password fails with step code E0, changing the stored password in place, without
// SetConnectionProperties, is enough for the next refresh to connect.
TEST_F(BackgroundRefresh, ACorrectedPasswordIsUsedByTheNextRefreshAfterAFailure) {
  TServerInfo& server = NewServer();
  TConnectionProperties wrong = Login();
  wrong.Password = "not-it";
  server.SetConnectionProperties(wrong);
  server.StartRefresh(true, rkAll);
  ASSERT_TRUE(Drain(server));
  EXPECT_EQ(server.State(), ssError);
  EXPECT_EQ(server.FErrorText.rfind("E0:", 0), 0u) << server.FErrorText;
  // The record changes without a new connection text, as the server dialog stores it.
  const_cast<TConnectionProperties&>(server.ConnectionProperties()).Password = Login().Password;
  server.StartRefresh(true, rkAll);
  ASSERT_TRUE(Drain(server));
  EXPECT_EQ(server.State(), ssConnected) << server.FErrorText;
}

// Delete blocks until the refresh thread ends, and that thread waits on FBusy. released being true
// afterwards shows that Delete returned only after the worker cleared the flag.
TEST_F(BackgroundRefresh, DeletingAServerWaitsForItsRefreshToEnd) {
  TServerInfo& server = NewServer();
  server.OnChange = nullptr;
  server.FBusy = true;
  std::atomic<bool> released{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(300ms);
    released = true;
    server.FBusy = false;
  });
  server.StartRefresh(false, rkAll);
  list_.Delete(0);  // waits for the refresh thread, which waits for the busy flag
  EXPECT_TRUE(released);
  EXPECT_EQ(list_.Count(), 0);
  worker.join();
}

}  // namespace
}  // namespace jobs
