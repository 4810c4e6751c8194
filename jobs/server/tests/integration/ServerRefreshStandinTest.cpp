// The server refresh against a real stand-in: the SQL-only kinds in full, refusals and
// failures with their step codes, and the tree's database nodes.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "jobs/sql/tests/integration/StandinFixture.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/server/ServerRefresh.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {
namespace {

// A server node's database children, recording what the refresh did to them.
class RecordingNodes : public TDatabaseNodes {
 public:
  struct Child {
    std::string text;
    const TDatabaseProperties* entry;
    int image;
  };
  void DeleteAll() override {  // as a tree does: the selection moves away, the node collapses
    ++deletions;
    children.clear();
    selected = -1;
    expanded = false;
  }
  const TDatabaseProperties* SelectedDatabase() const override {
    return selected >= 0 ? children[static_cast<size_t>(selected)].entry : nullptr;
  }
  bool Expanded() const override { return expanded; }
  void SetExpanded(bool Expanded) override { expanded = Expanded; }
  void BeginUpdate() override { ++updating; }
  void EndUpdate() override { --updating; }
  void Add(const std::string& Text, const TDatabaseProperties* Entry, int Image) override {
    children.push_back({Text, Entry, Image});
  }
  int Count() const override { return static_cast<int>(children.size()); }
  const TDatabaseProperties* Entry(int Index) const override { return children[static_cast<size_t>(Index)].entry; }
  void Select(int Index) override { selected = Index; }

  std::vector<Child> children;
  int selected = -1;
  bool expanded = true;
  int deletions = 0;
  int updating = 0;
};

class ServerRefreshStandin : public StandinTest {
 protected:
  std::unique_ptr<TServerInfo> NewServer(const TConnectionProperties& login) {
    auto server = std::make_unique<TServerInfo>();
    server->SetConnectionProperties(login);
    server->SetDatabaseNodes(&nodes_, {});
    return server;
  }
  void Run(const std::string& sql) {
    SqlConnection connection(Login());
    SqlQuery query(connection);
    query.SetSQL(sql);
    query.Execute();
  }
  std::vector<std::string> DatabaseNames(const TServerInfo& server) {
    std::vector<std::string> names;
    for (int i = 0; i < server.FDatabaseCount; ++i) names.push_back(server.FDatabases[static_cast<size_t>(i)].Name);
    return names;
  }
  RecordingNodes nodes_;
};

TEST_F(ServerRefreshStandin, FullRefreshLoadsTheFactsAndDatabasesAndRebuildsTheNodes) {
  Run("CREATE DATABASE Sales");
  auto server = NewServer(Login());
  ASSERT_TRUE(server->Refresh(rkAll)) << server->FErrorText;
  EXPECT_EQ(server->State(), ssConnected);
  EXPECT_EQ(server->FErrorText, "");
  EXPECT_TRUE(server->FRefreshed);
  EXPECT_FALSE(server->FBusy);

  const TServerProperties& facts = server->FServerProperties;
  EXPECT_FALSE(facts.ProductVersion.empty());
  EXPECT_EQ(facts.LoginName, "sa");
  EXPECT_EQ(facts.TimeZone.rfind("GMT", 0), 0u) << facts.TimeZone;
  EXPECT_EQ(facts.TimeZone.substr(facts.TimeZone.size() - 3), ":00") << facts.TimeZone;
  EXPECT_EQ(facts.Platform, "NT INTEL X86");
  EXPECT_FALSE(facts.SQLAgentState.empty());
  EXPECT_EQ(facts.DataDirectory, Server().data_dir() + "/Data");
  EXPECT_EQ(facts.LogDirectory, Server().data_dir() + "/Data");
  EXPECT_EQ(facts.BackupDirectory, Server().data_dir() + "/Backup");  // as the server writes it

  // No agent procedure on this server: the agent steps load nothing and fail nothing.
  EXPECT_FALSE(server->FServiceProperties.Installed);
  EXPECT_EQ(server->FServiceProperties.Version, "Not Installed.");
  EXPECT_EQ(server->FTemplates->Count(), 0);
  EXPECT_EQ(server->FJobs->Count(), 0);
  EXPECT_EQ(server->FActivity->Count(), 0);
  EXPECT_EQ(server->FHistory->Count(), 0);

  // tempdb is never listed.
  EXPECT_EQ(DatabaseNames(*server), (std::vector<std::string>{"master", "model", "msdb", "Sales"}));
  const TDatabaseProperties& sales = server->FDatabases[3];
  EXPECT_FALSE(sales.IsSystemDatabase);
  EXPECT_TRUE(server->FDatabases[0].IsSystemDatabase);
  EXPECT_TRUE(sales.IsOnline);
  EXPECT_EQ(sales.DisplayName, "Sales");
  EXPECT_GT(sales.DataSize, 0);
  EXPECT_GT(sales.LogSize, 0);
  EXPECT_GT(sales.CreationDate, 0);

  EXPECT_EQ(nodes_.deletions, 1);
  EXPECT_EQ(nodes_.updating, 0);
  ASSERT_EQ(nodes_.children.size(), 4u);
  EXPECT_EQ(nodes_.children[3].text, "Sales");
  EXPECT_EQ(nodes_.children[3].entry, &server->FDatabases[3]);
  EXPECT_EQ(nodes_.children[3].image, 7);
}

TEST_F(ServerRefreshStandin, RebuildKeepsTheSelectedDatabaseOfAnExpandedNode) {
  Run("CREATE DATABASE Sales");
  auto server = NewServer(Login());
  ASSERT_TRUE(server->Refresh(rkAll)) << server->FErrorText;
  nodes_.selected = 3;  // Sales
  Run("CREATE DATABASE Archive");  // moves Sales one place down
  ASSERT_TRUE(server->Refresh(rkDatabases)) << server->FErrorText;
  ASSERT_EQ(nodes_.children.size(), 5u);
  ASSERT_GE(nodes_.selected, 0);
  EXPECT_EQ(nodes_.children[static_cast<size_t>(nodes_.selected)].text, "Sales");
  EXPECT_TRUE(nodes_.expanded);

  // Rebuilt alone, the nodes keep what the tree shows now.
  nodes_.expanded = true;
  nodes_.selected = 0;  // Archive
  server->RebuildDatabaseNodes();
  ASSERT_EQ(nodes_.children.size(), 10u);  // not deleted first: added again behind the old ones
  EXPECT_EQ(nodes_.children[static_cast<size_t>(nodes_.selected)].text, "Archive");
}

TEST_F(ServerRefreshStandin, RebuildOfACollapsedNodeSelectsNothing) {
  auto server = NewServer(Login());
  ASSERT_TRUE(server->Refresh(rkAll)) << server->FErrorText;
  nodes_.expanded = false;
  nodes_.selected = 1;
  ASSERT_TRUE(server->Refresh(rkDatabases));
  EXPECT_EQ(nodes_.selected, -1);
  EXPECT_FALSE(nodes_.expanded);
}

TEST_F(ServerRefreshStandin, LoginOutsideSysadminIsRefusedWithoutFailing) {
  Run("CREATE LOGIN clerk WITH PASSWORD = 'Clerk#pass1'");
  TConnectionProperties login = Login();
  login.LoginName = "clerk";
  login.Password = "Clerk#pass1";
  auto server = NewServer(login);
  EXPECT_TRUE(server->Refresh(rkAll));
  EXPECT_EQ(server->State(), ssNotSysAdmin);
  EXPECT_EQ(server->FErrorText,
            "The user credentials supplied do not represent a member of the sysadmin role. Arkwell Manager "
            "requires sysadmin privileges.");
  EXPECT_EQ(server->FDatabaseCount, 0);  // no step ran after the check
  EXPECT_EQ(nodes_.children.size(), 0u);
}

TEST_F(ServerRefreshStandin, KindsWithoutTheLoginCheckRunNothingBeforeAConnectedState) {
  auto server = NewServer(Login());
  EXPECT_TRUE(server->Refresh(rkHistory));
  EXPECT_EQ(server->State(), ssUnknown);
  EXPECT_EQ(server->FErrorText, "");
  EXPECT_TRUE(server->Connection().Connected());  // the connection was opened all the same
}

TEST_F(ServerRefreshStandin, ConnectionFailureIsStepZero) {
  TConnectionProperties login = Login("(local),1");
  auto server = NewServer(login);
  EXPECT_FALSE(server->Refresh(rkHistory));
  EXPECT_EQ(server->State(), ssError);
  EXPECT_EQ(server->FErrorText.rfind("E0:Cannot connect to SQL Server \"(local),1\"", 0), 0u) << server->FErrorText;
  EXPECT_TRUE(server->FRefreshed);
  EXPECT_FALSE(server->FBusy);
}

// The connection kept from the refresh before dies with its server: the refresh connects
// anew once, so that it reports what stands now (a server restarted, perhaps with another
// certificate, or none answering) rather than the old connection's end.
TEST_F(ServerRefreshStandin, AKeptConnectionThatDiedIsMadeAnewOnceAndAFailureKeepsEarlierData) {
  auto server = NewServer(Login());
  ASSERT_TRUE(server->Refresh(rkAll)) << server->FErrorText;
  const int databases = server->FDatabaseCount;
  Server().Kill();
  Server().Start();  // the same server, on another port
  EXPECT_TRUE(server->Refresh(rkDatabases)) << server->FErrorText;
  EXPECT_EQ(server->State(), ssConnected);

  ::kill(Server().pid(), SIGKILL);
  Server().Stop();
  EXPECT_FALSE(server->Refresh(rkDatabases));
  EXPECT_EQ(server->State(), ssError);
  EXPECT_EQ(server->FErrorText.rfind("E0:Cannot connect to SQL Server ", 0), 0u) << server->FErrorText;
  EXPECT_EQ(server->FDatabaseCount, databases);
  EXPECT_EQ(server->FServerProperties.LoginName, "sa");
}

}  // namespace
}  // namespace jobs
