#pragma once
// The backup wizard's rules without its window: which pages each mode shows, when each
// page may be left and the wizard finished, how the choices become the job handed to the
// operation client, the names of new SQL Server Agent jobs, the summary lines and which
// databases can take the chosen backup types.
//
// The window copies its controls into a TBackupWizardChoices and asks these functions;
// they never see a widget. Pure functions (FillJob and PageRuleHolds write only the job
// they are given); any thread, one job per caller.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/core/SummaryLine.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/ScheduleInfo.h"
#include "jobs/server/ServerProperties.h"

namespace console {

enum class TBackupWizardMode { BackupNow, NewJobs, EditJobs, TailLog };

// Page indexes of the wizard.
enum TBackupWizardPage : int {
  wpTemplate = 0,
  wpBackupType = 1,
  wpFileGroup = 2,
  wpSetting = 3,
  wpCompression = 4,
  wpSchedule = 5,
  wpConfirmation = 6,
};
inline constexpr int kBackupWizardPages = 7;

// Flags by backup type (index = jobs::TBackupType): the checked radio button (exactly one)
// or, for new jobs, the checked boxes.
using TBackupTypeFlags = std::array<bool, jobs::TBackupInfo::kJobSlots>;

// "Back Up", "Schedule Backup Jobs", "Edit Backup Jobs", "Backup Transaction Log Tail".
std::string ModeCaption(TBackupWizardMode Mode);
// New jobs choose several types with check boxes; every other mode one with radio buttons.
inline bool UsesTypeCheckBoxes(TBackupWizardMode Mode) { return Mode == TBackupWizardMode::NewJobs; }
inline bool IsScheduleMode(TBackupWizardMode Mode) {
  return Mode == TBackupWizardMode::NewJobs || Mode == TBackupWizardMode::EditJobs;
}

// Tag of every page: 0 shown, any other value skipped. The Filegroup page is shown while
// the filegroup type is chosen (never for a tail-log backup).
std::array<int, kBackupWizardPages> PageTags(TBackupWizardMode Mode, const TBackupTypeFlags& Types);

// "Step n of N" of a page: n counts the shown pages up to it, the Filegroup page repeats the
// Backup Type page's number as "Step n (continued) of N", and N counts the shown pages other
// than the Filegroup page, so choosing filegroups does not renumber the wizard.
std::string StepText(int Page, const std::array<int, kBackupWizardPages>& Tags);

// One editable row of the job-name list: the type (the row's tag), the tab caption and the name.
struct TJobNameRow {
  int Type = 0;
  std::string Caption;
  std::string Name;
};

// What the controls hold, as the rules read it.
struct TBackupWizardChoices {
  bool ServerSelected = false;
  TBackupTypeFlags Types{true, false, false, false};
  bool RemoveTruncateLog = true;
  std::string BackupFolder;
  std::string BackupFilename;
  bool Overwrite = false;
  bool DeleteOld = false;
  std::optional<int> DeleteCount = 60;  // none while the field holds no number in its range
  int DeleteUnit = 1;                   // 0 hours, 1 days, 2 weeks, 3 months
  bool Verify = false;
  bool CopyTo = false;
  std::string CopyToFolder;
  bool SendMail = false;
  std::string SendTo;
  bool SendOnFailure = false;
  bool UseCompression = true;
  int CompressionLevel = 0;  // the job's level, one of CompressionChoices()
  bool UseEncryption = false;
  int KeyType = 1;  // 0 "AES 128 bit", 1 "AES 256 bit"
  std::string Password;  // as typed (a kept password shows as a placeholder in both fields)
  std::string Confirm;
  bool PasswordRetyped = false;  // false: the job's loaded (protected) password stays
  bool SaveAsTemplate = false;
  std::string TemplateName;
  std::vector<TJobNameRow> JobNames;
  bool Busy = false;  // a server query of the wizard runs: no page may be left
};

// Why the encryption passwords keep Next disabled, to be said next to them; empty when
// encryption is off or the passwords are usable. A password is missing, its confirmation is
// missing, or the two differ.
std::string PasswordProblem(bool UseEncryption, const std::string& Password, const std::string& Confirm);

// Whether Next may leave Page. The Filegroup page's rule stores each selected database's
// file selection (TDBOptionInfo::SelectionToText) into Job as it checks it.
bool PageRuleHolds(int Page, TBackupWizardMode Mode, const TBackupWizardChoices& Choices, jobs::TBackupInfo& Job);
// Whether Finish is allowed on the last page: never without a selected database (the
// tail-log mode does not show the database page).
bool CanFinish(TBackupWizardMode Mode, const TBackupWizardChoices& Choices, const jobs::TBackupInfo& Job);

// The types whose schedule tabs the Schedule page shows (none outside the schedule modes).
TBackupTypeFlags ScheduleTabs(TBackupWizardMode Mode, const TBackupTypeFlags& Types);
// "Full", "Differential", "Transaction Log", "Filegroup".
std::string TabCaption(int Type);

// The job-name list: one row per shown schedule tab in type order. New jobs: "Backup " +
// the lower-case caption + " job created " + Now as short date and long time; edit mode:
// the slot's current job name.
std::vector<TJobNameRow> BuildJobNames(TBackupWizardMode Mode, const TBackupTypeFlags& Types,
                                       const jobs::TBackupInfo& Job, double Now, const jobs::TDateTimeFormats& Formats);

// The type a single-type job gets: the chosen radio button's, or -1 for new jobs.
int ChosenBackupType(TBackupWizardMode Mode, const TBackupTypeFlags& Types);

// Writes the choices into Job (databases and schedules are already current there).
// Protect turns a retyped password into its protected form; BackupType is the type of the
// job (-1 for new jobs, whose slots then come from the job-name rows).
using TPasswordProtector = std::function<std::string(const std::string& Password)>;
void FillJob(const TBackupWizardChoices& Choices, TBackupWizardMode Mode, int BackupType,
             const TPasswordProtector& Protect, jobs::TBackupInfo& Job);

// The summary of the choices; no line ever holds the password.
std::vector<TSummaryLine> BuildSummary(TBackupWizardMode Mode, const TBackupWizardChoices& Choices,
                                       const jobs::TBackupInfo& Job, const std::string& ServerCaption);

// "master..backupcommand 'backup "<payload>"'": the statement that runs the same backup.
std::string BackupScript(const jobs::TBackupInfo& Job);

// Databases and their eligibility for the chosen types.
bool IsDatabaseEligible(const jobs::TDatabaseProperties& Database, const TBackupTypeFlags& Types);
// The tooltip of a database: why it cannot be chosen, or its recovery model, last backups
// and size (lines joined by CR LF).
std::string DatabaseHint(const jobs::TDatabaseProperties& Database, const TBackupTypeFlags& Types);
// Check states of the tree's group and "All" nodes.
enum TCheckState : int { csUnchecked = 0, csChecked = 1, csMixed = 2 };
// The state a click on a group gives it: unchecked when none of its databases is eligible;
// the asked state when all are; otherwise a click from mixed to checked unchecks.
TCheckState GroupClickState(int Eligible, int Children, TCheckState Old, TCheckState Asked);

}  // namespace console
