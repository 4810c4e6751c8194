#include "agent/commands/CommandInterpreter.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "agent/AgentError.h"
#include "agent/host/AgentOptions.h"
#include "agent/commands/FolderListing.h"
#include "agent/commands/HistoryQuery.h"
#include "agent/Messages.h"
#include "agent/reply/ReplyText.h"
#include "agent/reply/TableReply.h"
#include "agent/commands/TemplateStore.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/model/JobPassword.h"
#include "jobs/util/SystemHelpers.h"
#include "objectstore/S3Url.h"
#include "pipes/CommandParser.h"
#include "platform/Files.h"

namespace agent {

namespace {

using pipes::TDataInfo;

// The write test's own file: a name no user file has, removed again at once.
constexpr const char* kWriteTestPrefix = ".arkwell-write-test-";
constexpr const char* kWriteTestSuffix = ".tmp";
constexpr const char* kSealedPrefix = "AKS1:";  // the form of platform::SealForAgent

int ParsePort(const std::string& Text) {
  int port = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), port);
  if (Text.empty() || ec != std::errc() || end != Text.data() + Text.size()) throw EAgentError(msg::kPortNotANumber + Text);
  return port;
}

bool CanCreateFileIn(const std::string& Folder) {
  const std::string probe = jobs::AddTrailingBackslash(Folder) + kWriteTestPrefix + jobs::CreateGUIDString() + kWriteTestSuffix;
  std::FILE* file = std::fopen(probe.c_str(), "wx");  // never opens an existing file
  if (!file) return false;
  const bool closed = std::fclose(file) == 0;
  const bool removed = std::remove(probe.c_str()) == 0;
  return closed && removed;
}

// A new folder is made where the path says and nowhere else: an absolute path whose
// components name no "." or "..", so no caller reaches past the folder it chose.
bool IsPlainFolderPath(const std::string& Path) {
  const std::filesystem::path path(Path);
  if (!path.is_absolute()) return false;
  for (const std::filesystem::path& component : path)
    if (component == "." || component == "..") return false;
  return true;
}

// The port a mail goes to on the wire: SendSmtpMail takes 25 for one outside the range.
int MailPort(int Port) { return Port < 1 || Port > 65535 ? 25 : Port; }

// The stored mail password is sent only to the server, port and account it was stored for:
// AUTH LOGIN hands it to whoever answers there.
bool IsStoredMailDestination(const jobs::TOption& Stored, const std::string& Server, int Port,
                             const std::string& Account) {
  return UpperCase(Server) == UpperCase(Stored.SMTPServer) && MailPort(Port) == MailPort(Stored.SMTPPort) &&
         Account == Stored.SMTPAccount;
}

// The stored secret key signs requests only to the store and for the account it was stored
// for: with another endpoint it would sign whatever the listener there asked.
bool IsStoredStore(const jobs::TOption& Stored, const jobs::TOption& Received) {
  return Received.S3Endpoint == Stored.S3Endpoint && Received.S3Region == Stored.S3Region &&
         Received.S3AccessKey == Stored.S3AccessKey;
}

// A running job as its user knows it: the name of its schedule's job, else the kind of run
// and its databases ("the full database backup of Sales"), never the caller's pipe name.
std::string JobAsKnown(const jobs::TBackupInfo& Job) {
  if (!Job.Name.empty()) return "\"" + Job.Name + "\"";
  std::string databases;
  const auto add = [&](const std::string& Name) {
    if (Name.empty() || (" " + databases + ",").find(" " + Name + ",") != std::string::npos) return;
    databases += (databases.empty() ? "" : ", ") + Name;
  };
  std::string kind;
  if (Job.FAction == jobs::baRestore) {
    kind = "restore";
    for (int i = 0; i < Job.FRestoreFiles.Count(); ++i) add(Job.FRestoreFiles.Items(i)->FRestoreToDatabase);
  } else {
    jobs::BackupTypeToText(Job.BackupType, jobs::tsPhrase, kind);
    kind += " backup";
    for (const auto& database : Job.FDatabases)
      if (database->Selected) add(database->DatabaseName);
  }
  return "the " + kind + (databases.empty() ? std::string() : " of " + databases);
}

}  // namespace

TCommandInterpreter::TCommandInterpreter(const TJobContext& Context, TJobEngine& Engine, platform::KeyStore Root,
                                         platform::PipeAccess FullCallers)
    : FContext(Context), FEngine(Engine), FRoot(std::move(Root)), FCallerPaths(std::move(FullCallers)) {}

void TCommandInterpreter::ExecuteCommand(TDataInfo& Request) {
  if (Request.FKind != pipes::mkCommand || !IsReplyPipeName(Request.FSender)) {
    Request.FDone = true;  // not ours to carry out, and nobody to answer
    return;
  }
  try {
    Perform(Request);
  } catch (const std::exception& error) {
    if (!Request.FDone) ReplyText(Request, -1, error.what());
  }
}

void TCommandInterpreter::StartLongCommand(TDataInfo& Request) {
  const bool reader = Request.FCommand == pipes::ciRestoreFileList || Request.FCommand == pipes::ciRestoreHeader;
  // Named before it is queued: a stop may come while it waits for a worker.
  std::shared_ptr<std::atomic<bool>> stop = reader ? AddReader(Request) : nullptr;
  FWorkers.Run([this, request = Request, stop]() mutable {
    try {
      if (stop)
        ReadBackupFile(request, *stop);
      else
        PerformLong(request);
    } catch (const std::exception& error) {
      if (!request.FDone) ReplyText(request, -1, error.what());
    }
    if (stop) RemoveReader(request.FSender);
  });
  Request.FDone = true;  // the worker answers its own copy
}

void TCommandInterpreter::PerformLong(TDataInfo& Request) {
  if (Request.FCommand == pipes::ciTestMail) return TestMail(Request);
  GetStoreDir(Request);
}

std::shared_ptr<std::atomic<bool>> TCommandInterpreter::AddReader(const TDataInfo& Request) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> guard(FReadersLock);
  FReaders[Request.FSender] = {stop, Request.FPeer};  // a reply pipe names one call only
  return stop;
}

void TCommandInterpreter::RemoveReader(const std::string& Name) {
  std::lock_guard<std::mutex> guard(FReadersLock);
  FReaders.erase(Name);
}

bool TCommandInterpreter::StopReader(const TDataInfo& Request, const std::string& Name) {
  std::lock_guard<std::mutex> guard(FReadersLock);
  const auto found = FReaders.find(Name);
  if (found == FReaders.end() || !FCallerPaths.MayManage(Request, found->second.Starter)) return false;
  *found->second.Stop = true;
  return true;
}

void TCommandInterpreter::GetStoreDir(TDataInfo& Request) {
  const auto& P = Request.FParams;
  const jobs::TOption options = CurrentOptions();
  if (!FCallerPaths.MayUseStore(Request, P[1], TStoreUse::Folder, options)) throw EAgentError(msg::kPathNotForCaller + P[1]);
  pugi::xml_document xml;
  GetStoreDirectoryXml(options, P[1], P[2], P[3] == "0", xml);
  ReplyXml(Request, xml, false);
}

void TCommandInterpreter::ReadBackupFile(TDataInfo& Request, const std::atomic<bool>& Stop) {
  const auto& P = Request.FParams;
  if (Stop) throw EAgentError(msg::kReadingStopped);
  if (platform::KindOfFile(P[1]) == platform::FileKind::Other) throw EAgentError(msg::kNotARegularFile + P[1]);
  const bool allowed = objectstore::IsS3Url(P[1]) ? FCallerPaths.MayUseStore(Request, P[1], TStoreUse::Object, CurrentOptions())
                                                  : FCallerPaths.May(Request, P[1], platform::PathUse::kRead);
  if (!allowed) throw EAgentError(msg::kPathNotForCaller + P[1]);
  const TEngineReply answer = Request.FCommand == pipes::ciRestoreFileList
                                  ? FEngine.RestoreFileList(FContext, P[1], P[2], Stop)
                                  : FEngine.RestoreHeader(FContext, P[1], P[2], Stop);
  Reply(Request, answer.Kind, answer.Code, answer.Text);
}

void TCommandInterpreter::Perform(TDataInfo& Request) {
  const auto& P = Request.FParams;
  switch (Request.FCommand) {
    case pipes::ciGetVersion:
      return ReplyText(Request, 0, jobs::GetProgramVersion(true));
    case pipes::ciGetDir: {
      if (objectstore::IsS3Url(P[1])) return StartLongCommand(Request);  // the store may answer slowly
      pugi::xml_document xml;
      GetDirectoryXml(P[1], P[2], P[3] == "0", xml,
                      P[1].empty() || FCallerPaths.May(Request, P[1], platform::PathUse::kList));
      return ReplyXml(Request, xml, false);
    }
    case pipes::ciTestDir:
      return TestDir(Request);
    case pipes::ciMakeDir:
      return MakeDir(Request);
    case pipes::ciBackup:
    case pipes::ciRestore:
      return StartJob(Request);
    case pipes::ciAbort:
      return StopJob(Request);
    case pipes::ciGetOptions:
      return GetOptions(Request);
    case pipes::ciSetOptions:
      return SetOptions(Request);
    case pipes::ciGetTemplate: {
      pugi::xml_document xml;
      GetTemplates(LogFolder(), P[1], xml);
      return ReplyXml(Request, xml, true);
    }
    case pipes::ciAddTemplate:
      InsertTemplate(LogFolder(), P[1], P[2], P[3]);
      return ReplyText(Request, 0, msg::kTemplateCreated);
    case pipes::ciDeleteTemplate:
      DeleteTemplateRows(LogFolder(), P[1]);
      return ReplyText(Request, 0, msg::kTemplateDeleted);
    case pipes::ciTestMail:
    case pipes::ciRestoreFileList:
    case pipes::ciRestoreHeader:
      return StartLongCommand(Request);
    case pipes::ciGetBackupLog:
    case pipes::ciGetRestoreLog: {
      pugi::xml_document xml;
      GetHistoryTable(LogFolder(), static_cast<pipes::TCommandId>(Request.FCommand), P[1], xml);
      return ReplyXml(Request, xml, true);
    }
    case pipes::ciCurrentActivity: {
      pugi::xml_document xml;
      BuildActivityXml(xml, Request);
      return ReplyXml(Request, xml, false);
    }
    default:
      return ReplyText(Request, -1, msg::kInvalidCommand);
  }
}

void TCommandInterpreter::TestDir(TDataInfo& Request) {
  std::error_code ignored;
  const std::string& folder = Request.FParams[1];
  if (folder.empty() || !std::filesystem::is_directory(folder, ignored) ||
      !FCallerPaths.May(Request, folder, platform::PathUse::kList))
    throw EAgentError(msg::kFolderNotExists);
  if (Request.FParams[2] == "1" &&
      (!FCallerPaths.May(Request, folder, platform::PathUse::kCreateIn) || !CanCreateFileIn(folder)))
    throw EAgentError(msg::kNoRightsToCreate);
  ReplyText(Request, 0, "");
}

void TCommandInterpreter::MakeDir(TDataInfo& Request) {
  if (!IsPlainFolderPath(Request.FParams[1])) return ReplyText(Request, -1, msg::kFolderPathRefused);
  if (!FCallerPaths.MayCreate(Request, Request.FParams[1]))
    return ReplyText(Request, -1, msg::kPathNotForCaller + Request.FParams[1]);
  std::error_code error;
  if (std::filesystem::create_directory(Request.FParams[1], error)) return ReplyText(Request, 0, msg::kFolderCreated);
  // An existing folder is no new folder: the caller asked for one it can call its own.
  if (!error) error = std::make_error_code(std::errc::file_exists);
  ReplyText(Request, -1, error.message());
}

void TCommandInterpreter::StartJob(TDataInfo& Request) {
  std::unique_ptr<TServedJob> job = FEngine.CreateJob(FContext);
  job->LoadFromPayload(Request.FParams[1]);
  FCallerPaths.AdmitJob(Request, *job, CurrentOptions());
  job->FAction = Request.FCommand == pipes::ciBackup ? jobs::baBackup : jobs::baRestore;
  job->FRequest.Assign(Request);
  TServedJob* started = job.get();
  {
    std::lock_guard<std::mutex> guard(FContext.Server.DataLock());
    FContext.Server.FOperations->Add(std::move(job));
  }
  try {
    started->Execute();
  } catch (...) {
    std::lock_guard<std::mutex> guard(FContext.Server.DataLock());
    jobs::TBaseList& list = *FContext.Server.FOperations;
    for (int i = list.Count() - 1; i >= 0; --i)
      if (list.Items(i) == started) list.Delete(i);
    throw;
  }
  Request.FDone = true;  // the job answers its own copy of the request
}

void TCommandInterpreter::StopJob(TDataInfo& Request) {
  const std::string& name = Request.FParams[1];
  std::optional<TStopAnswer> answer;
  std::string known;
  {
    std::lock_guard<std::mutex> guard(FContext.Server.DataLock());
    const jobs::TBaseList& list = *FContext.Server.FOperations;
    for (int i = 0; i < list.Count() && !answer; ++i) {
      auto* job = dynamic_cast<TServedJob*>(list.Items(i));
      // Another caller's job is no job of this caller's: it is neither stopped nor told apart.
      if (job && !name.empty() && job->FRequest.FSender == name && FCallerPaths.MayManage(Request, job->FRequest.FPeer)) {
        answer = job->Stop();
        known = JobAsKnown(*job);
      }
    }
  }
  auto named = [&](const char* Text, const std::string& Name) {
    std::string text = Text;
    return text.replace(text.find("%s"), 2, Name);
  };
  if ((!answer || *answer == TStopAnswer::Ended) && !name.empty() && StopReader(Request, name))
    return ReplyText(Request, 0, named(msg::kReadingStopping, name));
  if (!answer || *answer == TStopAnswer::Ended) return ReplyText(Request, -1, named(msg::kNoRunningJob, name));
  if (*answer == TStopAnswer::Completing) return ReplyText(Request, -1, named(msg::kJobCompleting, known));
  ReplyText(Request, 0, named(msg::kJobStopping, known));
}

void TCommandInterpreter::GetOptions(TDataInfo& Request) {
  jobs::TOption options = CurrentOptions();
  LoadFromRegistry(options, FRoot);
  ReplaceOptions(options);
  if (!options.SMTPPassword.empty()) options.SMTPPassword = msg::kStoredPasswordPlaceholder;
  if (!options.S3SecretKey.empty()) options.S3SecretKey = msg::kStoredSecretKeyPlaceholder;
  ReplyText(Request, 0, options.SaveToPayload());
}

void TCommandInterpreter::SetOptions(TDataInfo& Request) {
  const jobs::TOption current = CurrentOptions();
  jobs::TOption updated = current;
  updated.LoadFromPayload(Request.FParams[1]);  // a document not read whole changes nothing
  updated.FInstanceName = current.FInstanceName;
  updated.FInstanceKey = current.FInstanceKey;
  updated.FAgentPublicKey = current.FAgentPublicKey;
  if (updated.SMTPPassword == msg::kStoredPasswordPlaceholder) {
    // Kept only while it goes where it went: a new destination would receive it at the next mail.
    if (!current.SMTPPassword.empty() &&
        !IsStoredMailDestination(current, updated.SMTPServer, updated.SMTPPort, updated.SMTPAccount))
      throw EAgentError(msg::kStoredPasswordElsewhere);
    updated.SMTPPassword = current.SMTPPassword;
  }
  FCallerPaths.CheckOptions(Request, current, updated);  // the secret key as received
  ParseStoreGrants(updated.S3MemberPrefixes);            // an entry no member could be held to is refused
  updated.S3SecretKey = ReceivedSecretKey(updated, current);
  // An empty log folder means the default one, as when the options are read: the jobs
  // write their history where the history verbs look, never into the agent's own folder.
  if (updated.LogFolder.empty()) updated.LogFolder = DefaultLogFolder(updated.FInstanceKey);
  SaveToRegistry(updated, FRoot);
  ReplaceOptions(updated);
  ReplyText(Request, 0, msg::kOptionsSaved);
}

// The secret key travels only sealed to this agent's key; an empty field or the
// placeholder keeps the stored key while the store and account stay as stored, and
// options without an access key keep no secret.
std::string TCommandInterpreter::ReceivedSecretKey(const jobs::TOption& Received, const jobs::TOption& Current) {
  const std::string& sent = Received.S3SecretKey;
  if (Received.S3AccessKey.empty()) return {};
  if (sent.empty() || sent == msg::kStoredSecretKeyPlaceholder) {
    if (!Current.S3SecretKey.empty() && !IsStoredStore(Current, Received)) throw EAgentError(msg::kStoredSecretKeyElsewhere);
    return Current.S3SecretKey;
  }
  if (sent.rfind(kSealedPrefix, 0) != 0) throw EAgentError(msg::kSecretKeyNotSealed);
  return jobs::UnprotectJobPassword(sent);
}

void TCommandInterpreter::TestMail(TDataInfo& Request) {
  const auto& P = Request.FParams;
  const int port = ParsePort(P[6]);
  std::string password = P[3];
  if (password == msg::kStoredPasswordPlaceholder) {
    // The stored password goes only where it is meant to go, never to a server a caller names.
    const jobs::TOption options = CurrentOptions();
    if (!IsStoredMailDestination(options, P[1], port, P[2]))
      throw EAgentError(msg::kStoredPasswordElsewhere);
    password = options.SMTPPassword;
  }
  std::string status;
  if (jobs::SendSmtpMail(P[1], P[2], password, P[4], P[5], "", port, msg::kTestMailSubject, msg::kTestMailBody, status))
    return ReplyText(Request, 0, msg::kTestMailSent);
  ReplyText(Request, -1, status);
}

void TCommandInterpreter::BuildActivityXml(pugi::xml_document& Xml, const TDataInfo& Caller) const {
  pugi::xml_node root = StartTableReply(Xml, "Activity");
  AddField(root, "processed", TFieldType::Int);
  AddField(root, "encrypted", TFieldType::Int);
  AddField(root, "backuptype", TFieldType::Int);
  AddField(root, "action", TFieldType::Int);
  AddField(root, "database", TFieldType::Char);
  AddField(root, "date", TFieldType::DateTime);
  AddField(root, "username", TFieldType::Char);
  AddField(root, "job", TFieldType::Char);
  AddField(root, "id", TFieldType::Char);
  AddField(root, "total", TFieldType::Int);
  AddField(root, "operation", TFieldType::Int);
  std::lock_guard<std::mutex> guard(FContext.Server.DataLock());
  const jobs::TBaseList& list = *FContext.Server.FOperations;
  for (int i = 0; i < list.Count(); ++i) {
    const auto* job = dynamic_cast<const TServedJob*>(list.Items(i));
    if (!job || job->RunProperties().Finished || !FCallerPaths.MayManage(Caller, job->FRequest.FPeer)) continue;
    const jobs::TRunProperties& run = job->RunProperties();
    pugi::xml_node record = AddRecord(root);
    AddValue(record, "processed", std::to_string(run.Processed / 1024));
    AddValue(record, "encrypted", job->UseEncryption ? "1" : "0");
    AddValue(record, "backuptype", std::to_string(job->BackupType));
    AddValue(record, "action", "0");
    AddValue(record, "database", run.DatabaseName);
    AddValue(record, "date", DateTimeText(run.StartTime));
    AddValue(record, "username", run.UserName);
    AddValue(record, "job", job->FRequest.FSender);
    AddValue(record, "id", job->ID());  // the payload's ID: how a caller finds the job it started
    AddValue(record, "total", std::to_string(run.Total / 1024));  // KB the phase works through; 0: not known
    // "action" stays 0, which older consoles take as any running job; this says which.
    AddValue(record, "operation", std::to_string(static_cast<int>(job->FAction)));
  }
}

void TCommandInterpreter::ReplyText(TDataInfo& Request, int Code, const std::string& Text) const {
  Reply(Request, pipes::mkText, Code, Text);
}

void TCommandInterpreter::ReplyXml(TDataInfo& Request, const pugi::xml_document& Xml, bool Readable) const {
  Reply(Request, pipes::mkXml, 0, SaveTableReply(Xml, Readable ? TReplyLayout::Readable : TReplyLayout::Compact));
}

void TCommandInterpreter::Reply(TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text) const {
  FContext.Replies.Reply(Request, Kind, Code, Text);
}

jobs::TOption TCommandInterpreter::CurrentOptions() const {
  std::lock_guard<std::mutex> guard(FContext.Server.DataLock());
  return FContext.Server.FOptions;
}

void TCommandInterpreter::ReplaceOptions(const jobs::TOption& Options) {
  std::lock_guard<std::mutex> guard(FContext.Server.DataLock());
  FContext.Server.FOptions = Options;
}

std::string TCommandInterpreter::LogFolder() const { return LogFolderOf(CurrentOptions()); }

}  // namespace agent
