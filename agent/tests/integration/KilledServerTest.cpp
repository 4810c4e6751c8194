// A server killed with SIGKILL just after it took a backup's data and committed its set,
// when the agent is about to read that set from msdb for the file's description: a file
// without its set's identifier and LSNs could never be matched or chained, so it is never
// kept as good. The agent reaches the stand-in through a relay whose route kills the
// stand-in at the first connection after the set is in msdb, and sends the connections
// after the kill to the stand-in brought back (or to its dead port).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "agent/engine/EngineRun.h"
#include "agent/Messages.h"
#include "agent/tests/EngineFixture.h"
#include "jobs/history/Retention.h"
#include "standin/testing/LoopbackRelay.h"

namespace agent {
namespace {

namespace fs = std::filesystem;

class KilledServerTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    standin::testing::StandinOptions options;
    options.root = folders_ / "sql";
    server2_ = std::make_unique<standin::testing::StandinServer>(options);
    server2_->Start();
    port_ = server2_->port();
    ::setenv("ARKWELL_RUNTIME_DIR", server2_->runtime_dir().c_str(), 1);  // where the devices meet
    relay_ = std::make_unique<standin::testing::LoopbackRelay>([this](int) { return Route(); });
    connection_ = std::make_unique<jobs::SqlConnection>(Login(port_));
    server_->SetConnectionProperties(Login(relay_->port()));
    CreateDatabase("Ledger", 20);
  }
  void TearDown() override {
    relay_.reset();
    connection_.reset();
    server2_.reset();
    ::setenv("ARKWELL_RUNTIME_DIR", sql_->runtime_dir().c_str(), 1);
  }

  jobs::TConnectionProperties Login(int Port) const {
    jobs::TConnectionProperties login;
    login.ServerName = "127.0.0.1," + std::to_string(Port);
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = server2_->sa_password();
    login.ConnectionTimeOut = 10;
    return login;
  }
  // Asked directly, never through the relay.
  int BackupSets() {
    jobs::SqlConnection direct(Login(port_));
    jobs::SqlQuery query(direct);
    query.SetSQL("SELECT COUNT(*) FROM msdb..backupset WHERE database_name = 'Ledger'");
    query.Open();
    return query.Field(0).AsInteger();
  }
  // The set's identifier and LSNs as msdb holds them: "uuid first last".
  std::string LastSet() {
    jobs::SqlConnection direct(Login(port_));
    jobs::SqlQuery query(direct);
    query.SetSQL("SELECT TOP 1 backup_set_uuid, cast(first_lsn as char(50)), cast(last_lsn as char(50)) FROM "
                 "msdb..backupset WHERE database_name = 'Ledger' ORDER BY backup_set_id DESC");
    query.Open();
    return TrimBlanks(query.Field(0).AsString()) + " " + TrimBlanks(query.Field(1).AsString()) + " " +
           TrimBlanks(query.Field(2).AsString());
  }

  // Once armed: the first connection after the server committed the set kills it.
  int Route() {
    if (armed_ && !killed_ && BackupSets() > setsBefore_) {
      server2_->Kill();
      std::lock_guard<std::mutex> guard(lock_);
      killed_ = true;
      changed_.notify_all();
    }
    return port_;
  }
  // Runs the backup of Ledger into the test's folder on a thread; During runs once the kill
  // happened (or the backup ended without it).
  bool BackupWithKill(const std::function<void()>& During, std::string& Report) {
    setsBefore_ = BackupSets();
    armed_ = true;
    auto job = BackupJob("Ledger", jobs::btFull, folders_ / "backups", "ledger");
    bool succeeded = false;
    bool ended = false;
    std::thread backup([&] {
      succeeded = Backup(*job, Report);
      std::lock_guard<std::mutex> guard(lock_);
      ended = true;
      changed_.notify_all();
    });
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return killed_ || ended; });
    }
    if (killed_) During();
    backup.join();
    armed_ = false;
    return succeeded;
  }
  void BringBack() {
    server2_->Start();
    port_ = server2_->port();
  }

  std::unique_ptr<standin::testing::StandinServer> server2_;
  std::unique_ptr<standin::testing::LoopbackRelay> relay_;
  std::atomic<int> port_{0};
  std::atomic<bool> armed_{false};
  int setsBefore_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  bool killed_ = false;
};

TEST_F(KilledServerTest, AServerBackInTimeGivesTheFileTheDescriptionMsdbHolds) {
  std::string report;
  const bool succeeded = BackupWithKill([&] { BringBack(); }, report);
  ASSERT_TRUE(killed_) << "the backup ended before its set was read: " << report;
  ASSERT_TRUE(succeeded) << report;

  const std::string file = folders_ / "backups/ledger.akb";
  const std::optional<jobs::TBackupDescription> head = jobs::ReadBackupFileHead(file);
  ASSERT_TRUE(head.has_value()) << file;
  const std::string set = LastSet();
  EXPECT_EQ(head->BackupSetUUID + " " + head->FirstLSN + " " + head->LastLSN, set);
  const auto rows = BackupRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].BackupSetUUID + " " + rows[0].FirstLSN + " " + rows[0].LastLSN, set);
  EXPECT_EQ(rows[0].ReturnCode, 0) << rows[0].ReturnInfo;
  EXPECT_EQ(rows[0].FileName, file);
}

TEST_F(KilledServerTest, AServerThatStaysAwayFailsTheBackupAndLeavesNoFile) {
  context_->Settings.BackupSetWaitMs = 300;
  std::string report;
  const bool succeeded = BackupWithKill([] {}, report);
  ASSERT_TRUE(killed_) << "the backup ended before its set was read: " << report;
  EXPECT_FALSE(succeeded);
  EXPECT_NE(report.find(msg::kBackupSetUnread), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(folders_ / "backups/ledger.akb"));
  EXPECT_FALSE(fs::exists(folders_ / "backups/ledger.akb.partial"));
  const auto rows = BackupRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ReturnCode, -1);
  EXPECT_NE(rows[0].ReturnInfo.find(msg::kBackupSetUnread), std::string::npos) << rows[0].ReturnInfo;
}

}  // namespace
}  // namespace agent
