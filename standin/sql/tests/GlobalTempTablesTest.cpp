// ##tables are one table for every session and go when the session that made them ends and
// no other session's transaction holds them; #tables stay the session's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "standin/sql/Engine.h"
#include "standin/sql/tests/RecordingSink.h"

namespace standin::sql {
namespace {

namespace fs = std::filesystem;
using Recorder = testing::RecordingSink;

// Each test gets a fresh engine over its own data directory under the system temp path. The agent
// is not started, and sessions log in as sa with the password set here.
class GlobalTempTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps runs that happen at the same time out of each other's directories.
    dir_ = fs::temp_directory_path() / ("global-temp-" + std::to_string(std::random_device{}()));
    settings_.data_dir = dir_.string();
    settings_.sa_password = "Secret#1";
    settings_.machine_name = "HOST1";
    settings_.start_agent = false;
    engine_ = CreateEngine(settings_);
  }
  void TearDown() override {
    // The engine is destroyed before its directory is removed.
    engine_.reset();
    fs::remove_all(dir_);
  }
  std::unique_ptr<Session> Login() {
    ServerMessage error;
    // The login message is not checked; the tests use the session that comes back.
    return engine_->Login(LoginRequest{"sa", "Secret#1", "", "test", "host"}, &error);
  }
  static Recorder Run(Session& s, const std::string& batch) {
    Recorder r;
    s.ExecuteBatch(batch, r);
    return r;
  }
  // Returns "error N" for the first error the batch raised, the first cell of the first result
  // set, or an empty string when no set or no row came back.
  static std::string First(Session& s, const std::string& query) {
    Recorder r = Run(s, query);
    if (!r.Errors().empty()) return "error " + std::to_string(r.Errors()[0]);
    return r.sets.empty() || r.sets[0].empty() ? "" : r.Text(0, 0, 0);
  }

  fs::path dir_;
  EngineSettings settings_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(GlobalTempTablesTest, EverySessionSharesTheTableUntilItsMakerEnds) {
  auto maker = Login(), other = Login();
  ASSERT_TRUE(Run(*maker, "CREATE TABLE ##shared (x int) INSERT INTO ##shared VALUES (1) CREATE TABLE #own (x int)").Errors().empty());
  EXPECT_TRUE(Run(*other, "INSERT INTO ##shared VALUES (2)").Errors().empty());
  EXPECT_EQ(First(*maker, "SELECT SUM(x) FROM ##shared"), "3");
  EXPECT_EQ(First(*other, "SELECT COUNT(*) FROM #own"), "error 208");
  EXPECT_EQ(First(*other, "CREATE TABLE ##shared (y int)"), "error 2714");
  // The second session's #own is a new table with no rows, although the maker's #own holds a row.
  EXPECT_EQ(First(*other, "CREATE TABLE #own (y int) SELECT COUNT(*) FROM #own"), "0");  // a # name is each session's own
  // Ending the maker's session drops ##shared, because no transaction holds it.
  maker.reset();
  EXPECT_EQ(First(*other, "SELECT COUNT(*) FROM ##shared"), "error 208");
  // Once the table is gone, the name is free for another session to create again.
  EXPECT_EQ(First(*other, "CREATE TABLE ##shared (y int) SELECT COUNT(*) FROM ##shared"), "0");
}

TEST_F(GlobalTempTablesTest, ATransactionThatUsesTheTableKeepsItPastItsMakersEnd) {
  auto maker = Login(), user = Login();
  ASSERT_TRUE(Run(*maker, "CREATE TABLE ##held (x int)").Errors().empty());
  ASSERT_TRUE(Run(*user, "BEGIN TRANSACTION INSERT INTO ##held VALUES (7)").Errors().empty());
  // The user's open transaction has written to ##held, so the table outlives its maker.
  maker.reset();
  EXPECT_EQ(First(*user, "SELECT x FROM ##held"), "7");
  EXPECT_TRUE(Run(*user, "COMMIT").Errors().empty());
  // Once no transaction holds it, the orphan goes.
  EXPECT_EQ(First(*user, "SELECT x FROM ##held"), "error 208");
  auto later = Login();
  // An empty result means tempdb's catalog no longer lists the table, even for a new session.
  EXPECT_EQ(First(*later, "SELECT name FROM tempdb.sys.objects WHERE name = '##held'"), "");
}

}  // namespace
}  // namespace standin::sql
