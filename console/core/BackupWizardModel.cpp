/*
 * Turns the wizard's copied control values into page visibility, step numbering, Next and Finish
 * decisions, the filled job, job names, summary lines and database tooltips. The window fills a
 * TBackupWizardChoices and calls these functions with the job it edits. PageTags feeds StepText.
 * The Filegroup page's rule writes each selected database's file selection into the job.
 * ChosenBackupType picks the type FillJob writes. BuildJobNames gives the rows that CanFinish,
 * FillJob and BuildSummary read back through Choices.JobNames. Nothing here keeps state between
 * calls.
 */
#include "console/core/BackupWizardModel.h"

#include <algorithm>

#include "console/core/CompressionChoices.h"
#include "console/core/Messages.h"
#include "console/core/ProgressText.h"
#include "console/core/ServerFolders.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Text.h"

namespace console {
namespace {

using M = TBackupWizardMode;

// Copies a message view into an owned string so that messages can be joined with `+`.
std::string S(std::string_view Text) { return std::string(Text); }

using platform::LowerText;

// Gives the item at Index, or an empty string for an index outside the array. For example, a
// DeleteUnit of 7 names no unit.
template <size_t N>
std::string ItemText(const std::string_view (&Items)[N], int Index) {
  return Index >= 0 && Index < static_cast<int>(N) ? S(Items[Index]) : std::string();
}

// True when any of the listed type indexes is set in Types.
bool AnyOf(const TBackupTypeFlags& Types, std::initializer_list<int> Which) {
  for (int type : Which)
    if (Types[static_cast<size_t>(type)]) return true;
  return false;
}

// True when at least one database entry of the job is marked Selected.
bool AnyDatabaseSelected(const jobs::TBackupInfo& Job) {
  for (const auto& entry : Job.FDatabases)
    if (entry->Selected) return true;
  return false;
}

// The Setting page needs a valid folder and file-name template. The mail address is checked only
// while mail is on, and the copy folder only while copying is on. A delete count is needed only
// while old backups are deleted.
bool SettingPageHolds(const TBackupWizardChoices& C) {
  if (IsInvalidBackupFolder(C.BackupFolder) || jobs::IsInvalidPathTemplate(C.BackupFilename)) return false;
  if (C.SendMail && !jobs::IsValidEmailAddress(C.SendTo)) return false;
  if (C.CopyTo && IsInvalidBackupFolder(C.CopyToFolder)) return false;
  return !C.DeleteOld || C.DeleteCount.has_value();
}

// Stores the file selection of every selected database, even after one is found empty, because the
// assignment comes before the `&&` check. The page holds only when no selected database ends with
// an empty selection.
bool FileGroupPageHolds(jobs::TBackupInfo& Job) {
  bool holds = true;
  for (const auto& entry : Job.FDatabases) {
    if (!entry->Selected) continue;
    entry->FileSelection = entry->SelectionToText();
    holds = holds && !entry->FileSelection.empty();
  }
  return holds;
}

// In check-box mode, each checked type needs at least one schedule in its job slot. For example,
// Full and Log checked with an empty Log slot keeps Next disabled.
bool SchedulePageHolds(TBackupWizardMode Mode, const TBackupWizardChoices& C, const jobs::TBackupInfo& Job) {
  if (!UsesTypeCheckBoxes(Mode)) return true;  // an edited job may be left without schedules
  for (int type = 0; type < jobs::TBackupInfo::kJobSlots; ++type)
    if (C.Types[static_cast<size_t>(type)] && Job.FJobSlots[static_cast<size_t>(type)].Count() == 0) return false;
  return true;
}

std::string Tabs(int Count) { return std::string(static_cast<size_t>(Count), '\t'); }

// One selected database gives its name. Several give the count followed by the suffix text. None
// gives an empty string.
std::string DescribeSelectedDatabases(const jobs::TBackupInfo& Job) {
  std::string name;
  int count = 0;
  for (const auto& entry : Job.FDatabases) {
    if (!entry->Selected) continue;
    if (++count == 1) name = entry->DatabaseName;
  }
  return count > 1 ? std::to_string(count) + S(msg::kWizardDatabasesSuffix) : name;
}

std::string DescribeBackupTypes(TBackupWizardMode Mode, const TBackupTypeFlags& Types) {
  std::string text;
  // In check-box mode the listed types stop at btLog; in the radio modes they run through
  // btFileGroup.
  const int last = UsesTypeCheckBoxes(Mode) ? jobs::btLog : jobs::btFileGroup;
  for (int type = 0; type <= last; ++type) {
    if (!Types[static_cast<size_t>(type)]) continue;
    std::string title;
    jobs::BackupTypeToText(type, jobs::tsTitle, title);
    text += (text.empty() ? "" : ", ") + title;
  }
  return text;
}

// Model 1 gives the simple text and 4 the bulk-logged text. Every other value, 0 included, gives
// the full text.
std::string RecoveryModelText(int Model) {
  switch (Model) {
    case 1: return S(msg::kRecoverySimple);
    case 4: return S(msg::kRecoveryBulkLogged);
    default: return S(msg::kRecoveryFull);
  }
}

}  // namespace

std::string ModeCaption(TBackupWizardMode Mode) {
  switch (Mode) {
    case M::BackupNow: return S(msg::kWizardCaptionBackup);
    case M::NewJobs: return S(msg::kWizardCaptionNewJobs);
    case M::EditJobs: return S(msg::kWizardCaptionEditJobs);
    case M::TailLog: return S(msg::kWizardCaptionTailLog);
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

std::array<int, kBackupWizardPages> PageTags(TBackupWizardMode Mode, const TBackupTypeFlags& Types) {
  const bool tail = Mode == M::TailLog;
  // Value-initialised, so Setting, Compression and Confirmation stay 0 and are shown in every
  // mode.
  std::array<int, kBackupWizardPages> tags{};
  tags[wpTemplate] = Mode == M::BackupNow || Mode == M::NewJobs ? 0 : -1;
  tags[wpBackupType] = tail ? -1 : 0;
  // The Filegroup page gets 1 (skipped) unless the filegroup type is chosen, and is never shown
  // for a tail-log backup.
  tags[wpFileGroup] = tail ? -1 : (Types[jobs::btFileGroup] ? 0 : 1);
  tags[wpSchedule] = IsScheduleMode(Mode) ? 0 : -1;
  return tags;
}

// For example, BackupNow shows Template, Backup Type, Setting, Compression and Confirmation, so
// total is 5. On the Filegroup page, place counts Template and Backup Type (2) and the text adds
// the continued part. On Setting, place is 3.
std::string StepText(int Page, const std::array<int, kBackupWizardPages>& Tags) {
  int place = 0;
  int total = 0;
  for (int i = 0; i < kBackupWizardPages; ++i) {
    if (Tags[static_cast<size_t>(i)] != 0 || i == wpFileGroup) continue;
    ++total;
    if (i <= Page) ++place;
  }
  const std::string continued = Page == wpFileGroup ? S(msg::kWizardStepContinued) : std::string();
  return S(msg::kWizardStepPrefix) + std::to_string(place) + continued + S(msg::kWizardStepOf) + std::to_string(total);
}

// Checks run in order: the password first, then the confirmation, then equality. Only the first
// problem is reported.
std::string PasswordProblem(bool UseEncryption, const std::string& Password, const std::string& Confirm) {
  if (!UseEncryption) return {};
  if (Password.empty()) return S(msg::kPasswordMissing);
  if (Confirm.empty()) return S(msg::kConfirmMissing);
  return Password == Confirm ? std::string() : S(msg::kPasswordsDiffer);
}

bool PageRuleHolds(int Page, TBackupWizardMode Mode, const TBackupWizardChoices& C, jobs::TBackupInfo& Job) {
  // A running server query blocks Next on every page.
  if (C.Busy) return false;
  switch (Page) {
    case wpTemplate: return C.ServerSelected;
    case wpBackupType: {
      // In check-box mode, a checked Filegroup box alone does not satisfy this page; Full,
      // Differential or Log must be checked. The radio modes always have one type.
      if (UsesTypeCheckBoxes(Mode) && !AnyOf(C.Types, {jobs::btFull, jobs::btDifferential, jobs::btLog})) return false;
      return AnyDatabaseSelected(Job);
    }
    case wpFileGroup: return FileGroupPageHolds(Job);
    case wpSetting: return SettingPageHolds(C);
    case wpCompression: return PasswordProblem(C.UseEncryption, C.Password, C.Confirm).empty();
    case wpSchedule: return SchedulePageHolds(Mode, C, Job);
    default: return false;  // the last page has no Next
  }
}

// Schedule modes need every job-name row to have a name. Other modes need a template name only
// when saving as a template.
bool CanFinish(TBackupWizardMode Mode, const TBackupWizardChoices& C, const jobs::TBackupInfo& Job) {
  if (C.Busy || !AnyDatabaseSelected(Job)) return false;
  if (IsScheduleMode(Mode)) {
    for (const TJobNameRow& row : C.JobNames)
      if (row.Name.empty()) return false;
    return true;
  }
  return !C.SaveAsTemplate || !C.TemplateName.empty();
}

TBackupTypeFlags ScheduleTabs(TBackupWizardMode Mode, const TBackupTypeFlags& Types) {
  return IsScheduleMode(Mode) ? Types : TBackupTypeFlags{};
}

std::string TabCaption(int Type) {
  static constexpr std::string_view kCaptions[] = {msg::kTabFull, msg::kTabDifferential, msg::kTabTransactionLog,
                                                   msg::kTabFileGroup};
  return ItemText(kCaptions, Type);
}

std::vector<TJobNameRow> BuildJobNames(TBackupWizardMode Mode, const TBackupTypeFlags& Types,
                                       const jobs::TBackupInfo& Job, double Now, const jobs::TDateTimeFormats& Formats) {
  std::vector<TJobNameRow> rows;
  const TBackupTypeFlags tabs = ScheduleTabs(Mode, Types);
  for (int type = 0; type < jobs::TBackupInfo::kJobSlots; ++type) {
    if (!tabs[static_cast<size_t>(type)]) continue;
    // The row keeps the type as its tag, so FillJob and BuildSummary can match it back to its job
    // slot.
    TJobNameRow row{type, TabCaption(type), {}};
    if (Mode == M::NewJobs)
      row.Name = S(msg::kJobNamePrefix) + LowerText(row.Caption) + S(msg::kJobNameCreated) + Formats.ShortDate(Now) + " " +
                 Formats.LongTime(Now);
    else
      row.Name = Job.FJobSlots[static_cast<size_t>(type)].FJobName;
    rows.push_back(row);
  }
  return rows;
}

// New jobs return -1 because each checked type becomes its own job. A radio mode with no flag set
// falls back to btFull.
int ChosenBackupType(TBackupWizardMode Mode, const TBackupTypeFlags& Types) {
  if (UsesTypeCheckBoxes(Mode)) return -1;
  for (int type = 0; type < jobs::TBackupInfo::kJobSlots; ++type)
    if (Types[static_cast<size_t>(type)]) return type;
  return jobs::btFull;
}

void FillJob(const TBackupWizardChoices& C, TBackupWizardMode Mode, int BackupType, const TPasswordProtector& Protect,
             jobs::TBackupInfo& Job) {
  // Tail-log backups always get option 2. Otherwise the option is 1 when the truncate-log box is
  // checked, else 0.
  Job.TruncateLogOption = Mode == M::TailLog ? 2 : (C.RemoveTruncateLog ? 1 : 0);
  Job.BackupFolder = C.BackupFolder;
  Job.BackupFilename = C.BackupFilename;
  Job.OverwriteExistFile = C.Overwrite;
  Job.BackupDelete = C.DeleteOld;
  // With no valid count in the field, the job keeps its earlier BackupDeleteHours.
  if (C.DeleteCount) Job.BackupDeleteHours = *C.DeleteCount;
  Job.BackupDeleteOptions = C.DeleteUnit;
  Job.VerifyFile = C.Verify;
  Job.SendMail = C.SendMail;
  Job.SendTo = C.SendTo;
  Job.SendOnFailure = C.SendOnFailure;
  Job.CopyTo = C.CopyTo;
  Job.CopyToFolder = C.CopyToFolder;
  Job.UseCompression = C.UseCompression;
  Job.CompressionLevel = C.CompressionLevel;
  Job.UseEncryption = C.UseEncryption;
  Job.EncryptionType = C.KeyType;
  // Only a retyped password changes the job: empty clears it, anything else goes through Protect.
  // Otherwise the loaded protected value stays.
  if (C.PasswordRetyped) Job.Password = C.Password.empty() ? std::string() : Protect(C.Password);
  // Schedule modes clear the template name; the job names live in the slots.
  Job.Name = IsScheduleMode(Mode) ? std::string() : C.TemplateName;
  Job.BackupType = BackupType;
  if (Mode == M::NewJobs) {
    // Every slot is first marked unused (-1), so a type unchecked since the rows were built drops
    // out. Each row then revives its own slot. `at` throws for a row type outside the slots.
    for (jobs::TScheduleList& slot : Job.FJobSlots) slot.FBackupType = -1;
    for (const TJobNameRow& row : C.JobNames) {
      jobs::TScheduleList& slot = Job.FJobSlots.at(static_cast<size_t>(row.Type));
      slot.FJobName = row.Name;
      slot.FBackupType = row.Type;
    }
  } else if (Mode == M::EditJobs) {
    // Edit mode renames only the slot of the job's own type; rows of other types are ignored.
    for (const TJobNameRow& row : C.JobNames) {
      if (row.Type != BackupType) continue;
      jobs::TScheduleList& slot = Job.FJobSlots.at(static_cast<size_t>(row.Type));
      slot.FJobName = row.Name;
      slot.FBackupType = row.Type;
    }
  }
}

std::vector<TSummaryLine> BuildSummary(TBackupWizardMode Mode, const TBackupWizardChoices& C,
                                       const jobs::TBackupInfo& Job, const std::string& ServerCaption,
                                       const jobs::TDateTimeFormats& Formats) {
  static constexpr std::string_view kKeys[] = {msg::kKeyAes128, msg::kKeyAes256};
  static constexpr std::string_view kUnits[] = {msg::kUnitHours, msg::kUnitDays, msg::kUnitWeeks, msg::kUnitMonths};
  std::vector<TSummaryLine> lines;
  const auto heading = [&](std::string_view Text) { lines.push_back({S(Text), true}); };
  // Each value line is the label, the given number of tab characters, then the value.
  const auto value = [&](std::string_view Label, int TabCount, const std::string& Value) {
    lines.push_back({S(Label) + Tabs(TabCount) + Value, false});
  };
  const auto empty = [&] { lines.push_back({}); };
  const std::string no = YesNoText(false);

  heading(msg::kSumGeneral);
  value(msg::kSumServer, 3, ServerCaption);
  value(msg::kSumDatabase, 3, DescribeSelectedDatabases(Job));
  value(msg::kSumBackupTypes, 3, DescribeBackupTypes(Mode, C.Types));
  empty();
  if (IsScheduleMode(Mode)) {
    heading(msg::kSumSchedules);
    const TBackupTypeFlags tabs = ScheduleTabs(Mode, C.Types);
    for (int type = 0; type < jobs::TBackupInfo::kJobSlots; ++type) {
      if (!tabs[static_cast<size_t>(type)]) continue;
      const jobs::TScheduleList& slot = Job.FJobSlots[static_cast<size_t>(type)];
      std::string name = slot.FJobName;
      // A name edited in the rows but not yet written by FillJob overrides the slot's stored name.
      for (const TJobNameRow& row : C.JobNames)
        if (row.Type == type) name = row.Name;
      value(TabCaption(type), 3, name);
      for (int i = 0; i < slot.Count(); ++i) value(msg::kSumSchedule, 3, slot.Items(i)->GetDescription(Formats));
      // A tab with no schedules still gets one schedule line, which says there is none.
      if (slot.Count() == 0) value(msg::kSumSchedule, 3, S(msg::kSumNoSchedule));
    }
    empty();
  }
  heading(msg::kSumLocation);
  value(msg::kSumBackupFile, 3, C.BackupFilename);
  value(msg::kSumBackupFolder, 3, C.BackupFolder);
  empty();
  heading(msg::kSumFileManagement);
  value(msg::kSumOverwrite, 1, YesNoText(C.Overwrite));
  if (C.DeleteOld)
    value(msg::kSumDeleteOlder, 1,
          (C.DeleteCount ? std::to_string(*C.DeleteCount) : std::string()) + " " + ItemText(kUnits, C.DeleteUnit));
  else
    value(msg::kSumDeleteExisting, 1, no);
  empty();
  heading(msg::kSumProcessing);
  value(msg::kSumCompression, 3, C.UseCompression ? CompressionLevelName(C.CompressionLevel) : no);
  // KeyType 0 or 1 picks the key text; any other value shows empty.
  value(msg::kSumEncryption, 3, C.UseEncryption ? ItemText(kKeys, C.KeyType) : no);
  empty();
  heading(msg::kSumOnCompletion);
  value(msg::kSumVerify, 3, YesNoText(C.Verify));
  value(msg::kSumCopyTo, 2, C.CopyTo ? C.CopyToFolder : no);
  if (C.SendMail) {
    value(msg::kSumSendMail, 2, S(C.SendOnFailure ? msg::kSumOnFailure : msg::kSumAlways));
    value(msg::kSumSendTo, 3, C.SendTo);
  } else {
    value(msg::kSumSendMail, 2, no);
  }
  return lines;
}

std::string BackupScript(const jobs::TBackupInfo& Job) {
  // The job's payload is placed between the script's start and end texts.
  return S(msg::kScriptStart) + Job.SaveToPayload() + S(msg::kScriptEnd);
}

bool IsDatabaseEligible(const jobs::TDatabaseProperties& Database, const TBackupTypeFlags& Types) {
  // Passes the four type flags in index order. An empty exclusion reason means the database may be
  // chosen.
  return jobs::GetBackupExclusionReason(Database, Types[0], Types[1], Types[2], Types[3]).empty();
}

std::string DatabaseHint(const jobs::TDatabaseProperties& Database, const TBackupTypeFlags& Types) {
  const std::string reason = jobs::GetBackupExclusionReason(Database, Types[0], Types[1], Types[2], Types[3]);
  // An excluded database's tooltip names it, then the reason, ending with a full stop.
  if (!reason.empty()) return Database.Name + S(msg::kHintCannotBeSelected) + reason + ".";
  const std::string unknown = S(msg::kHintUnknown);
  // Each date is formatted with the unknown text as the fallback given to the helper. The size is
  // DataSize passed as a double to FormatSizeKB.
  return S(msg::kHintRecoveryModel) + RecoveryModelText(Database.RecoveryModel) + "\r\n" + S(msg::kHintLastFull) +
         jobs::DateTimeToStrDef(unknown, Database.LastFullBackup) + "\r\n" + S(msg::kHintLastDiff) +
         jobs::DateTimeToStrDef(unknown, Database.LastDiffBackup) + "\r\n" + S(msg::kHintLastLog) +
         jobs::DateTimeToStrDef(unknown, Database.LastLogBackup) + "\r\n" + S(msg::kHintSize) +
         jobs::FormatSizeKB(static_cast<double>(Database.DataSize));
}

// For example, 2 of 3 children eligible, the group mixed, and checked asked gives unchecked. A
// group with no eligible child always stays unchecked.
TCheckState GroupClickState(int Eligible, int Children, TCheckState Old, TCheckState Asked) {
  if (Eligible == 0) return csUnchecked;
  if (Eligible == Children) return Asked;
  return Old == csMixed && Asked == csChecked ? csUnchecked : Asked;
}

}  // namespace console
