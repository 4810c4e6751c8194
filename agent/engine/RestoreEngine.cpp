#include "agent/engine/RestoreEngine.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "agent/engine/BackupPurge.h"
#include "agent/store/BackupReading.h"
#include "agent/engine/DeviceStep.h"
#include "agent/engine/EngineRun.h"
#include "agent/engine/EngineStatements.h"
#include "agent/store/ObjectStoreAccess.h"
#include "agent/Messages.h"
#include "agent/reply/ReplyText.h"
#include "agent/engine/RunJournal.h"
#include "agent/engine/RunReport.h"
#include "agent/engine/VerifyEngine.h"
#include "codec/AKBFile.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/model/JobPassword.h"
#include "jobs/history/LogStorage.h"
#include "jobs/history/Retention.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/util/SystemHelpers.h"
#include "objectstore/S3Url.h"
#include "platform/Files.h"

namespace agent {

namespace {

std::string TypeText(int Type, int Style) {
  std::string text;
  jobs::BackupTypeToText(Type, Style, text);
  return text;
}

// The options of each file as the run sends them: parsed, and for every file but the last
// one of its destination database a state that takes the next file: RECOVERY becomes
// NORECOVERY, STANDBY stays (so a run whose last log turns out to be applied already
// still leaves the copy readable).
// Whether no file after Index restores into the same database.
bool LastOfItsDatabase(const jobs::TRestoreFileList& Files, int Index) {
  for (int j = Index + 1; j < Files.Count(); ++j)
    if (Files.Items(j)->FRestoreToDatabase == Files.Items(Index)->FRestoreToDatabase) return false;
  return true;
}

std::vector<std::string> RestoreTails(const jobs::TRestoreFileList& Files) {
  std::vector<std::string> tails;
  for (int i = 0; i < Files.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *Files.Items(i);
    const bool last = LastOfItsDatabase(Files, i);
    try {
      TRestoreOptions options = ParseRestoreOptions(file.FParams);
      if (!last && options.RecoveryChoice != TRestoreOptions::Standby) options.RecoveryChoice = TRestoreOptions::NoRecovery;
      tails.push_back(FormatRestoreOptions(options));
    } catch (const EStatementError&) {
      tails.push_back(file.FParams);  // refused again, with its text, when the file's turn comes
    }
  }
  return tails;
}

class TRestoreRun {
 public:
  TRestoreRun(jobs::TTapsterInterface& Interface, jobs::TBackupInfo& Job, const TEngineContext& Context)
      : FInterface(Interface), FJob(Job), FContext(Context), FFacts(ReadServerFacts(Context)) {}

  bool Run(std::string& Report);

 private:
  using TFileState = TRunItemState;
  enum class TReadOutcome { Restored, AlreadyHeld, Failed };

  bool RestoreFile(const jobs::TRestoreFileInfo& File, const std::string& Tail, bool LastOfDatabase);
  TReadOutcome ReadIntoDatabase(const jobs::TRestoreFileInfo& File, const std::string& Tail, const std::string& Device,
                                jobs::TRestoreLogProperties& Row, TFileState& State);
  void FixMsdb(const std::string& Device, const std::string& Database, const std::string& FileName,
               jobs::TRestoreLogProperties& Row, TFileState& State);
  // Reads FFile through before a REPLACE; false, with the server's verdict in Item, when
  // it is not sound. The file is at its first chunk again afterwards.
  bool ReadThrough(const std::string& FileName, std::string& Item);
  // True also when it cannot be told: then the file is read through first.
  bool DatabaseExists(const std::string& Database);
  std::string LeftState(const std::string& Database);
  // The database's DATABASEPROPERTYEX Status ("ONLINE", "RESTORING", ...); empty when it
  // cannot be read.
  std::string DatabaseStatus(const std::string& Database);
  // An online database about to be restored over is set to SINGLE_USER WITH ROLLBACK
  // IMMEDIATE, once a run; true when it was just now. Throws the server's refusal.
  bool CloseOtherConnections(const std::string& Database);
  // A database closed for the run is set to MULTI_USER again when it is online.
  void OpenToAllAgain(const std::string& Database, TFileState& State);
  // The destinations of the job's files that do not exist yet (none when that cannot be told).
  std::set<std::string> NewDestinations();
  // Removes those of Databases a failed run left restoring, and says so in the report.
  void RemoveUnfinishedCopies(const std::set<std::string>& Databases);
  void MoveFile(const std::string& FileName, TFileState& State);
  void PurgeFiles(TFileState& State);

  jobs::TTapsterInterface& FInterface;
  jobs::TBackupInfo& FJob;
  const TEngineContext& FContext;
  const TServerFacts FFacts;
  TRunReport FReport{TRunKind::Restore};
  jobs::TLogStorage FHistory;
  std::unique_ptr<TDeviceLibrary> FLibrary;
  std::optional<platform::File> FSource;  // the local file restored from, opened once: read, then moved
  std::unique_ptr<codec::TAKBFile> FFile;
  std::set<std::string> FClosedDatabases;  // set to SINGLE_USER by this run
};

bool TRestoreRun::Run(std::string& Report) {
  FInterface.FJob = &FJob;
  FJob.RunProperties().Processed = 0;
  bool success = true;
  const double runStart = jobs::Now();
  // A job without files is a mistake to be noticed; a mask that matches nothing is the
  // usual turn of a log-shipping restore that finds no new log, and succeeds.
  const bool filesNamed = FJob.FRestoreFiles.Count() > 0;
  std::string listingFailure;
  try {
    ExpandRestoreMasks(FJob.FRestoreFiles, &FFacts.Options);
  } catch (const std::exception& error) {
    listingFailure = msg::kCannotListObjects + std::string(error.what()) + kLineBreak;
  }
  FHistory.Open(jobs::AddTrailingBackslash(FFacts.Options.LogFolder) + "log.dat");
  if (!filesNamed) {
    FReport.AddItem(std::string(msg::kNoRestoreFileSelected) + kLineBreak);
    success = false;
  } else if (!listingFailure.empty()) {
    FReport.AddItem(listingFailure);
    success = false;
  } else if (!(FLibrary = TDeviceLibrary::Bind(FContext.Settings.DeviceLibrary))) {
    FReport.AddDeviceLibraryFailure();
    success = false;
  } else {
    const std::vector<std::string> tails = RestoreTails(FJob.FRestoreFiles);
    const std::set<std::string> newCopies = NewDestinations();
    success = RunItemsUntilAborted(FJob.FRestoreFiles.Count(), FInterface, FReport, [&](int i) {
      return RestoreFile(*FJob.FRestoreFiles.Items(i), tails[static_cast<size_t>(i)],
                         LastOfItsDatabase(FJob.FRestoreFiles, i));
    });
    // A stopped run leaves its copy restoring, as its report says; a failed one leaves none.
    if (!success && !FInterface.FAborted) RemoveUnfinishedCopies(newCopies);
  }
  FLibrary.reset();
  TRunOutcome outcome;
  outcome.ServerName = FFacts.ServerName;
  outcome.Succeeded = success;
  outcome.StartTime = runStart;
  outcome.EndTime = jobs::Now();
  SendRunNotice(FJob, FFacts.Options, outcome, FReport, FHistory, FContext.Events);
  Report = FReport.Text();
  return success;
}

bool TRestoreRun::RestoreFile(const jobs::TRestoreFileInfo& File, const std::string& Tail, bool LastOfDatabase) {
  TFileState state;
  const std::string& fileName = File.FSourceFile;
  const std::string& database = File.FRestoreToDatabase;
  jobs::TRestoreLogProperties row;
  row.RestoreType = TypeText(File.FBackupType, jobs::tsLetter);
  StartHistoryRow(row, database, File.FEncryption, fileName, FFacts.LoginName);
  FInterface.AllowStop();
  const double turn = BeginDatabaseTurn(FContext, FJob, database);
  WaitForDatabaseTurn(FContext, database, turn, FInterface.FAborted);
  row.StartTime = jobs::Now();
  const TJournaledItem journaled{jobs::CreateGUIDString(), TItemKind::Restore, row.StartTime, row.RestoreType, database,
                                 fileName, FFacts.LoginName};
  JournalItem(FFacts.Options.LogFolder, journaled, FContext.Events);

  const std::string device = jobs::CreateGUIDString();
  TReadOutcome outcome = TReadOutcome::Failed;
  if (TrimBlanks(database).empty()) {
    // SQL Server would create a database without a name, which nothing can open by name.
    state.Item = std::string(msg::kNoRestoreDatabase) + kLineBreak;
  } else {
    outcome = ReadIntoDatabase(File, Tail, device, row, state);
  }
  state.Ok = outcome != TReadOutcome::Failed;
  // A stopped restore says so first: what the server then says of its cut-off device follows.
  const std::string stopped = !state.Ok && FInterface.StopTime() != 0 ? StopText(FInterface.StopTime()) + kLineBreak : "";
  state.Item = msg::kRestoring + database + " (" + TypeText(File.FBackupType, jobs::tsPhrase) + ") from" + kLineBreak +
               fileName + kLineBreak + stopped + state.Item;
  if (!stopped.empty()) state.Item += LeftState(database);
  if (outcome == TReadOutcome::Restored) FixMsdb(device, database, fileName, row, state);
  // A run that ends here, or the database's last file, gives the database back to everyone.
  if (!state.Ok || LastOfDatabase) OpenToAllAgain(database, state);
  FInterface.FBackupFile = nullptr;
  FFile.reset();
  if (state.Ok) MoveFile(fileName, state);
  FSource.reset();
  PurgeFiles(state);

  FinishHistoryRow(row, state);
  RecordRestoreHistory(FHistory, row, FContext.Events);
  ForgetItem(FFacts.Options.LogFolder, journaled.Id, FContext.Events);
  FReport.AddItem(state.Item);
  return state.Ok;
}

// A log backup that ends at or before the point the database has reached holds nothing
// it lacks. While the database stays ready for the next log (NORECOVERY, STANDBY), such a
// file counts as applied; one that was to bring the database online still fails, as the
// database would otherwise stay restoring behind a good report.
bool AlreadyHeld(const jobs::TRestoreFileInfo& File, const TRestoreOptions& Options, const TDeviceStepResult& Result) {
  constexpr int kLogEndsTooEarly = 4326;
  const bool staysRestoring =
      Options.RecoveryChoice == TRestoreOptions::NoRecovery || Options.RecoveryChoice == TRestoreOptions::Standby;
  return File.FBackupType == jobs::btLog && staysRestoring &&
         std::find(Result.ServerErrors.begin(), Result.ServerErrors.end(), kLogEndsTooEarly) != Result.ServerErrors.end();
}

TRestoreRun::TReadOutcome TRestoreRun::ReadIntoDatabase(const jobs::TRestoreFileInfo& File, const std::string& Tail,
                                                        const std::string& Device, jobs::TRestoreLogProperties& Row,
                                                        TFileState& State) {
  TDeviceStep step;
  step.DeviceName = Device;
  step.Data = jobs::DeviceReadCallback;
  TDeviceStepResult result;
  std::string checked;  // the pass over the file before a REPLACE, when there was one
  std::string closed;   // the other connections ended for it, when they were
  TRestoreOptions options;
  try {
    options = ParseRestoreOptions(Tail);
    step.Statement = BuildRestoreStatement(File.FBackupType, File.FRestoreToDatabase, Device, options);
    if (File.FEncryption >= 0 && !IsDefinedKeyType(File.FEncryption))
      throw std::runtime_error(UndefinedKeyTypeText(File.FEncryption));
    const std::string password = File.FEncryption >= 0 ? jobs::UnprotectJobPassword(File.FPassword) : std::string();
    if (objectstore::IsS3Url(File.FSourceFile)) {
      FFile = std::make_unique<codec::TAKBFile>(OpenObjectSource(File.FSourceFile, FFacts.Options), File.FSourceFile,
                                                File.FEncryption, password, FContext.Settings.CoderThreads);
    } else {
      FSource.emplace(platform::File::OpenForReading(File.FSourceFile));
      FFile = std::make_unique<codec::TAKBFile>(FSource->Descriptor(), File.FSourceFile, codec::kOpenReadShared, 0,
                                                File.FEncryption, password, FContext.Settings.CoderThreads);
    }
    FFile->RequireWholeData();
    if (options.Replace && DatabaseExists(File.FRestoreToDatabase) && !ReadThrough(File.FSourceFile, checked)) {
      Row.EndTime = jobs::Now();
      State.Item += msg::kNotReadThrough + std::string(kLineBreak) + checked;
      return TReadOutcome::Failed;
    }
    FInterface.AllowStop();  // the pass over the file is done: the restore itself may still be stopped
    if (FJob.CloseConnections && CloseOtherConnections(File.FRestoreToDatabase))
      closed = msg::kOtherConnectionsClosed + std::string(kLineBreak);
    BeginRunPhase(FJob, RecordedBackupSetBytes(FFacts.Connection, *FFile));
    FInterface.FBackupFile = FFile.get();
    result = RunDeviceStep(FInterface, *FLibrary, FFacts.Connection, step);
  } catch (const std::exception& error) {
    result.ErrorText = error.what();
  }
  Row.EndTime = jobs::Now();
  if (!result.Succeeded() && AlreadyHeld(File, options, result)) {
    State.Item = checked + msg::kLogAlreadyHeld + kLineBreak;
    return TReadOutcome::AlreadyHeld;
  }
  if (!result.Succeeded()) {
    State.Item += closed + StepFailureText(result);
    return TReadOutcome::Failed;
  }
  State.Item = checked + closed + result.Messages;
  TakeFileSizes(Row, *FFile);
  return TReadOutcome::Restored;
}

// The restore that just ran is the one whose media is this run's device.
void TRestoreRun::FixMsdb(const std::string& Device, const std::string& Database, const std::string& FileName,
                          jobs::TRestoreLogProperties& Row, TFileState& State) {
  try {
    jobs::TSQLExecuteObject msdb(FFacts.Connection);
    jobs::SqlQuery& query = msdb.Query();
    jobs::RunSQLTemplate(query,
                         "SELECT TOP 1 a.restore_type, a.restore_history_id, b.last_lsn, b.media_set_id "
                         "FROM msdb..restorehistory a INNER JOIN msdb..backupset b ON a.backup_set_id = b.backup_set_id "
                         "INNER JOIN msdb..backupmediafamily c ON b.media_set_id = c.media_set_id "
                         "WHERE a.destination_database_name = N" +
                             QuoteLiteral(Database) + " AND c.physical_device_name = " + QuoteLiteral(Device) +
                             " AND c.device_type = 7 ORDER BY a.restore_history_id DESC",
                         true);
    if (query.Eof()) return;
    const std::int64_t mediaSetId = query.FieldByName("media_set_id").AsInt64();
    const std::int64_t historyId = query.FieldByName("restore_history_id").AsInt64();
    Row.MSDBRestoreHistoryID = historyId;
    jobs::RunSQLTemplate(query,
                         BuildMediaRenameStatement(Device, FileName, mediaSetId), false);
    jobs::RunSQLTemplate(query,
                         "UPDATE msdb..restorehistory SET user_name = " + QuoteLiteral(FFacts.LoginName) +
                             " WHERE restore_history_id = " + std::to_string(historyId),
                         false);
  } catch (const std::exception& error) {
    State.Item += msg::kWriteRestoreHistoryError + std::string(error.what()) + kLineBreak;
    State.Warning = true;
  }
}

// A restore that fails mid-stream leaves the database it replaces half-written, so the
// whole file is read once through the device and judged by the server (every chunk
// decodes to its size, every frame has its checksum) before REPLACE touches it.
bool TRestoreRun::ReadThrough(const std::string& FileName, std::string& Item) {
  const bool sound = VerifyBackupFile(FInterface, *FLibrary, FFacts.Connection, *FFile,
                                      FileName, Item);
  FInterface.FBackupFile = nullptr;
  if (sound) FFile->Rewind();
  return sound;
}

// What a stopped restore left: SQL Server keeps a database whose restore was cut short
// restoring, and the report says so; nothing when the state cannot be read.
std::string TRestoreRun::LeftState(const std::string& Database) {
  if (DatabaseStatus(Database) != "RESTORING") return {};
  std::string text = msg::kLeftRestoring;
  return text.replace(text.find("%s"), 2, Database) + kLineBreak;
}

std::string TRestoreRun::DatabaseStatus(const std::string& Database) {
  try {
    jobs::TSQLExecuteObject master(FFacts.Connection);
    jobs::SqlQuery& query = master.Query();
    jobs::RunSQLTemplate(query, "SELECT CAST(DATABASEPROPERTYEX(N" + QuoteLiteral(Database) +
                                    ", 'Status') AS nvarchar(60)) AS state", true);
    return query.Eof() ? std::string() : TrimBlanks(query.Field(0).AsString());
  } catch (const std::exception&) {
    return {};
  }
}

// Set just before the restore, after the pass over the file, so that the users are kept
// out for as short a time as can be; a database that is restoring has no users to end.
bool TRestoreRun::CloseOtherConnections(const std::string& Database) {
  if (FClosedDatabases.contains(Database) || DatabaseStatus(Database) != "ONLINE") return false;
  jobs::TSQLExecuteObject master(FFacts.Connection);
  jobs::RunSQLTemplate(master.Query(), "ALTER DATABASE " + QuoteIdentifier(Database) +
                                           " SET SINGLE_USER WITH ROLLBACK IMMEDIATE", false);
  FClosedDatabases.insert(Database);
  return true;
}

void TRestoreRun::OpenToAllAgain(const std::string& Database, TFileState& State) {
  if (!FClosedDatabases.erase(Database)) return;
  // Restoring or in standby, the database takes no option; its users come back with the
  // restore that brings it online, with the access the backup recorded.
  if (DatabaseStatus(Database) != "ONLINE") return;
  try {
    jobs::TSQLExecuteObject master(FFacts.Connection);
    jobs::RunSQLTemplate(master.Query(), "ALTER DATABASE " + QuoteIdentifier(Database) + " SET MULTI_USER", false);
    State.Item += msg::kOpenToAllAgain + std::string(kLineBreak);
  } catch (const std::exception& error) {
    State.Item += msg::kNotOpenToAllAgain + std::string(error.what()) + kLineBreak;
    State.Warning = true;
  }
}

std::set<std::string> TRestoreRun::NewDestinations() {
  std::set<std::string> names;
  for (int i = 0; i < FJob.FRestoreFiles.Count(); ++i) {
    const std::string& name = FJob.FRestoreFiles.Items(i)->FRestoreToDatabase;
    if (!TrimBlanks(name).empty() && !DatabaseExists(name)) names.insert(name);
  }
  return names;
}

void TRestoreRun::RemoveUnfinishedCopies(const std::set<std::string>& Databases) {
  for (const std::string& name : Databases) {
    if (LeftState(name).empty()) continue;  // not restoring, or not there
    try {
      jobs::TSQLExecuteObject master(FFacts.Connection);
      jobs::RunSQLTemplate(master.Query(), "DROP DATABASE " + QuoteIdentifier(name), false);
      std::string text = msg::kNewCopyRemoved;
      FReport.AddItem(text.replace(text.find("%s"), 2, name) + kLineBreak);
    } catch (const std::exception& error) {
      std::string text = msg::kNewCopyNotRemoved;
      FReport.AddItem(text.replace(text.find("%s"), 2, name) + error.what() + kLineBreak);
    }
  }
}

bool TRestoreRun::DatabaseExists(const std::string& Database) {
  try {
    jobs::TSQLExecuteObject master(FFacts.Connection);
    jobs::SqlQuery& query = master.Query();
    jobs::RunSQLTemplate(query, "SELECT COUNT(*) FROM master..sysdatabases WHERE name = N" + QuoteLiteral(Database), true);
    return query.Eof() || query.Field(0).AsInteger() > 0;
  } catch (const std::exception&) {
    return true;
  }
}

// The file moved is the one restored from, whatever its name names by now. An object of
// the store stays where it is, and the run says so.
void TRestoreRun::MoveFile(const std::string& FileName, TFileState& State) {
  if (!FJob.MoveTo) return;
  if (FSource) {
    TransferIntoFolder(*FSource, FJob.MoveToFolder, TTransfer::Move, msg::kMoveFail, State);
  } else if (objectstore::IsS3Url(FileName)) {
    State.Item += msg::kMoveFail + std::string(msg::kStoreObjectNotMoved) + FileName + kLineBreak;
    State.Warning = true;
  }
}

// The moved files are purged for the databases the job's backup files come from; a file
// that names none purges nothing, as nothing then tells whose files may go.
void TRestoreRun::PurgeFiles(TFileState& State) {
  if (!FJob.RestoreDelete || FJob.MoveToFolder.empty()) return;
  std::vector<jobs::TRetentionOwner> owners;
  for (int i = 0; i < FJob.FRestoreFiles.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *FJob.FRestoreFiles.Items(i);
    if (!TrimBlanks(file.FDatabaseName).empty()) owners.push_back({file.FDatabaseName, file.FServerName});
  }
  if (owners.empty()) return;
  const TPurgeAccount account = PurgeBackups(
      FFacts.Options, FJob.MoveToFolder, jobs::GetAgeCutoff(FJob.RestoreDeleteHours, FJob.RestoreDeleteOptions), owners, {},
      FFacts.Connection);
  State.Item += account.Text;
  if (account.Warning) State.Warning = true;
}

}  // namespace

bool RunRestore(jobs::TTapsterInterface& Interface, jobs::TBackupInfo& Job, const TEngineContext& Context,
                std::string& Report) {
  return TRestoreRun(Interface, Job, Context).Run(Report);
}

std::vector<std::string> FindBackupFiles(const std::string& Mask) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  const std::string folder = FolderWithSlash(Mask);
  const std::string pattern = BaseName(Mask);
  std::error_code failure;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, failure), end; !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory(failure) || ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    found.push_back(folder + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> FindBackupObjects(const std::string& Mask, const jobs::TOption& Options) {
  const objectstore::S3Url url = objectstore::ParseS3Url(Mask);
  const std::size_t slash = url.key.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : url.key.substr(0, slash + 1);
  const std::string pattern = url.key.substr(folder.size());
  objectstore::S3Client store(StoreEndpointOf(Options));
  std::vector<std::string> found;
  for (const objectstore::ObjectInfo& object : store.ListObjects(url.bucket, folder, "/").objects) {
    if (!objectstore::IsLiteralChildKey(folder, object.key)) continue;  // read only where it lies
    const std::string name = object.key.substr(folder.size());
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) found.push_back("s3://" + url.bucket + "/" + object.key);
  }
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

// Whether the backup Name may be another database's: its description names a database and
// not Database (in any letter case). A file whose head cannot be read is not judged here.
bool HoldsAnotherDatabase(const std::string& Name, const std::string& Database, bool InStore,
                          const jobs::TOption* Options) {
  std::optional<jobs::TBackupDescription> header;
  if (!InStore) {
    header = jobs::ReadBackupFileHead(Name);
  } else {
    try {
      header = jobs::ReadBackupHead(*OpenObjectSource(Name, *Options));
    } catch (const std::exception&) {
      return false;  // the restore of the object reports what is wrong with it
    }
  }
  return header && !header->DatabaseName.empty() && UpperCase(header->DatabaseName) != UpperCase(Database);
}

}  // namespace

void ExpandRestoreMasks(jobs::TRestoreFileList& Files, const jobs::TOption* Options) {
  for (int i = Files.Count() - 1; i >= 0; --i) {
    const jobs::TRestoreFileInfo& entry = *Files.Items(i);
    if (entry.FSourceFile.find('*') == std::string::npos) continue;
    const bool inStore = objectstore::IsS3Url(entry.FSourceFile);
    if (inStore && !Options) continue;
    const std::vector<std::string> names =
        inStore ? FindBackupObjects(entry.FSourceFile, *Options) : FindBackupFiles(entry.FSourceFile);
    for (const std::string& name : names) {
      // "logshipping_Sales_*.akb" also matches a neighbour's "logshipping_Sales_EU_...":
      // a mask for one source database leaves the others' files where they are.
      if (!entry.FDatabaseName.empty() && HoldsAnotherDatabase(name, entry.FDatabaseName, inStore, Options)) continue;
      jobs::TRestoreFileInfo* copy = Files.Add();
      copy->Assign(*Files.Items(i));
      copy->FSourceFile = name;
    }
    Files.Delete(i);
  }
}

}  // namespace agent
