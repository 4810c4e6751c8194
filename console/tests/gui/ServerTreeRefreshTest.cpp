// A server's node and its database children, filled by a real refresh: the stand-in with
// its sample database and the agent. The refresh runs on a worker thread and hands its
// tree work to the UI thread, as in the console.
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeView>
#include <atomic>
#include <thread>

#include "console/core/ServerTree.h"
#include "console/gui/ServerTreeModel.h"
#include "console/gui/UiThread.h"
#include "tests/e2e/EndToEndFixture.h"

namespace console::gui {
namespace {

class ServerTreeRefreshTest : public e2e::EndToEndFixture {
 protected:
  // Runs a refresh of Kind on a worker while the UI thread keeps serving hand-overs.
  bool RefreshOnWorker(jobs::TServerInfo& Server, jobs::TRefreshKind Kind) {
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
      result = Server.Refresh(Kind);
      done = true;
    });
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 60000);
    worker.join();
    return ended && result;
  }
};

TEST_F(ServerTreeRefreshTest, ARefreshShowsTheServersDatabasesBelowItsNodeAndKeepsTheSelectedOne) {
  TServerTree tree;
  QTreeView view;
  TServerTreeModel model(tree, view);
  view.show();
  TTreeNode* group = tree.Add(nullptr, "Microsoft SQL Server", kImageGroup);
  jobs::TServerInfo server;
  jobs::TConnectionProperties login;
  login.ServerName = "127.0.0.1," + std::to_string(Server().Port());
  login.AuthenticationMode = 1;
  login.LoginName = "sa";
  login.Password = Server().SaPassword();
  login.ConnectionTimeOut = 10;
  server.SetConnectionProperties(login);
  TTreeNode* node = tree.Add(group, "", jobs::kPictureServer);
  node->BindServer(server, UiThreadCall());
  server.SetState(jobs::ssUnknown);
  EXPECT_EQ(node->Text(), login.ServerName);

  ASSERT_TRUE(RefreshOnWorker(server, jobs::rkAll)) << server.FErrorText;
  EXPECT_EQ(server.State(), jobs::ssConnected);
  std::vector<std::string> names;
  for (int i = 0; i < node->Count(); ++i) names.push_back(node->Item(i)->Text());
  EXPECT_NE(std::find(names.begin(), names.end(), e2e::kSampleDatabase), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "master"), names.end());
  EXPECT_EQ(model.rowCount(model.IndexOf(node)), node->Count());

  TTreeNode* sample = nullptr;
  for (int i = 0; i < node->Count(); ++i)
    if (node->Item(i)->Text() == e2e::kSampleDatabase) sample = node->Item(i);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(GetNodeKind(sample), nkDatabase);
  EXPECT_EQ(sample->Database()->Name, e2e::kSampleDatabase);
  EXPECT_EQ(GetServerOfNode(sample), &server);
  node->SetExpanded(true);
  tree.Select(sample);

  server.UpdateNode();
  EXPECT_EQ(node->ImageIndex(), jobs::kPictureServer);  // agent installed, same version

  ASSERT_TRUE(RefreshOnWorker(server, jobs::rkDatabases)) << server.FErrorText;
  ASSERT_NE(tree.Selected(), nullptr);
  EXPECT_EQ(tree.Selected()->Text(), e2e::kSampleDatabase);  // rebuilt, and selected again
  EXPECT_EQ(tree.Selected()->Parent(), node);
  EXPECT_TRUE(node->Expanded());
  EXPECT_TRUE(view.isExpanded(model.IndexOf(node)));
  EXPECT_EQ(view.currentIndex(), model.IndexOf(tree.Selected()));
  tree.Clear();
}

}  // namespace
}  // namespace console::gui
