// A run of two databases whose agent is killed with SIGKILL while the second one's data
// flows: when the agent comes back, its history holds the first database's backup as good
// and the second's as failed, so the History view shows that the run did not finish.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "agent/Messages.h"
#include "jobs/model/BackupInfo.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KilledRunEndToEnd : public EndToEndFixture {
 protected:
  void SetUp() override {
    // One coder thread and the slowest compression: the second database's data flows for
    // seconds, so the kill lands while it flows.
    ::setenv("ARKWELL_CODER_THREADS", "1", 1);
    EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Server().Sql("CREATE DATABASE Big")) << Server().Error();
    ASSERT_TRUE(Server().Sql("CREATE TABLE Big..wide (id int, filler varchar(4000))")) << Server().Error();
    ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide VALUES (0, REPLICATE(CONVERT(varchar(36), NEWID()), 100))"));
    for (int i = 0, rows = 1; i < 13; ++i, rows *= 2)  // about 30 MB
      ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide SELECT id + " + std::to_string(rows) + ", filler FROM Big..wide"))
          << Server().Error();
  }
  void TearDown() override {
    EndToEndFixture::TearDown();
    ::unsetenv("ARKWELL_CODER_THREADS");
  }
};

TEST_F(KilledRunEndToEnd, TheDatabaseCutOffIsRecordedFailedWhenTheAgentComesBack) {
  const std::string backups = Folder("backups");
  jobs::TBackupInfo job;
  job.LoadFromPayload(FullBackupPayload(kSampleDatabase, backups, "<database>"));
  job.UseCompression = true;
  job.CompressionLevel = 2;  // maximal
  jobs::TDBOptionInfo* big = job.FDatabases.Add();
  big->DatabaseName = "Big";
  big->Selected = true;
  ASSERT_EQ(Call("GetVersion").Code, "0");  // the agent runs
  const pid_t agent = Server().AgentPid();
  ASSERT_GT(agent, 0);

  TCallResult killed;
  std::thread caller([&] {
    standin::testing::OdbcSession session(Server().ConnectionString());
    killed = TEndToEndServer::Call(session, JobCommand("backup", job.SaveToPayload()));
  });
  // Sample is done and Big's data has begun to flow into its partial file.
  const std::string partial = backups + "/Big.akb.partial";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::error_code error;
  while (!(fs::file_size(partial, error) > 0 && !error) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(backups + "/Sample.akb"));
  ::kill(agent, SIGKILL);
  caller.join();
  ASSERT_FALSE(fs::exists(backups + "/Big.akb")) << "the backup of Big ended before the kill";
  EXPECT_NE(killed.Code, "0");

  // The next call starts the agent again; the history it answers is the History view's.
  const TCallResult log = Call("GetBackupLog");
  EXPECT_NE(Server().AgentPid(), agent);
  const std::vector<std::string> databases = log.ColumnValues("dbname");
  const std::vector<std::string> codes = log.ColumnValues("returncode");
  const std::vector<std::string> infos = log.ColumnValues("returninfo");
  ASSERT_EQ(databases, (std::vector<std::string>{kSampleDatabase, "Big"})) << log.Error;
  EXPECT_EQ(codes, (std::vector<std::string>{"0", "-1"}));
  EXPECT_NE(infos.at(1).find(agent::msg::kBackupCutOff), std::string::npos) << infos.at(1);
  EXPECT_NE(log.ColumnValues("filename").at(1).find("Big.akb"), std::string::npos);

  // Recorded once: a later start finds nothing more to record.
  Server().StopAgent();
  EXPECT_EQ(Call("GetBackupLog").ColumnValues("dbname").size(), 2u);
}

}  // namespace
}  // namespace e2e
