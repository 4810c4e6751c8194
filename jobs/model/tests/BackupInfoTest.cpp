/*
 * Tests TBackupInfo's job document and restore options. A fresh job's bytes are checked exactly,
 * and saved jobs must read back to the same bytes. Only settings that differ from the defaults are
 * written, in a fixed order. The reader keeps defaults for unreadable values and rejects
 * incomplete documents. Assign and SetDefaults keep some state and reset other state.
 * BuildRestoreOptions builds each restore file's WITH-clause tail from its place in its database's
 * chain.
 */
#include "jobs/model/BackupInfo.h"
#include "jobs/util/DayNumber.h"
#include "jobs/model/XmlDocument.h"
#include "DocumentTestUtil.h"
#include "SelectionTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace jobs;

// The declaration SaveUtf16Document puts in front of the root.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
const std::string kId = "{11111111-2222-3333-4444-555555555555}";

// Each database gets a PRIMARY file group, so the round trip can show that file groups are not
// read back.
void AddDatabase(TDBOptionList& list, const std::string& Name, bool Selected, const std::string& Files = "") {
  TDBOptionInfo* db = list.Add();
  db->DatabaseName = Name;
  db->Selected = Selected;
  db->FileSelection = Files;
  db->FileGroups.Add()->Name = "PRIMARY";
}

// Name, "+" or "-" for selection, file selection and file groups in braces, joined so one
// assertion can check a whole list.
std::string DescribeDatabases(const TDBOptionList& list) {
  std::string text;
  for (const auto& db : list)
    text += db->DatabaseName + (db->Selected ? "+" : "-") + db->FileSelection + "{" + ::Describe(db->FileGroups) + "}";
  return text;
}

// The UTF-16 bytes of a document body inside the BackupInfo root, with no declaration.
std::string Document(const std::string& Body) { return Utf16Bytes("<BackupInfo>" + Body + "</BackupInfo>"); }

// The smallest body holding the three elements the reader requires: Main, Setting and Databases.
const std::string kMinimal = "<Main><ID>{X}</ID><Name>n</Name></Main><Setting/><Databases Count=\"0\"/>";

// Every setting is moved off its default so that each one is written. The name carries "&" and "<"
// to exercise escaping, and one database is unselected.
void FillEverySetting(TBackupInfo& job) {
  job.Name = "Nightly & <full>";
  job.BackupType = btLog;
  job.TruncateLogOption = 2;
  job.BackupFolder = "/var/backups";
  job.BackupFilename = "<server>_<type>";
  job.OverwriteExistFile = true;
  job.BackupDelete = true;
  job.BackupDeleteHours = 5;
  job.BackupDeleteOptions = 3;
  job.VerifyFile = true;
  job.CopyTo = true;
  job.CopyToFolder = "/mnt/copy";
  job.UseCompression = false;
  job.CompressionLevel = 2;
  job.UseEncryption = true;
  job.EncryptionType = 0;
  job.Password = "AKS1:c2VhbGVk";
  job.RestoreDelete = true;
  job.RestoreDeleteHours = 7;
  job.RestoreDeleteOptions = 0;
  job.MoveTo = true;
  job.MoveToFolder = "/mnt/done";
  job.CloseConnections = true;
  job.SendMail = true;
  job.SendTo = "ops@example.com";
  job.SendOnFailure = true;
  AddDatabase(job.FDatabases, "Sales", true, "FILEGROUP=\"PRIMARY\"");
  AddDatabase(job.FDatabases, "skipped", false);
  AddDatabase(job.FDatabases, "Ünïcode 'db'", true);
  TRestoreFileInfo* f = job.FRestoreFiles.Add();
  f->FBackupType = btDifferential;
  f->FRestoreToDatabase = "Sales";
  f->FSourceFile = "/var/backups/*.akb";
  f->FEncryption = -1;
  f->FPassword = "AKS1:b3RoZXI=";
  f->FParams = ", NORECOVERY";
  f->FDatabaseName = "Sales";
  f->FServerName = "SQL01";
}

TEST(JobDocument, FreshJobGoldenBytesAndReadBack) {
  TBackupInfo fresh;
  fresh.SetID(kId);
  const std::string expected = Utf16Bytes(
      kDeclaration + "<BackupInfo><Main><ID>" + kId +
      "</ID><Name></Name></Main><Setting><BackupFolder></BackupFolder><BackupFilename></BackupFilename>"
      "</Setting><Databases Count=\"0\"/><RestoreFiles Count=\"0\"/></BackupInfo>");
  // A fresh job writes only its ID, an empty name, the two folder texts and zero counts.
  const std::string bytes = fresh.SaveToDocument();
  EXPECT_EQ(AsciiOf(bytes), AsciiOf(expected));
  EXPECT_EQ(bytes, expected);

  TBackupInfo read;
  read.LoadFromDocument(bytes);
  EXPECT_EQ(read.ID(), kId);
  EXPECT_EQ(read.SaveToDocument(), bytes);
  // Settings absent from the document take the reader's defaults: compression on, encryption type
  // 1 and 10 restore-delete hours.
  EXPECT_TRUE(read.UseCompression);
  EXPECT_EQ(read.EncryptionType, 1);
  EXPECT_EQ(read.RestoreDeleteHours, 10);
}

TEST(JobDocument, OnlySettingsThatDifferFromTheDefaultsAreWritten) {
  const struct {
    const char* name;
    void (*change)(TBackupInfo&);
    // Each case is checked only for presence of its text, not for the absence of others.
    std::string written;  // empty: nothing beyond a fresh job's settings
  } cases[] = {
      {"compression off and level 2",
       [](TBackupInfo& j) { j.UseCompression = false; j.CompressionLevel = 2; },
       "<UseCompression>False</UseCompression><CompressionLevel>2</CompressionLevel>"},
      {"hours at their default", [](TBackupInfo& j) { j.BackupDeleteHours = 60; }, ""},
      {"several slots", [](TBackupInfo& j) { j.BackupType = -1; }, "<BackupType>-1</BackupType>"},
      {"password", [](TBackupInfo& j) { j.Password = "AKS1:x"; }, "<Password>AKS1:x</Password>"},
      {"folder texts", [](TBackupInfo& j) { j.MoveToFolder = "/m"; j.SendTo = "a@b.c"; },
       "<SendTo>a@b.c</SendTo>"},
      {"other connections closed", [](TBackupInfo& j) { j.CloseConnections = true; },
       "<CloseConnections>True</CloseConnections>"},
  };
  TBackupInfo fresh;
  fresh.SetID(kId);
  // The base is a fresh job with the same ID, so a case that writes nothing extra must match it
  // exactly.
  const std::string base = AsciiOf(fresh.SaveToDocument());
  for (const auto& c : cases) {
    TBackupInfo job;
    job.SetID(kId);
    c.change(job);
    const std::string text = AsciiOf(job.SaveToDocument());
    if (c.written.empty()) {
      EXPECT_EQ(text, base) << c.name;
    } else {
      EXPECT_NE(text.find(c.written), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST(JobDocument, SettingsKeepTheirOrder) {
  TBackupInfo job;
  FillEverySetting(job);
  const std::string text = AsciiOf(job.SaveToDocument());
  // Names end with ">" or begin with "<" where a bare name would also match a longer element, such
  // as BackupDelete inside BackupDeleteHours. The Databases count is 2 because the unselected
  // database is not written.
  const char* order[] = {"BackupType", "TruncateLogOption", "BackupFolder", "BackupFilename",
                         "OverwriteExistFile", "BackupDelete>", "BackupDeleteHours", "BackupDeleteOptions",
                         "VerifyFile", "SendMail", "SendTo", "SendOnFailure", "CopyTo>", "CopyToFolder",
                         "UseCompression", "CompressionLevel", "UseEncryption", "EncryptionType",
                         "<Password", "RestoreDelete>", "RestoreDeleteHours", "RestoreDeleteOptions",
                         "MoveTo>", "MoveToFolder", "CloseConnections", "<Databases Count=\"2\"",
                         "<RestoreFiles Count=\"1\""};
  size_t at = 0;
  for (const char* name : order) {
    // The search starts at the previous match, so each name must come at or after the one before
    // it.
    const size_t found = text.find(name, at);
    ASSERT_NE(found, std::string::npos) << name << " missing or out of order in " << text;
    at = found;
  }
}

TEST(JobDocument, FullJobRoundTrip) {
  TBackupInfo job;
  FillEverySetting(job);
  const std::string bytes = job.SaveToDocument();
  TBackupInfo read;
  read.LoadFromDocument(bytes);
  EXPECT_EQ(read.SaveToDocument(), bytes);
  EXPECT_EQ(read.ID(), job.ID());
  EXPECT_EQ(read.Name, job.Name);
  EXPECT_EQ(read.TruncateLogOption, 2);
  EXPECT_FALSE(read.UseCompression);
  EXPECT_EQ(read.Password, job.Password);
  EXPECT_EQ(read.RestoreDeleteOptions, 0);
  EXPECT_TRUE(read.CloseConnections);
  // "skipped" is missing because only selected databases are written, and the braces are empty
  // because file groups are not read.
  EXPECT_EQ(DescribeDatabases(read.FDatabases), "Sales+FILEGROUP=\"PRIMARY\"{}Ünïcode 'db'+{}")
      << "only selected databases are written; read ones are selected, without file groups";
  ASSERT_EQ(read.FRestoreFiles.Count(), 1);
  const TRestoreFileInfo& f = *read.FRestoreFiles.Items(0);
  EXPECT_EQ(f.FBackupType, btDifferential);
  EXPECT_EQ(f.FSourceFile, "/var/backups/*.akb");
  EXPECT_EQ(f.FEncryption, -1);
  EXPECT_EQ(f.FPassword, "AKS1:b3RoZXI=");
  EXPECT_EQ(f.FParams, ", NORECOVERY");
  EXPECT_EQ(f.FDatabaseName, "Sales");  // what keeps a mask to its own database's files
  EXPECT_EQ(f.FServerName, "SQL01");
  EXPECT_TRUE(f.FSelected);
  // Reading gives each restore file a new identifier.
  EXPECT_NE(f.FID, job.FRestoreFiles.Items(0)->FID);
}

TEST(JobDocument, TextThatIsNotUtf8IsWrittenSoThatItReadsBack) {
  // Bytes a UTF-8 document may carry that start no character: a stray continuation byte,
  // an overlong form, a lead byte cut short just before markup.
  TBackupInfo job;
  // A stray continuation byte gives one U+FFFD, the overlong C0 80 gives two, and the lead E2 cut
  // short by the end gives two: one for the lead and one for its continuation.
  job.Name = "a\x80" "b\xC0\x80" "c\xE2\x82";
  job.BackupFolder = "/var/\xFF";
  // F0 9F at the end of the name also gives two replacements, one per byte.
  AddDatabase(job.FDatabases, "d\xF0\x9F", true);
  TBackupInfo read;
  ASSERT_NO_THROW(read.LoadFromDocument(job.SaveToDocument()));
  EXPECT_EQ(read.Name, "a\uFFFD" "b\uFFFD\uFFFD" "c\uFFFD\uFFFD");
  EXPECT_EQ(read.BackupFolder, "/var/\uFFFD");
  EXPECT_EQ(DescribeDatabases(read.FDatabases), "d\uFFFD\uFFFD+{}");
}

TEST(JobDocument, ReaderRulesForMissingAndMalformedElements) {
  const struct {
    const char* name;
    std::string body;
    void (*check)(const TBackupInfo&);
  } cases[] = {
      {"unreadable Boolean keeps the default",
       "<Main/><Setting><UseCompression>maybe</UseCompression><VerifyFile>yes</VerifyFile>"
       "<BackupDelete>n</BackupDelete></Setting><Databases/>",
       [](const TBackupInfo& j) {
         EXPECT_TRUE(j.UseCompression);
         EXPECT_TRUE(j.VerifyFile);
         EXPECT_FALSE(j.BackupDelete);
         EXPECT_EQ(j.ID(), "") << "missing ID";
       }},
      {"unreadable integer keeps the default",
       "<Main/><Setting><BackupDeleteHours>abc</BackupDeleteHours><EncryptionType>0</EncryptionType>"
       "<RestoreDeleteHours></RestoreDeleteHours></Setting><Databases/>",
       [](const TBackupInfo& j) {
         EXPECT_EQ(j.BackupDeleteHours, 60);
         EXPECT_EQ(j.EncryptionType, 0);
         EXPECT_EQ(j.RestoreDeleteHours, 10);
       }},
      {"missing or bad Count reads no database",
       "<Main/><Setting/><Databases><Database><Name>a</Name></Database></Databases>"
       "<RestoreFiles Count=\"x\"><RestoreFile/></RestoreFiles>",
       [](const TBackupInfo& j) {
         EXPECT_EQ(j.FDatabases.Count(), 0);
         EXPECT_EQ(j.FRestoreFiles.Count(), 0);
       }},
      {"entries are read whatever their names, only the first Count",
       "<Main/><Setting/><Databases Count=\"2\"><A><Name>a</Name></A><B><Name>b</Name>"
       "<FileGroup>FILE=\"f\"</FileGroup></B><C><Name>c</Name></C></Databases>",
       [](const TBackupInfo& j) {
         EXPECT_EQ(DescribeDatabases(j.FDatabases), "a+{}b+FILE=\"f\"{}");
       }},
      {"restore file without numbers reads 0",
       "<Main/><Setting/><Databases Count=\"0\"/><RestoreFiles Count=\"1\"><RestoreFile>"
       "<SourceFile>/a.akb</SourceFile><Encryption>z</Encryption></RestoreFile></RestoreFiles>",
       [](const TBackupInfo& j) {
         ASSERT_EQ(j.FRestoreFiles.Count(), 1);
         EXPECT_EQ(j.FRestoreFiles.Items(0)->FBackupType, 0);
         EXPECT_EQ(j.FRestoreFiles.Items(0)->FEncryption, 0);
         EXPECT_EQ(j.FRestoreFiles.Items(0)->FSourceFile, "/a.akb");
       }},
  };
  // Each job starts with a name and a database. The checks show that loading replaces both.
  for (const auto& c : cases) {
    TBackupInfo job;
    job.Name = "before";
    AddDatabase(job.FDatabases, "old", true);
    ASSERT_NO_THROW(job.LoadFromDocument(Document(c.body))) << c.name;
    EXPECT_EQ(job.Name, "") << c.name;
    c.check(job);
  }
}

TEST(JobDocument, IncompleteDocumentsAreRejected) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no Main", Document("<Setting/><Databases Count=\"0\"/>")},
      {"no Setting", Document("<Main/><Databases Count=\"0\"/>")},
      {"no Databases", Document("<Main/><Setting/>")},
      {"no root", Utf16Bytes("<Other>" + kMinimal + "</Other>")},
      {"database count above children",
       Document("<Main/><Setting/><Databases Count=\"2\"><Database><Name>a</Name></Database></Databases>")},
      {"restore count above children",
       Document(kMinimal + "<RestoreFiles Count=\"3\"><RestoreFile/></RestoreFiles>")},
      {"not XML", Document("<Main>")},
  };
  // After a rejected load the job keeps its identifier.
  for (const auto& c : cases) {
    TBackupInfo job;
    job.SetID(kId);
    EXPECT_THROW(job.LoadFromDocument(c.bytes), EDocumentError) << c.name;
    EXPECT_EQ(job.ID(), kId) << c.name;
  }
}

// Assign copies every setting, unselected databases, run properties, job slots, schedule names and
// move targets. It gives the copy a new identifier and resets the action to baBackup.
TEST(BackupInfo, AssignCopiesSettingsButNotIdentityOrAction) {
  TBackupInfo source;
  FillEverySetting(source);
  source.FAction = baRestore;
  source.RunProperties().DatabaseName = "Sales";
  source.FJobSlots[2].FJobName = "log job";
  source.FJobSlots[2].Add()->FKind = skCPUIdle;
  source.FScheduleNames[2] = {"s1"};
  AddGroups(source.FRestoreFiles.Items(0)->FMoveTargets, {{"PRIMARY", {{"a", "/x"}}}});
  TBackupInfo copy;
  copy.Assign(source);
  EXPECT_NE(copy.ID(), source.ID());
  EXPECT_EQ(copy.FAction, baBackup);
  EXPECT_EQ(copy.Name, source.Name);
  EXPECT_EQ(DescribeDatabases(copy.FDatabases), DescribeDatabases(source.FDatabases)) << "all databases, also unselected ones";
  EXPECT_EQ(copy.RunProperties().DatabaseName, "Sales");
  EXPECT_EQ(copy.FJobSlots[2].FJobName, "log job");
  EXPECT_EQ(copy.FJobSlots[2].Count(), 1);
  EXPECT_EQ(copy.FScheduleNames[2], std::vector<std::string>{"s1"});
  ASSERT_EQ(copy.FRestoreFiles.Count(), 1);
  EXPECT_EQ(::Describe(copy.FRestoreFiles.Items(0)->FMoveTargets), "PRIMARY[a=/x]");
  // The documents differ only in the identifier.
  copy.SetID(source.ID());
  EXPECT_EQ(copy.SaveToDocument(), source.SaveToDocument());
}

// SetDefaults keeps the identifier, the action and each slot's job facts, but drops the slot's
// schedules, the schedule names and every setting. The document then equals a fresh job's.
TEST(BackupInfo, SetDefaultsEmptiesTheJobButKeepsIdentityActionAndJobFacts) {
  TBackupInfo job;
  FillEverySetting(job);
  job.FAction = baCreateJobs;
  job.FJobSlots[0].FJobName = "full job";
  job.FJobSlots[0].FBackupType = 0;
  job.FJobSlots[0].Add();
  job.FScheduleNames[0] = {"a"};
  const std::string id = job.ID();
  job.SetDefaults();
  EXPECT_EQ(job.ID(), id);
  EXPECT_EQ(job.FAction, baCreateJobs);
  EXPECT_EQ(job.FJobSlots[0].FJobName, "full job");
  EXPECT_EQ(job.FJobSlots[0].Count(), 0);
  EXPECT_TRUE(job.FScheduleNames[0].empty());
  TBackupInfo fresh;
  fresh.SetID(id);
  EXPECT_EQ(job.SaveToDocument(), fresh.SaveToDocument());
}

TRestoreFileInfo* AddFile(TBackupInfo& job, const std::string& Db, int Type) {
  TRestoreFileInfo* f = job.FRestoreFiles.Add();
  f->FRestoreToDatabase = Db;
  f->FBackupType = Type;
  return f;
}

// Sales has a full, a differential and a log backup. The full is not its database's last, so it
// takes NORECOVERY despite rmRecovery, plus REPLACE and one MOVE per target, the unnamed group
// included. Quotes in names and paths are doubled.
TEST(BuildRestoreOptions, ChainOfFullDifferentialAndLog) {
  TBackupInfo job;
  TRestoreFileInfo* full = AddFile(job, "Sales", btFull);
  full->FRecoveryMode = rmRecovery;  // not the last: NORECOVERY anyway
  AddGroups(full->FMoveTargets, {{"PRIMARY", {{"Sales", "/data/Sales.mdf"}, {"Sales'2", "/data/O'Neil.ndf"}}},
                                  {"", {{"Sales_log", "/data/Sales.ldf"}}}});
  AddFile(job, "Sales", btDifferential);
  TRestoreFileInfo* log = AddFile(job, "Sales", btLog);
  log->FRecoveryMode = rmStandby;
  log->FUndoFile = "/data/it's undo.dat";
  log->FPointInTime = true;
  double day = 0;
  ASSERT_TRUE(CivilToDayNumber(2008, 3, 1, &day));
  log->FStopAt = day + TimeToDayFraction(7, 5, 9);
  TRestoreFileInfo* master = AddFile(job, "Master", btFull);
  master->FMoveTargets = full->FMoveTargets;
  TRestoreFileInfo* other = AddFile(job, "sales", btFileGroup);  // other database: names compare exactly
  other->FRecoveryMode = rmNoRecovery;
  AddFile(job, "x", btLog)->FRecoveryMode = static_cast<TRecoveryMode>(7);

  job.BuildRestoreOptions();
  EXPECT_EQ(job.FRestoreFiles.Items(0)->FParams,
            ", NORECOVERY, REPLACE, MOVE 'Sales' TO '/data/Sales.mdf', MOVE 'Sales''2' TO "
            "'/data/O''Neil.ndf', MOVE 'Sales_log' TO '/data/Sales.ldf'");
  // A middle differential takes NORECOVERY with no REPLACE and no MOVE.
  EXPECT_EQ(job.FRestoreFiles.Items(1)->FParams, ", NORECOVERY");
  // The last log uses STANDBY with the undo file, and STOPAT formats 2008-03-01 07:05:09 as
  // "2008.03.01 07:05:09".
  EXPECT_EQ(job.FRestoreFiles.Items(2)->FParams,
            ", STANDBY = '/data/it''s undo.dat', STOPAT = '2008.03.01 07:05:09'");
  EXPECT_EQ(job.FRestoreFiles.Items(3)->FParams, ", RECOVERY, REPLACE") << "no MOVE into master";
  // "sales" is a different database from "Sales", so this file is its own database's last file and
  // keeps its NORECOVERY mode.
  EXPECT_EQ(job.FRestoreFiles.Items(4)->FParams, ", NORECOVERY, REPLACE");
  // Recovery mode 7 gives an empty tail, without even REPLACE.
  EXPECT_EQ(job.FRestoreFiles.Items(5)->FParams, "") << "unknown recovery mode";
}

TEST(BuildRestoreOptions, MoveOnlyForTheFirstFullOfADatabaseAndStopAtOnlyForLogs) {
  TBackupInfo job;
  AddGroups(AddFile(job, "db", btFull)->FMoveTargets, {{"G", {{"a", "/a"}}}});
  TRestoreFileInfo* second = AddFile(job, "db", btFull);
  AddGroups(second->FMoveTargets, {{"G", {{"a", "/a"}}}});
  second->FPointInTime = true;  // not a log: no STOPAT
  // Only the first full backup of "db" takes MOVE. The second is the last file, so it takes
  // RECOVERY, REPLACE and no STOPAT because it is not a log.
  job.BuildRestoreOptions();
  EXPECT_EQ(job.FRestoreFiles.Items(0)->FParams, ", NORECOVERY, REPLACE, MOVE 'a' TO '/a'");
  EXPECT_EQ(job.FRestoreFiles.Items(1)->FParams, ", RECOVERY, REPLACE");
}

TEST(BuildRestoreOptions, ANewDatabaseNeverTakesReplace) {
  TBackupInfo job;
  TRestoreFileInfo* full = AddFile(job, "Copy", btFull);
  full->FNewDatabase = true;
  AddGroups(full->FMoveTargets, {{"G", {{"a", "/data/Copy.mdf"}}}});
  TRestoreFileInfo* group = AddFile(job, "Copy", btFileGroup);
  group->FNewDatabase = true;
  // With FNewDatabase set, the full backup still takes MOVE but neither file takes REPLACE.
  job.BuildRestoreOptions();
  EXPECT_EQ(job.FRestoreFiles.Items(0)->FParams, ", NORECOVERY, MOVE 'a' TO '/data/Copy.mdf'");
  EXPECT_EQ(job.FRestoreFiles.Items(1)->FParams, ", RECOVERY");
}

}  // namespace
