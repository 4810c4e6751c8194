/*
 * Drives the SQL engine end to end through its Engine and Session interfaces. Each EngineTest
 * makes a fresh data directory under the temp path and creates an engine there with a fixed sa
 * password and machine name. It logs in and sends batches or RPC requests, and a Recorder collects
 * every result set, message, done record, return status and output parameter they produce. Tests
 * check error numbers, result text and column metadata. Some release the session and engine and
 * create a new engine over the same directory to show what persists across a restart. GrownSize is
 * tested alone, with no engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/KeyStore.h"
#include "standin/sql/Engine.h"
#include "standin/sql/store/DatabaseStore.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {
namespace {

// Records what a batch reports, result sets as rows of text.
struct Recorder : ResultSink {
  // One result set: the columns given when it began and every row reported until the next one
  // begins.
  struct ResultSet {
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<Value>> rows;
  };
  std::vector<ResultSet> sets;
  std::vector<ServerMessage> messages;
  std::vector<DoneInfo> dones;
  std::vector<int32_t> statuses;
  std::vector<std::pair<std::string, Value>> outputs;

  // Each BeginResultSet opens a new entry and Row always appends to the latest one, so set indexes
  // in the tests count result sets in the order the batch produced them.
  void BeginResultSet(const std::vector<ColumnInfo>& columns) override { sets.push_back({columns, {}}); }
  void Row(const std::vector<Value>& values) override { sets.back().rows.push_back(values); }
  void EndResultSet() override {}
  void Message(const ServerMessage& m) override { messages.push_back(m); }
  void Done(const DoneInfo& d) override { dones.push_back(d); }
  void ReturnStatus(int32_t s) override { statuses.push_back(s); }
  void OutputParameter(const std::string& n, const ColumnInfo&, const Value& v) override { outputs.push_back({n, v}); }
  void DatabaseChanged(const std::string&, const std::string&) override {}
  void TransactionChanged(bool, bool) override {}

  // Only a message above severity 10 counts as an error, so PRINT output and severity-10 RAISERROR
  // notes stay out of the lists the tests compare.
  std::vector<int> ErrorNumbers() const {
    std::vector<int> out;
    for (const auto& m : messages)
      if (m.severity > 10) out.push_back(m.number);
    return out;
  }
  // Uses at() so that a missing set, row or column throws and fails the test instead of reading
  // out of range. Floats go through std::to_string, which always writes six decimals, hence
  // "8.000000" below. Any kind other than int, float and null is read from its string field.
  std::string Text(size_t set, size_t row, size_t col) const {
    const Value& v = sets.at(set).rows.at(row).at(col);
    if (v.kind == Value::Kind::Int) return std::to_string(v.i);
    if (v.kind == Value::Kind::Float) return std::to_string(v.f);
    if (v.kind == Value::Kind::Null) return "NULL";
    return v.s;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps the directories of separate runs apart, and TearDown removes the
    // directory afterwards.
    dir_ = std::filesystem::temp_directory_path() / ("tsql-" + std::to_string(std::random_device{}()));
    settings_.data_dir = dir_.string();
    settings_.sa_password = "Secret#1";
    settings_.machine_name = "HOST1";
    engine_ = CreateEngine(settings_);
    session_ = LoginAs("sa", "Secret#1");
    ASSERT_NE(session_, nullptr);
  }
  // The session was made by the engine, so it is released first. Both must be gone before the
  // directory holding their files is removed.
  void TearDown() override {
    session_.reset();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<Session> LoginAs(const std::string& user, const std::string& password) {
    ServerMessage error;
    LoginRequest request{user, password, "", "test", "host"};
    request.odbc = true;  // the ANSI options every client library asks for
    return engine_->Login(request, &error);
  }
  // A null session means the fixture's own sa session.
  Recorder Run(const std::string& batch, Session* s = nullptr) {
    Recorder r;
    (s ? s : session_.get())->ExecuteBatch(batch, r);
    return r;
  }

  std::filesystem::path dir_;
  EngineSettings settings_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Session> session_;
};

TEST_F(EngineTest, LoginChecksPasswords) {
  ServerMessage error;
  // A wrong password gives 18456. A right password that names an unknown default database gives
  // 4060.
  EXPECT_EQ(engine_->Login(LoginRequest{"sa", "wrong", "", "", ""}, &error), nullptr);
  EXPECT_EQ(error.number, 18456);
  EXPECT_EQ(error.text, "Login failed for user 'sa'.");
  EXPECT_EQ(engine_->Login(LoginRequest{"sa", "Secret#1", "nodb", "", ""}, &error), nullptr);
  EXPECT_EQ(error.number, 4060);

  // The doubled quote in the literal stands for one, so bob's password is Pa'ss.
  Recorder r = Run("CREATE LOGIN bob WITH PASSWORD = 'Pa''ss'");
  EXPECT_TRUE(r.ErrorNumbers().empty());
  EXPECT_EQ(LoginAs("bob", "wrong"), nullptr);
  auto bob = LoginAs("bob", "Pa'ss");
  ASSERT_NE(bob, nullptr);
  r = Run("SELECT IS_SRVROLEMEMBER(N'sysadmin'), SUSER_SNAME()", bob.get());
  EXPECT_EQ(r.Text(0, 0, 0), "0");
  EXPECT_EQ(r.Text(0, 0, 1), "bob");
  // bob is not sysadmin, so creating a database is refused with 15247.
  EXPECT_EQ(Run("CREATE DATABASE nope", bob.get()).ErrorNumbers(), std::vector<int>{15247});
  Run("EXEC sp_addsrvrolemember 'bob', 'sysadmin'");
  // After sp_addsrvrolemember, a fresh login of bob reports the membership.
  EXPECT_EQ(Run("SELECT IS_SRVROLEMEMBER(N'sysadmin')", LoginAs("bob", "Pa'ss").get()).Text(0, 0, 0), "1");
}

// A master written before syslogins became a view keeps its logins and their passwords.
TEST_F(EngineTest, LoginsOfAnOlderMasterSurviveTheLoginView) {
  // Session and engine are both released so that the master file can be opened directly and put
  // back into the older layout, where syslogins is a table and server_logins is gone.
  Run("CREATE LOGIN bob WITH PASSWORD = 'Bob#pass1'");
  session_.reset();
  engine_.reset();
  {
    // The block closes this handle before a new engine opens the same file.
    SqliteDb master((dir_ / "master.mdf").string());
    master.Exec(
        "DROP VIEW syslogins;"
        "CREATE TABLE syslogins AS SELECT name, dbname, password, sysadmin, createdate FROM server_logins;"
        "DROP TABLE server_logins;");
  }
  engine_ = CreateEngine(settings_);
  session_ = LoginAs("sa", "Secret#1");
  ASSERT_NE(session_, nullptr);
  ASSERT_NE(LoginAs("bob", "Bob#pass1"), nullptr);
  EXPECT_EQ(LoginAs("bob", "wrong"), nullptr);
  // Through the view the password reads NULL even though bob can still log in with it, and each
  // login has a 16-byte sid.
  Recorder r = Run("SELECT name, password, DATALENGTH(sid) FROM master.dbo.syslogins ORDER BY name");
  ASSERT_EQ(r.sets.size(), 1u) << (r.messages.empty() ? "" : r.messages[0].text);
  ASSERT_EQ(r.sets[0].rows.size(), 2u);
  EXPECT_EQ(r.Text(0, 0, 0), "bob");
  EXPECT_EQ(r.Text(0, 0, 1), "NULL");
  EXPECT_EQ(r.Text(0, 0, 2), "16");
  EXPECT_EQ(r.Text(0, 1, 0), "sa");
}

TEST_F(EngineTest, ServerFactsTheConsoleReads) {
  // Nine statements a console sends on connecting, each giving one result set, so set i answers
  // statement i.
  Recorder r = Run(
      "SELECT IS_SRVROLEMEMBER(N'sysadmin')\n"
      "SELECT SERVERPROPERTY('ProductVersion')\n"
      "SELECT CAST(SERVERPROPERTY('Collation') AS nvarchar(100))\n"
      "SELECT SERVERPROPERTY('IsClustered')\n"
      "EXEC master..xp_msver Platform\n"
      "SELECT DateDiff(hh, GetUTCDate(), GetDate()) as OFFSET\n"
      "SELECT FILENAME FROM master.dbo.sysdatabases WHERE NAME = 'master'\n"
      "SELECT ISNULL(OBJECT_ID (N'master..backupcommand'), 0) AS Installed\n"
      "SELECT @@SERVERNAME, @@SERVICENAME, @@SPID");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  ASSERT_EQ(r.sets.size(), 9u);
  EXPECT_EQ(r.Text(0, 0, 0), "1");
  EXPECT_EQ(r.Text(1, 0, 0), "9.00.1399.06");
  // SERVERPROPERTY is typed sql_variant; casting it gives nvarchar, which the next set checks.
  EXPECT_EQ(r.sets[1].columns[0].type, SqlType::SqlVariant);
  EXPECT_EQ(r.Text(2, 0, 0), "SQL_Latin1_General_CP1_CI_AS");
  EXPECT_EQ(r.sets[2].columns[0].type, SqlType::NVarChar);
  EXPECT_EQ(r.Text(3, 0, 0), "0");
  ASSERT_EQ(r.sets[4].rows.size(), 1u);
  EXPECT_EQ(r.sets[4].columns[3].name, "Character_Value");
  EXPECT_EQ(r.sets[5].columns[0].name, "OFFSET");
  EXPECT_EQ(r.Text(6, 0, 0), (dir_ / "master.mdf").string());
  // OBJECT_ID of an object that does not exist is NULL, and ISNULL turns that into 0.
  EXPECT_EQ(r.Text(7, 0, 0), "0");
  EXPECT_EQ(r.sets[7].columns[0].name, "Installed");
  EXPECT_EQ(r.Text(8, 0, 0), "HOST1");
  EXPECT_EQ(r.Text(8, 0, 1), "MSSQLSERVER");
}

TEST_F(EngineTest, VariablesControlFlowAndMessages) {
  // The loop counts @i from 1 to 5 and skips the append when @i is 2, so @s ends as 1345. The next
  // SELECT then stores the count of type E rows of spt_values, 1, in @i.
  Recorder r = Run(
      "DECLARE @i int, @s nvarchar(20)\n"
      "SET @i = 0 SET @s = N''\n"
      "WHILE @i < 5 BEGIN SET @i = @i + 1 IF @i = 2 CONTINUE SET @s = @s + CAST(@i AS varchar(2)) END\n"
      "IF @s = N'1345' PRINT 'loop ok' ELSE PRINT 'loop wrong'\n"
      "SELECT @i = COUNT(*) FROM master..spt_values WHERE type = 'E'\n"
      "SELECT @i AS n, CAST('ab' AS char(4)) + '|' AS padded, LEN('ab  ') AS len,\n"
      "  CHARINDEX('B', 'abc') AS pos, SUBSTRING('hello', 2, 3) AS sub, LEFT('hello', 2) AS l,\n"
      "  RIGHT('hello', 2) AS r, UPPER('x') AS u, REPLACE('aXa', 'x', 'b') AS rep, COALESCE(NULL, 7) AS c,\n"
      "  DATEADD(dd, 1, '2024-02-28') AS next_day, DATEDIFF(mm, '2024-01-31', '2024-02-01') AS months\n"
      "RAISERROR('bad %s %d', 16, 1, N'thing', 42)\n"
      "SELECT @@ERROR");
  ASSERT_GE(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].text, "loop ok");
  // RAISERROR with message text uses number 50000 and fills %s and %d from its arguments in order.
  EXPECT_EQ(r.messages[1].number, 50000);
  EXPECT_EQ(r.messages[1].text, "bad thing 42");
  EXPECT_EQ(r.messages[1].severity, 16);
  ASSERT_EQ(r.sets.size(), 2u);
  // char(4) pads ab with two blanks, and LEN ignores trailing blanks. CHARINDEX and REPLACE match
  // without case. One day after 2024-02-28 is the leap day. DATEDIFF in months counts the one
  // month boundary between January 31 and February 1.
  const char* expected[] = {"1", "ab  |", "2", "2", "ell", "he", "lo", "X", "aba", "7", "2024-02-29 00:00:00.000", "1"};
  for (size_t c = 0; c < std::size(expected); ++c) EXPECT_EQ(r.Text(0, 0, c), expected[c]) << c;
  EXPECT_EQ(r.sets[0].columns[11].name, "months");
  EXPECT_EQ(r.sets[0].columns[10].type, SqlType::DateTime);
  // @@ERROR read right after the severity-16 RAISERROR holds 50000.
  EXPECT_EQ(r.Text(1, 0, 0), "50000");
}

// WITH SETERROR leaves the message's number in @@ERROR also for a message that is no error.
TEST_F(EngineTest, RaiserrorWithSeterrorSetsErrorAtAnySeverity) {
  // With SETERROR even a severity-10 message sets @@ERROR, to 50000 for message text; without it
  // @@ERROR stays 0. A message raised by number 50001, which nothing here defines, leaves 18054.
  Recorder r = Run(
      "RAISERROR('note', 10, 1) WITH SETERROR SELECT @@ERROR\n"
      "RAISERROR('plain note', 10, 1) SELECT @@ERROR\n"
      "RAISERROR(50001, 10, 1) WITH SETERROR SELECT @@ERROR");
  ASSERT_EQ(r.sets.size(), 3u) << r.messages.size();
  EXPECT_EQ(r.Text(0, 0, 0), "50000");
  EXPECT_EQ(r.Text(1, 0, 0), "0");
  EXPECT_EQ(r.Text(2, 0, 0), "18054");
  // All three messages are severity 10, so ErrorNumbers stays empty and every SELECT still runs.
  ASSERT_EQ(r.messages.size(), 3u);
  for (const ServerMessage& m : r.messages) EXPECT_EQ(m.severity, 10) << m.text;
}

TEST_F(EngineTest, SubstringSpansReachingPastEitherEndOfBigint) {
  // Lengths at the bigint maximum: 2 plus 9223372036854775807 would leave the int64 range, yet the
  // tail still reads bc, and starting from -5 the whole string comes back. From
  // -9223372036854775807 the span ends at position 0, before the first character, so the result is
  // empty.
  Recorder r = Run(
      "SELECT SUBSTRING('abc', -5, 9223372036854775807) AS whole, SUBSTRING('abc', 2, 9223372036854775807) AS tail,\n"
      "  DATALENGTH(SUBSTRING(0x616263, 2, 9223372036854775807)) AS binary_tail,\n"
      "  SUBSTRING('abc', -9223372036854775807, 9223372036854775807) AS before_first");
  ASSERT_EQ(r.sets.size(), 1u);
  const char* expected[] = {"abc", "bc", "2", ""};
  for (size_t c = 0; c < std::size(expected); ++c) EXPECT_EQ(r.Text(0, 0, c), expected[c]) << c;
}

TEST_F(EngineTest, ErrorsCarryServerNumbers) {
  struct Case {
    const char* batch;
    int number;
    const char* text;
  } cases[] = {
      {"SELECT * FROM nothere", 208, "Invalid object name 'nothere'."},
      {"SELECT nocol FROM master..spt_values", 207, "Invalid column name 'nocol'."},
      {"EXEC dbo.nosuchproc", 2812, "Could not find stored procedure 'nosuchproc'."},
      {"USE nosuchdb", 911, nullptr},
      {"EXEC sp_configure 'xp_cmdshell'", 15123,
       "The configuration option 'xp_cmdshell' does not exist, or it may be an advanced option."},
      {"DROP TABLE nothere", 3701, nullptr},
      {"CREATE DATABASE master", 1801, "Database 'master' already exists."},
      {"SELECT 1 FROM WHERE", 102, "Incorrect syntax near 'WHERE'."},
      {"SELECT 1 / 0", 8134, "Divide by zero error encountered."},
      {"SELECT @nope", 137, nullptr},
      {"COMMIT", 3902, nullptr},
  };
  // Each batch must give exactly one error, with the expected number and, where given, text, and
  // its last done record must carry the error flag.
  for (const Case& c : cases) {
    Recorder r = Run(c.batch);
    ASSERT_EQ(r.ErrorNumbers(), std::vector<int>{c.number}) << c.batch;
    if (c.text) {
      EXPECT_EQ(r.messages[0].text, c.text) << c.batch;
    }
    ASSERT_FALSE(r.dones.empty());
    EXPECT_TRUE(r.dones.back().error);
  }
  // A name that does not resolve stops the batch; a failing procedure call does not.
  EXPECT_TRUE(Run("SELECT * FROM nothere\nPRINT 'after'").messages.size() == 1);
  EXPECT_EQ(Run("EXEC nosuch\nPRINT 'after'").messages.back().text, "after");
}

// t gets a with 1, b with 2 and c with NULL. The join updates a to 10 through #src's A, matching
// without case, and b to 20, and deleting the NULL qty removes c. So TOP 1 by qty gives b, only
// b's sum passes HAVING SUM > 10, and #copy holds 2 rows.
TEST_F(EngineTest, TablesTempTablesAndTransactions) {
  Recorder r = Run(
      "CREATE TABLE t (id int IDENTITY(1,1) PRIMARY KEY, name nvarchar(50) NOT NULL, qty int NULL)\n"
      "INSERT INTO t (name, qty) VALUES (N'a', 1), (N'b', 2), (N'c', NULL)\n"
      "CREATE TABLE #src (name nvarchar(50), extra int)\n"
      "INSERT #src VALUES (N'A', 10)\n"
      "INSERT #src SELECT name, 20 FROM t WHERE name = 'b'\n"
      "UPDATE x SET x.qty = s.extra FROM t x INNER JOIN #src s ON s.name = x.name\n"
      "DELETE FROM t WHERE qty IS NULL\n"
      "SELECT name, qty FROM t ORDER BY name\n"
      "SELECT TOP 1 name FROM t ORDER BY qty DESC\n"
      "SELECT name, SUM(qty) AS total, COUNT(*) AS n FROM t GROUP BY name HAVING SUM(qty) > 10\n"
      "SELECT * INTO #copy FROM t\n"
      "SELECT COUNT(*) FROM #copy");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  ASSERT_EQ(r.sets.size(), 4u);
  ASSERT_EQ(r.sets[0].rows.size(), 2u);
  EXPECT_EQ(r.Text(0, 0, 0), "a");
  EXPECT_EQ(r.Text(0, 0, 1), "10");  // joined on a name that differs in case only
  EXPECT_EQ(r.Text(0, 1, 1), "20");
  EXPECT_EQ(r.sets[0].columns[0].type, SqlType::NVarChar);
  EXPECT_EQ(r.sets[0].columns[0].size, 50);
  EXPECT_EQ(r.Text(1, 0, 0), "b");
  EXPECT_EQ(r.Text(2, 0, 0), "b");
  EXPECT_EQ(r.Text(3, 0, 0), "2");

  // Temp tables belong to their session.
  auto other = LoginAs("sa", "Secret#1");
  // Another session of the same login cannot see #src and gets 208, but does see the permanent
  // table t.
  EXPECT_EQ(Run("SELECT * FROM #src", other.get()).ErrorNumbers(), std::vector<int>{208});
  EXPECT_TRUE(Run("SELECT COUNT(*) FROM t", other.get()).ErrorNumbers().empty());

  // Inside BEGIN TRAN @@TRANCOUNT is 1. The rolled-back z is gone and the committed y stays.
  r = Run(
      "BEGIN TRAN\n"
      "INSERT INTO t (name, qty) VALUES (N'z', 99)\n"
      "SELECT @@TRANCOUNT\n"
      "ROLLBACK\n"
      "SELECT COUNT(*) FROM t WHERE name = 'z'\n"
      "BEGIN TRANSACTION INSERT INTO t (name) VALUES (N'y') COMMIT\n"
      "SELECT COUNT(*) FROM t WHERE name = 'y'");
  ASSERT_TRUE(r.ErrorNumbers().empty());
  EXPECT_EQ(r.Text(0, 0, 0), "1");
  EXPECT_EQ(r.Text(1, 0, 0), "0");
  EXPECT_EQ(r.Text(2, 0, 0), "1");
  // name is NOT NULL with no default, so leaving it out gives 515.
  EXPECT_EQ(Run("INSERT INTO t (qty) VALUES (1)").ErrorNumbers(), std::vector<int>{515});
}

// Keys of stored tables follow the server's collation, in every session that opens them.
TEST_F(EngineTest, KeysOfStoredTablesIgnoreCaseAndTrailingBlanks) {
  // The primary key compares like the server collation. KEY with trailing blanks duplicates key
  // and gives 2627, and another session's search for LOCK followed by a blank finds Lock.
  Recorder r = Run("CREATE TABLE codes (code varchar(10) PRIMARY KEY, n int)\n"
                   "INSERT INTO codes VALUES ('key', 1)");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  EXPECT_EQ(Run("INSERT INTO codes VALUES ('KEY  ', 2)").ErrorNumbers(), std::vector<int>{2627});
  auto other = LoginAs("sa", "Secret#1");
  r = Run("INSERT INTO codes VALUES ('Lock', 3)\nSELECT n FROM codes WHERE code = 'LOCK ' ORDER BY code", other.get());
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  ASSERT_EQ(r.sets.size(), 1u);
  EXPECT_EQ(r.Text(0, 0, 0), "3");
}

// A reset that keeps the open transaction drops the temp tables for good: neither a later
// rollback nor a commit brings back those made before or inside the transaction.
TEST_F(EngineTest, TempTablesDroppedByAResetStayGoneAfterRollback) {
  // Runs once ending the transaction by rollback and once by commit, each on a new session.
  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    SCOPED_TRACE(end);
    auto s = LoginAs("sa", "Secret#1");
    Recorder r = Run("CREATE TABLE #before (x int) BEGIN TRAN CREATE TABLE #inside (x int)", s.get());
    ASSERT_TRUE(r.ErrorNumbers().empty());
    // The true argument keeps the open transaction across the reset, as the @@TRANCOUNT of 1 that
    // follows shows.
    s->ResetConnection(true, r);
    r = Run("SELECT @@TRANCOUNT CREATE TABLE #after (x int)", s.get());
    EXPECT_EQ(r.Text(0, 0, 0), "1");
    // Recreating #before at the end shows that its name is free again after either ending.
    r = Run(std::string(end) +
                " SELECT OBJECT_ID('tempdb..#before'), OBJECT_ID('tempdb..#inside'), OBJECT_ID('tempdb..#after')"
                " CREATE TABLE #before (y int)",
            s.get());
    ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
    EXPECT_EQ(r.Text(0, 0, 0), "NULL");
    EXPECT_EQ(r.Text(0, 0, 1), "NULL");
    // #after was made after the reset but inside the transaction, so rollback undoes it and commit
    // keeps it.
    EXPECT_EQ(r.Text(0, 0, 2) == "NULL", std::string(end) == "ROLLBACK");  // made after the reset
  }
}

// The size catalogs follow the data: a file whose data outgrows it grows by its growth
// steps, and every reader of sizes (the compatibility tables, the views, the procedures and
// the size query a console sends) reports the grown size in 8 KB pages.
TEST_F(EngineTest, FileSizesGrowWithTheData) {
  const std::string d = dir_.string();
  // The data file starts at 1 MB and grows by 1 MB, and 400 rows of 8000 bytes are about 3.2 MB of
  // data.
  Recorder r = Run("CREATE DATABASE grows ON PRIMARY (NAME = grows, FILENAME = '" + d +
                   "/grows.mdf', SIZE = 1MB, FILEGROWTH = 1MB) LOG ON (NAME = grows_log, FILENAME = '" + d +
                   "/grows.ldf', SIZE = 1MB)");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  r = Run("USE grows CREATE TABLE filler (v varchar(8000))\n"
          "DECLARE @i int SET @i = 0 WHILE @i < 400 BEGIN INSERT INTO filler VALUES (REPLICATE('x', 8000)) SET @i = @i + 1 END");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  // 1 MB and whole 1 MB steps until the data fits.
  const auto data_bytes = [&] { return static_cast<int64_t>(std::filesystem::file_size(d + "/grows.mdf")); };
  // Rounds bytes up to 8 KB pages, then up to a multiple of 128 pages, the 1 MB start and step.
  // For 1,700,000 bytes that is 208 pages, raised to 256.
  const auto pages_for = [](int64_t bytes) { return ((bytes + 8191) / 8192 + 127) / 128 * 128; };
  ASSERT_GT(data_bytes(), 3 * 1024 * 1024 / 2);  // past the 1 MB it was made with (the rest may wait in the WAL)
  const int64_t pages = pages_for(data_bytes());
  r = Run("SELECT size FROM master..sysaltfiles WHERE dbid = DB_ID('grows') AND fileid = 1\n"
          "SELECT size FROM master.sys.master_files WHERE database_id = DB_ID('grows') AND file_id = 1\n"
          "SELECT size FROM grows.sys.database_files WHERE file_id = 1\n"
          "SELECT size FROM grows.dbo.sysfiles WHERE fileid = 1\n"
          "SELECT size FROM master..sysaltfiles WHERE dbid = DB_ID('grows') AND fileid = 2\n"
          "SELECT CONVERT(int, SUM(CONVERT(bigint, f.size)) * 8) FROM master..sysdatabases d "
          "JOIN master..sysaltfiles f ON f.dbid = d.dbid WHERE d.name = 'grows'\n"
          "EXEC sp_spaceused");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  ASSERT_EQ(r.sets.size(), 8u);
  // The first four queries read the data file size from four different catalogs, which must agree.
  for (size_t set = 0; set < 4; ++set) EXPECT_EQ(r.Text(set, 0, 0), std::to_string(pages)) << set;
  // The log grew too, by its 10 percent steps, with the log records of the inserts.
  const int64_t log_pages = std::stoll(r.Text(4, 0, 0));
  EXPECT_GT(log_pages, 128);
  EXPECT_GE(log_pages * 8192, static_cast<int64_t>(std::filesystem::file_size(d + "/grows.ldf")));
  // The console query sums both files' pages and multiplies by 8 to give KB.
  EXPECT_EQ(r.Text(5, 0, 0), std::to_string((pages + log_pages) * 8));  // the console's size query, in KB
  char size[32];
  // sp_spaceused reports the total in MB with two decimals; 640 pages, for example, read 5.00 MB.
  std::snprintf(size, sizeof size, "%.2f MB", static_cast<double>(pages + log_pages) * 8 / 1024);
  EXPECT_EQ(r.Text(6, 0, 1), size);
  // sp_spaceused's second set gives the data file's bytes rounded up to pages, times 8, with a KB
  // suffix.
  EXPECT_EQ(r.Text(7, 0, 0), std::to_string((data_bytes() + 8191) / 8192 * 8) + " KB");
  // Kept across a restart of the server, and grown again by what the WAL wrote back.
  session_.reset();
  engine_.reset();
  engine_ = CreateEngine(settings_);
  session_ = LoginAs("sa", "Secret#1");
  r = Run("SELECT size FROM master.sys.master_files WHERE database_id = DB_ID('grows') AND file_id = 1");
  // The expected size is taken from the file again, since the new engine may have grown it while
  // writing back the WAL.
  EXPECT_EQ(r.Text(0, 0, 0), std::to_string(pages_for(data_bytes())));
}

TEST(GrownSize, GrowsByItsStepsUntilTheDataFits) {
  // Sizes are in pages, a maxsize of -1 lets growth run without limit, and the percent flag makes
  // growth a percentage.
  const auto file = [](int64_t size, int64_t growth, bool percent, int64_t maxsize) {
    DatabaseFile f;
    f.size = size;
    f.growth = growth;
    f.maxsize = maxsize;
    f.status = kFileStatusDisk | (percent ? kFileStatusPercentGrowth : 0);
    return f;
  };
  // Worked cases: 101 pages at 10 percent of 100 grow once, to 110. For a 20-page file, 10 percent
  // is 2 pages, raised to 8, giving 28. With a 200-page maximum, 150 pages of data stop at 200
  // rather than 256, and 250 pages go past it only to 250.
  struct Case {
    DatabaseFile file;
    int64_t bytes;
    int64_t pages;
  } cases[] = {
      {file(128, 128, false, -1), 0, 128},                // empty: the size it was made with
      {file(128, 128, false, -1), 128 * 8192, 128},       // exactly full
      {file(128, 128, false, -1), 128 * 8192 + 1, 256},   // one byte more: one step
      {file(128, 128, false, -1), 1000 * 8192, 1024},     // several steps
      {file(100, 10, true, -1), 101 * 8192, 110},         // 10 percent
      {file(20, 10, true, -1), 21 * 8192, 28},            // a step is at least an extent
      {file(128, 0, false, -1), 300 * 8192, 300},         // autogrow off: what the data takes
      {file(128, 128, false, 200), 150 * 8192, 200},      // up to maxsize
      {file(128, 128, false, 200), 250 * 8192, 250},      // past it only as far as the data
  };
  for (const Case& c : cases) EXPECT_EQ(GrownSize(c.file, c.bytes), c.pages) << c.file.size << " " << c.bytes;
}

// The 4 MB, 2 MB and 1 MB files are 512, 256 and 128 pages, which the size query turns into KB.
TEST_F(EngineTest, DatabasesWithFilesAndCatalogs) {
  std::string d = dir_.string();
  Recorder r = Run("CREATE DATABASE sales ON PRIMARY (NAME = sales, FILENAME = '" + d +
                   "/sales.mdf', SIZE = 4MB), FILEGROUP archive (NAME = sales_arch, FILENAME = '" + d +
                   "/sales_arch.ndf', SIZE = 2MB) LOG ON (NAME = sales_log, FILENAME = '" + d +
                   "/sales.ldf', SIZE = 1MB, FILEGROWTH = 10%)");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  // The secondary file exists on disk as soon as the database is created.
  EXPECT_TRUE(std::filesystem::exists(d + "/sales_arch.ndf"));
  r = Run(
      "USE sales\n"
      "CREATE TABLE orders (id int, note varchar(20)) ON archive\n"
      "INSERT INTO orders VALUES (1, 'x')\n"
      "SELECT rtrim(name) as name, rtrim(filename) as filename FROM sysfiles ORDER BY fileid\n"
      "SELECT groupname FROM sysfilegroups ORDER BY groupid\n"
      "SELECT d.name, SUM(f.size) * 8 AS size FROM master..sysaltfiles f JOIN master.dbo.sysdatabases d "
      "ON d.dbid = f.dbid WHERE d.name = 'sales' GROUP BY d.name\n"
      "SELECT low / 1024.0 FROM master..spt_values WHERE number = 1 AND type = 'E'\n"
      "SELECT DATABASEPROPERTYEX('sales', 'Recovery'), DATABASEPROPERTYEX('sales', 'Status'), "
      "DATABASEPROPERTY('sales', 'IsReadOnly')\n"
      "dbcc showfilestats\n"
      "dbcc sqlperf(logspace)");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[1].text;
  ASSERT_EQ(r.sets.size(), 7u);
  // sysfiles lists the primary file, the log and the archive file in fileid order.
  ASSERT_EQ(r.sets[0].rows.size(), 3u);
  EXPECT_EQ(r.Text(0, 0, 0), "sales");
  EXPECT_EQ(r.Text(0, 1, 0), "sales_log");  // file 2 is the log, as in SQL Server
  EXPECT_EQ(r.Text(0, 2, 1), d + "/sales_arch.ndf");
  EXPECT_EQ(r.Text(1, 1, 0), "archive");
  EXPECT_EQ(r.Text(2, 0, 1), std::to_string((512 + 256 + 128) * 8));
  // spt_values' low for number 1, type E, divided by 1024 is 8, written by std::to_string as a
  // float.
  EXPECT_EQ(r.Text(3, 0, 0), "8.000000");
  EXPECT_EQ(r.Text(4, 0, 0), "FULL");
  EXPECT_EQ(r.Text(4, 0, 1), "ONLINE");
  EXPECT_EQ(r.Text(4, 0, 2), "0");
  EXPECT_EQ(r.sets[5].rows.size(), 2u);
  EXPECT_EQ(r.sets[6].columns[1].name, "Log Size (MB)");

  // DROP fails with 3702 while sales is this session's current database. After USE master it
  // succeeds even though the database is read only, removes its files, and a second drop gives
  // 3701.
  EXPECT_EQ(Run("DROP DATABASE sales").ErrorNumbers(), std::vector<int>{3702});  // this session uses it
  r = Run("USE master ALTER DATABASE sales SET RECOVERY SIMPLE ALTER DATABASE sales SET READ_ONLY\n"
          "SELECT DATABASEPROPERTYEX('sales', 'Recovery'), DATABASEPROPERTYEX('sales', 'Updateability')");
  ASSERT_TRUE(r.ErrorNumbers().empty());
  EXPECT_EQ(r.Text(0, 0, 0), "SIMPLE");
  EXPECT_EQ(r.Text(0, 0, 1), "READ_ONLY");
  EXPECT_TRUE(Run("DROP DATABASE sales").ErrorNumbers().empty());
  EXPECT_FALSE(std::filesystem::exists(d + "/sales.mdf"));
  EXPECT_EQ(Run("DROP DATABASE sales").ErrorNumbers(), std::vector<int>{3701});
}

// parts has the PRIMARY and Archive filegroups, and the queries run with parts as the current
// database.
TEST_F(EngineTest, FileGroupPropertiesOfTheCurrentDatabase) {
  std::string d = dir_.string();
  ASSERT_TRUE(Run("CREATE DATABASE parts ON PRIMARY (NAME = parts, FILENAME = '" + d +
                  "/parts.mdf'), FILEGROUP Archive (NAME = parts_arch, FILENAME = '" + d +
                  "/parts_arch.ndf') LOG ON (NAME = parts_log, FILENAME = '" + d + "/parts.ldf')")
                  .ErrorNumbers()
                  .empty());
  Recorder r = Run(
      "USE parts\n"
      "SELECT FILEGROUPPROPERTY('PRIMARY', 'IsDefault'), FILEGROUPPROPERTY('archive', 'IsDefault'),\n"
      "  FILEGROUPPROPERTY('Archive', 'IsReadOnly'), FILEGROUPPROPERTY('Archive', 'IsUserDefinedFG'),\n"
      "  FILEGROUPPROPERTY('PRIMARY', 'IsUserDefinedFG'), FILEGROUPPROPERTY('nosuch', 'IsDefault'),\n"
      "  FILEGROUPPROPERTY('PRIMARY', 'NoSuchProperty')\n"
      "USE master");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  // PRIMARY is the default and not user defined, and Archive is user defined and not read only. An
  // unknown group or property yields NULL.
  const char* expected[] = {"1", "0", "0", "1", "0", "NULL", "NULL"};  // names compare without case
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(r.Text(0, 0, i), expected[i]) << i;
}

// The environment variable points the key store at the test directory. It is unset before any
// ASSERT can return early, so later tests never see it.
TEST_F(EngineTest, RegistryValuesReadLikeSetupWroteThem) {
  ::setenv("ARKWELL_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  platform::RegistryKey key = *platform::KeyStore::Machine().OpenKey("SOFTWARE\\Vendor\\Setup", true);
  key.WriteString("DefaultData", "/srv/data");
  key.WriteInteger("Port", 1433);
  // The key written as SOFTWARE\Vendor\Setup is read back through a lowercase path. Without an
  // OUTPUT variable, xp_regread returns a row of Value and Data; a missing key or another hive
  // still gives a row, with NULL data.
  Recorder r = Run(
      "DECLARE @data nvarchar(512), @missing nvarchar(512)\n"
      "EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', N'software\\vendor\\setup', N'DefaultData', @data OUTPUT\n"
      "EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', N'SOFTWARE\\Vendor\\Setup', N'Nothing', @missing OUTPUT\n"
      "SELECT @data, ISNULL(@missing, N'null')\n"
      "EXEC master..xp_regread 'HKEY_LOCAL_MACHINE', 'SOFTWARE\\Vendor\\Setup', 'Port'\n"
      "EXEC master..xp_regread 'HKEY_LOCAL_MACHINE', 'SOFTWARE\\No\\Such\\Key', 'Port'\n"
      "EXEC master..xp_regread 'HKEY_CLASSES_ROOT', 'SOFTWARE\\Vendor\\Setup', 'Port'");
  ::unsetenv("ARKWELL_REGISTRY_DIR");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  ASSERT_EQ(r.sets.size(), 4u);
  EXPECT_EQ(r.Text(0, 0, 0), "/srv/data");  // key names compare without case
  EXPECT_EQ(r.Text(0, 0, 1), "null");
  EXPECT_EQ(r.sets[1].columns[0].name, "Value");
  EXPECT_EQ(r.sets[1].columns[1].name, "Data");
  EXPECT_EQ(r.Text(1, 0, 0), "Port");
  EXPECT_EQ(r.Text(1, 0, 1), "1433");
  EXPECT_EQ(r.Text(2, 0, 1), "NULL");
  EXPECT_EQ(r.Text(3, 0, 1), "NULL");
}

TEST_F(EngineTest, ConfigureAndReconfigure) {
  // Advanced options must be shown before xp_cmdshell can be set. Only the final sp_configure
  // returns a result set.
  Recorder r = Run(
      "EXEC master..sp_configure 'show advanced options', 1\nRECONFIGURE WITH OVERRIDE\n"
      "EXEC master..sp_configure 'xp_cmdshell', 1\nRECONFIGURE WITH OVERRIDE\n"
      "EXEC master..sp_configure 'xp_cmdshell'");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  ASSERT_EQ(r.sets.size(), 1u);
  EXPECT_EQ(r.sets[0].columns[3].name, "config_value");
  EXPECT_EQ(r.Text(0, 0, 0), "xp_cmdshell");
  EXPECT_EQ(r.Text(0, 0, 4), "1");
  // Setting an option reports message 15457 at informational severity, since ErrorNumbers stays
  // empty.
  EXPECT_EQ(r.messages[0].number, 15457);
  // The state survives a restart of the server.
  session_.reset();
  engine_.reset();
  engine_ = CreateEngine(settings_);
  session_ = LoginAs("sa", "Secret#1");
  EXPECT_EQ(Run("EXEC sp_configure 'xp_cmdshell'").Text(0, 0, 4), "1");
}

TEST_F(EngineTest, ExecWithOutputAndSpExecuteSql) {
  // The parameter definitions declare @out as OUTPUT, so the COUNT(*), 1, flows into @n, and
  // sp_executesql returns 0 into @rc.
  Recorder r = Run(
      "DECLARE @n int, @rc int\n"
      "EXEC @rc = sp_executesql N'SELECT @out = COUNT(*) FROM master..spt_values WHERE type = @t', "
      "N'@t nchar(3), @out int OUTPUT', @t = N'E', @out = @n OUTPUT\n"
      "SELECT @n, @rc");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  EXPECT_EQ(r.Text(0, 0, 0), "1");
  EXPECT_EQ(r.Text(0, 0, 1), "0");

  // The same call made as an RPC: the statement and the definitions by position, then @id by name.
  // dbid 4 is msdb here.
  RpcRequest rpc;
  rpc.procedure = "sp_executesql";
  rpc.parameters.push_back({"", {}, Value::Text("SELECT name FROM master.dbo.sysdatabases WHERE dbid = @id"), false});
  rpc.parameters.push_back({"", {}, Value::Text("@id int"), false});
  rpc.parameters.push_back({"@id", {}, Value::Int(4), false});
  Recorder rr;
  session_->ExecuteRpc(rpc, rr);
  ASSERT_EQ(rr.sets.size(), 1u);
  EXPECT_EQ(rr.Text(0, 0, 0), "msdb");
  // The RPC reports a return status even though nothing asked for one.
  ASSERT_EQ(rr.statuses.size(), 1u);
}

// A procedure made with CREATE PROCEDURE answers RPC as EXEC does: its parameters by name
// or position, defaults, OUTPUT values and the RETURN value.
TEST_F(EngineTest, UserProceduresAnswerRpc) {
  // @factor defaults to 10 and is what the procedure returns, so the status shows which factor was
  // used.
  Recorder made = Run(
      "CREATE PROCEDURE scale_it @value int, @factor int = 10, @result int OUTPUT AS\n"
      "  SET @result = @value * @factor\n"
      "  SELECT @result AS scaled\n"
      "  RETURN @factor");
  ASSERT_TRUE(made.ErrorNumbers().empty()) << made.messages[0].text;
  ColumnInfo int_type;
  int_type.type = SqlType::Int;
  // Passing @value 4 by name with the default factor gives 40 and status 10, while 3 and 2 by
  // position give 6 and status 2. Either way @result comes back as the one output parameter.
  struct Case {
    std::vector<RpcParameter> parameters;
    std::string scaled;
    int status;
  } cases[] = {
      {{{"@value", int_type, Value::Int(4), false}, {"@result", int_type, Value::Null(), true}}, "40", 10},
      {{{"", int_type, Value::Int(3), false}, {"", int_type, Value::Int(2), false}, {"", int_type, Value::Null(), true}},
       "6", 2},
  };
  for (const Case& c : cases) {
    RpcRequest rpc{"dbo.scale_it", c.parameters};
    Recorder r;
    session_->ExecuteRpc(rpc, r);
    ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_EQ(r.Text(0, 0, 0), c.scaled);
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(r.outputs[0].first, "@result");
    EXPECT_EQ(r.outputs[0].second.i, std::stoll(c.scaled));
    EXPECT_EQ(r.statuses, std::vector<int32_t>{c.status});
  }
  Recorder missing;
  // Without the required @value the call fails with 201 and sends no output parameters.
  session_->ExecuteRpc(RpcRequest{"scale_it", {{"@factor", int_type, Value::Int(1), false}}}, missing);
  EXPECT_EQ(missing.ErrorNumbers(), std::vector<int>{201});
  EXPECT_TRUE(missing.outputs.empty());
}

// A #procedure is its session's alone and ends with it; a ##procedure is the server's
// until the session that made it ends.
TEST_F(EngineTest, TemporaryProceduresBelongToTheirSession) {
  auto other = LoginAs("sa", "Secret#1");
  ASSERT_NE(other, nullptr);
  for (const char* made : {"CREATE PROCEDURE #mine AS SELECT 1 AS one", "CREATE PROCEDURE ##shared AS SELECT 2 AS two"}) {
    Recorder r = Run(made);
    ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
  }
  EXPECT_EQ(Run("EXEC #mine").Text(0, 0, 0), "1");
  // A #procedure is still found after its session switches to another database.
  EXPECT_EQ(Run("USE msdb EXEC #mine USE master").Text(0, 0, 0), "1");
  EXPECT_EQ(Run("EXEC #mine", other.get()).ErrorNumbers(), std::vector<int>{2812});
  EXPECT_EQ(Run("EXEC ##shared", other.get()).Text(0, 0, 0), "2");
  // Another session may make its own #mine, and neither hides the other. ##shared is one name
  // across the server, so making it again gives 2714.
  EXPECT_EQ(Run("CREATE PROCEDURE #mine AS SELECT 3", other.get()).ErrorNumbers(), std::vector<int>{});
  EXPECT_EQ(Run("EXEC #mine", other.get()).Text(0, 0, 0), "3");
  EXPECT_EQ(Run("EXEC #mine").Text(0, 0, 0), "1");
  EXPECT_EQ(Run("CREATE PROCEDURE ##shared AS SELECT 4", other.get()).ErrorNumbers(), std::vector<int>{2714});
  EXPECT_EQ(Run("SELECT CASE WHEN OBJECT_ID('tempdb..#mine') IS NULL THEN 0 ELSE 1 END").Text(0, 0, 0), "1");

  // Ending the session that made them drops ##shared for every session and #mine with it. The
  // other session's #mine lasts until it is dropped.
  session_.reset();
  session_ = LoginAs("sa", "Secret#1");
  EXPECT_EQ(Run("EXEC ##shared", other.get()).ErrorNumbers(), std::vector<int>{2812});
  EXPECT_EQ(Run("EXEC #mine").ErrorNumbers(), std::vector<int>{2812});
  EXPECT_EQ(Run("DROP PROCEDURE #mine", other.get()).ErrorNumbers(), std::vector<int>{});
  EXPECT_EQ(Run("EXEC #mine", other.get()).ErrorNumbers(), std::vector<int>{2812});
}

TEST_F(EngineTest, MsdbHoldsHistoryAndAgentTables) {
  Recorder r = Run(
      "SELECT COUNT(*) FROM msdb.dbo.backupset\n"
      "SELECT COUNT(*) FROM msdb..sysjobs\n"
      "SELECT COUNT(*) FROM msdb..sysjobhistory\n"
      "SELECT COUNT(*) FROM msdb..restorehistory");
  EXPECT_TRUE(r.ErrorNumbers().empty());
  EXPECT_EQ(r.sets.size(), 4u);
}

// Views over views run to 32 levels, as SQL Server's; reading through a 33rd gives 217, also
// where the chain ends in a table and where its view reads none.
TEST_F(EngineTest, ViewsNestTo32Levels) {
  // Chain a starts with a constant and chain b with a table read. Each view i adds 1 to view i-1,
  // so view 32 gives 31 from 0, and view 33 is one level too deep.
  ASSERT_TRUE(Run("CREATE TABLE view_base (x int)\nINSERT INTO view_base VALUES (0)").ErrorNumbers().empty());
  const std::string leaves[] = {"SELECT 0 AS x", "SELECT x FROM view_base"};
  for (const std::string& chain : {std::string("a"), std::string("b")}) {
    // leaves[chain == "b"] uses the bool as index 0 or 1.
    ASSERT_TRUE(Run("CREATE VIEW " + chain + "1 AS " + leaves[chain == "b"]).ErrorNumbers().empty());
    for (int i = 2; i <= 33; ++i) {
      Recorder made = Run("CREATE VIEW " + chain + std::to_string(i) + " AS SELECT x + 1 AS x FROM " + chain +
                          std::to_string(i - 1));
      ASSERT_TRUE(made.ErrorNumbers().empty()) << made.messages[0].text;
    }
    Recorder r = Run("SELECT x FROM " + chain + "32");
    ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages[0].text;
    EXPECT_EQ(r.Text(0, 0, 0), "31");
    r = Run("SELECT x FROM " + chain + "33");
    EXPECT_EQ(r.ErrorNumbers(), std::vector<int>{217});
    // Below the limit, a chain still reads its single row.
    EXPECT_EQ(Run("SELECT COUNT(*) FROM " + chain + "20").Text(0, 0, 0), "1");
  }
}

// A view's subqueries nested to 32 levels run where they read no enclosing query; a view
// keeps to its own database's tables, also where another one has a table of the same name.
TEST_F(EngineTest, ViewsHoldSubqueriesNestedTo32Levels) {
  // Wraps text in levels-1 more selects. The innermost texts are already subqueries, so each nest
  // is 32 levels deep.
  auto nested = [](const std::string& innermost, int levels) {
    std::string text = innermost;
    for (int i = 1; i < levels; ++i) text = "(SELECT " + text + ")";
    return text;
  };
  ASSERT_TRUE(Run("CREATE TABLE same_name (x int)\nINSERT INTO same_name VALUES (1)").ErrorNumbers().empty());
  const std::string d = dir_.string();
  ASSERT_TRUE(Run("CREATE DATABASE other ON PRIMARY (NAME = other, FILENAME = '" + d + "/other.mdf') LOG ON (NAME = other_log, FILENAME = '" + d + "/other.ldf')").ErrorNumbers().empty());
  Recorder made = Run("USE other\nCREATE TABLE same_name (x int)\nINSERT INTO same_name VALUES (2)");
  ASSERT_TRUE(made.ErrorNumbers().empty()) << made.messages.back().text;
  // The view is made while other is current, so same_name means other's table, holding 2, not
  // master's, holding 1, even when it is read from master.
  made = Run("CREATE VIEW deep_values AS SELECT " + nested("(SELECT MAX(x) FROM same_name)", 32) + " AS v, x FROM same_name WHERE x IN " +
             nested("(SELECT x FROM same_name)", 32));
  ASSERT_TRUE(made.ErrorNumbers().empty()) << made.messages.back().text;
  Recorder r = Run("USE master\nSELECT v, x FROM other.dbo.deep_values");
  ASSERT_TRUE(r.ErrorNumbers().empty()) << r.messages.back().text;
  ASSERT_EQ(r.sets.size(), 1u);
  EXPECT_EQ(r.Text(0, 0, 0), "2");
  EXPECT_EQ(r.Text(0, 0, 1), "2");
}

TEST_F(EngineTest, BadInputNeverBreaksTheSession) {
  // A 1 MB unterminated literal gives only 102, 4 Mi hex digits become a 2 MiB varbinary, and the
  // session still answers afterwards.
  Recorder r = Run(std::string("SELECT '") + std::string(1 << 20, 'x'));  // unterminated
  EXPECT_EQ(r.ErrorNumbers(), std::vector<int>{102});
  r = Run("SELECT 0x" + std::string(4 * 1024 * 1024, 'f'));
  ASSERT_TRUE(r.ErrorNumbers().empty());
  EXPECT_EQ(r.sets[0].rows[0][0].s.size(), 2u * 1024 * 1024);
  EXPECT_EQ(r.sets[0].columns[0].type, SqlType::VarBinary);
  EXPECT_EQ(Run("SELECT 1").Text(0, 0, 0), "1");
}

}  // namespace
}  // namespace standin::sql
