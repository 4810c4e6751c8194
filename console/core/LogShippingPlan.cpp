/*
 * Implements the log-shipping wizard's rules as plain functions over TLogShippingChoices and a
 * jobs::TBackupInfo. ApplySourceDefaults resets the job when a source is picked, and
 * NameLogShippingJobs names both slots. FillLogShippingJob then writes the choices into that same
 * job. Server records are only read under their DataLock, and each lock is released before calling
 * another function that takes it again. Schedule times are fractions of a day, so 0.5 is noon.
 */
#include "console/core/LogShippingPlan.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "console/core/Messages.h"
#include "console/core/ProgressText.h"
#include "jobs/model/JobPassword.h"
#include "jobs/server/DatabaseNodes.h"
#include "jobs/util/SystemHelpers.h"

namespace console {
namespace {

constexpr double kMinutesPerDay = 24 * 60;
// 86,400,000 milliseconds, the unit OffsetSchedule rounds to.
constexpr double kMillisecondsPerDay = kMinutesPerDay * 60 * 1000;

std::string Text(std::string_view View) { return std::string(View); }

bool Healthy(const jobs::TDatabaseProperties& Database) {
  return !Database.IsSuspect && !Database.IsEmergency && !Database.IsReadOnly && !Database.IsRestoring &&
         !Database.IsRecovering;
}

// The key is copied out under the lock; no server gives an empty key.
std::string AgentPublicKey(jobs::TServerInfo* Server) {
  if (!Server) return {};
  const std::lock_guard<std::mutex> lock(Server->DataLock());
  return Server->FOptions.FAgentPublicKey;
}

std::string DisplayName(jobs::TServerInfo* Server) { return Server ? Server->GetDisplayName() : std::string(); }

// For example (10, 1) gives "10 Days"; an unknown unit such as 7 gives "10 " with no unit word.
std::string AgeText(int Count, int Unit) {
  const bool known = Unit >= 0 && Unit < static_cast<int>(std::size(msg::kAgeUnits));
  return std::to_string(Count) + " " + (known ? Text(msg::kAgeUnits[Unit]) : std::string());
}

}  // namespace

bool CanLeaveLogShippingPage(int Page, const TLogShippingChoices& C) {
  switch (Page) {
    case lpDatabase:
      // A destination of only spaces or tabs counts as blank.
      if (!C.SourceServer || !C.DestinationServer || C.SourceDatabase.empty() ||
          C.DestinationDatabase.find_first_not_of(" \t") == std::string::npos)
        return false;
      // Different servers always pass. On the same server the names must differ, and the
      // destination must not resolve to the source either. Source "Sales" with destination "sales"
      // is refused when no database is named exactly "sales".
      return C.SourceServer != C.DestinationServer ||
             (C.SourceDatabase != C.DestinationDatabase &&
              ExistingDatabase(C.DestinationServer, C.DestinationDatabase) != C.SourceDatabase);
    case lpBackupSettings:
      if (C.BackupFolder.empty()) return false;
      if (C.BackupMail && !jobs::IsValidEmailAddress(C.BackupMailTo)) return false;
      // Without encryption the password fields are ignored; with it, both must be filled and
      // equal.
      return !C.UseEncryption || (!C.Password.empty() && !C.Confirm.empty() && C.Password == C.Confirm);
    case lpRestoreSettings:
      return !C.UndoFile.empty() && !C.MoveToFolder.empty();
    case lpShareFolder:
      return C.ShareTested;
    default:
      // The schedule and confirmation pages, and any unknown page, never block Next.
      return true;
  }
}

void SetDefaultLogShippingSchedule(jobs::TScheduleInfo& Schedule, double Today) {
  // Starts from a default schedule so that nothing from the previous one survives.
  Schedule = jobs::TScheduleInfo();
  Schedule.FKind = jobs::skRecurring;
  Schedule.FFrequency = jobs::sfDaily;
  Schedule.FEveryDays = 1;
  Schedule.FOnceADay = false;
  Schedule.FInterval = 30;
  Schedule.FIntervalInMinutes = true;
  // 1 ms after midnight.
  Schedule.FStartTime = 1 / kMillisecondsPerDay;
  // (1439 * 60 + 59) * 1000 + 59 = 86,399,059 ms, that is 23:59:59.059.
  Schedule.FEndTime = (((23 * 60 + 59) * 60 + 59) * 1000 + 59) / kMillisecondsPerDay;
  // floor drops any time-of-day part of Today.
  Schedule.FStartDate = std::floor(Today);
  Schedule.FEndDate = 0;
}

jobs::TScheduleInfo OffsetSchedule(const jobs::TScheduleInfo& Base, int OffsetMinutes) {
  jobs::TScheduleInfo shifted = Base;
  // The reference picks the field to shift; shifted is a copy of Base, so both agree on FOnceADay.
  double& start = Base.FOnceADay ? shifted.FOnceTime : shifted.FStartTime;
  // In whole milliseconds, so that 23:30 + 30 minutes is exactly midnight.
  const long long day = std::llround(kMillisecondsPerDay);
  // 23:30 is 84,600,000 ms, and adding 1,800,000 gives 86,400,000, which % day turns into 0,
  // midnight. Doubles could land a hair short of that.
  long long moved = (std::llround(start * kMillisecondsPerDay) + OffsetMinutes * 60000LL) % day;
  // C++ % keeps the dividend's sign: 00:10 minus 30 minutes gives -1,200,000, and adding a day
  // gives 85,200,000, that is 23:40.
  if (moved < 0) moved += day;
  start = static_cast<double>(moved) / kMillisecondsPerDay;
  return shifted;
}

std::string ExistingDatabase(jobs::TServerInfo* Server, const std::string& Name) {
  if (!Server) return {};
  const std::lock_guard<std::mutex> lock(Server->DataLock());
  // An exact match wins over one found by IndexOfDatabase.
  for (int i = 0; i < Server->FDatabaseCount; ++i) {
    const auto& database = Server->FDatabases[static_cast<size_t>(i)];
    if (database.Name == Name) return database.Name;
  }
  const int index = Server->IndexOfDatabase(Name);
  // Returns the name as the server stores it, which may differ from Name in case.
  return index < 0 ? std::string() : Server->FDatabases[static_cast<size_t>(index)].Name;
}

std::vector<TDatabaseChoice> LogShippingDatabases(jobs::TServerInfo* Server, bool HealthyOnly) {
  std::vector<TDatabaseChoice> choices;
  if (!Server) return choices;
  const std::lock_guard<std::mutex> lock(Server->DataLock());
  for (int i = 0; i < Server->FDatabaseCount; ++i) {
    const jobs::TDatabaseProperties& database = Server->FDatabases[static_cast<size_t>(i)];
    // System databases are never offered, healthy or not.
    if (database.IsSystemDatabase || (HealthyOnly && !Healthy(database))) continue;
    // An empty display name falls back to the database name.
    choices.push_back({database.Name, database.DisplayName.empty() ? database.Name : database.DisplayName,
                       jobs::GetDatabaseImageIndex(database)});
  }
  return choices;
}

void ApplySourceDefaults(jobs::TBackupInfo& Job, jobs::TServerInfo* Source, double Today) {
  Job.SetDefaults();
  if (!Source) return;
  {
    const std::lock_guard<std::mutex> lock(Source->DataLock());
    Job.BackupFolder = Source->FOptions.BackupFolder;
    Job.BackupFilename = Source->FOptions.BackupFilename;
  }
  // Every user database is listed, healthy or not, and none is selected until FillLogShippingJob
  // picks the source.
  for (const TDatabaseChoice& database : LogShippingDatabases(Source, false)) {
    jobs::TDBOptionInfo* entry = Job.FDatabases.Add();
    entry->DatabaseName = database.Name;
    entry->Selected = false;
  }
  for (size_t slot : {0u, 1u}) {
    Job.FJobSlots[slot].FBackupType = jobs::btLog;
    // Each slot gets its one schedule from Add, filled with the defaults.
    SetDefaultLogShippingSchedule(*Job.FJobSlots[slot].Add(), Today);
  }
}

std::string ServerBackupFolder(jobs::TServerInfo* Server) {
  if (!Server) return {};
  const std::lock_guard<std::mutex> lock(Server->DataLock());
  return Server->FOptions.BackupFolder;
}

std::string DefaultUndoFile(jobs::TServerInfo* Destination, const std::string& Database) {
  return jobs::AddTrailingBackslash(ServerBackupFolder(Destination)) + Text(msg::kShipUndoPrefix) + Database +
         Text(msg::kShipUndoExtension);
}

bool ServerCanMail(jobs::TServerInfo* Server) {
  if (!Server) return false;
  const std::lock_guard<std::mutex> lock(Server->DataLock());
  return !Server->FOptions.SMTPServer.empty() && !Server->FOptions.SMTPAccount.empty();
}

void NameLogShippingJobs(jobs::TBackupInfo& Job, const TLogShippingChoices& Choices, const std::string& Stamp) {
  const auto name = [&](const std::string& Database) {
    // The job name is the prefix, the database, " created " and the stamp.
    return Text(msg::kShipJobNamePrefix) + Database + Text(msg::kShipJobNameCreated) + Stamp;
  };
  Job.FJobSlots[0].FJobName = name(Choices.SourceDatabase);
  Job.FJobSlots[1].FJobName = name(Choices.DestinationDatabase);
}

std::string FullBackupFileName(const std::string& Database, const std::string& FileStamp) {
  return jobs::ExpandFileNameTemplate(Text(msg::kShipFullBackupTemplate), "", "", Database, "", 0) + FileStamp +
         Text(msg::kAkbExtension);
}

void FillLogShippingJob(const TLogShippingChoices& C, jobs::TBackupInfo& Job, const std::string& FileStamp) {
  Job.BackupFilename = FullBackupFileName(C.SourceDatabase, FileStamp);
  Job.BackupFolder = C.BackupFolder;
  Job.BackupDelete = C.DeleteOld;
  Job.BackupDeleteHours = C.DeleteOldCount;
  Job.BackupDeleteOptions = C.DeleteOldUnit;
  Job.VerifyFile = false;
  Job.SendMail = C.BackupMail;
  Job.SendTo = C.BackupMailTo;
  Job.SendOnFailure = true;
  Job.UseCompression = C.UseCompression;
  Job.CompressionLevel = C.CompressionLevel;
  Job.UseEncryption = C.UseEncryption;
  Job.EncryptionType = C.KeyType;
  // Sealed with the source agent's public key, read under that server's lock.
  Job.Password = C.UseEncryption ? jobs::ProtectJobPassword(AgentPublicKey(C.SourceServer), C.Password) : "";
  Job.OverwriteExistFile = true;
  Job.CopyTo = true;
  Job.CopyToFolder = C.Share;
  for (int i = 0; i < Job.FDatabases.Count(); ++i)
    Job.FDatabases.Items(i)->Selected = Job.FDatabases.Items(i)->DatabaseName == C.SourceDatabase;
  if (!Job.FDatabases.Find(C.SourceDatabase)) {  // created after the server was chosen
    jobs::TDBOptionInfo* entry = Job.FDatabases.Add();
    entry->DatabaseName = C.SourceDatabase;
    entry->Selected = true;
  }

  // Cleared, so the job holds only the one restore file added below.
  Job.FRestoreFiles.Clear();
  if (C.DestinationServer) {
    const std::lock_guard<std::mutex> lock(C.DestinationServer->DataLock());
    Job.FRestoreFiles.FDataFolder = C.DestinationServer->FServerProperties.DataDirectory;
  }
  jobs::TRestoreFileInfo& file = *Job.FRestoreFiles.Add();
  file.FBackupType = jobs::btFull;
  file.FDatabaseName = C.SourceDatabase;
  file.FRestoreToDatabase = C.DestinationDatabase;
  file.FNewDatabase = !C.ReplaceDestination;
  // The restore reads the full backup from the share that slot 0 copies its backups to (CopyTo
  // above).
  file.FSourceFile = jobs::AddTrailingBackslash(C.Share) + Job.BackupFilename;
  // -1 marks an unencrypted file; otherwise the same key type as the backup.
  file.FEncryption = C.UseEncryption ? C.KeyType : -1;
  file.FPassword = C.UseEncryption ? jobs::ProtectJobPassword(AgentPublicKey(C.DestinationServer), C.Password) : "";
  file.FRecoveryMode = C.Standby ? jobs::rmStandby : jobs::rmNoRecovery;
  // An undo file only makes sense in standby; with no recovery it stays empty.
  file.FUndoFile = C.Standby ? C.UndoFile : std::string();
  file.FPointInTime = false;

  Job.RestoreDelete = C.DeleteOldMoved;
  Job.RestoreDeleteHours = C.DeleteOldMovedCount;
  Job.RestoreDeleteOptions = C.DeleteOldMovedUnit;
  Job.MoveTo = true;
  Job.MoveToFolder = C.MoveToFolder;
  // Only when both slots have a schedule: slot 1's first schedule becomes slot 0's shifted by
  // OffsetMinutes, overwriting any edit made to it.
  if (C.RestoreByOffset && Job.FJobSlots[0].Count() > 0 && Job.FJobSlots[1].Count() > 0)
    Job.FJobSlots[1].Items(0)->Assign(OffsetSchedule(*Job.FJobSlots[0].Items(0), C.OffsetMinutes));
  Job.FDestinationServer = C.DestinationServer;
  // The job's own name is cleared; only the slot names set by NameLogShippingJobs remain.
  Job.Name.clear();
}

// Builds the confirmation page's lines: a heading line (flag true) per section, then
// label-and-value lines, with an empty line closing each section.
std::vector<TSummaryLine> LogShippingSummary(const TLogShippingChoices& C, const jobs::TBackupInfo& Job) {
  const auto value = [](std::string_view Label, const std::string& Value) {
    return TSummaryLine{Text(Label) + Value, false};
  };
  const TSummaryLine empty{"", false};
  std::vector<TSummaryLine> lines;
  lines.push_back({Text(msg::kShipSumBackupHeading), true});
  lines.push_back(value(msg::kShipSumServer, DisplayName(C.SourceServer)));
  lines.push_back(value(msg::kShipSumDatabase, C.SourceDatabase));
  lines.push_back(value(msg::kShipSumJobName, Job.FJobSlots[0].FJobName));
  lines.push_back(value(msg::kShipSumBackupFolder, C.BackupFolder));
  // With deletion on, the line shows the age, such as "10 Days"; otherwise it shows the no-delete
  // label with YesNoText(false).
  lines.push_back(C.DeleteOld ? value(msg::kShipSumOlderThan, AgeText(C.DeleteOldCount, C.DeleteOldUnit))
                              : value(msg::kShipSumNoDeleteBackups, YesNoText(false)));
  lines.push_back(empty);
  lines.push_back({Text(msg::kShipSumShareHeading), true});
  lines.push_back(value(msg::kShipSumShare, C.Share));
  lines.push_back(empty);
  lines.push_back({Text(msg::kShipSumRestoreHeading), true});
  lines.push_back(value(msg::kShipSumServer, DisplayName(C.DestinationServer)));
  lines.push_back(value(msg::kShipSumDatabase, C.DestinationDatabase));
  lines.push_back(value(msg::kShipSumJobName, Job.FJobSlots[1].FJobName));
  lines.push_back(value(msg::kShipSumMoveFolder, C.MoveToFolder));
  lines.push_back(C.DeleteOldMoved ? value(msg::kShipSumOlderThan, AgeText(C.DeleteOldMovedCount, C.DeleteOldMovedUnit))
                                   : value(msg::kShipSumNoDeleteLogs, YesNoText(false)));
  lines.push_back(empty);
  return lines;
}

}  // namespace console
