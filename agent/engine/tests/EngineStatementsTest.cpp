/*
 * Checks the exact text that the statement builders produce: backup and restore statements, the
 * file-group clause conversion, the restore option parser and formatter, backup file name
 * templates, and the splitting of an info report into table records. Table-driven cases compare
 * whole strings. Each list of malformed inputs must throw EStatementError, and the input is
 * streamed into the failure message so that a failing case names itself.
 */
#include "agent/engine/EngineStatements.h"

#include <gtest/gtest.h>

#include "agent/engine/BackupServer.h"
#include "agent/reply/TableReply.h"
#include "jobs/model/BackupInfo.h"

namespace agent {
namespace {

// Passed as the device name to every builder; each expected statement carries it verbatim inside
// VIRTUAL_DEVICE='...'.
constexpr const char* kDevice = "{D}";

TEST(EngineStatements, BackupStatementsByTypeAndLogOption) {
  // truncate picks the log option: 1 adds nothing, 0 adds NO_TRUNCATE and 2 adds NORECOVERY. A
  // closing bracket in the database name is doubled, so a]b becomes [a]]b]. clause is the stored
  // file-group text, which is converted to quoted SQL with inner single quotes doubled.
  struct Case {
    int type, truncate;
    const char* database;
    const char* clause;
    const char* expected;
  } cases[] = {
      {jobs::btFull, 1, "Sales", "", "BACKUP DATABASE [Sales] TO VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT"},
      {jobs::btDifferential, 1, "a]b", "", "BACKUP DATABASE [a]]b] TO VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT, DIFFERENTIAL"},
      {jobs::btLog, 1, "S", "", "BACKUP LOG [S] TO VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT"},
      {jobs::btLog, 0, "S", "", "BACKUP LOG [S] TO VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT, NO_TRUNCATE"},
      {jobs::btLog, 2, "S", "", "BACKUP LOG [S] TO VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT, NORECOVERY"},
      {jobs::btFileGroup, 1, "S", "FILEGROUP=\"PRIMARY\"", "BACKUP DATABASE [S] FILEGROUP = 'PRIMARY' TO VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT"},
      {jobs::btFileGroup, 1, "S", "FILEGROUP=\"o'k\",FILE=\"f1\"", "BACKUP DATABASE [S] FILEGROUP = 'o''k', FILE = 'f1' TO VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildBackupStatement(c.type, c.database, c.clause, kDevice, c.truncate), c.expected);
}

TEST(EngineStatements, FileGroupClausesOfAnotherFormAreRefused) {
  // Only FILEGROUP="name" or FILE="name" items joined by commas are accepted. The refused clauses
  // are an empty clause, trailing statement text, single quotes, an empty name, an unknown
  // keyword, a trailing comma and text after the closing quote.
  for (const char* clause : {"", "FILEGROUP=\"a\"; DROP DATABASE x", "FILEGROUP='a'", "FILEGROUP=\"\"", "PAGE=\"1\"",
                             "FILE=\"a\",", "FILEGROUP=\"a\" TO DISK='x'"})
    EXPECT_THROW(FileGroupClauseToSql(clause), EStatementError) << clause;
}

TEST(EngineStatements, RestoreOptionsAreReadAndWrittenAnew) {
  // A job with one restore file is turned into option text by BuildRestoreOptions, parsed, and
  // formatted again. The round trip must give back the same text, with the quotes inside the undo
  // file and the move target kept. Replace comes out true although the test never sets it.
  jobs::TBackupInfo job;
  jobs::TRestoreFileInfo& file = *job.FRestoreFiles.Add();
  file.FRestoreToDatabase = "Copy";
  file.FRecoveryMode = jobs::rmStandby;
  file.FUndoFile = "/tmp/it's.undo";
  auto* group = file.FMoveTargets.Add();
  auto* move = group->Files.Add();
  move->LogicalName = "Sales";
  move->PhysicalName = "/data/o'copy.mdf";
  job.BuildRestoreOptions();
  const TRestoreOptions options = ParseRestoreOptions(file.FParams);
  EXPECT_EQ(options.RecoveryChoice, TRestoreOptions::Standby);
  EXPECT_EQ(options.UndoFile, "/tmp/it's.undo");
  ASSERT_EQ(options.Moves.size(), 1u);
  EXPECT_EQ(options.Moves[0].PhysicalName, "/data/o'copy.mdf");
  EXPECT_TRUE(options.Replace);
  EXPECT_EQ(FormatRestoreOptions(options), file.FParams);
  // Blank entries between commas, spaces around the equals sign and a lower-case keyword are all
  // accepted.
  EXPECT_EQ(ParseRestoreOptions(" , recovery ,STOPAT = '2024-01-02T03:04:05'").StopAt, "2024-01-02T03:04:05");
  EXPECT_EQ(BuildRestoreStatement(jobs::btLog, "C", kDevice, ParseRestoreOptions(", NORECOVERY")),
            "RESTORE LOG [C] FROM VIRTUAL_DEVICE='{D}' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, NORECOVERY");
  // Refused tails are a trailing statement, a MOVE without its target form, an unclosed quote, a
  // tail without its leading comma, an unknown option and a trailing comment.
  for (const char* tail : {", RECOVERY; DROP DATABASE x", ", MOVE 'a' 'b'", ", STANDBY = 'open", "RECOVERY", ", CHECKSUM",
                           ", STOPAT = '1' --"})
    EXPECT_THROW(ParseRestoreOptions(tail), EStatementError) << tail;
}

TEST(EngineStatements, SeveralDatabasesGetAFileEachFromOnePattern) {
  struct Case {
    const char* pattern;
    int selected;
    // With more than one database selected, _<num> goes before the extension unless the pattern
    // already holds <num> in any case or <database>. An upper-case <DATETIME> does not count. .akb
    // is appended when there is no extension, and one database leaves the name without a number.
    const char* expected;
  } cases[] = {
      {"nightly.akb", 2, "/b/nightly_<num>.akb"},
      {"nightly", 2, "/b/nightly_<num>.akb"},
      {"nightly.akb", 1, "/b/nightly.akb"},
      {"<server>_<type>_<database>_<datetime>", 2, "/b/<server>_<type>_<database>_<datetime>.akb"},
      {"run_<DATETIME>.akb", 2, "/b/run_<DATETIME>_<num>.akb"},
      {"n_<Num>.akb", 2, "/b/n_<Num>.akb"},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupFileTemplate("/b", c.pattern, c.selected), c.expected) << c.pattern;
}

TEST(EngineStatements, AFileNameStaysInsideAFullFolder) {
  // A leading slash is joined under the folder instead of being treated as absolute. Dots inside a
  // name are kept, but any path component that is exactly .. is refused. The folder itself must be
  // absolute, so empty, relative and ./b folders throw.
  EXPECT_EQ(BackupFileTemplate("/b", "/etc/cron.d/x", 1), "/b/etc/cron.d/x.akb");
  EXPECT_EQ(BackupFileTemplate("/b", "sub/..x..", 1), "/b/sub/..x..");
  for (const char* pattern : {"../x.akb", "sub/../../x", "..", "a/.."})
    EXPECT_THROW(BackupFileTemplate("/b", pattern, 1), EStatementError) << pattern;
  for (const char* folder : {"", "backups", "./b"})
    EXPECT_THROW(BackupFileTemplate(folder, "x.akb", 1), EStatementError) << folder;
}

TEST(InfoReply, ReportIsCutInto8000CharacterRecords) {
  struct Case {
    size_t length;
    size_t records;
    size_t lastLength;
  } cases[] = {{0, 1, 0}, {8000, 1, 8000}, {8001, 2, 1}, {16000, 2, 8000}};
  for (const Case& c : cases) {
    const TReplyTable table = ReadTableReply(BuildInfoReply(false, std::string(c.length, 'x')));
    EXPECT_EQ(table.RootName, "Info");
    ASSERT_EQ(table.Records.size(), c.records) << c.length;
    // The first column is -1 for a failed report and 0 for a successful one, as checked below.
    for (const auto& record : table.Records) EXPECT_EQ(std::get<std::int32_t>(record[0]), -1);
    EXPECT_EQ(std::get<std::string>(table.Records.back()[1]).size(), c.lastLength);
  }
  EXPECT_EQ(std::get<std::int32_t>(ReadTableReply(BuildInfoReply(true, "ok")).Records[0][0]), 0);
}

}  // namespace
}  // namespace agent
