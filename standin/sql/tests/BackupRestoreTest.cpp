/*
 * Runs end-to-end tests of the SQL engine's BACKUP and RESTORE statements. Each test gets a
 * fixture with a fresh temporary directory, a stepped clock installed as the engine clock, a new
 * engine and an sa session. The test sends T-SQL batches through a session and checks the error
 * numbers, messages and result sets that a recording sink collects. Restores mostly follow a
 * chain: a full backup, then an optional differential, then logs, with NORECOVERY on every step
 * but the last. Some tests open data or log files directly through SqliteDb. Others act as a
 * virtual-device client from a thread, a forked process or a dynamically loaded library.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "standin/sql/Engine.h"
#include "standin/sql/EngineClock.h"
#include "standin/sql/store/SqliteDb.h"
#include "standin/sql/tests/RecordingSink.h"
#include "vdevice/ClientDeviceSet.h"
#include "vdevice/tapster/Tapster.h"

namespace standin::sql {
namespace {

namespace fs = std::filesystem;

using Recorder = testing::RecordingSink;

// Int values print in decimal and null prints as "NULL". Every other kind prints its string
// member, so the row strings the tests compare hold no type information.
std::string Text(const Value& v) { return v.kind == Value::Kind::Int ? std::to_string(v.i) : v.is_null() ? "NULL" : v.s; }

// Gives each test its own directory, clock, engine and sa session, and provides helpers that run
// batches and flatten their results into strings.
class BackupRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps runs that share the temporary directory from reusing each other's
    // files. TearDown removes the whole tree.
    dir_ = fs::temp_directory_path() / ("akb-backup-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "run");
    // This is set before the engine is created and points inside the test's own directory, so the
    // remove_all in TearDown cleans up the run directory too.
    setenv("ARKWELL_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    settings_.data_dir = (dir_ / "data").string();
    settings_.sa_password = "Secret#1";
    settings_.machine_name = "HOST1";
    settings_.device_open_timeout_ms = 3000;
    // SetEngineClock returns the clock it replaces. That clock is kept here and put back in
    // TearDown, while tests move time only by calling clock_->Advance.
    machine_clock_ = SetEngineClock(clock_);
    engine_ = CreateEngine(settings_);
    // The sa password here must match settings_.sa_password, which is set above. If it did not,
    // session_ would be null and every helper that falls back to it would dereference null.
    session_ = Login();
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the session goes first, then the engine that
    // created it. Only then are the clock restored and the files removed.
    session_.reset();
    engine_.reset();
    SetEngineClock(machine_clock_);
    fs::remove_all(dir_);
  }
  // A failed login returns null and the error is discarded. Any test that needs the failure text
  // calls engine_->Login itself, as the clerk login does.
  std::unique_ptr<Session> Login() {
    ServerMessage error;
    return engine_->Login(LoginRequest{"sa", "Secret#1", "", "test", "host"}, &error);
  }
  // With no session given, the batch runs on the fixture's sa session. The recorder that comes
  // back holds every error number, message and result set the batch produced.
  Recorder Run(const std::string& batch, Session* s = nullptr) {
    Recorder r;
    (s ? s : session_.get())->ExecuteBatch(batch, r);
    return r;
  }
  // An ASSERT inside a void helper only returns from the helper, so the calling test goes on after
  // a failed Ok. The message names the batch and everything it printed.
  void Ok(const std::string& batch) {
    Recorder r = Run(batch);
    ASSERT_TRUE(r.Errors().empty()) << batch << "\n" << r.AllText();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Only the first result set is used. Each value is followed by a comma and each row by a
  // semicolon. For example, rows (1,'apple',10) and (3,'plum',3) become "1,apple,10,;3,plum,3,;".
  // A query with no result set yields "".
  std::string Rows(const std::string& query) {
    Recorder r = Run(query);
    EXPECT_TRUE(r.Errors().empty()) << r.AllText();
    std::string out;
    if (r.sets.empty()) return out;
    for (const auto& row : r.sets[0]) {
      for (const auto& v : row) out += Text(v) + ",";
      out += ";";
    }
    return out;
  }
  // Builds the shared starting point. Sales has its data and log files in the test directory.
  // items holds apple (id 1, qty 1) and pear (id 2, qty 2), and notes holds 'first'. The recovery
  // model defaults to FULL.
  void MakeSales(const std::string& recovery = "FULL") {
    Ok("CREATE DATABASE Sales ON (NAME = Sales, FILENAME = '" + Path("sales.mdf") + "') LOG ON (NAME = Sales_log, FILENAME = '" +
       Path("sales.ldf") + "')");
    Ok("ALTER DATABASE Sales SET RECOVERY " + recovery);
    Ok("CREATE TABLE Sales..items (id int IDENTITY(1,1) PRIMARY KEY, name nvarchar(50), qty int)");
    Ok("CREATE TABLE Sales..notes (body nvarchar(100))");  // no key at all
    Ok("INSERT INTO Sales..items (name, qty) VALUES ('apple', 1), ('pear', 2)");
    Ok("INSERT INTO Sales..notes VALUES ('first')");
  }
  // Relocates the logical files Sales and Sales_log to copy<suffix>.mdf/.ldf so that a restore
  // under another name does not collide with Sales's own files. For example, suffix "2" gives
  // copy2.mdf and copy2.ldf. The result starts with ", " so it can follow another WITH option.
  std::string Moves(const std::string& suffix) {
    return ", MOVE 'Sales' TO '" + Path("copy" + suffix + ".mdf") + "', MOVE 'Sales_log' TO '" + Path("copy" + suffix + ".ldf") + "'";
  }

  fs::path dir_;
  // This object is shared with the engine through SetEngineClock, so Advance here moves GETDATE
  // and the backup timestamps.
  std::shared_ptr<SteppedClock> clock_ = std::make_shared<SteppedClock>();
  std::shared_ptr<const EngineClock> machine_clock_;
  EngineSettings settings_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Session> session_;
};

// Procedures and views made after the full backup come back from the log.
TEST_F(BackupRestoreTest, ProceduresAndViewsRollForwardFromTheLog) {
  MakeSales();
  // INIT starts full.bak afresh. The procedure and views below exist only after this point, so
  // they can come back only through the log backup.
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "' WITH INIT");
  Ok("USE Sales");
  Ok("CREATE PROCEDURE count_items @least int = 0 AS SELECT COUNT(*) FROM items WHERE qty >= @least");
  Ok("CREATE VIEW big_items AS SELECT name FROM items WHERE qty > 1");
  Ok("CREATE VIEW dropped_later AS SELECT 1 AS one");
  Ok("DROP VIEW dropped_later");
  Ok("USE master");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log.bak") + "'");
  // NORECOVERY keeps Copy restoring so that the log can still be applied. The MOVE clauses keep
  // Copy's files apart from Sales's.
  Ok("RESTORE DATABASE Copy FROM DISK = '" + Path("full.bak") + "' WITH NORECOVERY" + Moves(""));
  Ok("RESTORE LOG Copy FROM DISK = '" + Path("log.bak") + "' WITH RECOVERY");
  Ok("USE Copy");
  // Only pear has qty >= 2, so the procedure counts 1.
  EXPECT_EQ(Rows("EXEC count_items 2"), "1,;");
  EXPECT_EQ(Rows("SELECT name FROM big_items"), "pear,;");
  // The view that was created and dropped inside the same log range must not reappear, so the
  // lookup fails with 208.
  EXPECT_EQ(Run("SELECT * FROM dropped_later").Errors(), std::vector<int>{208});
}

// Builds one history and checks that two restore chains reach the same end state:
// full+differential+log2, and full+log1+log2.
TEST_F(BackupRestoreTest, ChainsRestoreToAnotherNameInEveryOrder) {
  MakeSales();
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "' WITH INIT");
  // After this line apple has qty 10 and notes holds 'first' and 'second'. Only log1 and the later
  // backups carry these changes.
  Ok("UPDATE Sales..items SET qty = 10 WHERE name = 'apple'; INSERT INTO Sales..notes VALUES ('second')");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log1.bak") + "'");
  Ok("DELETE FROM Sales..items WHERE name = 'pear'; CREATE TABLE Sales..extra (x int); INSERT INTO Sales..extra VALUES (7)");
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("diff.bak") + "' WITH DIFFERENTIAL");
  // Both notes rows become 'changed'. plum takes id 3 because pear held id 2.
  Ok("BEGIN TRAN; INSERT INTO Sales..items (name, qty) VALUES ('plum', 3); UPDATE Sales..notes SET body = 'changed'; COMMIT");
  // The rolled-back row must not appear in any restored copy. This is why the expected items below
  // hold ids 1 and 3 only.
  Ok("BEGIN TRAN; INSERT INTO Sales..items (name, qty) VALUES ('gone', 9); ROLLBACK");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log2.bak") + "'");
  const std::string items = Rows("SELECT id, name, qty FROM Sales..items ORDER BY id");
  const std::string notes = Rows("SELECT body FROM Sales..notes ORDER BY body");
  // pear was deleted, apple carries its updated qty and plum was added. This string is the target
  // that both chains must reproduce.
  EXPECT_EQ(items, "1,apple,10,;3,plum,3,;");

  struct Chain {
    const char* name;
    std::vector<std::string> steps;  // file, RESTORE kind
  } chains[] = {
      {"full+diff+log2", {"full.bak", "diff.bak", "log2.bak"}},
      {"full+log1+log2", {"full.bak", "log1.bak", "log2.bak"}},
  };
  int n = 0;
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.name);
    // Each chain restores into its own database, Copy1 or Copy2. The same counter gives the MOVE
    // suffix, so their files do not clash.
    std::string db = "Copy" + std::to_string(++n);
    for (size_t i = 0; i < chain.steps.size(); ++i) {
      bool last = i + 1 == chain.steps.size();
      // This is a prefix test. Only file names starting with "log" become RESTORE LOG, so full.bak
      // and diff.bak become RESTORE DATABASE.
      bool log = chain.steps[i].rfind("log", 0) == 0;
      // Traced for chain 1: "RESTORE DATABASE Copy1 FROM ... full.bak WITH NORECOVERY, MOVE ..."
      // comes first. diff.bak follows as RESTORE DATABASE ... NORECOVERY with no MOVE, and
      // log2.bak ends with RESTORE LOG ... RECOVERY.
      std::string sql = std::string(log ? "RESTORE LOG " : "RESTORE DATABASE ") + db + " FROM DISK = '" + Path(chain.steps[i]) +
                        "' WITH " + (last ? "RECOVERY" : "NORECOVERY") + (i == 0 ? Moves(std::to_string(n)) : "");
      Ok(sql);
      if (!last) {
        // Between steps the database is restoring, and any query against it fails with 927.
        EXPECT_EQ(Run("SELECT * FROM " + db + "..items").Errors(), std::vector<int>{927});
      }
    }
    // The second chain never reads diff.bak, so log1 followed by log2 must carry every change the
    // differential covers.
    EXPECT_EQ(Rows("SELECT id, name, qty FROM " + db + "..items ORDER BY id"), items);
    EXPECT_EQ(Rows("SELECT body FROM " + db + "..notes ORDER BY body"), notes);
    EXPECT_EQ(Rows("SELECT x FROM " + db + "..extra"), "7,;");
    Ok("INSERT INTO " + db + "..items (name, qty) VALUES ('after', 1)");  // online and writable
  }
  // The original is untouched by restores to other names.
  EXPECT_EQ(Rows("SELECT id, name, qty FROM Sales..items ORDER BY id"), items);
}

// A database with a second filegroup gets a full backup, a filegroup backup of Side and a log
// backup. Those sets are then restored into a copy and back over the source in place.
TEST_F(BackupRestoreTest, FileGroupRestoreRolledForwardIsExact) {
  Ok("CREATE DATABASE Parts ON PRIMARY (NAME = Parts, FILENAME = '" + Path("parts.mdf") + "'), FILEGROUP Side (NAME = Parts2, "
     "FILENAME = '" + Path("parts2.ndf") + "') LOG ON (NAME = Parts_log, FILENAME = '" + Path("parts.ldf") + "')");
  Ok("CREATE TABLE Parts..base (v int)");  // the default group: PRIMARY
  Ok("CREATE TABLE Parts..side (v int) ON [Side]");
  // Naming a filegroup that the database lacks fails with 1921.
  EXPECT_EQ(Run("CREATE TABLE Parts..nowhere (v int) ON [Nosuch]").Errors(), std::vector<int>{1921});
  Ok("INSERT INTO Parts..base VALUES (1); INSERT INTO Parts..side VALUES (1)");
  Ok("BACKUP DATABASE Parts TO DISK = '" + Path("pfull.bak") + "'");
  Ok("INSERT INTO Parts..base VALUES (2); INSERT INTO Parts..side VALUES (2)");
  // This set holds Side as it stood after the second inserts, which puts it ahead of pfull.bak.
  Ok("BACKUP DATABASE Parts FILEGROUP = 'Side' TO DISK = '" + Path("pside.bak") + "'");
  Ok("INSERT INTO Parts..base VALUES (3); UPDATE Parts..side SET v = v * 10; CREATE TABLE Parts..late (v int) ON [Side]; "
     "INSERT INTO Parts..late VALUES (5)");
  Ok("BACKUP LOG Parts TO DISK = '" + Path("plog.bak") + "'");

  // Each table is in its group's file: the file-group backup holds the side table alone.
  {
    // The data files are opened directly as SQLite files. base sits in the primary file, while
    // side and late, both created ON [Side], sit in the Side file.
    SqliteDb primary(Path("parts.mdf")), side(Path("parts2.ndf"));
    EXPECT_EQ(primary.Query("SELECT name FROM sqlite_master WHERE name IN ('base', 'side', 'late') ORDER BY name").size(), 1u);
    EXPECT_EQ(side.Query("SELECT name FROM sqlite_master WHERE name IN ('base', 'side', 'late') ORDER BY name").size(), 2u);
  }
  Recorder list = Run("RESTORE FILELISTONLY FROM DISK = '" + Path("pside.bak") + "'");
  ASSERT_EQ(list.sets.size(), 1u);
  std::string present;
  // Each row gives the logical name and the value in the last column. Only Parts2, the Side
  // group's file, shows 1, which fits a set that carries that group alone.
  for (const auto& row : list.sets[0]) present += Text(row[0]) + "=" + Text(row.back()) + ",";
  EXPECT_EQ(present, "Parts=0,Parts_log=0,Parts2=1,");  // in file id order

  const std::string moves = ", MOVE 'Parts' TO '" + Path("c.mdf") + "', MOVE 'Parts2' TO '" + Path("c2.ndf") +
                            "', MOVE 'Parts_log' TO '" + Path("c.ldf") + "'";
  Ok("RESTORE DATABASE PartsCopy FROM DISK = '" + Path("pfull.bak") + "' WITH NORECOVERY" + moves);
  // The group now stands ahead of the primary file: recovery waits for the log.
  Recorder ahead = Run("RESTORE DATABASE PartsCopy FILEGROUP = 'Side' FROM DISK = '" + Path("pside.bak") + "' WITH RECOVERY");
  EXPECT_EQ(ahead.Errors(), (std::vector<int>{4303, 3013})) << ahead.AllText();
  EXPECT_NE(ahead.AllText().find("RESTORE DATABASE is terminating abnormally."), std::string::npos) << ahead.AllText();
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('PartsCopy', 'Status')"), "RESTORING,;");
  Ok("RESTORE LOG PartsCopy FROM DISK = '" + Path("plog.bak") + "' WITH RECOVERY");
  for (const char* table : {"base", "side", "late"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Rows(std::string("SELECT v FROM PartsCopy..") + table + " ORDER BY v"),
              Rows(std::string("SELECT v FROM Parts..") + table + " ORDER BY v"));
  }
  // side held 1 and 2 when pside.bak was taken. plog.bak then applies the multiply by 10, giving
  // 10 and 20.
  EXPECT_EQ(Rows("SELECT v FROM PartsCopy..side ORDER BY v"), "10,;20,;");
  // The source's files were not touched by the restore sequence.
  EXPECT_EQ(Rows("SELECT count(*) FROM Parts..side"), "2,;");
  Ok("INSERT INTO PartsCopy..side VALUES (3)");

  // In place: after a tail-log backup the group is restored over its own file and rolled
  // forward through both logs, while the primary file, already current, is left alone.
  Ok("INSERT INTO Parts..base VALUES (4); DELETE FROM Parts..side WHERE v = 10");
  const std::string base = Rows("SELECT v FROM Parts..base ORDER BY v"), side = Rows("SELECT v FROM Parts..side ORDER BY v");
  // A tail-log backup WITH NORECOVERY leaves Parts restoring. That is the state the in-place
  // filegroup restore below starts from.
  Ok("BACKUP LOG Parts TO DISK = '" + Path("ptail.bak") + "' WITH NORECOVERY");
  Ok("RESTORE DATABASE Parts FILEGROUP = 'Side' FROM DISK = '" + Path("pside.bak") + "' WITH NORECOVERY");
  // The tail is still to come: recovery is refused, the log's work is kept.
  Recorder early = Run("RESTORE LOG Parts FROM DISK = '" + Path("plog.bak") + "' WITH RECOVERY");
  EXPECT_EQ(early.Errors(), (std::vector<int>{4303, 3013})) << early.AllText();
  EXPECT_NE(early.AllText().find("Additional roll forward past LSN"), std::string::npos) << early.AllText();
  EXPECT_NE(early.AllText().find("RESTORE LOG is terminating abnormally."), std::string::npos) << early.AllText();
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Parts', 'Status')"), "RESTORING,;");
  Ok("RESTORE LOG Parts FROM DISK = '" + Path("ptail.bak") + "' WITH RECOVERY");
  EXPECT_EQ(Rows("SELECT v FROM Parts..base ORDER BY v"), base);
  EXPECT_EQ(Rows("SELECT v FROM Parts..side ORDER BY v"), side);
  EXPECT_EQ(side, "20,;");
  // The restore history holds only Parts's own rows: the filegroup restore, then both log
  // restores. The log restore whose recovery was refused is included. The PartsCopy restores are
  // filtered out by destination.
  EXPECT_EQ(Rows("SELECT restore_type FROM msdb..restorehistory WHERE destination_database_name = 'Parts' ORDER BY restore_history_id"),
            "G,;L,;L,;");
}

TEST_F(BackupRestoreTest, TablesGoToFilesAddedLater) {
  Ok("CREATE DATABASE Grow ON (NAME = Grow, FILENAME = '" + Path("grow.mdf") + "') LOG ON (NAME = Grow_log, FILENAME = '" +
     Path("grow.ldf") + "')");
  Ok("USE Grow");
  Ok("ALTER DATABASE Grow ADD FILEGROUP Later");
  // A filegroup that has no file yet cannot hold a table, so this fails with 622. After the ADD
  // FILE on the next line, the same CREATE succeeds.
  EXPECT_EQ(Run("CREATE TABLE t (v int) ON [Later]").Errors(), std::vector<int>{622});
  Ok("ALTER DATABASE Grow ADD FILE (NAME = Grow3, FILENAME = '" + Path("grow3.ndf") + "') TO FILEGROUP Later");
  Ok("CREATE TABLE t (v int) ON [Later]; INSERT INTO t VALUES (1)");
  // Table names are unique across the database, whichever file a table lives in.
  EXPECT_EQ(Run("CREATE TABLE t (v int)").Errors(), std::vector<int>{2714});  // one name across the files
  EXPECT_EQ(Rows("SELECT v FROM t"), "1,;");
  SqliteDb file(Path("grow3.ndf"));
  // The row is stored in the file that was added to Later, not in the primary file.
  EXPECT_EQ(file.Query("SELECT v FROM t").size(), 1u);
  Ok("USE master");
}

TEST_F(BackupRestoreTest, ADataFileThatCannotBeReadFailsTheBackup) {
  Ok("CREATE DATABASE Two ON PRIMARY (NAME = Two, FILENAME = '" + Path("two.mdf") + "'), FILEGROUP Second (NAME = Two2, "
     "FILENAME = '" + Path("two2.ndf") + "') LOG ON (NAME = Two_log, FILENAME = '" + Path("two.ldf") + "')");
  // The secondary file is replaced with a directory of the same name, so the backup cannot read
  // it.
  fs::remove(Path("two2.ndf"));
  fs::create_directories(Path("two2.ndf"));
  Recorder r = Run("BACKUP DATABASE Two TO DISK = '" + Path("two.bak") + "'");
  ASSERT_FALSE(r.Errors().empty());
  // Only the last error is pinned to 3013. A failed backup must also leave no backupset row, which
  // the next line checks.
  EXPECT_EQ(r.Errors().back(), 3013) << r.AllText();
  EXPECT_EQ(Rows("SELECT count(*) FROM msdb..backupset WHERE database_name = 'Two'"), "0,;");
}

// Tests a point-in-time restore to a second that falls between two inserts, a STANDBY restore, and
// a STOPAT point beyond the log.
TEST_F(BackupRestoreTest, StopAtAndStandby) {
  MakeSales();
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('early', 1)");
  // The point, in whole seconds, falls between the two inserts.
  clock_->Advance(1);
  // CONVERT style 120 yields "yyyy-mm-dd hh:mi:ss".
  Recorder now = Run("SELECT CONVERT(varchar(30), GETDATE(), 120)");
  std::string stop = Text(now.sets[0][0][0]);
  // The dashes become dots, so the value takes the "yyyy.mm.dd hh:mi:ss" form that the STOPAT
  // literals in these tests use.
  std::replace(stop.begin(), stop.end(), '-', '.');
  clock_->Advance(1);
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('late', 2)");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log.bak") + "'");

  // STANDBY leaves the copy readable but not writable, so the count works and the insert below
  // fails with 3906. It also creates the undo file.
  Ok("RESTORE DATABASE Back FROM DISK = '" + Path("full.bak") + "' WITH STANDBY = '" + Path("undo.dat") + "'" + Moves("b"));
  EXPECT_EQ(Rows("SELECT count(*) FROM Back..items"), "2,;");  // readable
  EXPECT_EQ(Run("INSERT INTO Back..items (name, qty) VALUES ('x', 1)").Errors(), std::vector<int>{3906});
  EXPECT_TRUE(fs::exists(Path("undo.dat")));
  Ok("RESTORE LOG Back FROM DISK = '" + Path("log.bak") + "' WITH RECOVERY, STOPAT = '" + stop + "'");
  // The log applies only up to the stop point, so 'early' comes back and 'late' does not.
  EXPECT_EQ(Rows("SELECT name FROM Back..items ORDER BY id"), "apple,;pear,;early,;");

  // A point after the end of the log backup: everything is applied and the database
  // waits, restoring, for the log that holds the point.
  Ok("RESTORE DATABASE Later FROM DISK = '" + Path("full.bak") + "' WITH NORECOVERY" + Moves("l"));
  // The point lies after everything in log.bak. There is no error, and the database is left
  // restoring with a history row whose recovery flag is 0.
  Recorder beyond = Run("RESTORE LOG Later FROM DISK = '" + Path("log.bak") + "' WITH RECOVERY, STOPAT = '2099.01.01 00:00:00'");
  EXPECT_TRUE(beyond.Errors().empty()) << beyond.AllText();
  EXPECT_NE(beyond.AllText().find("The database is being left in the restoring state so that more roll forward can be performed."),
            std::string::npos)
      << beyond.AllText();
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Later', 'Status')"), "RESTORING,;");
  EXPECT_EQ(Rows("SELECT recovery FROM msdb..restorehistory WHERE destination_database_name = 'Later' AND restore_type = 'L'"),
            "0,;");
}

// A log backup of an idle database still ends past where it began, as the server logs the
// backup itself: the next one continues from there, and the idle one restores after a
// differential that ends where it began.
TEST_F(BackupRestoreTest, AnIdleLogBackupEndsPastItsStartAndRestoresAfterADifferential) {
  MakeSales();
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('before', 1)");
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("diff.bak") + "' WITH DIFFERENTIAL");
  // No change happens between the differential and these two log backups, so each log backup holds
  // nothing but the engine's own work.
  Ok("BACKUP LOG Sales TO DISK = '" + Path("idle1.bak") + "'");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("idle2.bak") + "'");
  const std::string lsns = Rows("SELECT CAST(first_lsn AS varchar(30)), CAST(last_lsn AS varchar(30)) FROM msdb..backupset "
                                "WHERE type = 'L' ORDER BY backup_set_id");
  const std::string diffEnd = Rows("SELECT CAST(last_lsn AS varchar(30)) FROM msdb..backupset WHERE type = 'I'");
  std::vector<int64_t> v;
  // Splits on both ',' and ';' and skips the empty piece between adjacent separators. For example,
  // "10,12,;12,14,;" yields 10, 12, 12, 14: the first and last LSN of idle1, then of idle2.
  for (std::size_t at = 0; at < lsns.size();) {
    const std::size_t comma = lsns.find_first_of(",;", at);
    if (comma > at) v.push_back(std::stoll(lsns.substr(at, comma - at)));
    at = comma + 1;
  }
  ASSERT_EQ(v.size(), 4u) << lsns;
  EXPECT_LT(v[0], v[1]);
  // idle2 must begin exactly where idle1 ended, otherwise the two would not chain.
  EXPECT_EQ(v[2], v[1]);
  EXPECT_LT(v[2], v[3]);
  // The differential ends before idle1 does, so idle1 still has something to add after the
  // differential is restored.
  EXPECT_LT(std::stoll(diffEnd), v[1]);

  Ok("RESTORE DATABASE Idle FROM DISK = '" + Path("full.bak") + "' WITH NORECOVERY" + Moves("i"));
  Ok("RESTORE DATABASE Idle FROM DISK = '" + Path("diff.bak") + "' WITH NORECOVERY");
  Ok("RESTORE LOG Idle FROM DISK = '" + Path("idle1.bak") + "' WITH NORECOVERY");
  // With no WITH option this final step recovers, which makes the rows below readable.
  Ok("RESTORE LOG Idle FROM DISK = '" + Path("idle2.bak") + "'");
  EXPECT_EQ(Rows("SELECT name FROM Idle..items ORDER BY id"), "apple,;pear,;before,;");
}

// Full F0, full F1, log L1, then F0 restored over the database: the logs after it are on a
// new fork. Each backup set names its forks; a log of one fork is refused on a database
// restored along the other, while the live path restores.
TEST_F(BackupRestoreTest, ALogOfAnotherRecoveryForkIsRefused) {
  MakeSales();
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("f0.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('abandoned', 1)");
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("f1.bak") + "'");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("l1.bak") + "'");
  // The REPLACE restore of f0 starts a new recovery fork. l2 and l3 follow it, while f1 and l1
  // belong to the fork that was left behind.
  Ok("RESTORE DATABASE Sales FROM DISK = '" + Path("f0.bak") + "' WITH REPLACE");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('live', 2)");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("l2.bak") + "'");
  for (int i = 0; i < 30; ++i) Ok("INSERT INTO Sales..items (name, qty) VALUES ('more', 3)");  // past F1's LSNs
  Ok("BACKUP LOG Sales TO DISK = '" + Path("l3.bak") + "'");

  const std::string forks = Rows(
      "SELECT type, CASE WHEN first_recovery_fork_guid = last_recovery_fork_guid THEN 'same' ELSE 'spans' END, "
      "CASE WHEN fork_point_lsn IS NULL THEN 'none' ELSE 'point' END FROM msdb..backupset WHERE database_name = 'Sales' "
      "ORDER BY backup_set_id");
  // The rows are, in backup_set_id order: f0, f1, l1, a D row recorded between l1 and l2 (only the
  // REPLACE restore ran there), l2 and l3. Only l2 spans the two forks and carries a fork point.
  EXPECT_EQ(forks, "D,same,none,;D,same,none,;L,same,none,;D,same,none,;L,spans,point,;L,same,none,;");
  EXPECT_EQ(Rows("SELECT count(DISTINCT last_recovery_fork_guid) FROM msdb..backupset WHERE database_name = 'Sales' AND "
                 "type = 'L'"),
            "2,;");

  Ok("RESTORE DATABASE Wrong FROM DISK = '" + Path("f1.bak") + "' WITH NORECOVERY" + Moves("w"));
  // Wrong was built from f1 on the old fork, so both logs of the live fork are refused with 4330.
  // l1, from the same fork as f1, still applies.
  EXPECT_EQ(Run("RESTORE LOG Wrong FROM DISK = '" + Path("l3.bak") + "'").Errors(), (std::vector<int>{4330, 3013}));
  EXPECT_EQ(Run("RESTORE LOG Wrong FROM DISK = '" + Path("l2.bak") + "'").Errors(), (std::vector<int>{4330, 3013}));
  Ok("RESTORE LOG Wrong FROM DISK = '" + Path("l1.bak") + "'");  // its own fork still restores

  // F0 and L1 are the path left behind; past it, the live fork's first log no longer fits.
  Ok("RESTORE DATABASE Old FROM DISK = '" + Path("f0.bak") + "' WITH NORECOVERY" + Moves("o"));
  Ok("RESTORE LOG Old FROM DISK = '" + Path("l1.bak") + "' WITH NORECOVERY");
  // f0 lies on both forks, but once l1 has taken Old down the abandoned path, l2 no longer fits.
  EXPECT_EQ(Run("RESTORE LOG Old FROM DISK = '" + Path("l2.bak") + "'").Errors(), (std::vector<int>{4330, 3013}));

  Ok("RESTORE DATABASE Live FROM DISK = '" + Path("f0.bak") + "' WITH NORECOVERY" + Moves("v"));
  Ok("RESTORE LOG Live FROM DISK = '" + Path("l2.bak") + "' WITH NORECOVERY");
  Ok("RESTORE LOG Live FROM DISK = '" + Path("l3.bak") + "'");
  // The live path never contains the 'abandoned' row and ends with the same row count as Sales.
  EXPECT_EQ(Rows("SELECT count(*) FROM Live..items WHERE name = 'abandoned'"), "0,;");
  EXPECT_EQ(Rows("SELECT count(*) FROM Live..items"), Rows("SELECT count(*) FROM Sales..items"));
}

// A point in time before what a backup set holds cannot be reached from it.
TEST_F(BackupRestoreTest, APointBeforeTheBackupIsRefusedAsTooEarly) {
  MakeSales();
  // A fixed point that lies before every backup in this test.
  const std::string early = "2001.01.01 00:00:00";
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('later', 1)");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log.bak") + "'");
  // The refusal with 4338 happens before any file is created, so no Early database exists
  // afterwards.
  EXPECT_EQ(Run("RESTORE DATABASE Early FROM DISK = '" + Path("full.bak") + "' WITH NORECOVERY, STOPAT = '" + early + "'" +
                Moves("e"))
                .Errors(),
            (std::vector<int>{4338, 3013}));
  EXPECT_EQ(Rows("SELECT count(*) FROM master..sysdatabases WHERE name = 'Early'"), "0,;");
  Ok("RESTORE DATABASE Early FROM DISK = '" + Path("full.bak") + "' WITH NORECOVERY" + Moves("e"));
  // A STOPAT point before the log's range fails with 4335. The same log then restores without
  // STOPAT and ends with three rows: apple, pear and later.
  EXPECT_EQ(Run("RESTORE LOG Early FROM DISK = '" + Path("log.bak") + "' WITH STOPAT = '" + early + "'").Errors(),
            (std::vector<int>{4335, 3013}));
  Ok("RESTORE LOG Early FROM DISK = '" + Path("log.bak") + "'");
  EXPECT_EQ(Rows("SELECT count(*) FROM Early..items"), "3,;");
}

TEST_F(BackupRestoreTest, RulesAndTheirErrors) {
  // SIMPLE recovery makes the first case, a log backup, fail with 4208.
  MakeSales("SIMPLE");
  Ok("CREATE DATABASE Other ON (NAME = Other, FILENAME = '" + Path("other.mdf") + "') LOG ON (NAME = Other_log, FILENAME = '" +
     Path("other.ldf") + "')");
  // A second session sits in Other, so the restore over Other below finds it in use and fails with
  // 3101.
  auto other = Login();
  Run("USE Other", other.get());
  const std::string full = Path("full.bak");
  struct Case {
    std::string sql;
    std::vector<int> errors;
  } cases[] = {
      {"BACKUP LOG Sales TO DISK = '" + Path("l.bak") + "'", {4208, 3013}},
      {"BACKUP DATABASE Sales TO DISK = '" + Path("d.bak") + "' WITH DIFFERENTIAL", {3035, 3013}},
      {"BACKUP DATABASE Nope TO DISK = '" + Path("n.bak") + "'", {911, 3013}},
      {"BACKUP DATABASE Sales FILEGROUP = 'NOSUCH' TO DISK = '" + Path("g.bak") + "'", {3207, 3013}},
      {"BACKUP DATABASE Sales TO DISK = '" + full + "'", {}},
      {"BEGIN TRAN; BACKUP DATABASE Sales TO DISK = '" + Path("t.bak") + "'; ROLLBACK", {3021, 3013}},
      {"ALTER DATABASE Sales SET RECOVERY FULL", {}},
      {"BACKUP LOG Sales TO DISK = '" + Path("l.bak") + "'", {4214, 3013}},  // no full since SIMPLE
      {"RESTORE DATABASE Other FROM DISK = '" + full + "'", {3101, 3013}},      // in use
      {"RESTORE DATABASE Sales FROM DISK = '" + full + "' WITH MOVE 'Sales' TO '" + Path("other.mdf") + "'",
       {1834, 3156, 3119, 3013}},
      {"RESTORE DATABASE Twin FROM DISK = '" + full + "' WITH MOVE 'Sales' TO '" + Path("same") + "', MOVE 'Sales_log' TO '" +
           Path("same") + "'",
       {3176, 3119, 3013}},
      {"RESTORE DATABASE Twin FROM DISK = '" + full + "' WITH MOVE 'Nosuch' TO '" + Path("x") + "'", {3234, 3013}},
      {"RESTORE LOG Sales FROM DISK = '" + full + "'", {3135, 3013}},
      {"RESTORE DATABASE Sales FROM DISK = '" + Path("missing.bak") + "'", {3201, 3013}},
      {"RESTORE DATABASE Sales FROM VIRTUAL_DEVICE = '{00000000-0000-0000-0000-000000000001}'", {3201, 3013}},
  };
  // The cases run in order against shared state. full.bak is written by the fifth case and read by
  // the restore cases after it. The log backup that fails with 4214 follows the switch to FULL,
  // which comes after that full backup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Recorder r = Run(c.sql);
    EXPECT_EQ(r.Errors(), c.errors) << r.AllText();
  }
  other.reset();
  // Another database's backup over an existing one needs REPLACE.
  Ok("BACKUP DATABASE Other TO DISK = '" + Path("other.bak") + "'");
  // Restoring another database's backup over Sales without REPLACE fails with 3154.
  EXPECT_EQ(Run("RESTORE DATABASE Sales FROM DISK = '" + Path("other.bak") + "' WITH MOVE 'Other' TO '" + Path("o2.mdf") +
                "', MOVE 'Other_log' TO '" + Path("o2.ldf") + "'")
                .Errors(),
            (std::vector<int>{3154, 3013}));
  // A log restore onto an online database, and one out of order.
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full2.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('a', 1)");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log1.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('b', 1)");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log2.bak") + "'");
  // A log cannot be restored onto a database that is online, so this fails with 3117.
  EXPECT_EQ(Run("RESTORE LOG Sales FROM DISK = '" + Path("log1.bak") + "'").Errors(), (std::vector<int>{3117, 3013}));
  Ok("RESTORE DATABASE R FROM DISK = '" + Path("full2.bak") + "' WITH NORECOVERY" + Moves("r"));
  // log2 cannot come before log1 (4305). Once log1 is in, applying it again fails with 4326, and
  // log2 then completes the chain.
  EXPECT_EQ(Run("RESTORE LOG R FROM DISK = '" + Path("log2.bak") + "' WITH NORECOVERY").Errors(), (std::vector<int>{4305, 3013}));
  Ok("RESTORE LOG R FROM DISK = '" + Path("log1.bak") + "' WITH NORECOVERY");
  EXPECT_EQ(Run("RESTORE LOG R FROM DISK = '" + Path("log1.bak") + "'").Errors(), (std::vector<int>{4326, 3013}));
  Ok("RESTORE LOG R FROM DISK = '" + Path("log2.bak") + "'");
  // R holds apple and pear from full2.bak plus 'a' and 'b' from the two logs.
  EXPECT_EQ(Rows("SELECT count(*) FROM R..items"), "4,;");
  // A tail-log backup WITH NORECOVERY leaves the database restoring.
  Ok("BACKUP LOG Sales TO DISK = '" + Path("tail.bak") + "' WITH NORECOVERY");
  // The tail-log backup took Sales offline into the restoring state, so reads fail with 927.
  EXPECT_EQ(Run("SELECT * FROM Sales..items").Errors(), std::vector<int>{927});
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Sales', 'Status')"), "RESTORING,;");
}

// What the statements take of the session: a login outside sysadmin is refused before
// any media is touched (15247 alone), and a failed statement leaves 3013 in @@ERROR.
TEST_F(BackupRestoreTest, TheSessionsLoginAndErrorGovernTheStatements) {
  MakeSales();
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "'");
  // clerk is a fresh login without sysadmin. It is refused with 15247 before anything touches the
  // media, so no result set comes back and no file is created.
  Ok("CREATE LOGIN clerk WITH PASSWORD = 'Cl#rk1234'");
  ServerMessage error;
  auto clerk = engine_->Login(LoginRequest{"clerk", "Cl#rk1234", "", "test", "host"}, &error);
  ASSERT_NE(clerk, nullptr) << error.text;
  for (const std::string& sql : {"BACKUP DATABASE Sales TO DISK = '" + Path("clerk.bak") + "'",
                                 "RESTORE HEADERONLY FROM DISK = '" + Path("full.bak") + "'"}) {
    SCOPED_TRACE(sql);
    Recorder r = Run(sql, clerk.get());
    EXPECT_EQ(r.Errors(), std::vector<int>{15247}) << r.AllText();
    EXPECT_TRUE(r.sets.empty());
  }
  EXPECT_FALSE(fs::exists(Path("clerk.bak")));
  // The batch goes on after the failed BACKUP, and @@ERROR then holds 3013, the last error raised,
  // not 911.
  Recorder failed = Run("BACKUP DATABASE Nope TO DISK = '" + Path("n.bak") + "'; SELECT @@ERROR");
  EXPECT_EQ(failed.Errors(), (std::vector<int>{911, 3013})) << failed.AllText();
  ASSERT_EQ(failed.sets.size(), 1u);
  EXPECT_EQ(Text(failed.sets[0].at(0).at(0)), "3013");
}

// The rules a restore checks before it writes anything: each refusal leaves the database
// online with its rows and a file in the way untouched.
TEST_F(BackupRestoreTest, ARestoreRefusedByItsRulesWritesNothing) {
  MakeSales();
  const std::string full = Path("full.bak");
  Ok("BACKUP DATABASE Sales TO DISK = '" + full + "'");
  // The differential is based on full.bak. Taking full2.bak afterwards means diff.bak no longer
  // fits a copy restored from full2.bak.
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("diff.bak") + "' WITH DIFFERENTIAL");
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full2.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('unsaved', 3)");  // the log's tail, not backed up
  { std::ofstream(Path("stray.mdf")) << "not a database"; }
  Ok("RESTORE DATABASE Base2 FROM DISK = '" + Path("full2.bak") + "' WITH NORECOVERY" + Moves("2"));
  struct Case {
    std::string sql;
    std::vector<int> errors;
  } cases[] = {
      {"RESTORE DATABASE master FROM DISK = '" + full + "'", {3108, 3013}},
      {"RESTORE DATABASE Sales FROM DISK = '" + full + "' WITH STOPAT = 'no time'", {241, 3013}},
      {"RESTORE DATABASE Sales FROM DISK = '" + full + "'", {3159, 3013}},
      {"RESTORE DATABASE Twin FROM DISK = '" + full + "' WITH MOVE 'Sales' TO '" + Path("stray.mdf") + "', MOVE 'Sales_log' TO '" +
           Path("twin.ldf") + "'",
       {3142, 3119, 3013}},
      {"RESTORE DATABASE Base2 FROM DISK = '" + Path("diff.bak") + "'", {3136, 3013}},  // made on the first full
  };
  // Each case is refused before anything is written: master with 3108, an unreadable STOPAT with
  // 241, and Sales with its tail not backed up with 3159. The MOVE onto the stray file fails with
  // 3142, and the differential from the wrong base fails with 3136.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Recorder r = Run(c.sql);
    EXPECT_EQ(r.Errors(), c.errors) << r.AllText();
  }
  // Sales still holds the 'unsaved' row and stays online after all the refusals.
  EXPECT_EQ(Rows("SELECT count(*) FROM Sales..items"), "3,;");
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Base2', 'Status')"), "RESTORING,;");
  std::ifstream stray(Path("stray.mdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stray), {}), "not a database");
  EXPECT_FALSE(fs::exists(Path("twin.ldf")));
}

TEST_F(BackupRestoreTest, BulkLoggedNoTruncateAndSingleUser) {
  MakeSales("BULK_LOGGED");
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('bulk', 1)");
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full2.bak") + "'");  // moves the differential base past 'bulk'
  // Counts the rows of log_records in the log file, opened directly with SQLite.
  auto log_records = [&]() {
    SqliteDb log(Path("sales.ldf"));
    return log.Query("SELECT count(*) FROM log_records")[0][0].i;
  };
  const int64_t before = log_records();
  // NO_TRUNCATE keeps the log (the backup adds its own record); the chain goes on all the same.
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log1.bak") + "' WITH NO_TRUNCATE");
  const int64_t kept = log_records();
  // NO_TRUNCATE drops nothing, and the backup adds exactly one record of its own.
  EXPECT_EQ(kept, before + 1);
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('logged', 2)");
  Ok("BACKUP LOG Sales TO DISK = '" + Path("log2.bak") + "'");
  // The 'logged' insert and this backup each add to the log, so a count below kept + 2 shows that
  // earlier records were dropped.
  EXPECT_LT(log_records(), kept + 2);  // truncated up to the last full backup
  EXPECT_EQ(Rows("SELECT recovery_model FROM msdb..backupset WHERE type = 'L'"), "BULK_LOGGED,;BULK_LOGGED,;");

  Ok("RESTORE DATABASE Bulk FROM DISK = '" + Path("full.bak") + "' WITH NORECOVERY" + Moves("k"));
  Ok("RESTORE LOG Bulk FROM DISK = '" + Path("log1.bak") + "' WITH NORECOVERY");
  // 'logged' comes from log2.bak, which was taken after the NO_TRUNCATE backup. So the chain
  // carries on through a NO_TRUNCATE log backup.
  Ok("RESTORE LOG Bulk FROM DISK = '" + Path("log2.bak") + "'");
  EXPECT_EQ(Rows("SELECT name FROM Bulk..items ORDER BY id"), "apple,;pear,;bulk,;logged,;");
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Bulk', 'Recovery')"), "BULK_LOGGED,;");

  // SINGLE_USER: a restore over the database waits for its one user to leave.
  Ok("ALTER DATABASE Sales SET SINGLE_USER");
  auto user = Login();
  EXPECT_TRUE(Run("USE Sales", user.get()).Errors().empty());
  auto second = Login();
  // In SINGLE_USER mode the first session in Sales holds the only place, so the second gets 924.
  // The restore fails with 3101 until that user's session is reset.
  EXPECT_EQ(Run("USE Sales", second.get()).Errors(), std::vector<int>{924});
  EXPECT_EQ(Run("RESTORE DATABASE Sales FROM DISK = '" + Path("full2.bak") + "' WITH REPLACE").Errors(),
            (std::vector<int>{3101, 3013}));
  user.reset();
  Ok("RESTORE DATABASE Sales FROM DISK = '" + Path("full2.bak") + "' WITH REPLACE");
  // full2.bak predates 'logged', so the REPLACE restore rolls Sales back to three rows.
  EXPECT_EQ(Rows("SELECT name FROM Sales..items ORDER BY id"), "apple,;pear,;bulk,;");
}

// As a DBA clears a database for a restore: WITH ROLLBACK IMMEDIATE ends the sessions in it
// (their connections close) and no other; WITH NO_WAIT refuses while anyone is in it.
TEST_F(BackupRestoreTest, SingleUserWithRollbackImmediateEndsTheOtherSessionsInTheDatabase) {
  MakeSales();
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("alone.bak") + "'");
  auto user = Login();
  ASSERT_TRUE(Run("USE Sales", user.get()).Errors().empty());
  auto bystander = Login();  // in master
  // Only the user's session has Sales as its database. The bystander stays in master.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM master..sysprocesses WHERE dbid = DB_ID('Sales')"), "1,;");
  // NO_WAIT refuses with 5070 while a session is in Sales, and the access mode is left unchanged.
  EXPECT_EQ(Run("ALTER DATABASE Sales SET SINGLE_USER WITH NO_WAIT").Errors(), std::vector<int>{5070});
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Sales', 'UserAccess')"), "MULTI_USER,;");

  // The front end closes the connection when asked; its session then goes.
  std::promise<void> asked;
  int endsOfBystander = 0;
  // The end handler only fulfils the promise. The session is actually reset on the frontEnd
  // thread, modelling a front end that closes its connection when asked.
  user->SetEndHandler([&] { asked.set_value(); });
  bystander->SetEndHandler([&] { ++endsOfBystander; });
  std::thread frontEnd([&] {
    asked.get_future().wait();
    user.reset();
  });
  // The ALTER runs on this thread while frontEnd resets the user's session. The join makes sure
  // that has happened before anything below is checked.
  const Recorder alter = Run("ALTER DATABASE Sales SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
  frontEnd.join();
  EXPECT_TRUE(alter.Errors().empty()) << alter.AllText();
  EXPECT_NE(alter.AllText().find("Nonqualified transactions are being rolled back"), std::string::npos) << alter.AllText();
  // The bystander's end handler must never fire, because its session is not in Sales.
  EXPECT_EQ(endsOfBystander, 0);
  EXPECT_TRUE(Run("SELECT 1", bystander.get()).Errors().empty()) << "a session elsewhere goes on";
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Sales', 'UserAccess')"), "SINGLE_USER,;");
  Ok("RESTORE DATABASE Sales FROM DISK = '" + Path("alone.bak") + "' WITH REPLACE");
  Ok("ALTER DATABASE Sales SET MULTI_USER");
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Sales', 'UserAccess')"), "MULTI_USER,;");
}

TEST_F(BackupRestoreTest, AChangeTheLogCannotTakeFailsItsStatement) {
  MakeSales();
  // The engine is shut down and the log file is replaced with a directory. The engine is then
  // recreated over the same settings, so Sales's log cannot be opened.
  session_.reset();
  engine_.reset();
  fs::remove(Path("sales.ldf"));
  fs::create_directories(Path("sales.ldf"));  // no SQLite file can open here
  engine_ = CreateEngine(settings_);
  session_ = Login();
  for (const char* change : {"INSERT INTO Sales..items (name, qty) VALUES ('lost', 1)", "UPDATE Sales..items SET qty = 5",
                             "BEGIN TRAN; DELETE FROM Sales..notes; COMMIT"}) {
    SCOPED_TRACE(change);
    Recorder r = Run(change);
    ASSERT_FALSE(r.Errors().empty());
    // Each change, including one inside an explicit transaction, fails first with 9001. The rows
    // below show that none of them reached the data.
    EXPECT_EQ(r.Errors().front(), 9001) << r.AllText();
  }
  EXPECT_EQ(Rows("SELECT name, qty FROM Sales..items ORDER BY id"), "apple,1,;pear,2,;");
  EXPECT_EQ(Rows("SELECT count(*) FROM Sales..notes"), "1,;");
}

TEST_F(BackupRestoreTest, MessagesAndHistory) {
  MakeSales();
  // The messages start with 4035 for each file processed and end with 3014, the summary with a
  // throughput in MB/sec.
  Recorder r = Run("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "' WITH FORMAT, INIT");
  ASSERT_TRUE(r.Errors().empty()) << r.AllText();
  ASSERT_GE(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[0].number, 4035);
  EXPECT_NE(r.messages[0].text.find("for database 'Sales', file 'Sales' on file 1."), std::string::npos);
  EXPECT_EQ(r.messages.back().number, 3014);
  EXPECT_EQ(r.messages.back().text.rfind("BACKUP DATABASE successfully processed ", 0), 0u) << r.messages.back().text;
  EXPECT_NE(r.messages.back().text.find(" MB/sec)."), std::string::npos);

  // device_type is 2 for a disk file, while the virtual-device test expects 7. The media family
  // row joins to its backup set through media_set_id.
  EXPECT_EQ(Rows("SELECT a.type, b.device_type, b.physical_device_name, a.user_name, a.database_name FROM msdb..backupset a "
                 "INNER JOIN msdb..backupmediafamily b ON a.media_set_id = b.media_set_id"),
            "D,2," + Path("full.bak") + ",sa,Sales,;");
  EXPECT_EQ(Rows("SELECT count(*) FROM msdb..backupset WHERE first_lsn > 0 AND last_lsn > first_lsn AND backup_set_uuid IS NOT NULL"),
            "1,;");

  Recorder files = Run("RESTORE FILELISTONLY FROM DISK = '" + Path("full.bak") + "'");
  ASSERT_EQ(files.sets.size(), 1u) << files.AllText();
  ASSERT_EQ(files.sets[0].size(), 2u);
  // Columns 0, 2 and 3 give the logical name, the type letter and the filegroup. The log file has
  // type L and a NULL filegroup.
  EXPECT_EQ(Text(files.sets[0][0][0]) + Text(files.sets[0][0][2]) + Text(files.sets[0][0][3]), "SalesDPRIMARY");
  EXPECT_EQ(Text(files.sets[0][1][0]) + Text(files.sets[0][1][2]) + Text(files.sets[0][1][3]), "Sales_logLNULL");
  Recorder header = Run("RESTORE HEADERONLY FROM DISK = '" + Path("full.bak") + "'");
  ASSERT_EQ(header.sets.size(), 1u) << header.AllText();
  // Column 2 is the backup type, with 1 for a full backup (log sets show 2 in the next test).
  // Column 9 is the database name.
  EXPECT_EQ(Text(header.sets[0][0][2]), "1");
  EXPECT_EQ(Text(header.sets[0][0][9]), "Sales");

  Recorder verify = Run("RESTORE VERIFYONLY FROM DISK = '" + Path("full.bak") + "'");
  EXPECT_TRUE(verify.Errors().empty()) << verify.AllText();
  EXPECT_EQ(verify.messages.back().text, "The backup set on file 1 is valid.");
  // A restore records a restorehistory row with type D, the destination name and the user.
  Ok("RESTORE DATABASE Copy FROM DISK = '" + Path("full.bak") + "' WITH REPLACE" + Moves("m"));
  EXPECT_EQ(Rows("SELECT restore_type, destination_database_name, user_name FROM msdb..restorehistory"), "D,Copy,sa,;");
}

TEST_F(BackupRestoreTest, DiskFilesGainSetsUntilInit) {
  MakeSales();
  const std::string media = Path("media.bak");
  Ok("BACKUP DATABASE Sales TO DISK = '" + media + "'");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('second', 2)");
  Ok("BACKUP LOG Sales TO DISK = '" + media + "' WITH NOINIT");
  Ok("INSERT INTO Sales..items (name, qty) VALUES ('third', 3)");
  // With no option the log backup still appends. The header then lists three sets at positions 1
  // to 3.
  Ok("BACKUP LOG Sales TO DISK = '" + media + "'");

  Recorder all = Run("RESTORE HEADERONLY FROM DISK = '" + media + "'");
  ASSERT_EQ(all.sets.size(), 1u) << all.AllText();
  std::string listed;
  for (const auto& row : all.sets[0]) listed += Text(row[5]) + ":" + Text(row[2]) + ",";  // Position:BackupType
  EXPECT_EQ(listed, "1:1,2:2,3:2,");
  Recorder second = Run("RESTORE HEADERONLY FROM DISK = '" + media + "' WITH FILE = 2");
  ASSERT_EQ(second.sets.size(), 1u) << second.AllText();
  ASSERT_EQ(second.sets[0].size(), 1u);
  EXPECT_EQ(Text(second.sets[0][0][5]), "2");
  Recorder verify = Run("RESTORE VERIFYONLY FROM DISK = '" + media + "' WITH FILE = 3");
  EXPECT_TRUE(verify.Errors().empty()) << verify.AllText();
  EXPECT_EQ(verify.messages.back().text, "The backup set on file 3 is valid.");
  // Position 4 is past the last set and 0 is never a position, as is 9. Each is refused with 4038,
  // and the message names the file ID and the device.
  for (const char* beyond : {"RESTORE FILELISTONLY FROM DISK = '%' WITH FILE = 4", "RESTORE VERIFYONLY FROM DISK = '%' WITH FILE = 0",
                             "RESTORE DATABASE Far FROM DISK = '%' WITH FILE = 9"}) {
    std::string sql = beyond;
    // The '%' in each template is swapped for the media path.
    sql.replace(sql.find('%'), 1, media);
    SCOPED_TRACE(sql);
    Recorder r = Run(sql);
    EXPECT_EQ(r.Errors(), (std::vector<int>{4038, 3013})) << r.AllText();
  }
  EXPECT_NE(Run("RESTORE FILELISTONLY FROM DISK = '" + media + "' WITH FILE = 4").AllText().find("Cannot find file ID 4 on device '" + media + "'."),
            std::string::npos);

  // Each set restores by its position; msdb numbers them in one media set.
  Ok("RESTORE DATABASE Sets FROM DISK = '" + media + "' WITH FILE = 1, NORECOVERY" + Moves("s"));
  Ok("RESTORE LOG Sets FROM DISK = '" + media + "' WITH FILE = 2, NORECOVERY");
  Ok("RESTORE LOG Sets FROM DISK = '" + media + "' WITH FILE = 3");
  EXPECT_EQ(Rows("SELECT name FROM Sets..items ORDER BY id"), "apple,;pear,;second,;third,;");
  // All three sets on media.bak share one media set, and msdb numbers them by position.
  EXPECT_EQ(Rows("SELECT position, type FROM msdb..backupset WHERE backup_set_id IN (SELECT backup_set_id FROM msdb..backupset "
                 "WHERE user_name = 'sa') AND media_set_id = (SELECT min(media_set_id) FROM msdb..backupset) ORDER BY backup_set_id"),
            "1,D,;2,L,;3,L,;");

  // INIT and FORMAT start the file anew; a file that holds no backup is not appended to.
  Ok("BACKUP DATABASE Sales TO DISK = '" + media + "' WITH INIT");
  EXPECT_EQ(Run("RESTORE HEADERONLY FROM DISK = '" + media + "'").sets.at(0).size(), 1u);
  { std::ofstream(Path("other.txt")) << "not a backup"; }
  // A file that holds no backup is not appended to (3241) and keeps all 12 bytes of "not a
  // backup". FORMAT overwrites it.
  EXPECT_EQ(Run("BACKUP DATABASE Sales TO DISK = '" + Path("other.txt") + "'").Errors(), (std::vector<int>{3241, 3013}));
  EXPECT_EQ(fs::file_size(Path("other.txt")), 12u);
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("other.txt") + "' WITH FORMAT");
  EXPECT_EQ(Run("RESTORE HEADERONLY FROM DISK = '" + Path("other.txt") + "'").sets.at(0).size(), 1u);
}

TEST_F(BackupRestoreTest, DamagedStreamFailsVerification) {
  MakeSales();
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "'");
  {
    std::fstream file(Path("full.bak"), std::ios::in | std::ios::out | std::ios::binary);
    // seekp moves the file buffer's single position, so the read takes the middle byte. seekp(-1)
    // then steps back so the write replaces that same byte.
    file.seekp(static_cast<std::streamoff>(fs::file_size(Path("full.bak")) / 2));
    char byte = 0;
    file.read(&byte, 1);
    file.seekp(-1, std::ios::cur);
    // XOR with a nonzero value always changes the byte, so the stream is damaged in exactly one
    // place.
    byte = static_cast<char>(byte ^ 0x5A);
    file.write(&byte, 1);
  }
  EXPECT_EQ(Run("RESTORE VERIFYONLY FROM DISK = '" + Path("full.bak") + "'").Errors(), (std::vector<int>{3189, 3013}));
  // A restore of it fails and leaves the database restoring, never online with half its data.
  EXPECT_EQ(Run("RESTORE DATABASE Half FROM DISK = '" + Path("full.bak") + "'" + std::string(" WITH ") + Moves("h").substr(2)).Errors(),
            (std::vector<int>{3189, 3013}));
  // The damaged restore leaves Half restoring, not online with part of its data.
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Half', 'Status')"), "RESTORING,;");
}

// A client of the device layer: creates the set, then keeps what the server writes, or
// serves `input`; with `abort_after` it abandons the set after that many commands.
struct DeviceClient {
  // Used both as the set name for CreateEx and as the device name for OpenDevice. The server's
  // statement must name the same string.
  std::string name;
  // Collects the bytes of every write command the server issues.
  std::string data;
  std::string input;
  // served starts at 0, so -1 never matches and the client serves until the server ends the set.
  int abort_after = -1;
  // read by the test's thread while it waits for the set
  std::atomic<vdevice::DeviceResult> result{vdevice::kDeviceOk};
  // The client creates the set, waits up to 5000 ms for the server's configuration, opens the
  // device, then serves commands until a call returns anything other than ok. That result is left
  // in result, so a finished backup leaves kDeviceClose.
  void Serve() {
    vdevice::ClientDeviceSet set;
    vdevice::DeviceConfig config;
    config.deviceCount = 1;
    if ((result = set.CreateEx("", name, config)) != vdevice::kDeviceOk) return;
    // This is set only after CreateEx succeeds. The test thread spins on it so that it does not
    // start the statement before the set exists.
    created = true;
    if ((result = set.GetConfiguration(5000, &config)) != vdevice::kDeviceOk) return;
    vdevice::ClientDevice* device = nullptr;
    if ((result = set.OpenDevice(name, &device)) != vdevice::kDeviceOk) return;
    size_t offset = 0;
    for (int served = 0;; ++served) {
      // abort_after = 0 aborts before the first command is fetched.
      if (served == abort_after) {
        set.SignalAbort();
        result = vdevice::kDeviceAbort;
        return;
      }
      vdevice::DeviceCommand c;
      if ((result = device->GetCommand(5000, &c)) != vdevice::kDeviceOk) return;
      uint32_t moved = 0;
      if (c.code == vdevice::kCommandWrite) {
        data.append(reinterpret_cast<char*>(c.buffer), c.size);
        moved = c.size;
      } else if (c.code == vdevice::kCommandRead) {
        // A read serves whatever input remains, up to the request. For example, with 1000 bytes
        // left, a 65536-byte read moves 1000 and is completed as end of file.
        moved = static_cast<uint32_t>(std::min<size_t>(c.size, input.size() - offset));
        std::memcpy(c.buffer, input.data() + offset, moved);
        offset += moved;
      }
      // Any command other than write or read moves nothing, so it completes as success only when
      // its size is 0.
      uint32_t code = moved < c.size ? vdevice::kCompletionHandleEof : vdevice::kCompletionSuccess;
      device->CompleteCommand(c, code, moved, 0);
    }
  }
  std::atomic<bool> created{false};
};

TEST_F(BackupRestoreTest, VirtualDevicesOfTheClientLayer) {
  MakeSales();
  DeviceClient backup;
  backup.name = "{11111111-2222-3333-4444-555555555555}";
  std::thread client([&] { backup.Serve(); });
  while (!backup.created && backup.result == vdevice::kDeviceOk) std::this_thread::yield();
  Ok("BACKUP DATABASE [Sales] TO VIRTUAL_DEVICE='" + backup.name +
     "' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT");
  client.join();
  EXPECT_EQ(backup.result.load(), vdevice::kDeviceClose);
  EXPECT_EQ(Rows("SELECT b.device_type, b.physical_device_name FROM msdb..backupmediafamily b"), "7," + backup.name + ",;");

  DeviceClient restore;
  restore.name = "{11111111-2222-3333-4444-666666666666}";
  // The restore client replays the exact bytes the backup client collected.
  restore.input = backup.data;
  std::thread reader([&] { restore.Serve(); });
  while (!restore.created && restore.result == vdevice::kDeviceOk) std::this_thread::yield();
  Ok("RESTORE DATABASE [Dev] FROM VIRTUAL_DEVICE='" + restore.name +
     "' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, NORECOVERY" + Moves("v"));
  // The join after the statement ensures the client has finished before its state is checked or
  // destroyed.
  reader.join();
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Dev', 'Status')"), "RESTORING,;");

  // A client that abandons the device fails the backup and leaves no backupset row.
  DeviceClient quitter;
  quitter.name = "{11111111-2222-3333-4444-777777777777}";
  quitter.abort_after = 0;
  std::thread gone([&] { quitter.Serve(); });
  while (!quitter.created && quitter.result == vdevice::kDeviceOk) std::this_thread::yield();
  Recorder r = Run("BACKUP DATABASE Sales TO VIRTUAL_DEVICE='" + quitter.name + "'");
  gone.join();
  ASSERT_FALSE(r.Errors().empty());
  EXPECT_EQ(r.Errors().back(), 3013);
  EXPECT_EQ(r.messages.back().text, "BACKUP DATABASE is terminating abnormally.");
  // A backup abandoned by the client leaves no media family row naming the device.
  EXPECT_EQ(Rows("SELECT count(*) FROM msdb..backupmediafamily WHERE physical_device_name = '" + quitter.name + "'"), "0,;");
}

// A device client in a process of its own that serves `reads` read commands of `input`,
// takes one more and then exits without a word to the server, as a crashed client would.
pid_t VanishingReader(const std::string& name, const std::string& input, int reads) {
  // In the parent, fork returns the child's pid, or -1 if it failed, which the test's ASSERT_GT
  // catches. Only the child carries on below.
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  auto* set = new vdevice::ClientDeviceSet;  // never closed: the process just ends
  vdevice::DeviceConfig config;
  config.deviceCount = 1;
  vdevice::ClientDevice* device = nullptr;
  // Each setup failure ends the child with its own nonzero code, so the parent's exit-status check
  // tells them apart from a normal run.
  if (set->CreateEx("", name, config) != vdevice::kDeviceOk || set->GetConfiguration(5000, &config) != vdevice::kDeviceOk ||
      set->OpenDevice(name, &device) != vdevice::kDeviceOk)
    ::_exit(1);
  size_t offset = 0;
  for (int served = 0; served < reads; ++served) {
    vdevice::DeviceCommand c;
    if (device->GetCommand(5000, &c) != vdevice::kDeviceOk) ::_exit(2);
    uint32_t moved = static_cast<uint32_t>(std::min<size_t>(c.size, input.size() - offset));
    std::memcpy(c.buffer, input.data() + offset, moved);
    offset += moved;
    // Unlike DeviceClient, every read completes as success with the bytes moved, even when that is
    // fewer than requested.
    device->CompleteCommand(c, vdevice::kCompletionSuccess, moved, 0);
  }
  // Vanishes once the server has asked for more, so that the server is mid-stream.
  vdevice::DeviceCommand next;
  ::_exit(device->GetCommand(5000, &next) == vdevice::kDeviceOk ? 0 : 3);
}

TEST_F(BackupRestoreTest, AClientVanishingMidRestoreLeavesTheDatabaseRestoring) {
  MakeSales();
  // 3000 rows make the backup larger than two 64 KiB pieces, which the check below confirms. The
  // client serves only one piece, so the restore is cut off partway through the stream.
  Ok("CREATE TABLE Sales..bulk (v nvarchar(100)); BEGIN TRAN; DECLARE @i int = 0; WHILE @i < 3000 BEGIN "
     "INSERT INTO Sales..bulk VALUES ('row number ' + CONVERT(varchar(10), @i) + ' of the bulk table'); SET @i = @i + 1 END; "
     "COMMIT");
  Ok("BACKUP DATABASE Sales TO DISK = '" + Path("full.bak") + "' WITH INIT");
  std::string stream;
  {
    std::ifstream file(Path("full.bak"), std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(stream.size(), 2u * 65536);  // the client serves the first piece only

  const std::string name = "{11111111-2222-3333-4444-888888888888}";
  pid_t client = VanishingReader(name, stream, 1);
  ASSERT_GT(client, 0);
  // With MAXTRANSFERSIZE = 65536 and one read served, the restore holds at most the first 64 KiB
  // when the client vanishes.
  Recorder r = Run("RESTORE DATABASE Gone FROM VIRTUAL_DEVICE = '" + name + "' WITH BUFFERCOUNT = 2, MAXTRANSFERSIZE = 65536" +
                   Moves("g"));
  int status = 0;
  ::waitpid(client, &status, 0);
  // Exit code 0 shows the child really received the server's next request before it ended.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(r.Errors().empty());
  EXPECT_EQ(r.Errors().back(), 3013) << r.AllText();
  EXPECT_EQ(r.messages.back().text, "RESTORE DATABASE is terminating abnormally.");
  EXPECT_EQ(Rows("SELECT DATABASEPROPERTYEX('Gone', 'Status')"), "RESTORING,;") << r.AllText();
  EXPECT_EQ(Run("SELECT count(*) FROM Gone..bulk").Errors(), std::vector<int>{927});
  // A restore cut off this way leaves Gone restoring, unreadable (927) and without a
  // restorehistory row.
  EXPECT_EQ(Rows("SELECT count(*) FROM msdb..restorehistory WHERE destination_database_name = 'Gone'"), "0,;");
  // The restore can be made again from a sound copy.
  Ok("RESTORE DATABASE Gone FROM DISK = '" + Path("full.bak") + "' WITH REPLACE" + Moves("g"));
  EXPECT_EQ(Rows("SELECT count(*) FROM Gone..bulk"), "3000,;");
}

// The context passed through the loaded library's callbacks. It collects the streamed bytes and
// runs the statement on its own thread with its own session.
struct TapsterBackup {
  std::string data;
  Session* session;
  std::string statement;
  std::thread runner;
  std::vector<int> errors;
};

// Appends each buffer the library hands over and reports the full size as taken.
int32_t KeepData(void* context, void* buffer, int32_t size) {
  static_cast<TapsterBackup*>(context)->data.append(static_cast<char*>(buffer), static_cast<size_t>(size));
  return size;
}

// Starts the statement on a separate thread and returns 0 at once, so the caller is not blocked
// while the statement runs. The test joins runner before reading errors or data.
int32_t StartStatement(void* context) {
  auto* job = static_cast<TapsterBackup*>(context);
  job->runner = std::thread([job] {
    Recorder r;
    job->session->ExecuteBatch(job->statement, r);
    job->errors = r.Errors();
  });
  return 0;
}

TEST_F(BackupRestoreTest, BackupThroughTapster) {
  MakeSales();
  // TAPSTER_LIBRARY_PATH is used as the path of the shared library to load. RTLD_NOW resolves
  // every symbol at load time.
  void* library = dlopen(TAPSTER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto command = reinterpret_cast<TTapsterCommandProc>(dlsym(library, vdevice::kTapsterCommandName));
  ASSERT_NE(command, nullptr);
  auto worker = Login();
  TapsterBackup job;
  job.session = worker.get();
  const std::string name = "{ABCDEF01-2222-3333-4444-555555555555}";
  job.statement = "BACKUP DATABASE [Sales] TO VIRTUAL_DEVICE='" + name +
                  "' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT";
  // The command receives the job as context, both callbacks, the device name and 1. It must return
  // 0.
  EXPECT_EQ(command(&job, &KeepData, &StartStatement, name.c_str(), 1), 0);
  // The join must come before errors and data are read, because the runner thread writes them.
  job.runner.join();
  EXPECT_TRUE(job.errors.empty());
  EXPECT_GT(job.data.size(), 8192u);
  dlclose(library);
  // The bytes gathered through the callback are written to disk, and VERIFYONLY checks that they
  // form a valid backup set.
  std::ofstream(Path("tap.bak"), std::ios::binary) << job.data;
  Ok("RESTORE VERIFYONLY FROM DISK = '" + Path("tap.bak") + "'");
}

}  // namespace
}  // namespace standin::sql
