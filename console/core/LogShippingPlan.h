#pragma once
// The log-shipping wizard's rules without windows: what its pages collect
// (TLogShippingChoices), when Next may leave a page, the default schedule and the offset
// restore schedule, the databases each box offers, the job handed to the log-shipping
// client (FillLogShippingJob) and the summary lines.
//
// Job slot 0 is the log backup job on the source, slot 1 the restore job on the
// destination; both ship transaction logs and hold exactly one schedule.
//
// REQUIRES: the UI thread (servers' records are read under their DataLock).
#include <string>
#include <vector>

#include "console/core/SummaryLine.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"

namespace console {

enum TLogShippingPage : int {
  lpDatabase = 0,
  lpBackupSettings = 1,
  lpRestoreSettings = 2,
  lpShareFolder = 3,
  lpSchedule = 4,
  lpConfirmation = 5,
};

// Everything the pages collect, as the controls show it.
struct TLogShippingChoices {
  jobs::TServerInfo* SourceServer = nullptr;       // not owned
  jobs::TServerInfo* DestinationServer = nullptr;  // not owned
  std::string SourceDatabase;
  std::string DestinationDatabase;  // a database of the destination, or the name of a new copy
  bool ReplaceDestination = false;  // it names an existing database and the user agreed to replace it
  // Backup settings.
  std::string BackupFolder;
  bool BackupMail = false;
  std::string BackupMailTo;
  bool UseCompression = true;
  int CompressionLevel = 1;  // the job's level, one of CompressionChoices(); 1 "Normal"
  bool UseEncryption = false;
  int KeyType = 0;  // 0 "AES 128 bit", 1 "AES 256 bit"
  std::string Password, Confirm;
  bool DeleteOld = true;
  int DeleteOldCount = 10;
  int DeleteOldUnit = 1;  // 0 hours, 1 days, 2 weeks, 3 months
  // Restore settings.
  bool Standby = false;  // "Read only" (standby) rather than no recovery
  std::string UndoFile;
  std::string MoveToFolder;
  bool DeleteOldMoved = true;
  int DeleteOldMovedCount = 10;
  int DeleteOldMovedUnit = 1;
  // Share.
  std::string Share;
  bool ShareTested = false;  // the share as it stands passed the test
  // Schedule.
  bool RestoreByOffset = true;
  int OffsetMinutes = 10;
};

// Whether Next may leave Page with these choices. On the database page the destination
// needs a name that is not blank and, on the source's own server, that is not the source
// database itself.
bool CanLeaveLogShippingPage(int Page, const TLogShippingChoices& Choices);

// The database of Server that Name stands for: the one of exactly that name, else one
// whose name differs only in letter case (as the server resolves it); empty when none.
std::string ExistingDatabase(jobs::TServerInfo* Server, const std::string& Name);

// Every 30 minutes each day from 00:00:00.001 to 23:59:59.059, starting on Today (a day
// number), no end date.
void SetDefaultLogShippingSchedule(jobs::TScheduleInfo& Schedule, double Today);
// A copy of Base whose start (the once-a-day time, else the daily window's start) is
// OffsetMinutes later, wrapped into the day: msdb takes only a time of day.
jobs::TScheduleInfo OffsetSchedule(const jobs::TScheduleInfo& Base, int OffsetMinutes);

// One item of a database box.
struct TDatabaseChoice {
  std::string Name;
  std::string Caption;  // the display name with its state
  int Image = 0;        // GetDatabaseImageIndex
};
// The user databases of Server in server order; with HealthyOnly none that is suspect,
// in emergency, read-only, restoring or recovering (those cannot be backed up). Empty
// without a server.
std::vector<TDatabaseChoice> LogShippingDatabases(jobs::TServerInfo* Server, bool HealthyOnly);

// The wizard's job reset for a new source server: defaults, the server's backup folder
// and file name, one unselected entry per database of the server and, in slots 0 and 1,
// a transaction log job with the default schedule.
void ApplySourceDefaults(jobs::TBackupInfo& Job, jobs::TServerInfo* Source, double Today);

// "Undo_<database>.dat" in the destination server's backup folder.
std::string DefaultUndoFile(jobs::TServerInfo* Destination, const std::string& Database);
// The server's BackupFolder option; empty without a server.
std::string ServerBackupFolder(jobs::TServerInfo* Server);
// True when the server's options name both an SMTP server and an SMTP account.
bool ServerCanMail(jobs::TServerInfo* Server);

// The job names both slots get when the summary is entered; Stamp is the current date
// and time as the user reads them.
void NameLogShippingJobs(jobs::TBackupInfo& Job, const TLogShippingChoices& Choices, const std::string& Stamp);

// "logshipping_full_<source database>_<FileStamp>.akb", the database name made safe for a
// file name; FileStamp is the current time as yyyymmddhhmmss.
std::string FullBackupFileName(const std::string& Database, const std::string& FileStamp);

// Writes the choices into Job (already reset by ApplySourceDefaults, its slots named and
// slot 1's own schedule as edited): the full backup onto the share, the restore of it
// into the destination database (replacing it only with ReplaceDestination; otherwise
// the server refuses a database that exists), the move of processed logs and slot 1's
// schedule.
// Passwords are sealed to the agent that opens them: the job's to the source's, the
// restore file's to the destination's. Throws what ProtectJobPassword throws.
void FillLogShippingJob(const TLogShippingChoices& Choices, jobs::TBackupInfo& Job, const std::string& FileStamp);

std::vector<TSummaryLine> LogShippingSummary(const TLogShippingChoices& Choices, const jobs::TBackupInfo& Job);

}  // namespace console
