// What the conformance cases cannot show: the options a login starts with by its flags
// and language, a reset returning to them, the language change a client is told of, an
// uncommittable transaction at the end of a batch, and LOCK_TIMEOUT between two sessions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "standin/sql/Engine.h"
#include "standin/sql/tests/RecordingSink.h"

namespace standin::sql {
namespace {

using testing::RecordingSink;

struct LanguageSink : RecordingSink {
  std::vector<std::pair<std::string, std::string>> languages;  // old, new
  void LanguageChanged(const std::string& old_name, const std::string& new_name) override {
    languages.emplace_back(old_name, new_name);
  }
};

class SessionOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tsql-options-" + std::to_string(std::random_device{}()));
    EngineSettings settings;
    settings.data_dir = dir_.string();
    settings.sa_password = "Secret#1";
    settings.machine_name = "HOST1";
    engine_ = CreateEngine(settings);
  }
  void TearDown() override {
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<Session> Login(bool odbc, const std::string& language = "") {
    LoginRequest request{"sa", "Secret#1", "", "test", "host"};
    request.odbc = odbc;
    request.language = language;
    ServerMessage error;
    auto session = engine_->Login(request, &error);
    EXPECT_NE(session, nullptr) << error.text;
    return session;
  }
  static RecordingSink Run(Session& s, const std::string& batch) {
    RecordingSink r;
    s.ExecuteBatch(batch, r);
    return r;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(SessionOptionsTest, ALoginStartsWithTheOptionsItsFlagAndLanguageAskFor) {
  auto odbc = Login(true);
  RecordingSink r = Run(*odbc, "SELECT @@OPTIONS, @@TEXTSIZE, @@LANGUAGE, \"x\" FROM (SELECT 1 AS x) AS t");
  ASSERT_EQ(r.sets.size(), 1u) << r.AllText();
  // ANSI_WARNINGS, ANSI_PADDING, ANSI_NULLS, QUOTED_IDENTIFIER, ANSI_NULL_DFLT_ON, CONCAT_NULL_YIELDS_NULL
  EXPECT_EQ(r.Text(0, 0, 0), "5432");
  EXPECT_EQ(r.Text(0, 0, 1), "2147483647");
  EXPECT_EQ(r.Text(0, 0, 2), "us_english");
  EXPECT_EQ(r.Text(0, 0, 3), "1");  // "x" names the column

  // Without the flag the server's own defaults hold: every option off, "x" a string, a
  // division by zero NULL with a warning.
  auto plain = Login(false);
  r = Run(*plain, "SELECT @@OPTIONS, @@TEXTSIZE, \"x\", 1 / 0");
  ASSERT_EQ(r.sets.size(), 1u) << r.AllText();
  EXPECT_EQ(r.Text(0, 0, 0), "0");
  EXPECT_EQ(r.Text(0, 0, 1), "4096");
  EXPECT_EQ(r.Text(0, 0, 2), "x");
  EXPECT_EQ(r.Text(0, 0, 3), "NULL");
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].number, 3607);

  auto british = Login(true, "British");
  EXPECT_EQ(british->language(), "British");
  r = Run(*british, "SELECT @@LANGUAGE, @@DATEFIRST, CONVERT(varchar(10), CAST('02/03/2021' AS datetime), 120)");
  EXPECT_EQ(r.Text(0, 0, 0), "British");
  EXPECT_EQ(r.Text(0, 0, 1), "1");
  EXPECT_EQ(r.Text(0, 0, 2), "2021-03-02");

  // A language the server does not have leaves the login's default.
  EXPECT_EQ(Login(true, "Klingon")->language(), "us_english");
}

TEST_F(SessionOptionsTest, AResetReturnsToTheLoginsOptions) {
  auto s = Login(true, "British");
  Run(*s, "SET XACT_ABORT ON SET ANSI_NULLS OFF SET ROWCOUNT 1 SET TEXTSIZE 10 SET LANGUAGE us_english");
  RecordingSink reset;
  s->ResetConnection(false, reset);
  RecordingSink r = Run(*s, "SELECT @@OPTIONS, @@TEXTSIZE, @@LANGUAGE UNION ALL SELECT 0, 0, 'second row'");
  ASSERT_EQ(r.sets.size(), 1u) << r.AllText();
  ASSERT_EQ(r.sets[0].size(), 2u);  // ROWCOUNT is back to none
  EXPECT_EQ(r.Text(0, 0, 0), "5432");
  EXPECT_EQ(r.Text(0, 0, 1), "2147483647");
  EXPECT_EQ(r.Text(0, 0, 2), "British");
}

// The clients show a result set without rows each in their own way: FMTONLY is seen here.
TEST_F(SessionOptionsTest, FmtOnlyGivesTheColumnsWithoutRowsAndChangesNothing) {
  auto s = Login(true);
  RecordingSink r = Run(*s,
                        "CREATE TABLE #f (id int) INSERT INTO #f VALUES (1)\n"
                        "SET FMTONLY ON INSERT INTO #f VALUES (2) SELECT id FROM #f SET FMTONLY OFF\n"
                        "SELECT COUNT(*) FROM #f");
  ASSERT_EQ(r.sets.size(), 2u) << r.AllText();
  EXPECT_TRUE(r.sets[0].empty());
  EXPECT_EQ(r.Text(1, 0, 0), "1");
}

TEST_F(SessionOptionsTest, SetLanguageTellsTheClientAndAnUnknownOneIsRefused) {
  auto s = Login(true);
  LanguageSink r;
  s->ExecuteBatch("SET LANGUAGE British", r);
  ASSERT_EQ(r.languages.size(), 1u);
  EXPECT_EQ(r.languages[0], std::make_pair(std::string("us_english"), std::string("British")));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].number, 5703);
  EXPECT_EQ(r.messages[0].text, "Changed language setting to British.");

  LanguageSink refused;
  s->ExecuteBatch("SET LANGUAGE Klingon", refused);
  EXPECT_TRUE(refused.languages.empty());
  EXPECT_EQ(refused.Errors(), std::vector<int>{2732});
  EXPECT_EQ(s->language(), "British");
}

TEST_F(SessionOptionsTest, AnUncommittableTransactionIsRefusedACommitAndRolledBackAtTheBatchEnd) {
  auto s = Login(true);
  RecordingSink r = Run(*s,
                        "CREATE TABLE #u (id int)\n"
                        "SET XACT_ABORT ON\n"
                        "BEGIN TRY\n"
                        "  BEGIN TRANSACTION\n"
                        "  INSERT INTO #u VALUES (1)\n"
                        "  INSERT INTO #u VALUES (1 / 0)\n"
                        "END TRY\n"
                        "BEGIN CATCH\n"
                        "  SET XACT_ABORT OFF\n"
                        "  SELECT XACT_STATE()\n"
                        "  COMMIT\n"
                        "  SELECT @@TRANCOUNT\n"
                        "END CATCH\n");
  ASSERT_EQ(r.sets.size(), 2u) << r.AllText();
  EXPECT_EQ(r.Text(0, 0, 0), "-1");
  EXPECT_EQ(r.Text(1, 0, 0), "1");  // the refused COMMIT left the transaction as it was
  EXPECT_EQ(r.Errors(), (std::vector<int>{3930, 3998})) << r.AllText();
  r = Run(*s, "SELECT @@TRANCOUNT, COUNT(*) FROM #u");
  EXPECT_EQ(r.Text(0, 0, 0), "0");
  EXPECT_EQ(r.Text(0, 0, 1), "0");
}

TEST_F(SessionOptionsTest, LockTimeoutBoundsTheWaitForAnotherSessionsLock) {
  auto holder = Login(true);
  auto waiter = Login(true);
  ASSERT_TRUE(Run(*holder, "CREATE DATABASE locks").Errors().empty());
  ASSERT_TRUE(Run(*holder, "USE locks CREATE TABLE t (x int) BEGIN TRANSACTION INSERT INTO t VALUES (1)").Errors().empty());
  const auto start = std::chrono::steady_clock::now();
  RecordingSink r = Run(*waiter, "USE locks SET LOCK_TIMEOUT 0 INSERT INTO t VALUES (2)");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.Errors(), std::vector<int>{1222}) << r.AllText();
  // Far below the ten seconds a session waits without a LOCK_TIMEOUT.
  EXPECT_LT(waited, std::chrono::seconds(5));
  Run(*holder, "ROLLBACK USE master");
  Run(*waiter, "USE master");
}

}  // namespace
}  // namespace standin::sql
