// The server model without a window: node pictures through a recording node, database
// look-ups, the per-database wait of agent jobs, and the options call's failure path.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/SystemHelpers.h"

namespace jobs {
namespace {

// Keeps the last text and picture the server gave it, and counts the SetImages calls. This lets a
// test see whether the node was redrawn and how often. ImageIndex hands back the last picture set,
// which is -1 before any.
class RecordingNode : public TServerNode {
 public:
  void SetText(const std::string& Text) override { text = Text; }
  int ImageIndex() const override { return image; }
  void SetImages(int Index) override {
    image = Index;
    ++imageSets;
  }
  std::string text;
  int image = -1;
  int imageSets = 0;
};

// A backup entry that is also a TAgentJob. The busy-database test below expects only entries of
// this kind to count.
class AgentJob : public TBackupInfo, public TAgentJob {};

// Builds an operation entry for the busy-database cases. The database name and start time go into
// its run properties, which IsDatabaseBusy compares against.
std::unique_ptr<TBaseInfo> Job(bool agent, const std::string& database, double start) {
  // The agent branch is converted to unique_ptr<TBaseInfo> explicitly, so both arms of the
  // conditional share one type.
  std::unique_ptr<TBaseInfo> job = agent ? std::unique_ptr<TBaseInfo>(std::make_unique<AgentJob>())
                                         : std::make_unique<TBackupInfo>();
  job->RunProperties().DatabaseName = database;
  job->RunProperties().DatabaseStartTime = start;
  return job;
}

// Only the name and alias are set. An empty alias lets GetDisplayName fall back to the name.
std::unique_ptr<TServerInfo> Server(const std::string& name, const std::string& alias = "") {
  auto server = std::make_unique<TServerInfo>();
  TConnectionProperties props;
  props.ServerName = name;
  props.Alias = alias;
  server->SetConnectionProperties(props);
  return server;
}

// A fresh server is in ssUnknown and not ready, with no backup log ID. Each of its four lists is
// empty and reports the server as its owner.
TEST(ServerInfoTest, NewServerStartsUnknownWithEmptyListsOwnedByIt) {
  auto server = Server("db1");
  EXPECT_EQ(server->State(), ssUnknown);
  EXPECT_FALSE(server->IsReady());
  EXPECT_EQ(server->FLastBackupLogID, 0);
  for (TBaseList* list : {server->FOperations.get(), server->FActivity.get(), server->FTemplates.get(),
                          server->FJobs.get()}) {
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->Server(), server.get());
  }
  EXPECT_EQ(server->FOptions.BackupDeleteHours, 60);  // the options start at their defaults
}

// Only an empty alias falls back to the server name. An alias of blanks is shown untrimmed.
TEST(ServerInfoTest, DisplayNameIsTheAliasUnlessEmpty) {
  EXPECT_EQ(Server("db1")->GetDisplayName(), "db1");
  EXPECT_EQ(Server("db1", "Sales")->GetDisplayName(), "Sales");
  EXPECT_EQ(Server("db1", "  ")->GetDisplayName(), "  ");
}

// Ready needs both ssConnected and an installed agent. Every other state is not ready, even with
// the agent installed.
TEST(ServerInfoTest, ReadyOnlyWhenConnectedAndAgentInstalled) {
  const struct {
    TServerState state;
    bool installed;
    bool ready;
  } cases[] = {{ssConnected, true, true},    {ssConnected, false, false}, {ssNotSysAdmin, true, false},
               {ssUnknown, true, false},     {ssError, true, false}};
  for (const auto& c : cases) {
    auto server = Server("db1");
    server->FServiceProperties.Installed = c.installed;
    server->SetState(c.state);
    // The state and installed flag go into the failure message, so a failing row can be told
    // apart.
    EXPECT_EQ(server->IsReady(), c.ready) << int(c.state) << " " << c.installed;
  }
}

TEST(ServerInfoTest, NodePictureFollowsStateAgentAndRefresh) {
  // The console's own version is what an installed agent is compared against. Appending "0" gives
  // a text that doesn't sort before it, so that agent counts as not older.
  const std::string console = GetProgramVersion(true);
  ASSERT_FALSE(console.empty());
  const struct {
    TServerState state;
    bool refreshing;
    bool installed;
    std::string version;
    int picture;
  } cases[] = {
      {ssUnknown, false, false, "", kPictureServer},  // never connected: no agent verdict yet
      {ssConnected, false, true, console, kPictureServer},
      {ssConnected, false, false, "", kPictureAgentMissing},
      {ssConnected, false, true, "0.0.1", kPictureAgentOlder},
      {ssConnected, false, true, console + "0", kPictureServer},
      {ssPasswordRequired, false, true, console, kPicturePasswordNeeded},
      {ssNotSysAdmin, false, true, console, kPictureNotSysAdmin},
      {ssError, false, true, console, kPictureProblem},
      // A refreshing server is drawn as a server whatever its last state was.
      {ssError, true, true, console, kPictureServer},
      {ssError, true, true, "0.0.1", kPictureAgentOlder},
      {ssUnknown, true, false, "", kPictureServer},
  };
  // Each row gets a fresh server and node. SetState comes last, after installed, version and
  // refreshing are set, so the picture it draws reflects all of them.
  for (const auto& c : cases) {
    auto server = Server("db1", "Sales");
    RecordingNode node;
    server->SetNode(&node);
    server->FServiceProperties.Installed = c.installed;
    server->FServiceProperties.Version = c.version;
    server->FRefreshing = c.refreshing;
    server->SetState(c.state);
    const std::string label = std::to_string(c.state) + "/" + std::to_string(c.refreshing) + "/" + c.version;
    EXPECT_EQ(node.image, c.picture) << label;
    // The alias, not "db1", is shown, with " (refreshing...)" appended while a refresh runs.
    EXPECT_EQ(node.text, c.refreshing ? "Sales (refreshing...)" : "Sales") << label;
  }
}

// Two equal states set the picture once. A state with a different picture sets it again.
TEST(ServerInfoTest, NodeImagesAreSetOnlyWhenThePictureChanges) {
  auto server = Server("db1");
  RecordingNode node;
  server->SetNode(&node);
  server->SetState(ssError);
  server->SetState(ssError);
  EXPECT_EQ(node.imageSets, 1);
  server->SetState(ssNotSysAdmin);
  EXPECT_EQ(node.imageSets, 2);
}

// While FBusy is set, SetState records the state but leaves the node alone. A later UpdateNode
// with the flag clear draws the stored state.
TEST(ServerInfoTest, StateSetDuringRefreshLeavesTheNodeAlone) {
  auto server = Server("db1");
  RecordingNode node;
  server->SetNode(&node);
  server->FBusy = true;
  server->SetState(ssError);
  EXPECT_EQ(node.imageSets, 0);
  EXPECT_EQ(server->State(), ssError);
  server->FBusy = false;
  server->UpdateNode();
  EXPECT_EQ(node.image, kPictureProblem);
  Server("db1")->UpdateNode();  // without a node nothing happens
}

TEST(ServerInfoTest, AgentVersionsCompareAsText) {
  EXPECT_FALSE(IsAgentVersionOlder("3.1.0.9", "3.1.0.10"));
  EXPECT_TRUE(IsAgentVersionOlder("3.1.0.10", "3.1.0.9"));
  EXPECT_FALSE(IsAgentVersionOlder("3.1.0.9", "3.1.0.9"));
  EXPECT_TRUE(IsAgentVersionOlder("", "3.1.0.9"));
}

// Only the first FDatabaseCount entries are searched, and a whole name must match, case ignored.
// With the count at 2, "SALES" finds 1, while "Stock" at index 2 and the prefix "Sale" both give
// -1.
TEST(ServerInfoTest, IndexOfDatabaseIgnoresCaseAndEntriesBeyondTheCount) {
  auto server = Server("db1");
  EXPECT_EQ(server->IndexOfDatabase("master"), -1);
  server->FDatabases[0].Name = "master";
  server->FDatabases[1].Name = "Sales";
  server->FDatabases[2].Name = "Stock";
  EXPECT_EQ(server->IndexOfDatabase("master"), -1);  // FDatabaseCount is still 0
  server->FDatabaseCount = 2;
  EXPECT_EQ(server->IndexOfDatabase("SALES"), 1);
  EXPECT_EQ(server->IndexOfDatabase("Stock"), -1);
  EXPECT_EQ(server->IndexOfDatabase("Sale"), -1);
}

// A database is busy only for an unfinished agent job on it (case ignored) that started strictly
// before the given time. For example, a job started at 2.0 doesn't block a check at 2.0.
TEST(ServerInfoTest, DatabaseBusyOnlyForEarlierRunningAgentJobsOnTheSameDatabase) {
  const struct {
    const char* label;
    bool agent;
    const char* database;
    double start;
    bool finished;
    bool busy;
  } cases[] = {
      {"console task on the database", false, "Sales", 1.0, false, false},
      {"agent job started earlier", true, "SALES", 1.0, false, true},
      {"agent job started earlier and ended", true, "Sales", 1.0, true, false},
      {"agent job started at the same time", true, "Sales", 2.0, false, false},
      {"agent job started later", true, "Sales", 3.0, false, false},
      {"agent job on another database", true, "Stock", 1.0, false, false},
  };
  for (const auto& c : cases) {
    auto server = Server("db1");
    server->FOperations->Add(Job(c.agent, c.database, c.start));
    // Finished is set after Add, through the list's only entry.
    server->FOperations->Items(0)->RunProperties().Finished = c.finished;
    EXPECT_EQ(server->IsDatabaseBusy("Sales", 2.0), c.busy) << c.label;
  }
  // Any matching entry makes it busy, wherever it stands in the list.
  auto server = Server("db1");
  server->FOperations->Add(Job(true, "Sales", 1.0));
  server->FOperations->Add(Job(true, "Sales", 5.0));
  server->FOperations->Add(Job(false, "Sales", 0.5));
  // At 2.0 the agent job from 1.0 counts. At 1.0 no agent job started strictly earlier, and the
  // console entry from 0.5 never counts.
  EXPECT_TRUE(server->IsDatabaseBusy("sales", 2.0));
  EXPECT_FALSE(server->IsDatabaseBusy("sales", 1.0));
}

// Each flag set on top of the last replaces the suffix. So recovering outranks emergency, which
// outranks suspect, which outranks read-only, and the suffixes never combine.
TEST(ServerInfoTest, DatabaseDisplayNameTakesTheFirstMatchingState) {
  TDatabaseProperties db;
  db.Name = "Sales";
  EXPECT_EQ(DatabaseDisplayName(db), "Sales");
  db.IsReadOnly = true;
  EXPECT_EQ(DatabaseDisplayName(db), "Sales (Standby / ReadOnly)");
  db.IsSuspect = true;
  EXPECT_EQ(DatabaseDisplayName(db), "Sales (Suspect)");
  db.IsEmergency = true;
  EXPECT_EQ(DatabaseDisplayName(db), "Sales (Emergency)");
  db.IsRecovering = true;
  EXPECT_EQ(DatabaseDisplayName(db), "Sales (Restoring ...)");
}

// A loopback port that nothing listens on.
int ClosedPort() {
  // Binding to port 0 lets the system pick a free loopback port, and getsockname reads which one.
  // Closing the socket leaves that port with no listener.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    // 0 signals failure, and the callers assert against it.
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Against a closed port, SendOptions returns false and shows exactly one non-empty error. The
// options edited before the call stay as they were.
TEST(ServerInfoTest, SendOptionsToAnUnreachableServerShowsTheErrorAndFails) {
  const int port = ClosedPort();
  ASSERT_NE(port, 0);
  TServerInfo server;
  TConnectionProperties props;
  // This is the "host,port" form. A two-second connect timeout keeps the failure quick.
  props.ServerName = "127.0.0.1," + std::to_string(port);
  props.AuthenticationMode = 1;
  props.LoginName = "sa";
  props.ConnectionTimeOut = 2;
  server.SetConnectionProperties(props);
  std::vector<std::string> shown;
  // Errors are collected here instead of being shown in a box.
  server.OnErrorBox = [&](const std::string& text) { shown.push_back(text); };
  server.FOptions.BackupFolder = "/srv/backup";
  EXPECT_FALSE(server.SendOptions());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].empty());
  EXPECT_EQ(server.FOptions.BackupFolder, "/srv/backup");  // the edited options stay
}

// SendOptions blocks while FBusy is set, here for at least 200 ms. It then tries the connection
// itself and clears the flag when it ends.
TEST(ServerInfoTest, SendOptionsWaitsForARunningRefreshAndReleasesTheBusyFlag) {
  const int port = ClosedPort();
  ASSERT_NE(port, 0);
  TServerInfo server;
  TConnectionProperties props;
  props.ServerName = "127.0.0.1," + std::to_string(port);
  props.AuthenticationMode = 1;
  props.ConnectionTimeOut = 2;
  server.SetConnectionProperties(props);
  std::vector<std::string> shown;
  server.OnErrorBox = [&](const std::string& text) { shown.push_back(text); };
  server.FBusy = true;  // a refresh of another thread holds the query
  std::thread refresh([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.FBusy = false;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(server.SendOptions());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  refresh.join();
  ASSERT_EQ(shown.size(), 1u);
  // A message without "busy" shows that the call didn't give up on the flag but reached the closed
  // port.
  EXPECT_EQ(shown[0].find("busy"), std::string::npos) << shown[0];  // it ran, and met the closed port
  EXPECT_FALSE(server.FBusy);
}

}  // namespace
}  // namespace jobs
