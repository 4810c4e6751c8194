// What the catalog views and procedures show of other sessions and of running BACKUPs and
// RESTOREs, and what a login outside sysadmin may see: the parts a single client's script
// cannot show.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "standin/sql/Engine.h"
#include "standin/sql/tests/RecordingSink.h"
#include "vdevice/ClientDeviceSet.h"

namespace standin::sql {
namespace {

namespace fs = std::filesystem;
using Recorder = testing::RecordingSink;

// Fixture that gives each test a fresh engine in its own temporary directory, with an sa session
// already logged in. The helpers run batches on that session, or on any session passed in.
class CatalogViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps runs that share the temp directory apart. The name is not checked for
    // collision.
    dir_ = fs::temp_directory_path() / ("catalog-views-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "run");
    // The runtime directory is set, with overwrite on, before CreateEngine runs, so it is already
    // in place when the engine is built.
    setenv("ARKWELL_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    settings_.data_dir = (dir_ / "data").string();
    settings_.sa_password = "Secret#1";
    settings_.machine_name = "HOST1";
    settings_.start_agent = false;
    engine_ = CreateEngine(settings_);
    // ASSERT in SetUp stops the test if the sa login fails, since every helper falls back to
    // session_.
    session_ = Login("sa", "Secret#1", "sa-app");
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    // The session is dropped before the engine, the reverse of creation order, and the directory
    // is removed only after both.
    session_.reset();
    engine_.reset();
    fs::remove_all(dir_);
  }
  // Returns null when the login is refused. The error detail is dropped, so callers can only check
  // for null.
  std::unique_ptr<Session> Login(const std::string& user, const std::string& password, const std::string& app) {
    ServerMessage error;
    return engine_->Login(LoginRequest{user, password, "", app, "host"}, &error);
  }
  // Runs the batch on s, or on the sa session when s is null, and returns everything recorded,
  // errors included. It never fails the test by itself.
  Recorder Run(const std::string& batch, Session* s = nullptr) {
    Recorder r;
    (s ? s : session_.get())->ExecuteBatch(batch, r);
    return r;
  }
  // The first result set as "a,b;" per row.
  std::string Rows(const std::string& query, Session* s = nullptr) {
    Recorder r = Run(query, s);
    // An error fails this expectation, but the rows are still built. A batch with no result set
    // yields the empty string, which is how tests check that a view has no rows.
    EXPECT_TRUE(r.Errors().empty()) << query << "\n" << r.AllText();
    std::string out;
    if (r.sets.empty()) return out;
    for (size_t row = 0; row < r.sets[0].size(); ++row) {
      // Example: rows (1,'a') and (2,'b') give "1,a;2,b;".
      for (size_t col = 0; col < r.sets[0][row].size(); ++col) out += (col ? "," : "") + r.Text(0, row, col);
      out += ";";
    }
    return out;
  }
  std::string Spid(Session& s) { return std::to_string(s.spid()); }
  // Asks until `query` answers `wanted`: the other session reaches the state by itself.
  void WaitFor(const std::string& query, const std::string& wanted) {
    // Polls up to 100000 times, yielding between tries, since the other thread reaches its state
    // with no signal. The final ASSERT reports the last answer if it never matched.
    for (int i = 0; i < 100000 && Rows(query) != wanted; ++i) std::this_thread::yield();
    ASSERT_EQ(Rows(query), wanted);
  }

  fs::path dir_;
  EngineSettings settings_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Session> session_;
};

TEST_F(CatalogViewsTest, AnotherSessionsRunningRequestShowsInEveryProcessView) {
  auto other = Login("sa", "Secret#1", "waiter");
  ASSERT_NE(other, nullptr);
  const std::string spid = Spid(*other);
  // The database is created from the other session, so the USE inside the waiting batch finds it.
  ASSERT_TRUE(Run("CREATE DATABASE Waits", other.get()).Errors().empty());
  // The hour-long delay keeps the request alive while it is inspected, and it ends only through
  // Cancel below. This blocks the new thread, not the sa session.
  std::thread waiting([&] { Run("USE Waits WAITFOR DELAY '01:00:00'", other.get()); });
  // Waits for the request to appear before reading its details, because the thread starts with no
  // handshake.
  WaitFor("SELECT command FROM sys.dm_exec_requests WHERE session_id = " + spid, "WAITFOR;");
  EXPECT_EQ(Rows("SELECT status, DB_NAME(database_id), wait_type FROM sys.dm_exec_requests WHERE session_id = " + spid),
            "suspended,Waits,WAITFOR;");
  // The session row reads running while its request is suspended.
  EXPECT_EQ(Rows("SELECT status, program_name FROM sys.dm_exec_sessions WHERE session_id = " + spid), "running,waiter;");
  EXPECT_EQ(Rows("SELECT RTRIM(cmd), RTRIM(status), DB_NAME(dbid) FROM master..sysprocesses WHERE spid = " + spid),
            "WAITFOR,suspended,Waits;");
  Recorder who = Run("EXEC sp_who 'active'");
  ASSERT_EQ(who.sets.size(), 1u);
  bool listed = false;
  // The first column of sp_who holds the spid. The list may hold other sessions, so the test only
  // looks for this one.
  for (size_t row = 0; row < who.sets[0].size(); ++row) listed |= who.Text(0, row, 0) == spid;
  EXPECT_TRUE(listed);
  // Columns 1, 5 and 6 of the single sp_who2 row carry the status, database and command checked
  // below.
  Recorder who2 = Run("EXEC sp_who2 " + spid);
  ASSERT_EQ(who2.sets.size(), 1u);
  ASSERT_EQ(who2.sets[0].size(), 1u);
  EXPECT_EQ(who2.Text(0, 0, 1), "SUSPENDED");
  EXPECT_EQ(who2.Text(0, 0, 5), "Waits");
  EXPECT_EQ(who2.Text(0, 0, 6), "WAITFOR");
  // Cancel ends the wait so the thread can be joined. Joining first would block for the full
  // delay.
  other->Cancel();
  waiting.join();
  // Between requests the session sleeps and has none.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys.dm_exec_requests WHERE session_id = " + spid), "0;");
  EXPECT_EQ(Rows("SELECT status FROM sys.dm_exec_sessions WHERE session_id = " + spid), "sleeping;");
  EXPECT_EQ(Rows("SELECT RTRIM(cmd) FROM sysprocesses WHERE spid = " + spid), "AWAITING COMMAND;");
  // Once the session object is destroyed, its spid no longer appears in the sessions view.
  other.reset();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE session_id = " + spid), "0;");
}

TEST_F(CatalogViewsTest, TheDateAndTimeTypesShowTheirLengthsPrecisionsAndScales) {
  Run("CREATE TABLE dated (d date, t0 time(0), t3 time(3), t7 time, d2 datetime2(4), o7 datetimeoffset, s smalldatetime)");
  // The expected text holds, for example, time(3) as 4 bytes with precision 12 and scale 3, while
  // time with no scale reads scale 7 in 5 bytes.
  EXPECT_EQ(Rows("SELECT c.name, t.name, c.max_length, c.precision, c.scale FROM sys.columns c "
                 "JOIN sys.types t ON t.user_type_id = c.user_type_id WHERE c.object_id = OBJECT_ID('dated') "
                 "ORDER BY c.column_id"),
            "d,date,3,10,0;t0,time,3,8,0;t3,time,4,12,3;t7,time,5,16,7;d2,datetime2,7,24,4;"
            "o7,datetimeoffset,10,34,7;s,smalldatetime,4,16,0;");
}

TEST_F(CatalogViewsTest, ALoginOutsideSysadminSeesItsOwnSessionAndLoginOnly) {
  ASSERT_TRUE(Run("CREATE LOGIN viewer WITH PASSWORD = 'View#er12'").Errors().empty());
  auto viewer = Login("viewer", "View#er12", "viewer-app");
  ASSERT_NE(viewer, nullptr);
  // Each view must list exactly one row, the viewer's own, so the count is 1 and the MIN equals
  // its spid.
  const std::string own = "SELECT COUNT(*), MIN(session_id) FROM ";
  EXPECT_EQ(Rows(own + "sys.dm_exec_sessions", viewer.get()), "1," + Spid(*viewer) + ";");
  EXPECT_EQ(Rows(own + "sys.dm_exec_requests", viewer.get()), "1," + Spid(*viewer) + ";");
  EXPECT_EQ(Rows("SELECT COUNT(*), MIN(spid) FROM master..sysprocesses", viewer.get()), "1," + Spid(*viewer) + ";");
  Recorder who = Run("EXEC sp_who", viewer.get());
  ASSERT_EQ(who.sets.size(), 1u);
  EXPECT_EQ(who.sets[0].size(), 1u);
  // The connections and system-info views refuse the viewer outright, with the single error 297,
  // instead of filtering rows.
  EXPECT_EQ(Run("SELECT * FROM sys.dm_exec_connections", viewer.get()).Errors(), std::vector<int>{297});
  EXPECT_EQ(Run("SELECT cpu_count FROM sys.dm_os_sys_info", viewer.get()).Errors(), std::vector<int>{297});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys.server_role_members", viewer.get()), "1;");  // sa in sysadmin
  // The viewer still sees both SQL logins, sa and itself.
  EXPECT_EQ(Rows("SELECT name FROM sys.server_principals WHERE type = 'S' ORDER BY name", viewer.get()), "sa;viewer;");
  // Every login sees every database; sysadmin sees the other sessions and logins.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys.databases", viewer.get()), "4;");
  // Run on the sa session, this finds both the viewer's session and its own, so sysadmin is not
  // filtered.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE session_id IN (" + Spid(*viewer) + ", @@SPID)"), "2;");
  EXPECT_EQ(Rows("SELECT name FROM sys.server_principals WHERE type = 'S' ORDER BY name"), "sa;viewer;");
}

TEST_F(CatalogViewsTest, TheSessionsRowShowsItsSetOptions) {
  // Options set earlier in the same batch show on the session row: ANSI_NULLS OFF reads 0 and
  // LOCK_TIMEOUT 500 reads 500.
  EXPECT_EQ(Rows("SET ANSI_NULLS OFF SET QUOTED_IDENTIFIER ON SET DATEFORMAT dmy SET LOCK_TIMEOUT 500 "
                 "SELECT ansi_nulls, quoted_identifier, date_format, lock_timeout FROM sys.dm_exec_sessions WHERE session_id = @@SPID"),
            "0,1,dmy,500;");
  // A later batch changes ANSI_NULLS again while DATEFORMAT dmy carries over from the earlier
  // batch, and the request row shows both.
  EXPECT_EQ(Rows("SET ANSI_NULLS ON SELECT ansi_nulls, date_format FROM sys.dm_exec_requests WHERE session_id = @@SPID"), "1,dmy;");
}

// A client of the device layer that keeps what BACKUP writes, or serves `input` to RESTORE,
// and stops after `pause_after` commands until it is let go.
struct PausingDevice {
  std::string name;
  std::string data;
  // Bytes handed out to read commands, consumed in order from a running offset.
  std::string input;
  int pause_after = 3;
  // Set once the device set exists. The test thread spins on it before starting the statement that
  // names the device.
  std::atomic<bool> created{false};
  std::mutex mutex;
  std::condition_variable changed;
  // Both are guarded by mutex and signalled through changed: Serve sets paused, and Release sets
  // released.
  bool paused = false, released = false;

  // Creates the set, waits for its configuration, opens the one device, then answers commands. It
  // returns at the first call that does not give kDeviceOk, which is the loop's only exit.
  void Serve() {
    vdevice::ClientDeviceSet set;
    vdevice::DeviceConfig config;
    config.deviceCount = 1;
    if (set.CreateEx("", name, config) != vdevice::kDeviceOk) return;
    created = true;
    if (set.GetConfiguration(5000, &config) != vdevice::kDeviceOk) return;
    vdevice::ClientDevice* device = nullptr;
    if (set.OpenDevice(name, &device) != vdevice::kDeviceOk) return;
    size_t offset = 0;
    for (int served = 0;; ++served) {
      // The pause comes before the next command is fetched, so exactly pause_after commands have
      // completed and the statement stalls mid-transfer while the test reads the views.
      if (served == pause_after) {
        std::unique_lock lock(mutex);
        paused = true;
        changed.notify_all();
        // The predicate covers spurious wakeups and a Release that arrived before this wait.
        changed.wait(lock, [&] { return released; });
      }
      vdevice::DeviceCommand c;
      if (device->GetCommand(5000, &c) != vdevice::kDeviceOk) return;
      uint32_t moved = 0;
      if (c.code == vdevice::kCommandWrite) {
        // Each write is appended whole, so data ends up holding the stream in the order BACKUP
        // sent it.
        data.append(reinterpret_cast<char*>(c.buffer), c.size);
        moved = c.size;
      } else if (c.code == vdevice::kCommandRead) {
        // A read moves the smaller of the request and what remains. Example: 100000 input bytes
        // with 65536 already served leaves 34464 for a 65536-byte request.
        moved = static_cast<uint32_t>(std::min<size_t>(c.size, input.size() - offset));
        std::memcpy(c.buffer, input.data() + offset, moved);
        offset += moved;
      }
      // A transfer shorter than asked completes as end of file, and a full one as success. A write
      // always moves c.size, so it never reports end of file.
      device->CompleteCommand(c, moved < c.size ? vdevice::kCompletionHandleEof : vdevice::kCompletionSuccess, moved, 0);
    }
  }
  // Called on the test thread. Returns once Serve has stopped at pause_after.
  void WaitUntilPaused() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return paused; });
  }
  // Must come before joining either thread, or Serve and the statement stay blocked.
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST_F(CatalogViewsTest, ARunningBackupAndRestoreShowTheirCommandAndPercentComplete) {
  // The files sit in the test directory, so RESTORE can MOVE them to new names beside them.
  ASSERT_TRUE(Run("CREATE DATABASE Big ON (NAME = Big, FILENAME = '" + (dir_ / "big.mdf").string() + "') LOG ON (NAME = Big_log, "
                  "FILENAME = '" + (dir_ / "big.ldf").string() + "')").Errors().empty());
  // Eleven doublings of one row give 2048 rows of 900-byte pad, so the backup spans many transfers
  // of at most 65536 bytes.
  ASSERT_TRUE(Run("USE Big CREATE TABLE t (id int, pad varchar(900)) "
                  "INSERT INTO t VALUES (1, REPLICATE('x', 900)) "
                  "DECLARE @i int SET @i = 0 WHILE @i < 11 BEGIN INSERT INTO t SELECT id + 1, pad FROM t SET @i = @i + 1 END "
                  "USE master").Errors().empty());
  auto worker = Login("sa", "Secret#1", "worker");
  const std::string request = "SELECT command, percent_complete FROM sys.dm_exec_requests WHERE session_id = " + Spid(*worker);
  struct Step {
    std::string statement;
    const char* command;
  };
  PausingDevice backup;
  backup.name = "{21111111-2222-3333-4444-555555555555}";
  PausingDevice restore;
  restore.name = "{21111111-2222-3333-4444-666666666666}";
  // Backup runs first because its captured data becomes the restore's input.
  for (PausingDevice* device : {&backup, &restore}) {
    const bool restoring = device == &restore;
    if (restoring) {
      device->input = backup.data;
      device->pause_after = 10;  // past the header, into the files' data
    }
    std::thread client([&] { device->Serve(); });
    while (!device->created) std::this_thread::yield();
    const std::string statement =
        restoring ? "RESTORE DATABASE BigCopy FROM VIRTUAL_DEVICE = '" + device->name + "' WITH MAXTRANSFERSIZE = 65536, "
                    "MOVE 'Big' TO '" + (dir_ / "copy.mdf").string() + "', MOVE 'Big_log' TO '" + (dir_ / "copy.ldf").string() + "'"
                  : "BACKUP DATABASE Big TO VIRTUAL_DEVICE = '" + device->name + "' WITH MAXTRANSFERSIZE = 65536";
    Recorder result;
    // result is filled on this thread and read only after the join.
    std::thread running([&] { worker->ExecuteBatch(statement, result); });
    device->WaitUntilPaused();
    // Queried while the device is paused, so the request is still in flight.
    Recorder seen = Run(request);
    device->Release();
    running.join();
    client.join();
    // Tags the failures that follow with the statement, so the two rounds can be told apart.
    SCOPED_TRACE(statement);
    EXPECT_TRUE(result.Errors().empty()) << result.AllText();
    ASSERT_EQ(seen.sets.size(), 1u);
    ASSERT_EQ(seen.sets[0].size(), 1u);
    EXPECT_EQ(seen.Text(0, 0, 0), restoring ? "RESTORE DATABASE" : "BACKUP DATABASE");
    // Column 1 is read as a floating value. A value strictly between 0 and 100 shows progress was
    // reported mid-operation.
    const double percent = seen.sets[0][0][1].f;
    EXPECT_GT(percent, 0.0);
    EXPECT_LT(percent, 100.0);
  }
  // With both statements finished, the worker has no request, so the result is empty.
  EXPECT_EQ(Rows(request), "");
}

TEST_F(CatalogViewsTest, TheHelpProceduresDescribeATableADatabaseAndTheServer) {
  ASSERT_TRUE(Run("CREATE DATABASE Helped").Errors().empty());
  ASSERT_TRUE(Run("USE Helped CREATE TABLE h (id int IDENTITY, name varchar(20) NOT NULL, CONSTRAINT h_pk PRIMARY KEY (id))")
                  .Errors().empty());
  Recorder help = Run("USE Helped EXEC sp_help 'h'");
  ASSERT_TRUE(help.Errors().empty()) << help.AllText();
  ASSERT_EQ(help.sets.size(), 7u);  // header, columns, identity, rowguidcol, filegroup, indexes, constraints
  EXPECT_EQ(help.Text(0, 0, 0) + "|" + help.Text(0, 0, 2), "h|user table");
  // Row 1 of the columns set is name. Its columns 1, 3 and 6 are compared with varchar, 20 and
  // "no".
  EXPECT_EQ(help.Text(1, 1, 0) + "|" + help.Text(1, 1, 1) + "|" + help.Text(1, 1, 3) + "|" + help.Text(1, 1, 6), "name|varchar|20|no");
  EXPECT_EQ(help.Text(2, 0, 0) + "|" + help.Text(2, 0, 1), "id|1");
  EXPECT_EQ(help.Text(5, 0, 0) + "|" + help.Text(5, 0, 1) + "|" + help.Text(5, 0, 2),
            "h_pk|clustered, unique, primary key located on PRIMARY|id");
  EXPECT_EQ(help.Text(6, 0, 0) + "|" + help.Text(6, 0, 1), "PRIMARY KEY (clustered)|h_pk");
  // Called in the database from elsewhere, the keys are that database's table's.
  Recorder elsewhere = Run("USE master EXEC Helped..sp_help 'h'");
  ASSERT_EQ(elsewhere.sets.size(), 7u) << elsewhere.AllText();
  // Both the index set and the constraint set name id as the key column, even though the call came
  // from master.
  EXPECT_EQ(elsewhere.Text(5, 0, 2) + "|" + elsewhere.Text(6, 0, 6), "id|id");

  Recorder db = Run("EXEC sp_helpdb 'Helped'");
  ASSERT_EQ(db.sets.size(), 2u) << db.AllText();
  EXPECT_EQ(db.Text(0, 0, 0), "Helped");
  EXPECT_NE(db.Text(0, 0, 5).find("Status=ONLINE"), std::string::npos);
  ASSERT_EQ(db.sets[1].size(), 2u);
  // The files set lists the data file first and the log second; only the data file shows a
  // filegroup.
  EXPECT_EQ(db.Text(1, 0, 7) + "|" + db.Text(1, 1, 7), "data only|log only");
  EXPECT_EQ(db.Text(1, 0, 3) + "|" + db.Text(1, 1, 3), "PRIMARY|NULL");

  // Building the text with EXEC embeds CR LF, and sp_helptext returns one row per line, the first
  // keeping its line end.
  ASSERT_TRUE(Run("USE Helped EXEC ('CREATE PROCEDURE hp AS' + CHAR(13) + CHAR(10) + 'SELECT 1')").Errors().empty());
  Recorder text = Run("EXEC Helped..sp_helptext 'hp'");
  ASSERT_EQ(text.sets.size(), 1u) << text.AllText();
  ASSERT_EQ(text.sets[0].size(), 2u);
  EXPECT_EQ(text.Text(0, 0, 0), "CREATE PROCEDURE hp AS\r\n");
  EXPECT_EQ(text.Text(0, 1, 0), "SELECT 1");

  Recorder all = Run("EXEC sp_databases");
  ASSERT_EQ(all.sets.size(), 1u);
  std::string names;
  for (size_t row = 0; row < all.sets[0].size(); ++row) names += all.Text(0, row, 0) + ",";
  // The test's own database appears alongside the system databases, in name order.
  EXPECT_EQ(names, "Helped,master,model,msdb,tempdb,");
}

}  // namespace
}  // namespace standin::sql
