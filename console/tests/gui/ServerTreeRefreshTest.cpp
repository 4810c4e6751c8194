// A server's node and its database children, filled by a real refresh: the stand-in with
// its sample database and the agent. The refresh runs on a worker thread and hands its
// tree work to the UI thread, as in the console.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <thread>

#include "console/core/LocalSetting.h"
#include "console/core/ServerListFile.h"
#include "console/core/ServerTree.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/frame/WaitForCloseForm.h"
#include "console/gui/frame/ServerTreeModel.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/tasks/SQLAgentControl.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "tests/e2e/EndToEndFixture.h"

namespace console::gui {
namespace {

class ServerTreeRefreshTest : public e2e::EndToEndFixture {
 protected:
  void TearDown() override {
    FWindow.reset();
    unsetenv("ARKWELL_USER_CONFIG_DIR");
    EndToEndFixture::TearDown();
  }
  // The console started on settings that name the stand-in (its password remembered), as
  // a user who added the server left them; returns once its first activation is done.
  TArkwellManagerForm& OpenConsole() {
    setenv("ARKWELL_USER_CONFIG_DIR", FSettings.filePath("keys").toUtf8().constData(), 1);
    jobs::TServerInfo server;
    server.FID = "{5E5E5E5E-0000-0000-0000-000000000001}";
    jobs::TConnectionProperties login;
    login.ServerName = "127.0.0.1," + std::to_string(Server().Port());
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = Server().SaPassword();
    login.RememberPassword = true;
    login.ConnectionTimeOut = 10;
    login.TrustServerCertificate = true;  // no certificate question in the way
    server.SetConnectionProperties(login);
    TServerTree tree;
    tree.Add(tree.Add(nullptr, "Servers", kImageGroup), login.ServerName, jobs::kPictureServer)->BindServer(server, {});
    SaveServerTreeToFile(tree, FSettings.filePath("Server.xml").toStdString());
    tree.Clear();
    WriteGettingStartedFlag(FSettings.filePath("LocalSetting.xml").toStdString(), false);
    FWindow = std::make_unique<TArkwellManagerForm>(FSettings.path());
    FWindow->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return FWindow->FirstActivationDone(); }, 5000));
    return *FWindow;
  }
  // The console's one server, once its first refresh has ended.
  jobs::TServerInfo& ConnectedServer() {
    jobs::TServerInfo& server = *FWindow->Servers().Items(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && server.State() != jobs::ssUnknown; }, 60000));
    EXPECT_EQ(server.State(), jobs::ssConnected) << server.FErrorText;
    return server;
  }

  QTemporaryDir FSettings;
  std::unique_ptr<TArkwellManagerForm> FWindow;
};
using testing::RefreshOnWorker;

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

TEST_F(ServerTreeRefreshTest, TheMainWindowRefreshesTheServersOfServerXmlAndWaitsForARefreshWhenClosing) {
  TArkwellManagerForm& window = OpenConsole();
  ASSERT_EQ(window.Servers().Count(), 1);
  jobs::TServerInfo& server = ConnectedServer();
  TTreeNode* node = window.Tree().First()->Item(0);
  EXPECT_EQ(node->Server(), &server);
  EXPECT_EQ(node->Text(), server.GetDisplayName());
  EXPECT_GT(node->Count(), 0);
  EXPECT_EQ(window.ConnectedCount(), 1);
  EXPECT_EQ(window.ReadyCount(), 1);

  // A refresh still running when the window closes is listed, and waited for.
  server.StartRefresh(false, jobs::rkAll);
  ASSERT_TRUE(server.FRefreshing);
  QStringList listed;
  QTimer::singleShot(0, &window, [&] {
    if (QTest::qWaitFor([&] { return window.WaitForCloseForm().isVisible(); }, 3000))
      listed = window.WaitForCloseForm().Tasks();
  });
  window.close();
  EXPECT_FALSE(server.FRefreshing);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(listed, QStringList{QString::fromStdString(server.GetDisplayName()) + ": Updating SQL Server Information"});
}

// A server task whose window is hidden: the status bar brings the window back while it
// runs, and closing the console waits for it only until its worker has ended.
TEST_F(ServerTreeRefreshTest, ClosingWaitsForAHiddenServerTaskUntilItsWorkerEnds) {
  TArkwellManagerForm& window = OpenConsole();
  jobs::TServerInfo& server = ConnectedServer();
  ASSERT_EQ(server.State(), jobs::ssConnected);

  auto owned = std::make_unique<jobs::TSQLAgentControl>();
  owned->FServer = &server;
  owned->FPollInterval = std::chrono::milliseconds(1500);  // long enough to close the console meanwhile
  jobs::TBaseInfo& task = *server.FOperations->Add(std::move(owned));
  task.Execute();
  auto& form = *dynamic_cast<TInProgressForm*>(task.ProgressForm());
  QTest::mouseClick(form.findChild<QPushButton*>("btnHide"), Qt::LeftButton);
  ASSERT_FALSE(form.isVisible());
  window.TimerReleaseTimer();
  auto* status = window.findChild<QLabel*>("StatusPanelTasks");
  EXPECT_EQ(status->text(), "1 task running.");
  QTest::mouseClick(status, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  QTest::mouseClick(form.findChild<QPushButton*>("btnHide"), Qt::LeftButton);
  const std::string running = form.Title().toStdString();

  QStringList listed;
  bool closedItself = false;
  QTimer::singleShot(0, &window, [&] {
    TWaitForCloseForm& dialog = window.WaitForCloseForm();
    if (!QTest::qWaitFor([&] { return dialog.isVisible(); }, 30000)) return;
    listed = dialog.Tasks();
    closedItself = QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000);
    if (!closedItself) dialog.reject();  // keeps a failing test from waiting for ever
  });
  window.close();
  EXPECT_EQ(listed.join('|').toStdString(), running);
  EXPECT_TRUE(closedItself);
  EXPECT_FALSE(window.isVisible());
  // A tick may have released the ended task already (its window hidden, no pop-up): then
  // task and form are gone, and that release is itself the proof.
  if (server.FOperations->Count() > 0) {
    EXPECT_FALSE(task.IsWorkerRunning());
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.PopupShowing());  // none while the closing dialog showed
  }
}

}  // namespace
}  // namespace console::gui
