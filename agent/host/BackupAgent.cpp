#include "agent/host/BackupAgent.h"

#include <exception>
#include <stdexcept>
#include <mutex>
#include <vector>

#include "agent/host/AgentOptions.h"
#include "agent/engine/BackupEngine.h"
#include "agent/host/InstanceCertificate.h"
#include "agent/host/InstanceNames.h"
#include "agent/host/JobFolders.h"
#include "agent/Messages.h"
#include "agent/reply/ReplyText.h"
#include "agent/host/ServiceRegistration.h"
#include "agent/host/StartupLogin.h"
#include "agent/engine/RunJournal.h"
#include "agent/store/UploadJournal.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Files.h"
#include "platform/PipeAccess.h"

namespace agent {

namespace {

constexpr const char* kPathValue = "Path";
constexpr const char* kLoginValue = "Login";
constexpr const char* kSqlServerAccountValue = "SqlServerAccount";

std::string ReadStringOrEmpty(const platform::RegistryKey& Key, const char* Name) {
  return Key.TypeOf(Name) == platform::ValueType::String ? Key.ReadString(Name) : std::string();
}

// The SQL Server account; the default one also admits the packaged stand-in's account
// (names not known here admit nobody).
platform::PipeAccess& AdmitSqlServerAccounts(platform::PipeAccess& Access, const std::string& SqlServerAccount) {
  Access.AdmitUserNamed(SqlServerAccount);
  if (SqlServerAccount == kDefaultSqlServerAccount) Access.AdmitUserNamed(kPackagedSqlServerAccount);
  return Access;
}

// Who may send commands: root, the admin group and the SQL Server accounts.
platform::PipeAccess AgentPipeAccess(const std::string& SqlServerAccount) {
  platform::PipeAccess access = platform::PipeAccess::AgentPipe(SqlServerAccount);
  return AdmitSqlServerAccounts(access, SqlServerAccount);
}

}  // namespace

TBackupAgent::TBackupAgent(TAgentSetup Setup)
    : FProgramFile(std::move(Setup.ProgramFile)),
      FRoot(std::move(Setup.Root)),
      FEventSink(std::move(Setup.EventSink)),
      FEngine(Setup.Engine ? std::move(Setup.Engine) : MissingJobEngine()),
      FServer(std::make_unique<jobs::TServerInfo>()) {
  FindInstance(true, FError);
  FEvents = std::make_unique<platform::EventLog>(FServiceName, FEventSink);
  FReplyEndpoint.SetPipeName(FPipeName);
  // A reply goes only to a pipe served by one of the callers the agent's own pipe admits.
  FReplyEndpoint.SetPeerAccess(AgentPipeAccess(FSqlServerAccount));
  FReplies = std::make_unique<TReplyChannel>(
      [this](const pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text) {
        return FReplyEndpoint.Reply(Request, Kind, Code, Text);
      });
  FContext = std::make_unique<TJobContext>(TJobContext{*FServer, *FReplies, *FEvents});
  platform::PipeAccess fullCallers;  // as every call through backupcommand acts
  AdmitSqlServerAccounts(fullCallers.AdmitRoot(), FSqlServerAccount);
  FInterpreter = std::make_unique<TCommandInterpreter>(*FContext, *FEngine, FRoot, fullCallers);
}

TBackupAgent::~TBackupAgent() {
  Stop();
  FreeJobs();
  if (FUploadAbort.joinable()) FUploadAbort.join();  // of a start that failed later
}

bool TBackupAgent::FindInstance(bool LoadSettings, std::string& Error) {
  bool found = false;
  const std::string folder = UpperCase(jobs::AddTrailingBackslash(platform::FolderOf(FProgramFile)));
  if (const auto instances = FRoot.OpenKey(kInstalledInstancesKey, false)) {
    for (const std::string& name : instances->SubKeyNames()) {
      std::optional<platform::RegistryKey> key;
      std::string path;
      try {
        key = FRoot.OpenKey(InstanceKeyPath(name), false);
        if (key) path = ReadStringOrEmpty(*key, kPathValue);
      } catch (const std::exception&) {
        continue;  // a subkey that cannot be read names no instance
      }
      if (!key || UpperCase(jobs::AddTrailingBackslash(path)) != folder) continue;
      found = true;
      FInstance = UpperCase(name) == kDefaultInstanceSubkey ? std::string() : name;
      try {
        FLogin = key->HasValue(kLoginValue) ? DecodeLoginValue(key->ReadString(kLoginValue)) : std::string();
        const std::string account = ReadStringOrEmpty(*key, kSqlServerAccountValue);
        if (!account.empty()) FSqlServerAccount = account;
        jobs::TConnectionProperties connection;
        connection.ServerName = ServerNameForInstance(FInstance, FRoot);
        connection.LoginName = LoginField(FLogin, lfSqlLogin);
        connection.Password = LoginField(FLogin, lfSqlPassword);
        connection.AuthenticationMode = connection.LoginName.empty() ? 0 : 1;
        connection.ConnectionTimeOut = kConnectionTimeOut;
        connection.CertificateFingerprint = ReadStringOrEmpty(*key, kCertificateValue);
        if (LoadSettings) {
          std::lock_guard<std::mutex> guard(FServer->DataLock());
          SetInstance(FServer->FOptions, FInstance);
          LoadFromRegistry(FServer->FOptions, FRoot);
          FServer->SetConnectionProperties(connection);
        }
      } catch (const std::exception& error) {
        Error = error.what();
        found = false;
      }
      break;
    }
  }
  SetNames();
  return found;
}

void TBackupAgent::SetNames() {
  FServiceName = ServiceNameFor(FInstance);
  FDisplayName = DisplayNameFor(FInstance);
  FPipeName = AgentPipeNameFor(FInstance);
}

void TBackupAgent::Install(platform::ServiceControl& Control) {
  std::string ignored;
  FindInstance(false, ignored);
  TServiceRegistration registration{FInstance, FProgramFile, LoginField(FLogin, lfServiceAccount), ""};
  {
    std::lock_guard<std::mutex> guard(FServer->DataLock());
    registration.BackupFolder = FServer->FOptions.BackupFolder;
  }
  Control.Install(AgentServiceDefinition(registration));
}

void TBackupAgent::Uninstall(platform::ServiceControl& Control) {
  std::string ignored;
  FindInstance(false, ignored);
  Control.Uninstall(FServiceName);
}

std::string TBackupAgent::TrustCertificate() {
  std::string error;
  if (!FindInstance(false, error))
    throw std::runtime_error(error.empty() ? msg::kNoInstanceForProgram + FProgramFile : error);
  return RecordInstanceCertificate(FRoot, FInstance);
}

bool TBackupAgent::Start() {
  if (FStarted) return true;
  if (FError.empty() && FServer->ConnectionProperties().CertificateFingerprint.empty())
    FError = msg::kNoCertificateRecorded + FProgramFile + msg::kTrustCertificateCommand;
  // Every connection of the agent meets the recorded certificate or none.
  if (FError.empty()) jobs::SetCertificateTrust(std::make_shared<TInstanceTrust>(FProgramFile));
  if (FError.empty() && !RefreshLogin(*FServer)) FError = FServer->FErrorText;
  if (FError.empty()) {
    RemoveLeftPartialFiles();  // before any job can begin
    RecordCutOffRuns();
    AbortLeftUploads();
    try {
      auto listener = std::make_unique<pipes::TCommunication>();
      pipes::TCommunication* endpoint = listener.get();  // FListener is empty while it closes
      listener->SetOnReceive([this, endpoint](pipes::TDataInfo& Message) { HandleMessage(*endpoint, Message); });
      FListener = std::move(listener);
      FListener->Listen(FPipeName, AgentPipeAccess(FSqlServerAccount));
    } catch (const std::exception& error) {
      FListener.reset();
      jobs::SetCertificateTrust(nullptr);
      FEvents->Error(msg::kStartFailure + std::string(error.what()));
      return false;
    }
  }
  if (!FError.empty()) {
    jobs::SetCertificateTrust(nullptr);
    FEvents->Error(msg::kStartFailure + FError);
    return false;
  }
  FStarted = true;
  FEvents->Information(msg::kStarted);
  return true;
}

// Partial files of backups that a kill -9 cut short would otherwise stay until the next
// backup into their folder, which may never come.
void TBackupAgent::RemoveLeftPartialFiles() {
  jobs::TOption options;
  jobs::TConnectionProperties connection;
  {
    std::lock_guard<std::mutex> guard(FServer->DataLock());
    options = FServer->FOptions;
    connection = FServer->ConnectionProperties();
  }
  for (const std::string& folder : KnownBackupFolders(options, connection, *FEvents)) {
    RemoveAbandonedPartialFiles(folder);
  }
}

// Before any job can begin, and before any command: the first history read shows them.
void TBackupAgent::RecordCutOffRuns() {
  jobs::TOption options;
  {
    std::lock_guard<std::mutex> guard(FServer->DataLock());
    options = FServer->FOptions;
  }
  RecordCutOffItems(LogFolderOf(options), *FEvents);
}

// The journal is read before any job can begin, so only uploads of earlier runs are aborted;
// the store is asked on a thread, as it may take long to answer or not answer at all.
void TBackupAgent::AbortLeftUploads() {
  jobs::TOption options;
  {
    std::lock_guard<std::mutex> guard(FServer->DataLock());
    options = FServer->FOptions;
  }
  if (FUploadAbort.joinable()) FUploadAbort.join();
  std::vector<TJournaledUpload> uploads = JournaledUploads(LogFolderOf(options));
  if (uploads.empty()) return;
  FUploadAbort = std::thread([options, uploads = std::move(uploads)] { AbortJournaledUploads(options, uploads); });
}

void TBackupAgent::HandleMessage(pipes::TCommunication& Endpoint, pipes::TDataInfo& Message) {
  pipes::TDataInfo request;
  request.Assign(Message);
  Endpoint.Received()->Clear();  // every message is taken here; jobs keep their own copy
  FInterpreter->ExecuteCommand(request);
}

void TBackupAgent::Stop() {
  if (!FStarted) return;
  FListener.reset();  // no new command; a running one has returned
  FInterpreter->WaitForLongCommands();
  FreeJobs();
  if (FUploadAbort.joinable()) FUploadAbort.join();
  jobs::SetCertificateTrust(nullptr);
  FStarted = false;
  FEvents->Information(msg::kStopped);
}

void TBackupAgent::FreeJobs() {
  std::vector<TServedJob*> running;
  {
    std::lock_guard<std::mutex> guard(FServer->DataLock());
    for (int i = 0; i < FServer->FOperations->Count(); ++i) {
      if (auto* job = dynamic_cast<TServedJob*>(FServer->FOperations->Items(i))) {
        job->Abort();
        running.push_back(job);
      }
    }
  }
  // Outside the lock: a job thread may need it to end.
  for (TServedJob* job : running) job->WaitFor();
  std::lock_guard<std::mutex> guard(FServer->DataLock());
  FServer->FOperations->Clear();
}

void TBackupAgent::ReleaseFinishedJobs() {
  std::lock_guard<std::mutex> guard(FServer->DataLock());
  jobs::TBaseList& list = *FServer->FOperations;
  for (int i = list.Count() - 1; i >= 0; --i) {
    const auto* job = dynamic_cast<const TServedJob*>(list.Items(i));
    if (job && job->RunProperties().Finished && job->ThreadEnded()) list.Delete(i);
  }
}

}  // namespace agent
