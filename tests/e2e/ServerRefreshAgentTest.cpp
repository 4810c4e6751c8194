// The server refresh's agent steps against the real agent, reached as the console reaches
// it: T-SQL calls of master..backupcommand in the stand-in. The agent is stopped at the
// start; the refresh's first call starts it.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/server/ServerRefresh.h"
#include "jobs/util/SystemHelpers.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "xproc/Messages.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class ServerRefreshAgentTest : public EndToEndFixture {
 protected:
  // Returns a new TServerInfo that holds only the login; the tests read its fields only after a
  // Refresh.
  std::unique_ptr<jobs::TServerInfo> NewServer() {
    jobs::TConnectionProperties login;
    login.ServerName = "127.0.0.1," + std::to_string(Server().Port());
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = Server().SaPassword();
    login.ConnectionTimeOut = 10;
    auto server = std::make_unique<jobs::TServerInfo>();
    server->SetConnectionProperties(login);
    return server;
  }
};

TEST_F(ServerRefreshAgentTest, AFullRefreshStartsTheAgentAndLoadsItsVersionOptionsTemplatesAndHistory) {
  ASSERT_EQ(Server().AgentState(), platform::ServiceState::Stopped);
  const std::string id = "{0A0A0A0A-1111-2222-3333-444444444444}";
  auto server = NewServer();
  // rkAll runs every refresh step in one call; when it fails, FErrorText says why.
  ASSERT_TRUE(server->Refresh(jobs::rkAll)) << server->FErrorText;
  EXPECT_EQ(Server().AgentState(), platform::ServiceState::Running);
  EXPECT_TRUE(server->FServiceProperties.Installed);
  EXPECT_EQ(server->FServiceProperties.Version, jobs::GetProgramVersion(true));
  EXPECT_FALSE(server->FOptions.BackupFolder.empty());
  EXPECT_EQ(server->FTemplates->Count(), 0);
  EXPECT_EQ(server->FHistory->Count(), 0);
  EXPECT_EQ(server->FActivity->Count(), 0);

  // The template and the finished backup are added through backupcommand, not through server, so
  // only a later Refresh shows them.
  ASSERT_EQ(Call(VerbCommand("AddTemplate", {id, "Nightly", "0A0B"})).Code, "0");
  ASSERT_EQ(Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), "full"))).Code, "0");
  ASSERT_TRUE(server->Refresh(jobs::rkTemplates)) << server->FErrorText;
  ASSERT_EQ(server->FTemplates->Count(), 1);
  // Items hands back the base type, so the cast checks that the template came back as a
  // TBackupInfo.
  const auto* stored = dynamic_cast<const jobs::TBackupInfo*>(server->FTemplates->Items(0));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Name, "Nightly");
  EXPECT_EQ(stored->ID(), id);

  ASSERT_TRUE(server->Refresh(jobs::rkHistory)) << server->FErrorText;
  EXPECT_EQ(server->FHistory->Count(), 1);
  // A negative index means the database is not listed, so it is checked before the size_t cast
  // indexes FDatabases.
  const int sample = server->IndexOfDatabase(kSampleDatabase);
  ASSERT_GE(sample, 0);
  EXPECT_GT(server->FDatabases[static_cast<size_t>(sample)].LastFullBackup, 0);
  ASSERT_TRUE(server->Refresh(jobs::rkHistory)) << server->FErrorText;
  EXPECT_EQ(server->FHistory->Count(), 1);  // only entries after the last one seen are added
}

TEST_F(ServerRefreshAgentTest, TheActivityRefreshListsABackupWhileTheAgentRunsIt) {
  auto server = NewServer();
  ASSERT_TRUE(server->Refresh(jobs::rkAll)) << server->FErrorText;
  std::atomic<bool> ended{false};
  // The backup runs on its own thread because the test must keep refreshing while that call is
  // still outstanding.
  std::thread backup([&] {
    standin::testing::OdbcSession session(Server().ConnectionString());
    TEndToEndServer::Call(session, JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), "busy")));
    ended = true;
  });
  bool listed = false;
  // Polls until the job is seen or the backup thread ends; if the backup finishes first, listed
  // stays false and the check below fails instead of looping forever.
  while (!listed && !ended) {
    ASSERT_TRUE(server->Refresh(jobs::rkActivity)) << server->FErrorText;
    std::lock_guard lock(server->DataLock());
    for (int i = 0; i < server->FActivity->Count(); ++i) {
      const auto* job = dynamic_cast<jobs::TBackupInfo*>(server->FActivity->Items(i));
      listed = listed || (job && job->RunProperties().DatabaseName == kSampleDatabase &&
                          job->RunProperties().UserName == "sa" && job->BackupType == jobs::btFull);
    }
  }
  // Joining first means the job has ended, so the next activity refresh should list nothing.
  backup.join();
  EXPECT_TRUE(listed);
  ASSERT_TRUE(server->Refresh(jobs::rkActivity)) << server->FErrorText;
  EXPECT_EQ(server->FActivity->Count(), 0);
}

TEST_F(ServerRefreshAgentTest, AnAgentThatCannotStartFailsTheServiceStepWithItsReason) {
  // With the agent uninstalled, the refresh's first step cannot start it.
  Server().UninstallAgent();
  auto server = NewServer();
  EXPECT_FALSE(server->Refresh(jobs::rkAll));
  EXPECT_EQ(server->State(), jobs::ssError);
  const std::string expected = "E1000:" + std::string(xproc::msg::kCantStartService);
  // rfind with position 0 returns 0 only when FErrorText begins with the code and message; any
  // text after them, such as the reason, is allowed.
  EXPECT_EQ(server->FErrorText.rfind(expected, 0), 0u) << server->FErrorText;
}

}  // namespace
}  // namespace e2e
