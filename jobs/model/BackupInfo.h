#pragma once
// One backup or restore job, template or running operation, and its text form, the job
// document "BackupInfo" (layout in FORMAT.md). The console builds jobs in its wizards
// and sends them to the agent; the agent runs them and keeps them as templates.
// Passwords (Password, each restore file's FPassword) are only ever held in protected
// form: sealed to the agent's public key (JobPassword.h); the document carries that form.
//
// Threads: as TBaseInfo; the settings are filled before the job is handed to a worker.
#include "jobs/model/BaseInfo.h"
#include "jobs/model/DatabaseSelection.h"
#include "jobs/model/RestoreFileInfo.h"
#include "jobs/model/ScheduleInfo.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace jobs {

enum TBackupAction : std::uint8_t {
  baBackup = 0,
  baRestore = 1,
  baCreateJobs = 2,
  baUpdateJobs = 3,
  baDeleteJobs = 4,
  baStartJob = 5,
  baStopJob = 6,
  baDeleteTemplate = 7,
  baLogShipping = 8,
  baStopAgentJob = 9,  // the agent's running backup or restore named by Name (its Activity's "job")
};

enum TBackupType : int { btFull = 0, btDifferential = 1, btLog = 2, btFileGroup = 3 };

class TBackupInfo : public TBaseInfo {
 public:
  static constexpr int kJobSlots = 4;

  TBackupAction FAction = baBackup;
  int BackupType = 0;  // TBackupType; -1 for a job that stands for several slots
  int TruncateLogOption = 1;
  TDBOptionList FDatabases;
  std::string BackupFolder;
  std::string BackupFilename;
  bool OverwriteExistFile = false;
  bool BackupDelete = false;
  int BackupDeleteHours = 60;
  int BackupDeleteOptions = 1;
  bool VerifyFile = false;
  bool CopyTo = false;
  std::string CopyToFolder;
  bool UseCompression = true;
  int CompressionLevel = 0;
  bool UseEncryption = false;
  int EncryptionType = 1;
  std::string Password;  // protected form
  std::string Name;
  std::array<TScheduleList, kJobSlots> FJobSlots;
  std::array<std::vector<std::string>, kJobSlots> FScheduleNames;
  bool RestoreDelete = false;
  int RestoreDeleteHours = 10;
  int RestoreDeleteOptions = 1;
  bool MoveTo = false;
  std::string MoveToFolder;
  TRestoreFileList FRestoreFiles;
  // A restore over a database that exists first ends the other connections to it: the
  // database is set to SINGLE_USER WITH ROLLBACK IMMEDIATE, and to MULTI_USER afterwards.
  bool CloseConnections = false;
  bool SendMail = false;
  std::string SendTo;
  bool SendOnFailure = false;
  TServerInfo* FDestinationServer = nullptr;  // not owned

  TBackupInfo() = default;

  // Every setting but FAction gets its default; databases, schedules of the job slots
  // (their job facts stay), schedule names and restore files are emptied. The
  // identifier stays.
  void SetDefaults();

  // Copies the settings, databases, run record, job slots, schedule names, restore files
  // and destination server; not the identifier, action, owner, window, notify window or
  // cancel flag.
  void Assign(const TBackupInfo& Source);

  // The job document's bytes (UTF-16 LE XML).
  std::string SaveToDocument() const;
  // SetDefaults, then reads a job document. Throws EDocumentError for bytes that are
  // not XML, a document without Main, Setting or Databases, or a Count above the number
  // of children; the job is then left at its defaults.
  void LoadFromDocument(const std::string& Bytes);

  // The document as hex payload (HexPayload.h), and back (SetDefaults first; text that is
  // not a payload throws PayloadError, a bad document EDocumentError).
  std::string SaveToPayload() const;
  void LoadFromPayload(const std::string& Text);

  // Computes FParams, the WITH-clause tail, of every restore file. Full and filegroup
  // files of an existing destination take REPLACE; those of a new database
  // (FNewDatabase) never do, so they cannot overwrite another database's files.
  void BuildRestoreOptions();
};

}  // namespace jobs
