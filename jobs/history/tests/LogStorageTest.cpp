/*
 * Tests TLogStorage against a real log.dat in a temporary folder: how Open creates the folder,
 * file and tables, the file's permissions, and that it refuses a symbolic link; that tables
 * already in the file are kept; that rows and their ids read back as written; reading after an id;
 * that SetBackupResult and SetRestoreResult change only their own row; and that purging by start
 * time never frees an id for reuse. BackupRow and RestoreRow fill the columns with non-default
 * values, so a column that is dropped or altered in a round trip fails the equality checks.
 */
#include "jobs/history/LogStorage.h"
#include "jobs/util/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

namespace {

using namespace jobs;

// With the default empty Uuid, ReturnCode -1 and "Failed", each row looks like a failed run, so
// several rows share the same empty backup set id.
TBackupLogProperties BackupRow(const std::string& Db, double Start, const std::string& Uuid = "") {
  TBackupLogProperties p;
  p.BackupSetUUID = Uuid;
  p.StartTime = Start;
  p.EndTime = Start + 0.01;
  p.BackupType = "Full";
  p.DBName = Db;
  p.Encryption = 1;
  p.FileName = "/var/backups/" + Db + ".akb";
  p.CompressionRatio = 42;
  p.CompressionLevel = 2;
  p.DataSize = 5'000'000'000;  // above 32 bits: kept whole
  p.CompressedSize = 3'000'000'000;
  p.UserName = "sa";
  p.Verified = 1;
  p.FirstLSN = "1000000001";
  p.LastLSN = "1000000099";
  p.CheckpointLSN = "1000000050";
  p.DatabaseBackupLSN = "0";
  p.ReturnCode = -1;
  p.ReturnInfo = "Failed";
  return p;
}

TRestoreLogProperties RestoreRow(const std::string& Db, double Start, std::int64_t HistoryID) {
  TRestoreLogProperties p;
  p.MSDBRestoreHistoryID = HistoryID;
  p.StartTime = Start;
  p.EndTime = Start + 0.5;
  p.RestoreType = "Log";
  p.DBName = Db;
  p.Encryption = -1;
  p.FileName = "/x.akb";
  p.DataSize = 10;
  p.CompressedSize = 5;
  p.UserName = "u";
  p.RecoverState = 1;
  return p;
}

// Reads through a separate plain TDataStorage, not the object under test, and lists user tables by
// name, leaving out sqlite's own, so the expected list has a fixed order.
std::vector<std::string> Tables(const std::string& File) {
  TDataStorage storage;
  storage.Open(File);
  std::vector<std::string> names;
  for (const auto& row : storage.Query("SELECT name FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite_%' ORDER BY name")
                             .Rows)
    names.push_back(std::get<std::string>(row[0]));
  return names;
}

TEST(LogStorage, OpenCreatesFolderFileAndEmptyTables) {
  TempFolder tmp;
  const std::string file = tmp / "a/b/log.dat";
  TLogStorage log;
  log.Open(file);
  EXPECT_TRUE(std::filesystem::exists(file));
  // Open also created the missing folders a and b.
  EXPECT_EQ(Tables(file), (std::vector<std::string>{"backuplog", "restorelog"}));
  EXPECT_TRUE(log.ReadBackupLogs().empty());
  EXPECT_TRUE(log.ReadRestoreLogs().empty());
}

TEST(LogStorage, ANewFileIsPrivateAndALinkAtItsNameIsNotFollowed) {
  TempFolder tmp;
  // With the mask at zero, the owner-only permissions seen below come from the storage itself and
  // not from the process mask; the old mask is restored once the storage is closed.
  const mode_t umask = ::umask(0);
  {
    TLogStorage log;
    log.Open(tmp / "log.dat");
    log.AddBackupLog(BackupRow("db", 1));
  }
  ::umask(umask);
  EXPECT_EQ(std::filesystem::status(tmp / "log.dat").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(tmp / "log.dat", tmp / "linked.dat");
  TLogStorage linked;
  // Opening through the link throws and leaves the link itself in place.
  EXPECT_THROW(linked.Open(tmp / "linked.dat"), EDataStorageError);
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "linked.dat"));
}

TEST(LogStorage, ExistingFileWithoutTablesGetsThemAndKeepsItsData) {
  TempFolder tmp;
  const std::string file = tmp / "log.dat";
  {
    TDataStorage plain;
    plain.Open(file);
    // A foreign table with one row (7) checks that Open adds the log tables beside it and keeps
    // its data.
    plain.Execute("CREATE TABLE other (x integer)");
    plain.Execute("INSERT INTO other VALUES (?1)", {std::int64_t{7}});
  }
  TLogStorage log;
  log.Open(file);
  EXPECT_GT(log.AddBackupLog(BackupRow("db", 1)), 0);
  EXPECT_EQ(Tables(file), (std::vector<std::string>{"backuplog", "other", "restorelog"}));
  EXPECT_EQ(std::get<std::int64_t>(log.Query("SELECT x FROM other").Rows.at(0).at(0)), 7);
}

TEST(LogStorage, ReopeningKeepsRows) {
  TempFolder tmp;
  {
    TLogStorage log;
    log.Open(tmp / "log.dat");
    log.AddBackupLog(BackupRow("db", 1));
  }
  TLogStorage again;
  again.Open(tmp / "log.dat");
  EXPECT_EQ(again.ReadBackupLogs().size(), 1u);
}

TEST(LogStorage, RowsComeBackAsWrittenWithTheirIds) {
  TempFolder tmp;
  TLogStorage log;
  log.Open(tmp / "log.dat");
  // Quotes in the name and SQL-like text in ReturnInfo must come back unchanged.
  TBackupLogProperties b = BackupRow("O'Brien's db", 39508.25, "{SET}");
  b.ReturnInfo = "x'); DROP TABLE backuplog; --";
  const std::int64_t id = log.AddBackupLog(b);
  const TRestoreLogProperties r = RestoreRow("tgt", 39509.5, 77);
  const std::int64_t rid = log.AddRestoreLog(r);

  // A read row equals the written one only once its ID holds the id AddBackupLog returned.
  b.ID = id;
  ASSERT_EQ(log.ReadBackupLogs(), std::vector<TBackupLogProperties>{b});
  TRestoreLogProperties rExpected = r;
  rExpected.ID = rid;
  ASSERT_EQ(log.ReadRestoreLogs(), std::vector<TRestoreLogProperties>{rExpected});

  // Entries keeps both kinds in the order they were written: index 0 is the backup, index 1 the
  // restore.
  ASSERT_EQ(log.Entries().Count(), 2);
  EXPECT_EQ(log.Entries().Items(0)->FKind, lkBackup);
  EXPECT_EQ(log.Entries().Items(0)->FBackup, b);
  EXPECT_EQ(log.Entries().Items(1)->GetDatabaseName(), "tgt");
  EXPECT_EQ(log.Entries().Items(1)->FRestore.ID, rid);
}

TEST(LogStorage, ReadsRowsAfterAnId) {
  TempFolder tmp;
  TLogStorage log;
  log.Open(tmp / "log.dat");
  for (int i = 0; i < 3; ++i) log.AddBackupLog(BackupRow("db" + std::to_string(i), i));
  // A new file gives the three rows ids 1, 2 and 3, so after id 2 only db2 (id 3) remains, and
  // after id 3 nothing does.
  const auto rows = log.ReadBackupLogs(2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].DBName, "db2");
  EXPECT_TRUE(log.ReadBackupLogs(3).empty());
}

TEST(LogStorage, ResultAddressesOnlyItsOwnRow) {
  TempFolder tmp;
  TLogStorage log;
  log.Open(tmp / "log.dat");
  // Failed runs have no backup set id: the rows share the empty text.
  const std::int64_t first = log.AddBackupLog(BackupRow("db", 1));
  const std::int64_t second = log.AddBackupLog(BackupRow("db", 2));
  EXPECT_TRUE(log.SetBackupResult(second, 1, "Warning: Send mail fail - x"));
  // No row has id 999, so the call returns false and changes nothing.
  EXPECT_FALSE(log.SetBackupResult(999, 0, "none"));
  const auto rows = log.ReadBackupLogs();
  EXPECT_EQ(rows[0].ID, first);
  EXPECT_EQ(rows[0].ReturnCode, -1);
  EXPECT_EQ(rows[0].ReturnInfo, "Failed");
  EXPECT_EQ(rows[1].ReturnCode, 1);
  EXPECT_EQ(rows[1].ReturnInfo, "Warning: Send mail fail - x");
  // The in-memory entries follow the rows: only the second entry got the new result.
  EXPECT_EQ(log.Entries().Items(1)->FBackup.ReturnCode, 1);
  EXPECT_EQ(log.Entries().Items(0)->FBackup.ReturnCode, -1);

  const std::int64_t r1 = log.AddRestoreLog(RestoreRow("a", 1, 0));
  const std::int64_t r2 = log.AddRestoreLog(RestoreRow("b", 1, 0));
  EXPECT_TRUE(log.SetRestoreResult(r1, -1, "bad"));
  const auto restores = log.ReadRestoreLogs();
  EXPECT_EQ(restores[0].ReturnInfo, "bad");
  EXPECT_EQ(restores[1].ID, r2);
  EXPECT_EQ(restores[1].ReturnCode, 0);
}

TEST(LogStorage, PurgeByAgeAndIdsAreNeverReused) {
  TempFolder tmp;
  TLogStorage log;
  log.Open(tmp / "log.dat");
  log.AddBackupLog(BackupRow("old", 100));
  log.AddBackupLog(BackupRow("new", 200));
  log.AddRestoreLog(RestoreRow("old", 100, 1));
  log.AddRestoreLog(RestoreRow("new", 300, 2));

  // Every row started at 100 or later, so a cutoff of 50 removes none.
  log.DeleteLogsBefore(50);  // before every row: nothing goes
  EXPECT_EQ(log.ReadBackupLogs().size(), 2u);
  EXPECT_EQ(log.ReadRestoreLogs().size(), 2u);

  // Cutoff 150 removes the rows that started at 100 from both tables and keeps those that started
  // at 200 and 300.
  log.DeleteLogsBefore(150);
  ASSERT_EQ(log.ReadBackupLogs().size(), 1u);
  EXPECT_EQ(log.ReadBackupLogs()[0].DBName, "new");
  ASSERT_EQ(log.ReadRestoreLogs().size(), 1u);
  EXPECT_EQ(log.ReadRestoreLogs()[0].DBName, "new");

  log.DeleteLogsBefore(1000);
  // After every row is purged, the next backup id is still 3, because the two earlier backup rows
  // used 1 and 2.
  EXPECT_EQ(log.AddBackupLog(BackupRow("later", 400)), 3) << "ids of purged rows stay used";
}

TEST(LogStorage, FileThatIsNoDatabaseIsReported) {
  TempFolder tmp;
  const std::string file = tmp / "log.dat";
  // 4096 'x' bytes form a file that exists but is not a database.
  std::ofstream(file) << std::string(4096, 'x');
  TLogStorage log;
  EXPECT_THROW(log.Open(file), EDataStorageError);
  TLogStorage never;
  // A storage that was never opened throws when read instead of returning no rows.
  EXPECT_THROW(never.ReadBackupLogs(), EDataStorageError);
}

}  // namespace
