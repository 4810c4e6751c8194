// The log-shipping wizard's rules without windows: Next per page, the default and offset
// schedules, the databases each box offers, the job handed to the client and its summary.
#include "console/core/LogShippingPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "jobs/model/JobPassword.h"
#include "jobs/util/tests/TempFolder.h"

namespace console {
namespace {

// Schedule times are fractions of a day, and this converts between them and milliseconds.
constexpr double kDay = 24.0 * 60 * 60 * 1000;  // milliseconds

// Turns a clock time into a day fraction; for example At(6, 0) is 21600000 / 86400000 = 0.25.
double At(int Hours, int Minutes, int Seconds = 0, int Ms = 0) {
  return (((Hours * 60.0 + Minutes) * 60 + Seconds) * 1000 + Ms) / kDay;
}
// Milliseconds of a day fraction, rounded, so tables compare exactly.
long long Ms(double Fraction) { return std::llround(Fraction * kDay); }

// A server with the given ID and backup folder, and a filename pattern so that the job defaults
// have one to copy.
std::unique_ptr<jobs::TServerInfo> NewServer(const std::string& ID, const std::string& BackupFolder) {
  auto server = std::make_unique<jobs::TServerInfo>();
  server->FID = ID;
  server->FOptions.BackupFolder = BackupFolder;
  server->FOptions.BackupFilename = "<database>_<datetime>";
  return server;
}

jobs::TDatabaseProperties& AddDatabase(jobs::TServerInfo& Server, const std::string& Name) {
  // Appends by writing the slot at the current count and then bumping the count. It returns the
  // entry so a caller can set flags on it in one line.
  jobs::TDatabaseProperties& entry = Server.FDatabases[static_cast<size_t>(Server.FDatabaseCount++)];
  entry.Name = Name;
  entry.DisplayName = Name;
  return entry;
}

// Each case changes one thing from a fully valid set of choices and names the page whose Next
// should react. A page checks only its own fields: the schedule page passes even with the share
// untested. On the database page the same server and database is refused, a name differing only in
// case is accepted on a server holding both spellings, and SALES is refused. Mail needs a proper
// address, and passwords must match with case counted.
TEST(LogShippingPages, NextFollowsEachPagesRule) {
  auto one = NewServer("{1}", "/b1");
  auto two = NewServer("{2}", "/b2");
  AddDatabase(*one, "Sales");
  AddDatabase(*one, "sales");  // a server whose names tell letter case apart
  TLogShippingChoices ready;
  ready.SourceServer = one.get();
  ready.DestinationServer = two.get();
  ready.SourceDatabase = ready.DestinationDatabase = "Sales";
  ready.BackupFolder = "/b1";
  ready.UndoFile = "/b2/Undo_Sales.dat";
  ready.MoveToFolder = "/b2";
  ready.ShareTested = true;

  // Change is a plain function pointer, which captureless lambdas convert to. One is passed in so
  // that a case can aim the destination at the source's own server.
  struct TCase {
    const char* Name;
    int Page;
    void (*Change)(TLogShippingChoices&, jobs::TServerInfo* One);
    bool Next;
  };
  const TCase cases[] = {
      {"all chosen", lpDatabase, [](TLogShippingChoices&, jobs::TServerInfo*) {}, true},
      {"no source database", lpDatabase, [](TLogShippingChoices& C, jobs::TServerInfo*) { C.SourceDatabase.clear(); }, false},
      {"no destination server", lpDatabase, [](TLogShippingChoices& C, jobs::TServerInfo*) { C.DestinationServer = nullptr; }, false},
      {"one server, one database", lpDatabase, [](TLogShippingChoices& C, jobs::TServerInfo* O) { C.DestinationServer = O; }, false},
      {"one server, names differ in case", lpDatabase,
       [](TLogShippingChoices& C, jobs::TServerInfo* O) {
         C.DestinationServer = O;
         C.DestinationDatabase = "sales";
       },
       true},
      {"one server, a name that resolves to the source", lpDatabase,
       [](TLogShippingChoices& C, jobs::TServerInfo* O) {
         C.DestinationServer = O;
         C.DestinationDatabase = "SALES";
       },
       false},
      {"a new copy on the source's server", lpDatabase,
       [](TLogShippingChoices& C, jobs::TServerInfo* O) {
         C.DestinationServer = O;
         C.DestinationDatabase = "Sales copy";
       },
       true},
      {"a blank copy name", lpDatabase, [](TLogShippingChoices& C, jobs::TServerInfo*) { C.DestinationDatabase = "  "; },
       false},
      {"no backup folder", lpBackupSettings, [](TLogShippingChoices& C, jobs::TServerInfo*) { C.BackupFolder.clear(); }, false},
      {"mail to a bad address", lpBackupSettings,
       [](TLogShippingChoices& C, jobs::TServerInfo*) {
         C.BackupMail = true;
         C.BackupMailTo = "nobody";
       },
       false},
      {"mail to a good address", lpBackupSettings,
       [](TLogShippingChoices& C, jobs::TServerInfo*) {
         C.BackupMail = true;
         C.BackupMailTo = "dba@example.com";
       },
       true},
      {"passwords differ in case", lpBackupSettings,
       [](TLogShippingChoices& C, jobs::TServerInfo*) {
         C.UseEncryption = true;
         C.Password = "Secret";
         C.Confirm = "secret";
       },
       false},
      {"no confirmation", lpBackupSettings,
       [](TLogShippingChoices& C, jobs::TServerInfo*) {
         C.UseEncryption = true;
         C.Password = "Secret";
       },
       false},
      {"passwords equal", lpBackupSettings,
       [](TLogShippingChoices& C, jobs::TServerInfo*) {
         C.UseEncryption = true;
         C.Password = C.Confirm = "Secret";
       },
       true},
      {"no undo file, even without standby", lpRestoreSettings,
       [](TLogShippingChoices& C, jobs::TServerInfo*) { C.UndoFile.clear(); }, false},
      {"no move folder", lpRestoreSettings, [](TLogShippingChoices& C, jobs::TServerInfo*) { C.MoveToFolder.clear(); }, false},
      {"share not tested", lpShareFolder, [](TLogShippingChoices& C, jobs::TServerInfo*) { C.ShareTested = false; }, false},
      {"schedules", lpSchedule, [](TLogShippingChoices& C, jobs::TServerInfo*) { C.ShareTested = false; }, true},
  };
  for (const TCase& test : cases) {
    // Copies the base choices so that no case's change leaks into the next.
    TLogShippingChoices choices = ready;
    test.Change(choices, one.get());
    EXPECT_EQ(CanLeaveLogShippingPage(test.Page, choices), test.Next) << test.Name;
  }
}

// The default is daily, every 30 minutes, from 1 ms after midnight to 23:59:59.059. It starts on
// the integer day of 46000.75 and has no end date.
TEST(LogShippingSchedules, TheRestoreStartFollowsTheBackupByTheOffsetAndWrapsPastMidnight) {
  jobs::TScheduleInfo daily;
  SetDefaultLogShippingSchedule(daily, 46000.75);
  EXPECT_EQ(daily.FKind, jobs::skRecurring);
  EXPECT_EQ(daily.FFrequency, jobs::sfDaily);
  EXPECT_EQ(daily.FEveryDays, 1);
  EXPECT_FALSE(daily.FOnceADay);
  EXPECT_EQ(daily.FInterval, 30);
  EXPECT_TRUE(daily.FIntervalInMinutes);
  EXPECT_EQ(Ms(daily.FStartTime), 1);
  EXPECT_EQ(Ms(daily.FEndTime), Ms(At(23, 59, 59, 59)));
  EXPECT_EQ(daily.FStartDate, 46000);
  EXPECT_EQ(daily.FEndDate, 0);

  // A once-a-day variant at 23:30, to show that the offset shifts the once time and wraps it past
  // midnight.
  jobs::TScheduleInfo once = daily;
  once.FOnceADay = true;
  once.FOnceTime = At(23, 30);
  struct TCase {
    const jobs::TScheduleInfo& Base;
    int Offset;
    double WantStart;  // the once time for a once-a-day schedule
    const char* AgentTime;
  };
  // For example 23:30 + 30 minutes wraps to 00:00, whose agent time is "0". 23:30 + 360 gives
  // 05:30, that is "53000". The agent time drops milliseconds and leading zeros: 00:10:00.001 is
  // "1000".
  const TCase cases[] = {
      {daily, 10, At(0, 10, 0, 1), "1000"},
      {daily, 360, At(6, 0, 0, 1), "60000"},
      {once, 29, At(23, 59), "235900"},
      {once, 30, At(0, 0), "0"},
      {once, 45, At(0, 15), "1500"},
      {once, 360, At(5, 30), "53000"},
  };
  for (const TCase& test : cases) {
    // Only the time that is in use moves, the once time for once-a-day and the start time
    // otherwise. The end time and the unused time are kept as they were.
    const jobs::TScheduleInfo shifted = OffsetSchedule(test.Base, test.Offset);
    const double start = shifted.FOnceADay ? shifted.FOnceTime : shifted.FStartTime;
    EXPECT_EQ(Ms(start), Ms(test.WantStart)) << test.Offset;
    EXPECT_EQ(jobs::FormatAgentTime(start), test.AgentTime) << test.Offset;
    EXPECT_EQ(shifted.FEndTime, test.Base.FEndTime) << "the window's end stays";
    // What stays in place is the other time of the pair.
    if (shifted.FOnceADay) EXPECT_EQ(shifted.FStartTime, test.Base.FStartTime);
    else EXPECT_EQ(shifted.FOnceTime, test.Base.FOnceTime);
  }
}

// System databases never appear. The source list also drops suspect, emergency, read-only,
// restoring and recovering databases. The order of addition is kept, and a null server gives an
// empty list.
TEST(LogShippingDatabases, TheSourceBoxOffersOnlyHealthyUserDatabasesTheDestinationEveryUserDatabase) {
  auto server = NewServer("{1}", "/b");
  AddDatabase(*server, "master").IsSystemDatabase = true;
  AddDatabase(*server, "Good");
  AddDatabase(*server, "Suspect").IsSuspect = true;
  AddDatabase(*server, "Emergency").IsEmergency = true;
  AddDatabase(*server, "ReadOnly").IsReadOnly = true;
  AddDatabase(*server, "Restoring").IsRestoring = true;
  AddDatabase(*server, "Recovering").IsRecovering = true;
  const auto names = [&](bool HealthyOnly) {
    std::vector<std::string> out;
    for (const TDatabaseChoice& choice : LogShippingDatabases(server.get(), HealthyOnly)) out.push_back(choice.Name);
    return out;
  };
  EXPECT_EQ(names(true), std::vector<std::string>{"Good"});
  EXPECT_EQ(names(false),
            (std::vector<std::string>{"Good", "Suspect", "Emergency", "ReadOnly", "Restoring", "Recovering"}));
  EXPECT_TRUE(LogShippingDatabases(nullptr, true).empty());
}

// Two servers, each with its own agent key pair in its own folder under FKeys, and a job already
// given the source's defaults.
class LogShippingJob : public ::testing::Test {
 protected:
  void SetUp() override {
    FSource = NewServer("{S}", "/src/backups");
    FDestination = NewServer("{D}", "/dst/backups");
    FDestination->FServerProperties.DataDirectory = "/dst/data";
    AddDatabase(*FSource, "Other");
    AddDatabase(*FSource, "Sales");
    FSource->FOptions.FAgentPublicKey = KeyOf("source");
    FDestination->FOptions.FAgentPublicKey = KeyOf("destination");
    FChoices.SourceServer = FSource.get();
    FChoices.DestinationServer = FDestination.get();
    FChoices.SourceDatabase = "Sales";
    FChoices.DestinationDatabase = "SalesCopy";
    FChoices.BackupFolder = "/src/backups";
    // For this destination the default undo file is /dst/backups/Undo_SalesCopy.dat, which the
    // standby test expects.
    FChoices.UndoFile = DefaultUndoFile(FDestination.get(), "SalesCopy");
    FChoices.MoveToFolder = "/dst/done";
    FChoices.Share = "/mnt/share";
    // Fills the job from the source server: its backup folder and one entry per database, as the
    // first test checks, plus the slot schedules.
    ApplySourceDefaults(FJob, FSource.get(), 46000);
    // The restore slot's interval is changed here. Restoring by the offset replaces it with the
    // backup's 30, while an own restore schedule keeps 15.
    FJob.FJobSlots[1].Items(0)->FInterval = 15;  // as if edited; the offset overrides it
  }
  // Clears the variable so that no later test picks up this fixture's key folder.
  void TearDown() override { ::unsetenv("ARKWELL_CONFIG_DIR"); }

  // The public key of an agent whose key pair lives in its own folder.
  std::string KeyOf(const std::string& Agent) {
    ::setenv("ARKWELL_CONFIG_DIR", (FKeys / Agent).c_str(), 1);
    // The key is read from the folder the variable now points at, so each agent gets a distinct
    // key.
    return jobs::AgentPublicKey();
  }
  // Opens Sealed as the named agent; "" when that agent cannot open it.
  std::string OpenAs(const std::string& Agent, const std::string& Sealed) {
    ::setenv("ARKWELL_CONFIG_DIR", (FKeys / Agent).c_str(), 1);
    try {
      // Opening with the wrong agent's key throws. The empty string lets the tests compare both
      // outcomes the same way.
      return jobs::UnprotectJobPassword(Sealed);
    } catch (const std::exception&) {
      return "";
    }
  }

  TempFolder FKeys;
  std::unique_ptr<jobs::TServerInfo> FSource, FDestination;
  TLogShippingChoices FChoices;
  jobs::TBackupInfo FJob;
};

TEST_F(LogShippingJob, TheJobBacksUpOntoTheShareRestoresFromItAndRestoresLogsByTheOffsetSchedule) {
  EXPECT_EQ(FJob.BackupFolder, "/src/backups");
  ASSERT_EQ(FJob.FDatabases.Count(), 2);
  // Naming comes before filling. The slots get names with the given stamp, while the job's own
  // name stays empty.
  NameLogShippingJobs(FJob, FChoices, "14.12.2026 10:30:00");
  FillLogShippingJob(FChoices, FJob, "20261214103000");

  // The stamp passed to the fill goes into the full backup's file name.
  EXPECT_EQ(FJob.BackupFilename, "logshipping_full_Sales_20261214103000.akb");
  EXPECT_EQ(FJob.BackupType, 0);
  EXPECT_TRUE(FJob.BackupDelete);
  EXPECT_EQ(FJob.BackupDeleteHours, 10);
  EXPECT_EQ(FJob.BackupDeleteOptions, 1);
  EXPECT_FALSE(FJob.VerifyFile);
  EXPECT_TRUE(FJob.SendOnFailure);
  EXPECT_TRUE(FJob.OverwriteExistFile);
  EXPECT_TRUE(FJob.CopyTo);
  EXPECT_EQ(FJob.CopyToFolder, "/mnt/share");
  EXPECT_TRUE(FJob.UseCompression);
  EXPECT_EQ(FJob.CompressionLevel, 1);
  EXPECT_FALSE(FJob.UseEncryption);
  EXPECT_EQ(FJob.Password, "");
  EXPECT_FALSE(FJob.FDatabases.Find("Other")->Selected);
  EXPECT_TRUE(FJob.FDatabases.Find("Sales")->Selected);
  EXPECT_TRUE(FJob.MoveTo);
  EXPECT_EQ(FJob.MoveToFolder, "/dst/done");
  EXPECT_TRUE(FJob.RestoreDelete);
  EXPECT_EQ(FJob.RestoreDeleteHours, 10);
  EXPECT_EQ(FJob.FDestinationServer, FDestination.get());
  EXPECT_EQ(FJob.Name, "");

  ASSERT_EQ(FJob.FRestoreFiles.Count(), 1);
  EXPECT_EQ(FJob.FRestoreFiles.FDataFolder, "/dst/data");
  const jobs::TRestoreFileInfo& file = *FJob.FRestoreFiles.Items(0);
  EXPECT_EQ(file.FBackupType, jobs::btFull);
  EXPECT_EQ(file.FDatabaseName, "Sales");
  EXPECT_EQ(file.FRestoreToDatabase, "SalesCopy");
  EXPECT_TRUE(file.FNewDatabase) << "without the user's yes no database is replaced";
  // The restore reads the full backup from the share the backup is copied to, and not from the
  // source's folder.
  EXPECT_EQ(file.FSourceFile, "/mnt/share/logshipping_full_Sales_20261214103000.akb");
  EXPECT_EQ(file.FEncryption, -1);
  EXPECT_EQ(file.FRecoveryMode, jobs::rmNoRecovery);
  // Without standby no undo file is set, even though the choices hold one.
  EXPECT_EQ(file.FUndoFile, "");
  EXPECT_FALSE(file.FPointInTime);

  // Slot 0 backs up logs and slot 1 restores them, each with one schedule. Slot 2 is left unused
  // with type -1.
  for (size_t slot : {0u, 1u}) {
    EXPECT_EQ(FJob.FJobSlots[slot].FBackupType, jobs::btLog);
    ASSERT_EQ(FJob.FJobSlots[slot].Count(), 1);
  }
  EXPECT_EQ(FJob.FJobSlots[0].FJobName, "Arkwell Manager log shipping job for Sales created 14.12.2026 10:30:00");
  EXPECT_EQ(FJob.FJobSlots[1].FJobName, "Arkwell Manager log shipping job for SalesCopy created 14.12.2026 10:30:00");
  const jobs::TScheduleInfo& restore = *FJob.FJobSlots[1].Items(0);
  EXPECT_EQ(restore.FInterval, 30);
  // The restore starts the offset after the backup's start: 00:00:00.001 plus 10 minutes.
  EXPECT_EQ(Ms(restore.FStartTime), Ms(At(0, 10, 0, 1)));
  EXPECT_EQ(FJob.FJobSlots[2].FBackupType, -1);
}

TEST_F(LogShippingJob, AnOwnRestoreScheduleStandbyAndEncryptionReachTheJob) {
  FChoices.RestoreByOffset = false;
  FChoices.Standby = true;
  FChoices.UseEncryption = true;
  FChoices.Password = FChoices.Confirm = "s3cr'et";
  FChoices.DeleteOldMoved = false;
  FChoices.BackupMail = true;
  FChoices.BackupMailTo = "dba@example.com";
  FChoices.ReplaceDestination = true;
  // Filling the same job again for each key type shows the key type reaching both the restore file
  // and the job.
  for (int keyType : {0, 1}) {
    FChoices.KeyType = keyType;
    FillLogShippingJob(FChoices, FJob, "20261214103000");
    const jobs::TRestoreFileInfo& file = *FJob.FRestoreFiles.Items(0);
    EXPECT_EQ(file.FEncryption, keyType);
    EXPECT_EQ(FJob.EncryptionType, keyType);
  }
  EXPECT_TRUE(FJob.SendMail);
  EXPECT_EQ(FJob.SendTo, "dba@example.com");
  EXPECT_EQ(FJob.FJobSlots[1].Items(0)->FInterval, 15);  // as edited, not shifted
  const jobs::TRestoreFileInfo& file = *FJob.FRestoreFiles.Items(0);
  EXPECT_EQ(file.FRecoveryMode, jobs::rmStandby);
  EXPECT_EQ(file.FUndoFile, "/dst/backups/Undo_SalesCopy.dat");
  EXPECT_FALSE(file.FNewDatabase) << "the user agreed to replace the database";
  // Turning off deletion of old moved files turns off the restore-side deletion.
  EXPECT_FALSE(FJob.RestoreDelete);
  // Each password opens only at the agent that needs it: the backup's at the source, the
  // restore file's at the destination; neither is kept in clear.
  EXPECT_EQ(FJob.Password.find("s3cr"), std::string::npos);
  // The backup password is sealed for the source agent only and the restore file's for the
  // destination only, so each opens at one agent and nowhere else.
  EXPECT_EQ(OpenAs("source", FJob.Password), "s3cr'et");
  EXPECT_EQ(OpenAs("destination", file.FPassword), "s3cr'et");
  EXPECT_EQ(OpenAs("destination", FJob.Password), "");
  EXPECT_EQ(OpenAs("source", file.FPassword), "");
}

TEST_F(LogShippingJob, TheSummaryNamesBothSidesAndNeverThePassword) {
  FChoices.UseEncryption = true;
  FChoices.Password = FChoices.Confirm = "hidden-pw";
  FChoices.DeleteOld = false;
  FChoices.DeleteOldMovedCount = 3;
  // The summary shows unit 2 as Weeks, as the expected "3 Weeks" line shows.
  FChoices.DeleteOldMovedUnit = 2;
  NameLogShippingJobs(FJob, FChoices, "now");
  const std::vector<TSummaryLine> lines = LogShippingSummary(FChoices, FJob);
  std::vector<std::string> headings, texts;
  for (const TSummaryLine& line : lines) {
    (line.Heading ? headings : texts).push_back(line.Text);
    // Every line, headings included, is searched for the password.
    EXPECT_EQ(line.Text.find("hidden-pw"), std::string::npos);
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Backup transaction logs", "Copy backups to network share",
                                                "Restore transaction log backups"}));
  // Lines must match in full, tab included; a part match does not count.
  const auto has = [&](const std::string& Text) { return std::find(texts.begin(), texts.end(), Text) != texts.end(); };
  EXPECT_TRUE(has("Database\tSales"));
  EXPECT_TRUE(has("Database\tSalesCopy"));
  EXPECT_TRUE(has("Delete existing backup files\tNo"));
  EXPECT_TRUE(has("Network share\t/mnt/share"));
  EXPECT_TRUE(has("Move to folder\t/dst/done"));
  EXPECT_TRUE(has("Delete backup files not needed for the last\t3 Weeks"));
  EXPECT_TRUE(has("Job Name\tArkwell Manager log shipping job for SalesCopy created now"));
}

}  // namespace
}  // namespace console
