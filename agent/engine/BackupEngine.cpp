#include "agent/engine/BackupEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "agent/engine/BackupPurge.h"
#include "agent/store/BackupReading.h"
#include "agent/engine/DeviceStep.h"
#include "agent/engine/EngineRun.h"
#include "agent/engine/EngineStatements.h"
#include "agent/Messages.h"
#include "agent/store/ObjectStoreAccess.h"
#include "agent/engine/RunJournal.h"
#include "agent/engine/RunReport.h"
#include "agent/store/StoreBackup.h"
#include "agent/engine/VerifyEngine.h"
#include "codec/AKBFile.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/model/JobPassword.h"
#include "jobs/history/LogStorage.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/util/SystemHelpers.h"
#include "objectstore/S3Client.h"
#include "objectstore/S3Url.h"
#include "platform/Files.h"

namespace agent {

namespace {

constexpr const char* kPartialSuffix = ".partial";

// The recovery forks msdb records for the backup set ID into Description; none when msdb
// has no such set or cannot say (a server that keeps no forks).
void ReadRecoveryForks(jobs::SqlQuery& query, const std::string& ID, jobs::TBackupDescription& Description) {
  if (ID.empty()) return;
  try {
    jobs::RunSQLTemplate(query,
                         "SELECT cast(first_recovery_fork_guid as char(36)) as first_fork, cast(last_recovery_fork_guid as "
                         "char(36)) as last_fork FROM msdb..backupset WHERE backup_set_uuid = " + QuoteLiteral(ID),
                         true);
    if (query.Eof()) return;
    Description.FirstForkGUID = TrimBlanks(query.FieldByName("first_fork").AsString());
    Description.LastForkGUID = TrimBlanks(query.FieldByName("last_fork").AsString());
  } catch (const std::exception&) {
    // the file is written without forks, as by a server that keeps none
  }
}
constexpr unsigned kBackupFileMode = 0600;  // a backup file holds a whole database
// Names a committed backup tries when its own was taken meanwhile: NAME_2.akb up to this.
constexpr int kMostOtherNames = 99;
constexpr std::uint64_t kPageSize = 8192;  // the unit of a database file's size
constexpr std::chrono::milliseconds kBackupSetRetryPause{250};

// FileName with "_<Number>" before its extension.
std::string NumberedFileName(const std::string& FileName, int Number) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? FileName.size() : dot;
  return FileName.substr(0, at) + "_" + std::to_string(Number) + FileName.substr(at);
}

std::string Formatted(const char* Pattern, const std::string& Value) {
  std::string text(std::string(Pattern).size() + Value.size() + 16, '\0');
  const int length = std::snprintf(text.data(), text.size(), Pattern, Value.c_str());
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string RateText(float Ratio) {
  char text[64];
  std::snprintf(text, sizeof text, msg::kCompressionRate, static_cast<double>(Ratio));
  return text;
}

std::string TypeText(int Type, int Style) {
  std::string text;
  jobs::BackupTypeToText(Type, Style, text);
  return text;
}

std::string NowForFileName() {
  const double now = jobs::Now();
  const auto seconds = static_cast<long long>(std::llround((now - 25569.0) * 86400.0));
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);  // the day number is already local time
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
  return text;
}

// The time in a file name of a backup of Database, never the one the last backup of it by
// this agent took: two runs in one second would get one name, and the later would be refused
// as an existing file. The later run waits for the next second (under a second).
std::string Lowered(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return std::tolower(c); });
  return Text;
}

std::string FileNameTimeFor(const std::string& Server, const std::string& Database) {
  static std::mutex lock;
  static std::map<std::string, std::string> lastTaken;
  const std::string key = Lowered(Server + '\n' + Database);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock);
      const std::string text = NowForFileName();
      if (text != lastTaken[key]) return lastTaken[key] = text;
    }
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()));
  }
}

// A file name template whose names change with the time of the run.
bool NamesTheTime(const std::string& Template) { return Lowered(Template).find("<datetime>") != std::string::npos; }

class TBackupRun {
 public:
  TBackupRun(jobs::TTapsterInterface& Interface, jobs::TBackupInfo& Job, const TEngineContext& Context)
      : FInterface(Interface), FJob(Job), FContext(Context), FFacts(ReadServerFacts(Context)) {}

  bool Run(std::string& Report);

 private:
  using TDatabaseState = TRunItemState;

  // FTemplate from the job's folder and pattern; false (with the report's item) when they
  // would name a file outside the folder.
  bool TakeFileTemplate(int Selected);
  // Compression level, key type and password of the files; false (with the report's
  // item) when encryption is asked for without a usable password.
  bool TakeFileSettings();
  bool BackupDatabase(const jobs::TDBOptionInfo& Database, int Number);
  // False (with the item's refusal) when FileName exists and may not be overwritten.
  bool MayWrite(const std::string& FileName, TDatabaseState& State);
  // The backup into a local file (a claimed partial file put in place) or an object of the
  // store; each returns the name the backup got, empty (with the reason in the item) for none.
  std::string BackupIntoFile(const jobs::TDBOptionInfo& Database, const std::string& FileName, const std::string& Device,
                             jobs::TBackupLogProperties& Row, std::optional<std::int64_t>& MediaSet,
                             TDatabaseState& State);
  std::string BackupIntoStore(const jobs::TDBOptionInfo& Database, const std::string& Url, const std::string& Device,
                              jobs::TBackupLogProperties& Row, std::optional<std::int64_t>& MediaSet,
                              TDatabaseState& State);
  bool VerifyObject(const std::string& Url, TDatabaseState& State);
  std::uint64_t ExpectedBackupSize(const std::string& Database);
  // What a full backup of Database copies, for its progress: the pages its data files use,
  // in bytes; 0 when the server does not say.
  std::int64_t DataInUse(const std::string& Database);
  // The server's backup through a device into the file OpenFile gives (Content: the local
  // file it writes, synced at the flush; none for an upload).
  bool WriteBackup(const jobs::TDBOptionInfo& Database, const std::string& Device,
                   const std::function<std::unique_ptr<codec::TAKBFile>()>& OpenFile, const platform::File* Content,
                   jobs::TBackupLogProperties& Row, std::optional<std::int64_t>& MediaSet, TDatabaseState& State);
  // The backup set the server recorded for Device: its identifier and LSNs into Row, and
  // the media set to rename. A server that does not answer is asked again for
  // Settings.BackupSetWaitMs (it may be restarting); empty, with the reason in the item, when
  // msdb has no such set or never answered.
  std::optional<std::int64_t> ReadBackupSet(const std::string& Device, jobs::TBackupLogProperties& Row,
                                            TDatabaseState& State);
  // msdb's set names the agent's login as its user; a failure is a warning.
  void RecordSetUser(const std::string& BackupSetUUID, TDatabaseState& State);
  // msdb's media of the set names FileName, the file the backup has.
  void NameMedia(const std::string& Device, std::int64_t MediaSet, const std::string& FileName, TDatabaseState& State);
  // Creates the partial file as this run's own; false (with the reason in the item)
  // when another backup writes it or it cannot be made.
  bool ClaimPartialFile(const std::string& Partial, const std::string& FileName, TDatabaseState& State);
  // Gives the claimed file FileName and returns the name it got; empty (with the reason in
  // the item) when it got none. Replace: an existing file may be overwritten; otherwise a
  // file that took the name meanwhile stays, and the backup, which the server has
  // committed, takes the first free name of NAME_2.akb, NAME_3.akb, ...
  std::string PutInPlace(const std::string& FileName, bool Replace, TDatabaseState& State);
  void CopyFile(TDatabaseState& State);
  // The query on FMsdb, opened by the first statement.
  jobs::SqlQuery& Msdb();
  void PurgeHistory(TDatabaseState& State);
  // Purges the folder that Placed, this database's new backup, went into.
  void PurgeFiles(const std::string& Database, const std::string& Placed, TDatabaseState& State);

  jobs::TTapsterInterface& FInterface;
  jobs::TBackupInfo& FJob;
  const TEngineContext& FContext;
  const TServerFacts FFacts;
  TRunReport FReport{TRunKind::Backup};
  jobs::TLogStorage FHistory;
  std::unique_ptr<TDeviceLibrary> FLibrary;
  std::unique_ptr<codec::TAKBFile> FFile;
  std::unique_ptr<TFollowingVerification> FVerification;  // of FFile while it is written, for a verified local file
  std::optional<platform::ClaimedFile> FClaim;  // of the partial file being written
  // One login for msdb's records of a database's backup, from its set read after the
  // device step to its media named; a statement after a lost connection opens a new one.
  std::optional<jobs::TSQLExecuteObject> FMsdb;
  std::string FTemplate;
  std::set<std::string> FCleanedFolders;  // of abandoned partial files, once a run each
  std::set<std::string> FWritten;         // the files and objects of this run, which no purge reaches
  int FLevel = -1;
  int FKeyType = -1;
  std::string FPassword;
  double FRunStart = 0;
};

bool TBackupRun::Run(std::string& Report) {
  FInterface.FJob = &FJob;
  FJob.RunProperties().Processed = 0;
  bool success = true;
  int selected = 0;
  for (const auto& database : FJob.FDatabases) selected += database->Selected ? 1 : 0;
  const double runStart = FRunStart = jobs::Now();
  FHistory.Open(jobs::AddTrailingBackslash(FFacts.Options.LogFolder) + "log.dat");

  if (selected == 0) {
    // Nothing to do is no success: a schedule pointing at no database must be noticed.
    FReport.AddItem(std::string(msg::kNoDatabaseSelected) + kLineBreak);
    success = false;
  } else if (!TakeFileTemplate(selected)) {
    success = false;
  } else if (!TakeFileSettings()) {
    success = false;
  } else if (!(FLibrary = TDeviceLibrary::Bind(FContext.Settings.DeviceLibrary))) {
    FReport.AddDeviceLibraryFailure();
    success = false;
  } else {
    std::vector<const jobs::TDBOptionInfo*> chosen;
    for (const auto& database : FJob.FDatabases)
      if (database->Selected) chosen.push_back(database.get());
    success = RunItemsUntilAborted(static_cast<int>(chosen.size()), FInterface, FReport,
                                   [&](int i) { return BackupDatabase(*chosen[static_cast<size_t>(i)], i); });
  }
  FLibrary.reset();

  TRunOutcome outcome;
  outcome.ServerName = FFacts.ServerName;
  outcome.BackupTypeText = TypeText(FJob.BackupType, jobs::tsShort);
  outcome.Succeeded = success;
  outcome.StartTime = runStart;
  outcome.EndTime = jobs::Now();
  SendRunNotice(FJob, FFacts.Options, outcome, FReport, FHistory, FContext.Events);
  Report = FReport.Text();
  return success;
}

bool TBackupRun::TakeFileTemplate(int Selected) {
  try {
    FTemplate = BackupFileTemplate(FJob.BackupFolder, FJob.BackupFilename, Selected);
    return true;
  } catch (const EStatementError& error) {
    FReport.AddItem(error.what() + std::string(kLineBreak));
    return false;
  }
}

bool TBackupRun::TakeFileSettings() {
  FLevel = FJob.UseCompression ? FJob.CompressionLevel : -1;
  FKeyType = FJob.UseEncryption ? FJob.EncryptionType : -1;
  // Any other value would key the file one way and record it in the history another.
  if (FJob.UseEncryption && !IsDefinedKeyType(FJob.EncryptionType)) {
    FReport.AddItem(UndefinedKeyTypeText(FJob.EncryptionType) + kLineBreak);
    return false;
  }
  try {
    FPassword = FJob.UseEncryption ? jobs::UnprotectJobPassword(FJob.Password) : std::string();
  } catch (const std::exception& error) {
    FReport.AddItem(error.what() + std::string(kLineBreak));
    return false;
  }
  // Without a password the file would be plain while the history calls it encrypted.
  if (FJob.UseEncryption && FPassword.empty()) {
    FReport.AddItem(std::string(msg::kNoEncryptionPassword) + kLineBreak);
    return false;
  }
  return true;
}

bool TBackupRun::BackupDatabase(const jobs::TDBOptionInfo& Database, int Number) {
  BeginRunPhase(FJob, 0);
  FInterface.AllowStop();  // a stop refused while the last database was completed may cut this one short
  TDatabaseState state;
  const std::string time =
      NamesTheTime(FTemplate) ? FileNameTimeFor(FFacts.ServerName, Database.DatabaseName) : NowForFileName();
  const std::string fileName = jobs::ExpandFileNameTemplate(FTemplate, FFacts.ServerName, TypeText(FJob.BackupType, jobs::tsShort),
                                                            Database.DatabaseName, time, Number);
  jobs::TBackupLogProperties row;
  row.BackupType = TypeText(FJob.BackupType, jobs::tsLetter);
  StartHistoryRow(row, Database.DatabaseName, FKeyType, fileName, FFacts.LoginName);
  row.CompressionLevel = FLevel;
  row.Verified = FJob.VerifyFile ? 1 : 0;
  row.FirstLSN = row.LastLSN = row.CheckpointLSN = row.DatabaseBackupLSN = "0";
  row.StartTime = BeginDatabaseTurn(FContext, FJob, Database.DatabaseName);
  const TJournaledItem journaled{jobs::CreateGUIDString(), TItemKind::Backup, row.StartTime, row.BackupType,
                                 Database.DatabaseName, fileName, FFacts.LoginName};
  JournalItem(FFacts.Options.LogFolder, journaled, FContext.Events);

  const std::string device = jobs::CreateGUIDString();
  std::optional<std::int64_t> mediaSet;
  const std::string placed = objectstore::IsS3Url(fileName)
                                 ? BackupIntoStore(Database, fileName, device, row, mediaSet, state)
                                 : BackupIntoFile(Database, fileName, device, row, mediaSet, state);
  if (!placed.empty()) {
    row.FileName = placed;
    FWritten.insert(placed);
    if (mediaSet) NameMedia(device, *mediaSet, placed, state);
    CopyFile(state);
  }
  FClaim.reset();
  FMsdb.reset();
  // A stopped backup says so first: what the server then says of its cut-off device follows.
  const std::string stopped = !state.Ok && FInterface.StopTime() != 0 ? StopText(FInterface.StopTime()) + kLineBreak : "";
  state.Item = msg::kBackingUp + Database.DatabaseName + " (" + TypeText(FJob.BackupType, jobs::tsPhrase) + ") to" +
               kLineBreak + row.FileName + kLineBreak + stopped + state.Item;
  PurgeHistory(state);
  if (state.Ok) PurgeFiles(Database.DatabaseName, placed, state);  // a run of failures never ages out the last good files

  FinishHistoryRow(row, state);
  RecordBackupHistory(FHistory, row, FContext.Events);
  ForgetItem(FFacts.Options.LogFolder, journaled.Id, FContext.Events);
  FReport.AddItem(state.Item);
  return state.Ok;
}

std::string TBackupRun::BackupIntoFile(const jobs::TDBOptionInfo& Database, const std::string& FileName,
                                       const std::string& Device, jobs::TBackupLogProperties& Row,
                                       std::optional<std::int64_t>& MediaSet, TDatabaseState& State) {
  const std::string partial = FileName + kPartialSuffix;
  bool replacing = false;
  if (MayWrite(FileName, State)) {
    WaitForDatabaseTurn(FContext, Database.DatabaseName, Row.StartTime, FInterface.FAborted);
    EnsureFolder(FolderWithSlash(FileName));
    // A job's own folder is cleaned only here; the service start cleans the default one.
    const std::string folder = platform::FolderOf(FileName);
    if (FCleanedFolders.insert(folder).second) RemoveAbandonedPartialFiles(folder);
    // Which job writes the name is settled before the server backs anything up: this run
    // holds the claim, and an earlier job on this database has ended (its file is there).
    if (ClaimPartialFile(partial, FileName, State) && MayWrite(FileName, State)) {
      replacing = platform::FileExists(FileName);
      // Written through the descriptor of the claim: a name swapped meanwhile redirects nothing.
      State.Ok = WriteBackup(
          Database, Device,
          [&] {
            return std::make_unique<codec::TAKBFile>(FClaim->Content().Descriptor(), partial, codec::kOpenCreate, FLevel,
                                                     FKeyType, FPassword, FContext.Settings.CoderThreads);
          },
          &FClaim->Content(), Row, MediaSet, State);
    }
  }

  if (State.Ok && FJob.VerifyFile && FFile)
    State.Ok = FVerification ? FVerification->Finish(FileName, State.Item)
                             : VerifyBackupFile(FInterface, *FLibrary, FFacts.Connection, *FFile, FileName, State.Item);
  FVerification.reset();
  FInterface.FBackupFile = nullptr;
  FFile.reset();
  std::string placed;
  if (FClaim) {
    if (State.Ok) placed = PutInPlace(FileName, replacing && FJob.OverwriteExistFile, State);
    if (placed.empty()) FClaim->Remove();
  }
  return placed;
}

// The upload begins, and so settles that the object may be written, before the server backs
// anything up; the object exists only once the upload is completed, after the backup.
std::string TBackupRun::BackupIntoStore(const jobs::TDBOptionInfo& Database, const std::string& Url,
                                        const std::string& Device, jobs::TBackupLogProperties& Row,
                                        std::optional<std::int64_t>& MediaSet, TDatabaseState& State) {
  WaitForDatabaseTurn(FContext, Database.DatabaseName, Row.StartTime, FInterface.FAborted);
  std::unique_ptr<TStoreUpload> upload;
  try {
    // A verified backup is staged: the earlier object of the name stays until the new one is sound.
    upload = std::make_unique<TStoreUpload>(FFacts.Options, Url, ExpectedBackupSize(Database.DatabaseName),
                                            FJob.OverwriteExistFile, FJob.VerifyFile, &FInterface.FAborted);
  } catch (const std::exception& error) {
    State.Item = error.what() + std::string(kLineBreak);
    State.Ok = false;
    return {};
  }
  State.Ok = WriteBackup(
      Database, Device,
      [&] {
        return std::make_unique<codec::TAKBFile>(upload->OpenStream(), Url, FLevel, FKeyType, FPassword,
                                                 FContext.Settings.CoderThreads);
      },
      nullptr, Row, MediaSet, State);
  FInterface.FBackupFile = nullptr;
  try {
    if (!State.Ok) {
      const std::string cause = upload->FailureText();
      if (!cause.empty()) State.Item += msg::kUploadFailed + cause + kLineBreak;
      FFile.reset();
      return {};
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(FFile->GetFileSize());
    FFile.reset();  // its last bytes reach the upload as it closes the stream
    upload->Complete(fileSize);
    if (FJob.VerifyFile && !VerifyObject(upload->WrittenUrl(), State)) return {};  // the staged object goes with the upload
    upload->Place();
    return Url;
  } catch (const std::exception& error) {
    FFile.reset();
    State.Item += msg::kUploadFailed + std::string(error.what()) + kLineBreak;
    State.Ok = false;
    return {};
  }
}

// The object just uploaded, read back from the store through the device and judged by the
// server.
bool TBackupRun::VerifyObject(const std::string& Url, TDatabaseState& State) {
  bool sound = false;
  try {
    codec::TAKBFile object(OpenObjectSource(Url, FFacts.Options), Url, FKeyType, FPassword,
                           FContext.Settings.CoderThreads);
    sound = VerifyBackupFile(FInterface, *FLibrary, FFacts.Connection, object, Url,
                             State.Item);
  } catch (const std::exception& error) {
    State.Item += msg::kValidatingFiles + std::string(kLineBreak) + Url + kLineBreak + error.what() + kLineBreak;
  }
  FInterface.FBackupFile = nullptr;
  State.Ok = sound;
  return sound;
}

// What the server's backup may come to, for the upload's part size: the database's files.
// 0 (the smallest parts, grown as needed) when the server does not say.
std::uint64_t TBackupRun::ExpectedBackupSize(const std::string& Database) {
  try {
    jobs::TSQLExecuteObject master(FFacts.Connection);
    jobs::SqlQuery& query = master.Query();
    jobs::RunSQLTemplate(query,
                         "SELECT SUM(CAST(size AS bigint)) AS pages FROM master..sysaltfiles WHERE dbid = DB_ID(" +
                             QuoteLiteral(Database) + ")",
                         true);
    if (query.Eof()) return 0;
    const std::int64_t pages = query.FieldByName("pages").AsInt64();
    return pages > 0 ? static_cast<std::uint64_t>(pages) * kPageSize : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::int64_t TBackupRun::DataInUse(const std::string& Database) {
  try {
    jobs::TSQLExecuteObject master(FFacts.Connection);
    jobs::SqlQuery& query = master.Query();
    jobs::RunSQLTemplate(query,
                         "USE " + QuoteIdentifier(Database) +
                             " SELECT SUM(CAST(FILEPROPERTY(name, 'SpaceUsed') AS bigint)) AS pages FROM dbo.sysfiles"
                             " WHERE groupid <> 0",
                         true);
    if (query.Eof() || query.FieldByName("pages").IsNull()) return 0;
    return std::max<std::int64_t>(query.FieldByName("pages").AsInt64(), 0) * static_cast<std::int64_t>(kPageSize);
  } catch (const std::exception&) {
    return 0;
  }
}

bool TBackupRun::MayWrite(const std::string& FileName, TDatabaseState& State) {
  if (FJob.OverwriteExistFile || !platform::FileExists(FileName)) return true;
  State.Item = Formatted(msg::kFileExists, FileName) + kLineBreak;
  State.Ok = false;
  return false;
}

bool TBackupRun::WriteBackup(const jobs::TDBOptionInfo& Database, const std::string& Device,
                             const std::function<std::unique_ptr<codec::TAKBFile>()>& OpenFile,
                             const platform::File* Content, jobs::TBackupLogProperties& Row,
                             std::optional<std::int64_t>& MediaSet, TDatabaseState& State) {
  TDeviceStep step;
  step.DeviceName = Device;
  step.Data = jobs::DeviceWriteCallback;
  TDeviceStepResult result;
  try {
    step.Statement = BuildBackupStatement(FJob.BackupType, Database.DatabaseName, Database.FileSelection, step.DeviceName,
                                          FJob.TruncateLogOption);
    FFile = OpenFile();
    // A local file is verified as it is written; an upload once it is complete.
    if (Content && FJob.VerifyFile)
      FVerification = TFollowingVerification::Begin(FInterface, *FLibrary, FFacts.Connection, *FFile,
                                                     FContext.Settings.CoderThreads);
    FInterface.FWrittenExtent = FVerification ? &FVerification->Extent() : nullptr;
    FInterface.FBackupFile = FFile.get();
    FInterface.FBackupFileContent = Content;
    // A full backup copies the pages the data uses; what the others take is not known.
    BeginRunPhase(FJob, FJob.BackupType == jobs::btFull ? DataInUse(Database.DatabaseName) : 0);
    result = RunDeviceStep(FInterface, *FLibrary, FFacts.Connection, step);
  } catch (const std::exception& error) {
    result.ErrorText = error.what();
  }
  FInterface.FBackupFileContent = nullptr;
  FInterface.FWrittenExtent = nullptr;
  if (FVerification) FVerification->WritingEnded();
  Row.EndTime = jobs::Now();
  if (!result.Succeeded()) {
    State.Item += StepFailureText(result);
    return false;
  }
  State.Item = result.Messages;
  // A file whose description lacks its backup set could never be matched or chained.
  MediaSet = ReadBackupSet(step.DeviceName, Row, State);
  if (!MediaSet) return false;
  RecordSetUser(Row.BackupSetUUID, State);
  try {
    jobs::TBackupDescription description;
    description.StartTime = Row.StartTime;
    description.BackupType = Row.BackupType;
    description.BackupSetUUID = Row.BackupSetUUID;
    description.FirstLSN = Row.FirstLSN;
    description.LastLSN = Row.LastLSN;
    description.CheckpointLSN = Row.CheckpointLSN;
    description.DatabaseBackupLSN = Row.DatabaseBackupLSN;
    description.DatabaseName = Database.DatabaseName;
    description.ServerName = FFacts.ServerName;
    ReadRecoveryForks(Msdb(), Row.BackupSetUUID, description);
    FFile->SetDescription(jobs::FormatBackupDescription(description));
    // The report gives the sizes the history keeps (whole KB), so that both read alike.
    TakeFileSizes(Row, *FFile);
    // The description came after the data's flush: the file is on the disk whole before it counts.
    if (Content) Content->Sync();
    State.Item = msg::kDatabaseSize + jobs::FormatSizeKB(static_cast<double>(Row.DataSize)) + kLineBreak +
                 msg::kCompressedSize + jobs::FormatSizeKB(static_cast<double>(Row.CompressedSize)) + kLineBreak +
                 RateText(FFile->GetRatio()) + kLineBreak + State.Item + kLineBreak;
  } catch (const std::exception& error) {  // the file could not be completed
    State.Item += error.what() + std::string(kLineBreak);
    return false;
  }
  return true;
}

std::optional<std::int64_t> TBackupRun::ReadBackupSet(const std::string& Device, jobs::TBackupLogProperties& Row,
                                                      TDatabaseState& State) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(FContext.Settings.BackupSetWaitMs);
  for (;;) {
    try {
      jobs::SqlQuery& query = Msdb();
      jobs::RunSQLTemplate(query,
                           "SELECT TOP 1 a.type, a.backup_set_uuid, cast(a.first_lsn as char(50)) as first_lsn, "
                           "cast(a.last_lsn as char(50)) as last_lsn, cast(a.checkpoint_lsn as char(50)) as checkpoint_lsn, "
                           "cast(a.database_backup_lsn as char(50)) as database_backup_lsn, a.media_set_id, c.name, a.user_name "
                           "FROM msdb..backupset a INNER JOIN msdb..backupmediafamily b ON a.media_set_id = b.media_set_id "
                           "INNER JOIN master..sysdatabases c ON a.database_name = c.name WHERE b.physical_device_name = " +
                               QuoteLiteral(Device) + " ORDER BY a.media_set_id DESC",
                           true);
      if (query.Eof()) {
        State.Item += msg::kBackupSetMissing + std::string(kLineBreak);
        return std::nullopt;
      }
      const std::int64_t mediaSetId = query.FieldByName("media_set_id").AsInt64();
      Row.BackupSetUUID = TrimBlanks(query.FieldByName("backup_set_uuid").AsString());
      Row.FirstLSN = TrimBlanks(query.FieldByName("first_lsn").AsString());
      Row.LastLSN = TrimBlanks(query.FieldByName("last_lsn").AsString());
      Row.CheckpointLSN = TrimBlanks(query.FieldByName("checkpoint_lsn").AsString());
      Row.DatabaseBackupLSN = TrimBlanks(query.FieldByName("database_backup_lsn").AsString());
      return mediaSetId;
    } catch (const std::exception& error) {
      // The server took the data and committed the set, but may be restarting: asked again.
      if (std::chrono::steady_clock::now() >= giveUp || FInterface.FAborted) {
        State.Item += msg::kBackupSetUnread + std::string(error.what()) + kLineBreak;
        return std::nullopt;
      }
    }
    std::this_thread::sleep_for(kBackupSetRetryPause);
  }
}

void TBackupRun::RecordSetUser(const std::string& BackupSetUUID, TDatabaseState& State) {
  try {
    jobs::RunSQLTemplate(Msdb(),
                         "UPDATE msdb..backupset SET user_name = " + QuoteLiteral(FFacts.LoginName) +
                             " WHERE backup_set_uuid = " + QuoteLiteral(BackupSetUUID),
                         false);
  } catch (const std::exception& error) {
    State.Item += msg::kWriteMediaError + std::string(error.what()) + kLineBreak;
    State.Warning = true;
  }
}

void TBackupRun::NameMedia(const std::string& Device, std::int64_t MediaSet, const std::string& FileName,
                           TDatabaseState& State) {
  try {
    jobs::RunSQLTemplate(Msdb(), BuildMediaRenameStatement(Device, FileName, MediaSet), false);
  } catch (const std::exception& error) {
    State.Item += msg::kWriteMediaError + std::string(error.what()) + kLineBreak;
    State.Warning = true;
  }
}

jobs::SqlQuery& TBackupRun::Msdb() {
  if (!FMsdb) FMsdb.emplace(FFacts.Connection);
  return FMsdb->Query();
}

bool TBackupRun::ClaimPartialFile(const std::string& Partial, const std::string& FileName, TDatabaseState& State) {
  try {
    FClaim = platform::ClaimedFile::Claim(Partial, kBackupFileMode);
    if (FClaim) return true;
    State.Item = Formatted(msg::kFileBeingWritten, FileName) + kLineBreak;
  } catch (const std::exception& error) {
    State.Item = error.what() + std::string(kLineBreak);
  }
  State.Ok = false;
  return false;
}

std::string TBackupRun::PutInPlace(const std::string& FileName, bool Replace, TDatabaseState& State) {
  try {
    if (FClaim->PutInPlace(FileName, Replace)) return FileName;
    for (int number = 2; number <= kMostOtherNames; ++number) {
      const std::string other = NumberedFileName(FileName, number);
      if (!FClaim->PutInPlace(other, false)) continue;
      State.Item += Formatted(msg::kFileKeptAs, other) + kLineBreak;
      State.Warning = true;
      return other;
    }
    throw std::runtime_error(Formatted(msg::kFileAppeared, FileName));
  } catch (const std::exception& error) {
    State.Item += (Replace ? msg::kFileNotReplaced : "") + std::string(error.what()) + kLineBreak;
    State.Ok = false;
    return {};
  }
}

void TBackupRun::CopyFile(TDatabaseState& State) {
  if (!FJob.CopyTo) return;
  if (!FClaim) {  // the backup is an object of the store
    State.Item += msg::kCopyFail + std::string(msg::kObjectNotCopied) + kLineBreak + kLineBreak;
    State.Warning = true;
  } else if (objectstore::IsS3Url(FJob.CopyToFolder)) {
    try {
      UploadFileToStore(FFacts.Options, FClaim->Content(), FJob.CopyToFolder);
    } catch (const std::exception& error) {
      State.Item += msg::kCopyFail + std::string(error.what()) + kLineBreak + kLineBreak;
      State.Warning = true;
    }
  } else {
    TransferIntoFolder(FClaim->Content(), FJob.CopyToFolder, TTransfer::Copy, msg::kCopyFail, State);
  }
}

void TBackupRun::PurgeHistory(TDatabaseState& State) {
  if (!FFacts.Options.BackupDelete) return;
  try {
    FHistory.DeleteLogsBefore(jobs::GetAgeCutoff(FFacts.Options.BackupDeleteHours, FFacts.Options.BackupDeleteOptions));
  } catch (const std::exception& error) {
    State.Item += msg::kDeletedHistoryFail + std::string(error.what()) + kLineBreak + kLineBreak;
    State.Warning = true;
  }
}

// The purge works in the folder the backup went into, for this database of this server
// only. It never reaches the files of this run, whatever the age asked for: the cutoff
// stays a second before the run began, as file times count whole seconds. In the object
// store, the objects this run wrote are kept by name too, as the store's clock may differ
// from the agent's.
void TBackupRun::PurgeFiles(const std::string& Database, const std::string& Placed, TDatabaseState& State) {
  if (!FJob.BackupDelete || Placed.empty()) return;
  constexpr double kOneSecond = 1.0 / 86400.0;
  const double cutoff = std::min(jobs::GetAgeCutoff(FJob.BackupDeleteHours, FJob.BackupDeleteOptions), FRunStart - kOneSecond);
  const TPurgeAccount account =
      PurgeBackups(FFacts.Options, FolderWithSlash(Placed), cutoff, {{Database, FFacts.ServerName}}, FWritten,
                   FFacts.Connection);
  State.Item += account.Text;
  if (account.Warning) State.Warning = true;
}

}  // namespace

void RemoveAbandonedPartialFiles(const std::string& Folder) {
  if (!IsFullPath(Folder)) return;
  std::error_code failure;
  for (std::filesystem::directory_iterator it(Folder, failure), end; !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    if (name.size() > std::strlen(kPartialSuffix) && name.ends_with(kPartialSuffix))
      platform::RemoveAbandonedFile(it->path().string());
  }
}

std::vector<std::string> BackupFoldersOf(const jobs::TBackupInfo& Job, const std::string& ServerName) {
  int selected = 0;
  for (const auto& database : Job.FDatabases) selected += database->Selected ? 1 : 0;
  std::string pattern;
  try {
    pattern = BackupFileTemplate(Job.BackupFolder, Job.BackupFilename, selected);
  } catch (const EStatementError&) {
    return {};
  }
  if (NamesTheTime(FolderWithSlash(pattern))) return {};
  std::set<std::string> folders;
  int number = 0;
  for (const auto& database : Job.FDatabases) {
    if (!database->Selected) continue;
    folders.insert(platform::FolderOf(jobs::ExpandFileNameTemplate(
        pattern, ServerName, TypeText(Job.BackupType, jobs::tsShort), database->DatabaseName, "", number++)));
  }
  return {folders.begin(), folders.end()};
}

bool RunBackup(jobs::TTapsterInterface& Interface, jobs::TBackupInfo& Job, const TEngineContext& Context,
               std::string& Report) {
  return TBackupRun(Interface, Job, Context).Run(Report);
}

}  // namespace agent
