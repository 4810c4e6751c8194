// The backup wizard's rules without a window: pages by mode and type, each page's rule,
// the job the choices make, the job names and the summary.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "console/core/BackupWizardModel.h"
#include "console/core/CompressionChoices.h"

namespace console {
namespace {

using M = TBackupWizardMode;
using jobs::TBackupInfo;

// The four flags run full, differential, log, filegroup, as the differential flags further down
// and the log slot index 2 in the schedule cases show.
const TBackupTypeFlags kFull{true, false, false, false};
const TBackupTypeFlags kLog{false, false, true, false};
const TBackupTypeFlags kFileGroup{false, false, false, true};
const TBackupTypeFlags kFullAndLog{true, false, true, false};

// A tag of 0 marks a shown page; the result lists the shown page indexes in order.
std::vector<int> ShownPages(const std::array<int, kBackupWizardPages>& Tags) {
  std::vector<int> shown;
  for (int i = 0; i < kBackupWizardPages; ++i)
    if (Tags[static_cast<size_t>(i)] == 0) shown.push_back(i);
  return shown;
}

// Example: BackupNow with filegroups adds page 2 as "Step 2 (continued)" and keeps the count at 5;
// EditJobs drops page 0, and TailLog shows only pages 3, 4 and 6.
TEST(BackupWizardModelTest, EachModeShowsItsPagesWithStepNumbersThatTheFilegroupPageDoesNotShift) {
  struct TCase {
    M Mode;
    TBackupTypeFlags Types;
    std::vector<int> Shown;
    std::vector<std::string> Steps;  // of the shown pages, in order
  } cases[] = {
      {M::BackupNow, kFull, {0, 1, 3, 4, 6}, {"Step 1 of 5", "Step 2 of 5", "Step 3 of 5", "Step 4 of 5", "Step 5 of 5"}},
      {M::BackupNow, kFileGroup, {0, 1, 2, 3, 4, 6},
       {"Step 1 of 5", "Step 2 of 5", "Step 2 (continued) of 5", "Step 3 of 5", "Step 4 of 5", "Step 5 of 5"}},
      {M::NewJobs, kFullAndLog, {0, 1, 3, 4, 5, 6},
       {"Step 1 of 6", "Step 2 of 6", "Step 3 of 6", "Step 4 of 6", "Step 5 of 6", "Step 6 of 6"}},
      {M::NewJobs, TBackupTypeFlags{true, false, false, true}, {0, 1, 2, 3, 4, 5, 6},
       {"Step 1 of 6", "Step 2 of 6", "Step 2 (continued) of 6", "Step 3 of 6", "Step 4 of 6", "Step 5 of 6",
        "Step 6 of 6"}},
      {M::EditJobs, kLog, {1, 3, 4, 5, 6}, {"Step 1 of 5", "Step 2 of 5", "Step 3 of 5", "Step 4 of 5", "Step 5 of 5"}},
      {M::TailLog, kFileGroup, {3, 4, 6}, {"Step 1 of 3", "Step 2 of 3", "Step 3 of 3"}},
  };
  for (const TCase& c : cases) {
    const auto tags = PageTags(c.Mode, c.Types);
    // ASSERT ends the test when the pages differ, since the step texts would then belong to other
    // pages; ModeCaption labels the failure.
    ASSERT_EQ(ShownPages(tags), c.Shown) << ModeCaption(c.Mode);
    for (size_t i = 0; i < c.Shown.size(); ++i) EXPECT_EQ(StepText(c.Shown[i], tags), c.Steps[i]) << ModeCaption(c.Mode);
  }
  EXPECT_EQ(ModeCaption(M::TailLog), "Backup Transaction Log Tail");
}

// A job with the databases a, b and c, b selected.
struct TJobFixture {
  TBackupInfo Job;
  // Databases are added by name only; selecting b at index 1 gives the single selected database
  // that most cases rely on.
  TJobFixture() {
    for (const char* name : {"a", "b", "c"}) Job.FDatabases.Add()->DatabaseName = name;
    Job.FDatabases.Items(1)->Selected = true;
  }
};

// Choices that pass the server, setting and compression rules as they stand, so each case below
// changes one thing. The file name pattern shows that placeholders in angle brackets pass, while
// the lone '<' in "a<b" fails.
TBackupWizardChoices ValidChoices() {
  TBackupWizardChoices c;
  c.ServerSelected = true;
  c.BackupFolder = "/var/backups";
  c.BackupFilename = "<server>_<type>_<database>_<datetime>";
  return c;
}

TEST(BackupWizardModelTest, EveryPageHasItsRuleForLeavingIt) {
  struct TCase {
    const char* Name;
    int Page;
    M Mode;
    std::function<void(TBackupWizardChoices&, TBackupInfo&)> Change;
    bool Holds;
  } cases[] = {
      {"valid choices leave the server page", wpTemplate, M::BackupNow, {}, true},
      {"no server", wpTemplate, M::BackupNow, [](auto& C, auto&) { C.ServerSelected = false; }, false},
      {"a query still runs", wpTemplate, M::BackupNow, [](auto& C, auto&) { C.Busy = true; }, false},
      {"one database selected", wpBackupType, M::BackupNow, {}, true},
      {"no database selected", wpBackupType, M::BackupNow,
       [](auto&, auto& J) { J.FDatabases.Items(1)->Selected = false; }, false},
      {"new jobs with filegroups alone", wpBackupType, M::NewJobs, [](auto& C, auto&) { C.Types = kFileGroup; }, false},
      {"new jobs with full and log", wpBackupType, M::NewJobs, [](auto& C, auto&) { C.Types = kFullAndLog; }, true},
      {"filegroups not loaded give an empty selection", wpFileGroup, M::BackupNow, {}, false},
      {"a filegroup chosen", wpFileGroup, M::BackupNow,
       [](auto&, auto& J) { J.FDatabases.Items(1)->FileGroups.Add()->Name = "PRIMARY"; }, true},
      {"invalid character in the pattern", wpSetting, M::BackupNow,
       [](auto& C, auto&) { C.BackupFilename = "a<b"; }, false},
      {"empty folder", wpSetting, M::BackupNow, [](auto& C, auto&) { C.BackupFolder.clear(); }, false},
      {"mail without an at sign", wpSetting, M::BackupNow,
       [](auto& C, auto&) {
         C.SendMail = true;
         C.SendTo = "admin.example.com";
       },
       false},
      {"mail to a valid address", wpSetting, M::BackupNow,
       [](auto& C, auto&) {
         C.SendMail = true;
         C.SendTo = "admin@example.com";
       },
       true},
      {"copy without a folder", wpSetting, M::BackupNow, [](auto& C, auto&) { C.CopyTo = true; }, false},
      {"folder and copy in the object store", wpSetting, M::BackupNow,
       [](auto& C, auto&) {
         // The object store prefix is accepted for both folders when a bucket follows it; the next
         // case shows that the prefix alone fails.
         C.BackupFolder = "s3://backups/nightly/";
         C.CopyTo = true;
         C.CopyToFolder = "s3://offsite/";
       },
       true},
      {"an object store folder without a bucket", wpSetting, M::BackupNow,
       [](auto& C, auto&) { C.BackupFolder = "s3://"; }, false},
      {"delete old files with a cleared count", wpSetting, M::BackupNow,
       [](auto& C, auto&) {
         // The count is checked only while DeleteOld is set, as the case after this one shows.
         C.DeleteOld = true;
         C.DeleteCount.reset();
       },
       false},
      {"a cleared count while old files stay", wpSetting, M::BackupNow, [](auto& C, auto&) { C.DeleteCount.reset(); },
       true},
      {"encryption without a password", wpCompression, M::BackupNow, [](auto& C, auto&) { C.UseEncryption = true; },
       false},
      {"passwords that differ in case", wpCompression, M::BackupNow,
       [](auto& C, auto&) {
         // Password and Confirm are compared case-sensitively.
         C.UseEncryption = true;
         C.Password = "Secret";
         C.Confirm = "secret";
       },
       false},
      {"matching passwords", wpCompression, M::BackupNow,
       [](auto& C, auto&) {
         C.UseEncryption = true;
         C.Password = C.Confirm = "Secret";
       },
       true},
      {"a checked type without schedules", wpSchedule, M::NewJobs,
       [](auto& C, auto& J) {
         // Slot 0 is full and slot 2 is log; scheduling only the full slot fails because log is
         // checked too.
         C.Types = kFullAndLog;
         J.FJobSlots[0].Add();
       },
       false},
      {"each checked type scheduled", wpSchedule, M::NewJobs,
       [](auto& C, auto& J) {
         C.Types = kFullAndLog;
         J.FJobSlots[0].Add();
         J.FJobSlots[2].Add();
       },
       true},
      {"an edited job without schedules", wpSchedule, M::EditJobs, [](auto& C, auto&) { C.Types = kLog; }, true},
      {"the last page has no Next", wpConfirmation, M::BackupNow, {}, false},
  };
  for (const TCase& c : cases) {
    // Fresh fixture and choices for each case keep one case's change out of the next.
    TJobFixture fixture;
    TBackupWizardChoices choices = ValidChoices();
    // Cases with no change test the baseline as it stands.
    if (c.Change) c.Change(choices, fixture.Job);
    EXPECT_EQ(PageRuleHolds(c.Page, c.Mode, choices, fixture.Job), c.Holds) << c.Name;
  }
}

TEST(BackupWizardModelTest, TheFilegroupRuleStoresEachSelectedDatabasesFileSelection) {
  // b gets one filegroup with data1 selected and data2 not; the rule writes b's FileSelection
  // while it checks.
  TJobFixture fixture;
  jobs::TFileGroupInfo& group = *fixture.Job.FDatabases.Items(1)->FileGroups.Add();
  group.Name = "Data";
  group.Files.Add()->LogicalName = "data1";
  group.Files.Add()->LogicalName = "data2";
  group.Files.Items(1)->Selected = false;
  EXPECT_TRUE(PageRuleHolds(wpFileGroup, M::BackupNow, ValidChoices(), fixture.Job));
  EXPECT_EQ(fixture.Job.FDatabases.Items(1)->FileSelection, "FILE=\"data1\"");
  // With no file selected, the rule fails and FileSelection is emptied rather than left at its
  // last value.
  group.Files.Items(0)->Selected = false;
  EXPECT_FALSE(PageRuleHolds(wpFileGroup, M::BackupNow, ValidChoices(), fixture.Job));
  EXPECT_EQ(fixture.Job.FDatabases.Items(1)->FileSelection, "");
}

TEST(BackupWizardModelTest, FinishWaitsForADatabaseATemplateNameAndEveryJobName) {
  TJobFixture fixture;
  const TBackupInfo& job = fixture.Job;
  TBackupWizardChoices c = ValidChoices();
  // The baseline can finish. Saving as a template then needs a TemplateName, except in NewJobs,
  // which has no template.
  EXPECT_TRUE(CanFinish(M::BackupNow, c, job));
  c.SaveAsTemplate = true;
  EXPECT_FALSE(CanFinish(M::BackupNow, c, job));
  EXPECT_TRUE(CanFinish(M::NewJobs, c, job));  // no template in the schedule modes
  c.TemplateName = "Nightly";
  EXPECT_TRUE(CanFinish(M::TailLog, c, job));
  // A job name left empty blocks finishing until it is filled.
  c.JobNames = {{0, "Full", "Backup full"}, {2, "Transaction Log", ""}};
  EXPECT_FALSE(CanFinish(M::NewJobs, c, job));
  c.JobNames[1].Name = "log";
  EXPECT_TRUE(CanFinish(M::EditJobs, c, job));
  // With b deselected no database is selected, so even the tail log cannot finish.
  fixture.Job.FDatabases.Items(1)->Selected = false;  // a tail log of a database the server lacks
  EXPECT_FALSE(CanFinish(M::TailLog, c, job));
}

// Both formatters ignore their value, so the job names here are fixed whatever the day number.
const jobs::TDateTimeFormats kFixedFormats{[](double) { return std::string("15.12.2026"); },
                                           [](double) { return std::string("10:30:00"); }};

TEST(BackupWizardModelTest, NewJobNamesCarryTheTypeAndTheClockAndEditedOnesTheirCurrentName) {
  TBackupInfo job;
  job.FJobSlots[2].FJobName = "Nightly log";
  // Gives one name for each checked type, in slot order, made of the type's text and the fixed
  // date and time; the day number matters only through the formatters.
  const auto names = BuildJobNames(M::NewJobs, kFullAndLog, job, 46371.4375, kFixedFormats);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Type, 0);
  EXPECT_EQ(names[0].Caption, "Full");
  EXPECT_EQ(names[0].Name, "Backup full job created 15.12.2026 10:30:00");
  EXPECT_EQ(names[1].Type, 2);
  EXPECT_EQ(names[1].Name, "Backup transaction log job created 15.12.2026 10:30:00");
  // EditJobs takes the slot's current name, and BackupNow makes no job names.
  const auto edited = BuildJobNames(M::EditJobs, kLog, job, 0, kFixedFormats);
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].Name, "Nightly log");
  EXPECT_TRUE(BuildJobNames(M::BackupNow, kFull, job, 0, kFixedFormats).empty());
}

TEST(BackupWizardModelTest, FillJobWritesEveryChoiceAndTheSlotsOfTheJobNames) {
  TBackupWizardChoices c = ValidChoices();
  // RemoveTruncateLog false gives TruncateLogOption 0 in BackupNow, yet the tail log below writes
  // 2.
  c.RemoveTruncateLog = false;
  c.Overwrite = true;
  c.DeleteOld = true;
  c.DeleteCount = 14;
  c.DeleteUnit = 2;
  c.Verify = true;
  c.CopyTo = true;
  c.CopyToFolder = "/mnt/copy";
  c.SendMail = true;
  c.SendTo = "ops@example.com";
  c.SendOnFailure = true;
  c.CompressionLevel = 2;
  c.UseEncryption = true;
  c.KeyType = 0;
  c.Password = c.Confirm = "pw";
  c.PasswordRetyped = true;
  c.TemplateName = "Weekly";
  // Prefixes the password so the test can tell whether FillJob passed it through protect.
  const auto protect = [](const std::string& Password) { return "sealed:" + Password; };

  TBackupInfo job;
  FillJob(c, M::BackupNow, jobs::btDifferential, protect, job);
  EXPECT_EQ(job.TruncateLogOption, 0);
  EXPECT_EQ(job.BackupFolder, "/var/backups");
  EXPECT_EQ(job.BackupFilename, c.BackupFilename);
  EXPECT_TRUE(job.OverwriteExistFile && job.BackupDelete && job.VerifyFile && job.CopyTo && job.SendMail);
  // DeleteCount lands in BackupDeleteHours and DeleteUnit in BackupDeleteOptions.
  EXPECT_EQ(job.BackupDeleteHours, 14);
  EXPECT_EQ(job.BackupDeleteOptions, 2);
  EXPECT_EQ(job.CopyToFolder, "/mnt/copy");
  EXPECT_EQ(job.SendTo, "ops@example.com");
  EXPECT_TRUE(job.SendOnFailure);
  // Level 2 also sets UseCompression.
  EXPECT_TRUE(job.UseCompression);
  EXPECT_EQ(job.CompressionLevel, 2);
  EXPECT_TRUE(job.UseEncryption);
  EXPECT_EQ(job.EncryptionType, 0);
  EXPECT_EQ(job.Password, "sealed:pw");
  EXPECT_EQ(job.Name, "Weekly");
  EXPECT_EQ(job.BackupType, jobs::btDifferential);

  // A loaded password that was not typed again stays the job's; the tail log keeps 2.
  c.PasswordRetyped = false;
  // Password and Confirm hold text that must not reach the job, since PasswordRetyped is false.
  c.Password = c.Confirm = "placeholder";
  job.Password = "sealed:loaded";
  FillJob(c, M::TailLog, jobs::btLog, protect, job);
  EXPECT_EQ(job.Password, "sealed:loaded");
  EXPECT_EQ(job.TruncateLogOption, 2);

  // New jobs: one slot per row, the others empty, no template name.
  c.JobNames = {{0, "Full", "nightly full"}, {2, "Transaction Log", "hourly log"}};
  // Slot 1 starts with a type that no row names, so FillJob must reset it to -1.
  job.FJobSlots[1].FBackupType = 1;
  // NewJobs passes -1 as the backup type, and the job gets no name even though TemplateName is
  // still set.
  FillJob(c, M::NewJobs, -1, protect, job);
  EXPECT_EQ(job.BackupType, -1);
  EXPECT_EQ(job.Name, "");
  EXPECT_EQ(job.FJobSlots[0].FJobName, "nightly full");
  EXPECT_EQ(job.FJobSlots[0].FBackupType, 0);
  EXPECT_EQ(job.FJobSlots[1].FBackupType, -1);
  EXPECT_EQ(job.FJobSlots[2].FJobName, "hourly log");
  EXPECT_EQ(job.FJobSlots[2].FBackupType, 2);
  EXPECT_EQ(job.FJobSlots[3].FBackupType, -1);

  // Edit mode: only the edited type's row renames its slot.
  c.JobNames = {{2, "Transaction Log", "renamed"}};
  // Only slot 2 is renamed; the job's own BackupType follows the argument.
  FillJob(c, M::EditJobs, jobs::btLog, protect, job);
  EXPECT_EQ(job.FJobSlots[2].FJobName, "renamed");
  EXPECT_EQ(job.BackupType, jobs::btLog);
}

// The lists show the original three choices, then the zstd levels; each position stands
// for the job's level, and the summary names a zstd level as the list does.
TEST(BackupWizardModelTest, CompressionChoicesMapListPositionsToTheJobsLevels) {
  // List positions 0 to 5 map to these levels and back; the first three are the original choices.
  const int levels[] = {0, 1, 2, 9, 10, 11};
  ASSERT_EQ(CompressionChoices().size(), std::size(levels));
  for (int index = 0; index < static_cast<int>(std::size(levels)); ++index) {
    EXPECT_EQ(CompressionChoiceLevel(index), levels[index]);
    EXPECT_EQ(CompressionChoiceIndex(levels[index]), index);
  }
  EXPECT_EQ(CompressionLevelName(1), "Normal");
  EXPECT_EQ(CompressionLevelName(9), "Zstandard 1 (fast)");
  EXPECT_EQ(CompressionLevelName(11), "Zstandard 9 (slower, small)");
  // levels the file format has but no list offers, and no choice at all
  EXPECT_EQ(CompressionChoiceIndex(4), -1);
  EXPECT_EQ(CompressionLevelName(4), "");
  // Position -1, meaning no choice, falls back to level 0.
  EXPECT_EQ(CompressionChoiceLevel(-1), 0);

  TJobFixture fixture;
  TBackupWizardChoices c = ValidChoices();
  // Level 10, list position 4, appears in the summary under the name the list uses.
  c.CompressionLevel = 10;
  std::string all;
  for (const TSummaryLine& line : BuildSummary(M::BackupNow, c, fixture.Job, "SQL1")) all += line.Text + "\n";
  EXPECT_NE(all.find("Compression\t\t\tZstandard 3 (fast, smaller)\n"), std::string::npos) << all;
}

TEST(BackupWizardModelTest, TheSummaryDescribesTheChoicesAndNeverThePassword) {
  TJobFixture fixture;
  TBackupWizardChoices c = ValidChoices();
  c.UseEncryption = true;
  c.KeyType = 0;
  // The summary must not contain this password text anywhere.
  c.Password = c.Confirm = "TopSecret42";
  c.DeleteOld = true;
  c.DeleteCount = 3;
  c.DeleteUnit = 2;
  const auto lines = BuildSummary(M::BackupNow, c, fixture.Job, "SQL1");
  std::string all;
  for (const TSummaryLine& line : lines) all += line.Text + "\n";
  EXPECT_EQ(all.find("TopSecret42"), std::string::npos);
  EXPECT_NE(all.find("SQL Server\t\t\tSQL1\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Database\t\t\tb\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Backup types\t\t\tFull\n"), std::string::npos) << all;
  // DeleteUnit 2 reads as Weeks, and KeyType 0 as AES 128 bit, in the summary.
  EXPECT_NE(all.find("Delete backup files not needed for the last\t3 Weeks\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Encryption\t\t\tAES 128 bit\n"), std::string::npos) << all;
  // The baseline's compression level shows as Fastest.
  EXPECT_NE(all.find("Compression\t\t\tFastest\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Send Email notification\t\tNo\n"), std::string::npos) << all;
  EXPECT_TRUE(lines.front().Heading);

  // With three databases selected the summary gives a count, and the two checked types are joined
  // by a comma.
  for (int i = 0; i < 3; ++i) fixture.Job.FDatabases.Items(i)->Selected = true;
  c.Types = kFullAndLog;
  std::string many;
  for (const TSummaryLine& line : BuildSummary(M::NewJobs, c, fixture.Job, "SQL1")) many += line.Text + "\n";
  EXPECT_NE(many.find("Database\t\t\t3 databases\n"), std::string::npos) << many;
  EXPECT_NE(many.find("Backup types\t\t\tFull, Transaction Log\n"), std::string::npos) << many;
}

TEST(BackupWizardModelTest, IneligibleDatabasesExplainThemselvesAndGroupClicksSkipThem) {
  jobs::TDatabaseProperties neverBackedUp;
  neverBackedUp.Name = "Fresh";
  // RecoveryModel 1 reads as Simple in the hint; with the last full backup Unknown, the database
  // may take a full backup but not a differential.
  neverBackedUp.RecoveryModel = 1;
  EXPECT_TRUE(IsDatabaseEligible(neverBackedUp, kFull));
  const TBackupTypeFlags differential{false, true, false, false};
  EXPECT_FALSE(IsDatabaseEligible(neverBackedUp, differential));
  const std::string hint = DatabaseHint(neverBackedUp, differential);
  // The hint for an ineligible database starts with its name and ends with a full stop; for an
  // eligible one it starts with the recovery model and last full backup lines.
  EXPECT_EQ(hint.rfind("Fresh cannot be selected as ", 0), 0u) << hint;
  EXPECT_EQ(hint.back(), '.');
  const std::string eligible = DatabaseHint(neverBackedUp, kFull);
  EXPECT_EQ(eligible.rfind("Recovery model:  Simple\r\nLast full backup:  Unknown\r\n", 0), 0u) << eligible;

  // Traced: 0 of 3 gives unchecked and 3 of 3 checked; with 2 of 3, an unchecked group becomes
  // checked and a mixed one unchecked, so clicks still cycle when one database refuses.
  EXPECT_EQ(GroupClickState(0, 3, csUnchecked, csChecked), csUnchecked);
  EXPECT_EQ(GroupClickState(3, 3, csUnchecked, csChecked), csChecked);
  EXPECT_EQ(GroupClickState(2, 3, csUnchecked, csChecked), csChecked);  // the ineligible one refuses
  EXPECT_EQ(GroupClickState(2, 3, csMixed, csChecked), csUnchecked);    // so the next click clears
}

TEST(BackupWizardModelTest, TheScriptIsTheBackupCommandWithTheJobsPayload) {
  TBackupInfo job;
  const std::string script = BackupScript(job);
  // The script is the backup command with the job's SaveToPayload text in double quotes inside
  // single quotes.
  EXPECT_EQ(script, "master..backupcommand 'backup \"" + job.SaveToPayload() + "\"'");
}

}  // namespace
}  // namespace console
