#include "cli/ServerCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>

#include "cli/Failure.h"
#include "cli/Output.h"
#include "cli/ServerRegistry.h"
#include "cli/TaskRunner.h"
#include "cli/Texts.h"
#include "console/core/BackupWizardModel.h"
#include "console/core/CompressionChoices.h"
#include "console/core/InstallSetup.h"
#include "console/core/ReportStorage.h"
#include "console/core/RestoreChain.h"
#include "console/core/RestoreFileChecks.h"
#include "console/core/RestoreJob.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/model/JobPassword.h"
#include "jobs/sql/OdbcConnectionText.h"
#include "jobs/tasks/ServerInstall.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/util/DayNumber.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Processes.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace cli {
namespace {

// The names --compression takes and the job's CompressionLevel of each.
struct TCompressionName {
  const char* Name;
  int Level;
};
constexpr TCompressionName kCompressions[] = {{"fastest", 0}, {"normal", 1}, {"maximal", 2},
                                              {"zstd-1", 9},  {"zstd-3", 10}, {"zstd-9", 11}};

int Report(const TFailure& Failure, std::ostream& Errors) {
  Errors << texts::kErrorPrefix << Failure.what() << '\n';
  return Failure.ExitCode();
}

using platform::SameText;

void PrintOne(const TRecord& Record, const TPrintOptions& Options, std::ostream& Out) {
  if (Options.Json)
    Out << ToJson(Record) << '\n';
  else
    PrintRecord(Out, Record, Options.Terminal);
}

void PrintList(const std::vector<TRecord>& Records, const TPrintOptions& Options, std::ostream& Out) {
  if (Options.Json)
    Out << ToJson(Records) << '\n';
  else
    PrintTable(Out, Records, Options.Terminal);
}

std::string DateText(double Day) {
  if (Day <= 0) return "";
  const jobs::TCivilDateTime c = jobs::DayNumberToCivil(Day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
  return text;
}

// "YYYY-MM-DD[ HH:MM[:SS]]" (a "T" may stand for the blank) as a day number, local time.
std::optional<double> ParseLocalTime(const std::string& Text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = ' ';
  const int fields =
      std::sscanf(Text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day, &separator, &hour, &minute, &second);
  if (fields != 3 && fields < 6) return std::nullopt;
  if (fields > 3 && separator != ' ' && separator != 'T') return std::nullopt;
  double value = 0;
  if (!jobs::CivilToDayNumber(year, month, day, &value) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return value + jobs::TimeToDayFraction(hour, minute, second);
}

std::string TypeName(int Type) {
  switch (Type) {
    case jobs::btFull: return "full";
    case jobs::btDifferential: return "differential";
    case jobs::btLog: return "log";
    default: return "filegroup";
  }
}

std::string TypeNameOfLetter(const std::string& Letter) { return TypeName(jobs::BackupTypeFromLetter(Letter)); }

// The outcome of a task: 0, or the failure or stop reported with the server's text.
int TaskOutcome(const TTaskResult& Result, const std::string& Server, std::ostream& Errors) {
  if (Result.StopAsked && !Result.Stopped() && !Result.Failed())
    Errors << texts::kErrorPrefix << Server << ": " << texts::kEndedBeforeStop << '\n';
  if (Result.Stopped() || (Result.StopAsked && Result.Failed())) {
    Errors << texts::kErrorPrefix << Server << ": " << texts::kStopped << Result.Problem() << '\n';
    return kExitStopped;
  }
  if (Result.Failed()) {
    const std::string problem = Result.Problem();
    Errors << texts::kErrorPrefix << Server << ": " << (problem.empty() ? texts::kTaskFailed : problem) << '\n';
    return kExitFailed;
  }
  return kExitSuccess;
}

// The agent says what each phase works through (TaskRunner.h).
TProgressDisplay TerminalDisplay() {
  TProgressDisplay display;
  display.Terminal = platform::IsTerminal(2);
  return display;
}

std::string AgentPublicKey(jobs::TServerInfo& Server) {
  std::lock_guard lock(Server.DataLock());
  return Server.FOptions.FAgentPublicKey;
}

std::int64_t LastHistoryID(jobs::TServerInfo& Server, jobs::TLogKind Kind) {
  std::lock_guard lock(Server.DataLock());
  std::int64_t last = 0;
  for (int i = 0; i < Server.FHistory->Count(); ++i) {
    const jobs::TLogInfo& entry = *Server.FHistory->Items(i);
    if (entry.FKind == Kind) last = std::max(last, Kind == jobs::lkBackup ? entry.FBackup.ID : entry.FRestore.ID);
  }
  return last;
}

// A run's outcome, told as the History view tells it: a run a user stopped is no failure.
std::string RunOutcome(int ReturnCode, const std::string& ReturnInfo) {
  switch (console::ReportStatusOf(ReturnCode, ReturnInfo)) {
    case console::rsStopped: return texts::kOutcomeStopped;
    case console::rsFailed: return texts::kOutcomeFailed;
    case console::rsWarnings: return texts::kOutcomeWarning;
    default: return texts::kOutcomeSucceeded;
  }
}

TRecord BackupRecord(const jobs::TBackupLogProperties& B) {
  TRecord record;
  record.Add("id", B.ID)
      .Add("database", B.DBName)
      .Add("type", TypeNameOfLetter(B.BackupType))
      .Add("start", DateText(B.StartTime))
      .Add("end", DateText(B.EndTime))
      .Add("file", B.FileName)
      .Add("data_size_kb", B.DataSize)
      .Add("compressed_size_kb", B.CompressedSize)
      .Add("compression", console::CompressionLevelName(B.CompressionLevel))
      .Add("encrypted", B.Encryption >= 0)
      .Add("verified", B.Verified == 1)
      .Add("backup_set_uuid", B.BackupSetUUID)
      .Add("first_lsn", B.FirstLSN)
      .Add("last_lsn", B.LastLSN)
      .Add("ok", B.ReturnCode >= 0)
      .Add("outcome", RunOutcome(B.ReturnCode, B.ReturnInfo))
      .Add("message", B.ReturnInfo);
  return record;
}

TRecord RestoreRecord(const jobs::TRestoreLogProperties& R) {
  TRecord record;
  record.Add("id", R.ID)
      .Add("database", R.DBName)
      .Add("type", TypeNameOfLetter(R.RestoreType))
      .Add("start", DateText(R.StartTime))
      .Add("end", DateText(R.EndTime))
      .Add("file", R.FileName)
      .Add("data_size_kb", R.DataSize)
      .Add("ok", R.ReturnCode >= 0)
      .Add("outcome", RunOutcome(R.ReturnCode, R.ReturnInfo))
      .Add("message", R.ReturnInfo);
  return record;
}

// The history entries of Kind newer than After, oldest first.
std::vector<TRecord> NewEntries(jobs::TServerInfo& Server, jobs::TLogKind Kind, std::int64_t After) {
  std::vector<TRecord> records;
  std::lock_guard lock(Server.DataLock());
  for (int i = 0; i < Server.FHistory->Count(); ++i) {
    const jobs::TLogInfo& entry = *Server.FHistory->Items(i);
    if (entry.FKind != Kind) continue;
    if (Kind == jobs::lkBackup && entry.FBackup.ID > After) records.push_back(BackupRecord(entry.FBackup));
    if (Kind == jobs::lkRestore && entry.FRestore.ID > After) records.push_back(RestoreRecord(entry.FRestore));
  }
  return records;
}

// The task's result: the history rows it added, after the agent's report.
void PrintTaskResult(const std::string& Server, const TTaskResult& Result, std::vector<TRecord> Entries,
                     const TPrintOptions& Options, std::ostream& Out) {
  TRecord record;
  record.Add("server", Server).Add("report", Result.Rows.empty() ? std::string() : Result.Rows.front().Detail);
  if (Options.Json) {
    record.AddList("entries", std::move(Entries));
    Out << ToJson(record) << '\n';
    return;
  }
  Out << std::get<std::string>(record.Values()[1].second) << '\n';
  for (const TRecord& entry : Entries) {
    TRecord shown;  // the entry's message is the report printed above
    for (const auto& [key, value] : entry.Values())
      if (key != "message") std::visit([&, k = key](const auto& v) { shown.Add(k, v); }, value);
    PrintRecord(Out, shown, Options.Terminal);
  }
}

// --- backup ----------------------------------------------------------------------------

int BackupTypeOf(const std::string& Name) {
  if (Name == "differential") return jobs::btDifferential;
  if (Name == "log") return jobs::btLog;
  return jobs::btFull;
}

// "7d" as a count and the job's unit (0 hours, 1 days, 2 weeks, 3 months).
std::pair<int, int> Retention(const std::string& Text) {
  static constexpr char kUnits[] = {'h', 'd', 'w', 'm'};
  std::size_t used = 0;
  int count = 0;
  try {
    count = std::stoi(Text, &used);
  } catch (const std::exception&) {
    throw TFailure(texts::kBadRetention, kExitUsage);
  }
  const char* unit = used + 1 == Text.size() ? std::find(std::begin(kUnits), std::end(kUnits), Text[used]) : std::end(kUnits);
  if (count <= 0 || unit == std::end(kUnits)) throw TFailure(texts::kBadRetention, kExitUsage);
  return {count, static_cast<int>(unit - std::begin(kUnits))};
}

std::string BackupPassword(const TBackupRequest& Request) {
  if (!Request.PasswordFile.empty()) return ReadPasswordFile(Request.PasswordFile);
  if (!platform::IsTerminal(0)) throw TFailure(texts::kEncryptNeedsPassword);
  const std::optional<std::string> first = platform::ReadHiddenLine(texts::kEncryptPrompt);
  const std::optional<std::string> second = first ? platform::ReadHiddenLine(texts::kEncryptConfirm) : std::nullopt;
  if (!first || first->empty()) throw TFailure(texts::kEncryptNeedsPassword);
  if (!second || *first != *second) throw TFailure(texts::kPasswordsDiffer);
  return *first;
}

// The job's databases: every database of the server, the chosen ones selected.
void SelectDatabases(jobs::TServerInfo& Server, const TBackupRequest& Request, int Type, jobs::TBackupInfo& Job) {
  console::TBackupTypeFlags types{false, false, false, false};
  types[static_cast<size_t>(Type)] = true;
  std::lock_guard lock(Server.DataLock());
  Job.FDatabases.Clear();
  for (int i = 0; i < Server.FDatabaseCount; ++i) Job.FDatabases.Add()->DatabaseName = Server.FDatabases[static_cast<size_t>(i)].Name;
  int selected = 0;
  for (int i = 0; i < Server.FDatabaseCount; ++i) {
    const jobs::TDatabaseProperties& database = Server.FDatabases[static_cast<size_t>(i)];
    const bool named = std::any_of(Request.Databases.begin(), Request.Databases.end(),
                                   [&](const std::string& Name) { return SameText(Name, database.Name); });
    if (!named && !(Request.All && console::IsDatabaseEligible(database, types))) continue;
    if (!console::IsDatabaseEligible(database, types))
      throw TFailure(console::DatabaseHint(database, types));
    Job.FDatabases.Items(i)->Selected = true;
    ++selected;
  }
  for (const std::string& name : Request.Databases)
    if (Server.IndexOfDatabase(name) < 0) throw TFailure(texts::kNoSuchDatabase + name);
  if (selected == 0) throw TFailure(texts::kNoDatabases);
}

// --- restore ---------------------------------------------------------------------------

std::string FileProblem(const jobs::TRestoreFileInfo& File) {
  switch (File.FStatus) {
    case console::kStatusMissing: return texts::kNoSuchFile;
    case console::kStatusNoPassword: return texts::kNeedsPassword;
    case console::kStatusWrongPassword: return texts::kWrongPassword;
    default:
      return File.FStatusText.empty() ? texts::kUnreadableOnServer + std::to_string(File.FStatus) + ")" : File.FStatusText;
  }
}

// Reads the header and file list of every file through the agent, asking for a password
// on the terminal when one is needed and none was given.
void CheckFiles(jobs::TServerInfo& Server, const std::vector<std::string>& Names, const std::string& PasswordFile,
                jobs::TRestoreFileList& Files) {
  std::string password = PasswordFile.empty() ? std::string() : ReadPasswordFile(PasswordFile);
  jobs::TWorkerConnection sql(Server.ConnectionProperties(), 0);
  for (const std::string& name : Names) {
    jobs::TRestoreFileInfo& file = *Files.Add();
    console::CheckBackupFile(sql.Query, file, password, name);
    if (console::NeedsPassword(file.FStatus) && PasswordFile.empty() && platform::IsTerminal(0))
      if (const std::optional<std::string> typed =
              platform::ReadHiddenLine(std::string(texts::kPrompt) + name + texts::kPromptEnd)) {
        password = *typed;
        console::CheckBackupFile(sql.Query, file, password, name);
      }
    if (file.FStatus != 0) throw TFailure(AboutFile(name, FileProblem(file)));
  }
}

// The file names the history gives for Request: the chain up to the chosen backup set, or
// up to the first log backup that reaches the point in time, or the newest backup.
std::vector<std::string> FilesFromHistory(jobs::TServerInfo& Server, const TRestoreRequest& Request,
                                          std::optional<double> StopAt) {
  std::lock_guard lock(Server.DataLock());
  const jobs::TLogList& history = *Server.FHistory;
  int index = -1;
  if (!Request.BackupSet.empty()) {
    index = console::FindHistoryEntry(history, Request.BackupSet);
    if (index < 0) throw TFailure(texts::kNoSuchBackupSet + Request.BackupSet);
  } else {
    for (int i = 0; i < history.Count(); ++i) {
      const jobs::TLogInfo& entry = *history.Items(i);
      if (entry.FKind != jobs::lkBackup || entry.FBackup.ReturnCode < 0 || entry.FBackup.DBName != Request.FromHistory)
        continue;
      if (StopAt && jobs::BackupTypeFromLetter(entry.FBackup.BackupType) == jobs::btLog && entry.FBackup.EndTime >= *StopAt) {
        index = i;
        break;
      }
      index = i;
    }
    if (index < 0) throw TFailure(texts::kNoHistoryBackup + Request.FromHistory);
  }
  const console::TRequiredFiles required = console::CollectRequiredFiles(history, index, StopAt);
  if (!required.Problem.empty()) throw TFailure(required.Problem);
  return required.Names;
}

void ApplyMoves(const std::vector<std::string>& Moves, console::TFileTree& Tree) {
  for (const std::string& move : Moves) {
    const std::size_t equals = move.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == move.size())
      throw TFailure(texts::kBadMove + move, kExitUsage);
    const std::string logical = move.substr(0, equals);
    bool found = false;
    for (size_t g = 0; g < Tree.Groups.size() && !found; ++g)
      for (size_t f = 0; f < Tree.Groups[g].Files.size() && !found; ++f)
        if (SameText(Tree.Groups[g].Files[f].LogicalName, logical)) {
          console::ChooseFilePath(Tree, g, f, move.substr(equals + 1));
          found = true;
        }
    if (!found) throw TFailure(texts::kUnknownLogicalFile + logical);
  }
}

// Whether the restore may replace the existing database Name: --replace, or a yes typed on
// the terminal. Without a terminal nobody can be asked: refused.
void ConfirmReplace(const TRestoreRequest& Request, const std::string& Server, const std::string& Name) {
  if (Request.Replace) return;
  if (!platform::IsTerminal(0)) throw TFailure(Server + ": " + texts::kTheDatabase + Name + " " + texts::kReplaceRefused);
  const std::optional<std::string> answer =
      platform::ReadTerminalLine(std::string(texts::kReplacePrompt) + Name + texts::kOn + Server + texts::kReplacePromptEnd);
  if (!answer || (*answer != "y" && *answer != "yes")) throw TFailure(Server + ": " + Name + " " + texts::kReplaceDeclined);
}

// The point-in-time log: the first log whose backup ends at or after StopAt.
std::string StopLog(const jobs::TRestoreFileList& Files, double StopAt, const std::string& Text) {
  bool anyLog = false;
  for (int i = 0; i < Files.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *Files.Items(i);
    if (file.FBackupType != jobs::btLog) continue;
    anyLog = true;
    if (file.FBackupDate >= StopAt) return file.FID;
  }
  throw TFailure(anyLog ? texts::kStopAtAfterLogs + Text : std::string(texts::kStopAtNeedsLog));
}

// --- jobs ------------------------------------------------------------------------------

bool ValidJob(const jobs::TBackupInfo* Job) {
  return Job && Job->BackupType >= 0 && Job->BackupType < jobs::TBackupInfo::kJobSlots;
}

const jobs::TScheduleList& SlotOf(const jobs::TBackupInfo& Job) {
  return Job.FJobSlots[static_cast<size_t>(Job.BackupType)];
}

// An id without the braces it may be given in.
std::string BareID(const std::string& ID) {
  return ID.size() > 2 && ID.front() == '{' && ID.back() == '}' ? ID.substr(1, ID.size() - 2) : ID;
}

// Whether Text names Job: its name, its agent job's id (as jobs list shows it, braces and
// letter case aside), or that id with ":" and the backup type, as earlier versions showed it.
bool NamesJob(const jobs::TBackupInfo& Job, const std::string& Text) {
  const jobs::TScheduleList& slot = SlotOf(Job);
  const std::string id = BareID(slot.FJobID);
  return SameText(slot.FJobName, Text) || SameText(id, BareID(Text)) ||
         SameText(id + ':' + std::to_string(Job.BackupType), Text);
}

std::string JobDatabases(const jobs::TBackupInfo& Job) {
  std::string names;
  for (const auto& database : Job.FDatabases)
    if (database->Selected) names += (names.empty() ? "" : ",") + database->DatabaseName;
  return names;
}

std::string OutcomeName(int Outcome) {
  switch (Outcome) {
    case 0: return texts::kOutcomeFailed;
    case 1: return texts::kOutcomeSucceeded;
    case 3: return texts::kOutcomeStopped;  // msdb's canceled: a run a user stopped
    default: return "unknown";
  }
}

TRecord JobRecord(const jobs::TBackupInfo& Job) {
  const jobs::TScheduleList& slot = SlotOf(Job);
  TRecord record;
  record.Add("name", slot.FJobName)
      .Add("id", BareID(slot.FJobID))
      .Add("type", TypeName(Job.BackupType))
      .Add("databases", JobDatabases(Job))
      .Add("last_run", DateText(slot.FLastRun))
      .Add("outcome", slot.FLastRun != 0 ? OutcomeName(slot.FLastRunOutcome) : std::string("never run"))
      .Add("next_run", slot.FNextRun != jobs::TScheduleList::kNoNextRun ? DateText(slot.FNextRun) : std::string());
  return record;
}

// The task's action for a job action, and the action's name as the command line gives it.
std::pair<jobs::TBackupAction, const char*> JobActionOf(TJobAction Action) {
  switch (Action) {
    case TJobAction::Start: return {jobs::baStartJob, "start"};
    case TJobAction::Stop: return {jobs::baStopJob, "stop"};
    case TJobAction::Delete: return {jobs::baDeleteJobs, "delete"};
  }
  throw std::logic_error("unknown job action");
}

// A copy of the job named Request.Job (name or id) set up for Action, as the console's
// Jobs view makes it. Throws TFailure when the server lists no such job.
std::unique_ptr<jobs::TBackupClient> JobClient(jobs::TServerInfo& Server, const std::string& Job,
                                               jobs::TBackupAction Action) {
  std::lock_guard lock(Server.DataLock());
  for (int i = 0; i < Server.FJobs->Count(); ++i) {
    const auto* job = dynamic_cast<const jobs::TBackupInfo*>(Server.FJobs->Items(i));
    if (!ValidJob(job) || !NamesJob(*job, Job)) continue;
    auto client = std::make_unique<jobs::TBackupClient>();
    client->Assign(*job);
    client->FJobSlots[static_cast<size_t>(job->BackupType)].FBackupType = job->BackupType;
    client->FAction = Action;
    return client;
  }
  throw TFailure(texts::kNoSuchJob + Job);
}

jobs::TConnectionProperties ConnectionFor(const TServerAddRequest& Request) {
  jobs::TConnectionProperties connection;
  connection.ServerName = Request.Server;
  connection.Alias = Request.Alias;
  connection.AuthenticationMode = Request.Login.empty() ? 0 : 1;
  connection.LoginName = Request.Login;
  if (!Request.PasswordFile.empty()) {
    connection.Password = ReadPasswordFile(Request.PasswordFile);
    connection.RememberPassword = true;
  }
  connection.NetworkPacketSize = 4096;
  connection.ConnectionTimeOut = Request.ConnectionTimeout;
  connection.EncryptConnection = jobs::ParseEncryptMode(Request.Encrypt).value_or(jobs::EncryptMode::Mandatory);
  connection.CertificateFingerprint = Request.Fingerprint;
  return connection;
}

std::string ListFile(const std::string& ServersFile) {
  return ServersFile.empty() ? ConsoleServerListFile() : ServersFile;
}

// Fingerprints compare without regard to case or separators.
std::string HexDigits(const std::string& Fingerprint) {
  std::string digits;
  for (const char c : Fingerprint)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

// Accepts the certificate shown when it is the one the user vouched for.
class TFingerprintTrust : public jobs::CertificateTrust {
 public:
  explicit TFingerprintTrust(std::string Expected) : FExpected(std::move(Expected)) {}
  bool TrustCertificate(const std::string&, const platform::CertificateInfo& Certificate,
                        const std::string& Problem) override {
    Shown = Certificate;
    Reason = Problem;
    return !FExpected.empty() && HexDigits(FExpected) == HexDigits(Certificate.sha256);
  }
  platform::CertificateInfo Shown;
  std::string Reason;

 private:
  std::string FExpected;
};

// --- servers install ---------------------------------------------------------------------

// A fact of Server, read under its lock.
template <class TRead>
std::string ServerFact(jobs::TServerInfo& Server, TRead Read) {
  std::lock_guard lock(Server.DataLock());
  return Read(Server);
}

std::string SwitchValue(const std::vector<jobs::TSetupSwitch>& Switches, const std::string& Name) {
  for (const jobs::TSetupSwitch& item : Switches)
    if (item.Name == Name) return item.Value;
  return "";
}

// The install wizard's task for the session's server, its account and login checked as the
// wizard checks them; nobody is asked whether to go on with an account that is not found.
std::unique_ptr<jobs::TServiceInfo> InstallTask(TServerSession& Session, const TServerInstallRequest& Request) {
  jobs::TServerInfo& server = Session.Server();
  auto task = std::make_unique<jobs::TServiceInfo>();
  task->FServer = &server;
  task->FSetupFile = console::SetupProgramFile(platform::OwnProgramFile());
  std::string account = console::BuiltInServiceAccount(console::baLocalSystem);
  if (!Request.ServiceAccount.empty()) {
    account = console::UnixAccountName(Request.ServiceAccount);
    const std::string version =
        ServerFact(server, [](const jobs::TServerInfo& S) { return S.FServerProperties.ProductVersion; });
    if (const std::string problem = console::ServerAccountProblem(server.ConnectionProperties(), version, account);
        !problem.empty())
      throw TFailure(Session.Name() + ": " + texts::kNoSuchAccount + account + ": " + problem);
    if (!Request.ServicePasswordFile.empty()) task->FServicePassword = ReadPasswordFile(Request.ServicePasswordFile);
  }
  // The agent's login: the one given, else the one this command logged in with.
  const jobs::TConnectionProperties& own = server.ConnectionProperties();
  std::string login;
  if (!Request.WindowsAuthentication) {
    login = !Request.AgentLogin.empty() ? Request.AgentLogin : own.AuthenticationMode == 1 ? own.LoginName : "";
    task->FSQLPassword = !Request.AgentLogin.empty() ? ReadPasswordFile(Request.AgentPasswordFile) : own.Password;
  }
  if (!login.empty())
    if (const std::string problem = console::SQLLoginProblem(own, login, task->FSQLPassword); !problem.empty())
      throw TFailure(Session.Name() + ": " + login + ": " + problem);
  const std::string instance =
      ServerFact(server, [](const jobs::TServerInfo& S) { return S.FServerProperties.InstanceName; });
  task->FSetupSwitches = console::BuildSetupSwitches(instance, account, login);
  return task;
}

}  // namespace

std::vector<std::string> CompressionNames() {
  std::vector<std::string> names{"none"};
  for (const TCompressionName& compression : kCompressions) names.push_back(compression.Name);
  return names;
}

int RunBackup(const TBackupRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    if (Request.Databases.empty() && !Request.All) throw TFailure(texts::kDatabaseOrAll, kExitUsage);
    console::TBackupWizardChoices choices;
    const int type = BackupTypeOf(Request.Type);
    choices.Types = {false, false, false, false};
    choices.Types[static_cast<size_t>(type)] = true;
    choices.Overwrite = Request.Overwrite;
    choices.Verify = Request.Verify;
    choices.CopyTo = !Request.CopyTo.empty();
    choices.CopyToFolder = Request.CopyTo;
    if (!Request.DeleteOlderThan.empty()) {
      const auto [count, unit] = Retention(Request.DeleteOlderThan);
      choices.DeleteOld = true;
      choices.DeleteCount = count;
      choices.DeleteUnit = unit;
    }
    if (Request.Compression == "none") {
      choices.UseCompression = false;
    } else if (!Request.Compression.empty()) {
      const auto* found = std::find_if(std::begin(kCompressions), std::end(kCompressions),
                                       [&](const TCompressionName& C) { return Request.Compression == C.Name; });
      if (found == std::end(kCompressions)) throw TFailure(texts::kBadCompression + Request.Compression, kExitUsage);
      choices.CompressionLevel = found->Level;
    }
    choices.UseEncryption = Request.Encrypt || !Request.PasswordFile.empty();
    choices.KeyType = Request.Key == "aes128" ? 0 : 1;
    if (choices.UseEncryption) {
      choices.Password = choices.Confirm = BackupPassword(Request);
      choices.PasswordRetyped = true;
    }

    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    {
      std::lock_guard lock(server.DataLock());
      choices.BackupFolder = Request.Folder.empty() ? server.FOptions.BackupFolder : Request.Folder;
      choices.BackupFilename = Request.FileName.empty() ? server.FOptions.BackupFilename : Request.FileName;
    }
    auto client = std::make_unique<jobs::TBackupClient>();
    SelectDatabases(server, Request, type, *client);
    const std::string key = AgentPublicKey(server);
    console::FillJob(choices, console::TBackupWizardMode::BackupNow, type,
                     [&key](const std::string& Password) { return jobs::ProtectJobPassword(key, Password); }, *client);
    client->FAction = jobs::baBackup;
    const std::int64_t before = LastHistoryID(server, jobs::lkBackup);
    const TTaskResult result = RunTask(server, std::move(client), TerminalDisplay(), Errors);
    const int code = TaskOutcome(result, session.Name(), Errors);
    if (code != kExitSuccess) return code;
    PrintTaskResult(session.Name(), result, NewEntries(server, jobs::lkBackup, before), Print, Out);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  } catch (const std::exception& error) {
    return Report(TFailure(error.what()), Errors);
  }
}

int RunRestore(const TRestoreRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    if (Request.Files.empty() == Request.FromHistory.empty()) throw TFailure(texts::kFilesOrHistory, kExitUsage);
    std::optional<double> stopAt;
    if (!Request.StopAt.empty() && !(stopAt = ParseLocalTime(Request.StopAt)))
      throw TFailure(texts::kBadStopAt, kExitUsage);

    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    const std::vector<std::string> names =
        Request.FromHistory.empty() ? Request.Files : FilesFromHistory(server, Request, stopAt);
    jobs::TRestoreFileList files;
    CheckFiles(server, names, Request.PasswordFile, files);
    const console::TFileValidation validation = console::ValidateFiles(files);
    if (!validation.Valid) throw TFailure(session.Name() + ": " + validation.Text);
    files.Sort();
    const jobs::TRestoreFileInfo& newest = *files.Items(files.Count() - 1);

    console::TRestoreChoices choices;
    choices.DestinationName = Request.As.empty() ? newest.FDatabaseName : Request.As;
    {
      std::lock_guard lock(server.DataLock());
      choices.NewDatabase = server.IndexOfDatabase(choices.DestinationName) < 0;
    }
    if (!choices.NewDatabase) ConfirmReplace(Request, session.Name(), choices.DestinationName);
    choices.Recovery = !Request.Standby.empty() ? jobs::rmStandby : Request.NoRecovery ? jobs::rmNoRecovery : jobs::rmRecovery;
    choices.UndoFile = Request.Standby;
    if (stopAt) {
      choices.PointInTime = true;
      choices.StopAt = *stopAt;
      choices.StopLogID = StopLog(files, *stopAt, Request.StopAt);
      const std::string outside = console::PointOutsideReach(files, choices.StopLogID, *stopAt, DateText);
      if (!outside.empty()) throw TFailure(session.Name() + ": " + outside);
    }
    choices.AgentPublicKey = AgentPublicKey(server);
    // The destination's files are named after it in the server's data folder, as the
    // console's wizard lays them out, so a copy never lands on its original's files.
    std::string dataFolder;
    {
      std::lock_guard lock(server.DataLock());
      dataFolder = server.FServerProperties.DataDirectory;
    }
    console::TFileTree tree = console::BuildFileTree(newest, dataFolder, choices.DestinationName);
    if (!Request.DataFolder.empty()) console::ChooseRootFolder(tree, Request.DataFolder);
    ApplyMoves(Request.Moves, tree);
    console::CollectMoveTargets(tree, tree.Root, files);
    auto client = std::make_unique<jobs::TBackupClient>();
    console::FillRestoreJob(choices, files, *client);
    client->FAction = jobs::baRestore;
    const std::int64_t before = LastHistoryID(server, jobs::lkRestore);
    const TTaskResult result = RunTask(server, std::move(client), TerminalDisplay(), Errors);
    const int code = TaskOutcome(result, session.Name(), Errors);
    if (code != kExitSuccess) return code;
    PrintTaskResult(session.Name(), result, NewEntries(server, jobs::lkRestore, before), Print, Out);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  } catch (const std::exception& error) {
    return Report(TFailure(error.what()), Errors);
  }
}

int RunHistory(const THistoryRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    std::optional<double> since;
    if (!Request.Since.empty() && !(since = ParseLocalTime(Request.Since))) throw TFailure(texts::kBadSince, kExitUsage);
    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    std::vector<std::pair<double, TRecord>> rows;
    {
      std::lock_guard lock(server.DataLock());
      for (int i = 0; i < server.FHistory->Count(); ++i) {
        const jobs::TLogInfo& entry = *server.FHistory->Items(i);
        const bool restore = entry.FKind == jobs::lkRestore;
        const double start = restore ? entry.FRestore.StartTime : entry.FBackup.StartTime;
        const bool ok = (restore ? entry.FRestore.ReturnCode : entry.FBackup.ReturnCode) >= 0;
        if (!Request.Database.empty() && !SameText(Request.Database, entry.GetDatabaseName())) continue;
        if (!Request.Kind.empty() && Request.Kind != (restore ? "restore" : "backup")) continue;
        if ((since && start < *since) || (Request.FailedOnly && ok)) continue;
        const jobs::TLogInfo& e = entry;
        TRecord row;
        row.Add("action", restore ? "restore" : "backup");
        const TRecord details = restore ? RestoreRecord(e.FRestore) : BackupRecord(e.FBackup);
        for (const auto& [key, value] : details.Values())
          if (key == "id" || key == "database" || key == "type" || key == "start" || key == "end" || key == "file" ||
              key == "data_size_kb" || key == "ok" || key == "outcome" || key == "message")
            std::visit([&, k = key](const auto& v) { row.Add(k, v); }, value);
        rows.emplace_back(start, std::move(row));
      }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    if (Request.Limit > 0 && rows.size() > static_cast<size_t>(Request.Limit))
      rows.erase(rows.begin(), rows.end() - Request.Limit);
    std::vector<TRecord> records;
    for (auto& row : rows) records.push_back(std::move(row.second));
    if (Print.Json)
      Out << ToJson(records) << '\n';
    else
      PrintTableWithNotes(Out, records, "message", Print.Terminal);  // a report of many lines
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunJobsList(const TJobRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    std::vector<TRecord> records;
    {
      std::lock_guard lock(server.DataLock());
      for (int i = 0; i < server.FJobs->Count(); ++i)
        if (const auto* job = dynamic_cast<const jobs::TBackupInfo*>(server.FJobs->Items(i)); ValidJob(job))
          records.push_back(JobRecord(*job));
    }
    PrintList(records, Print, Out);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunJobShow(const TJobRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    TServerSession session(Request.Server, jobs::rkAll);
    const std::unique_ptr<jobs::TBackupClient> job = JobClient(session.Server(), Request.Job, jobs::baStartJob);
    TRecord record = JobRecord(*job);
    record.Add("folder", job->BackupFolder)
        .Add("file_name", job->BackupFilename)
        .Add("compression", job->UseCompression ? console::CompressionLevelName(job->CompressionLevel) : "none")
        .Add("encrypted", job->UseEncryption)
        .Add("verify", job->VerifyFile)
        .Add("copy_to", job->CopyTo ? job->CopyToFolder : std::string())
        .Add("schedules", static_cast<std::int64_t>(SlotOf(*job).Count()));
    PrintOne(record, Print, Out);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunJobAction(const TJobRequest& Request, TJobAction Action, const TPrintOptions& Print, std::ostream& Out,
                 std::ostream& Errors) {
  try {
    const auto [action, actionName] = JobActionOf(Action);
    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    std::unique_ptr<jobs::TBackupClient> client = JobClient(server, Request.Job, action);
    const std::string name = SlotOf(*client).FJobName;
    if (action == jobs::baDeleteJobs && !Request.Yes) {
      if (!platform::IsTerminal(0)) throw TFailure(session.Name() + ": " + name + texts::kDeleteRefused);
      const std::optional<std::string> answer =
          platform::ReadTerminalLine(std::string(texts::kDeleteJobPrompt) + name + texts::kReplacePromptEnd);
      if (!answer || (*answer != "y" && *answer != "yes")) throw TFailure(session.Name() + ": " + name + " " + texts::kNotDeleted);
    }
    TProgressDisplay quiet;
    quiet.Show = false;
    const TTaskResult result = RunTask(server, std::move(client), quiet, Errors);
    const int code = TaskOutcome(result, session.Name(), Errors);
    if (code != kExitSuccess) return code;
    TRecord record;
    record.Add("server", session.Name()).Add("job", name).Add("action", actionName).Add("ok", true);
    if (Print.Json)
      Out << ToJson(record) << '\n';
    else
      Out << name << ": " << actionName << " ok\n";
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunServersList(const std::string& ServersFile, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    const TServerRegistry registry(ListFile(ServersFile));
    std::vector<TRecord> records;
    for (const TServerEntry& entry : registry.Entries()) {
      TRecord record;
      record.Add("name", entry.Name)
          .Add("server", entry.Connection.ServerName)
          .Add("group", entry.Group)
          .Add("login", entry.Connection.AuthenticationMode == 1 ? entry.Connection.LoginName : std::string())
          .Add("password_remembered", entry.Connection.RememberPassword && !entry.Connection.Password.empty())
          .Add("encrypt", std::string(jobs::EncryptModeText(entry.Connection.EncryptConnection)))
          .Add("certificate", entry.Connection.CertificateFingerprint);
      records.push_back(std::move(record));
    }
    PrintList(records, Print, Out);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunServersAdd(const TServerAddRequest& Request, std::ostream& Out, std::ostream& Errors) {
  try {
    TServerRegistry registry(ListFile(Request.ServersFile));
    const jobs::TConnectionProperties connection = ConnectionFor(Request);
    registry.Add(connection, Request.Group);
    registry.Save();
    Out << texts::kAdded << (connection.Alias.empty() ? connection.ServerName : connection.Alias) << '\n';
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunServersRemove(const std::string& ServersFile, const std::string& Name, std::ostream& Out, std::ostream& Errors) {
  try {
    TServerRegistry registry(ListFile(ServersFile));
    const std::string name = registry.Find(Name).Name;
    registry.Remove(Name);
    registry.Save();
    Out << texts::kRemoved << name << '\n';
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunServersInstall(const TServerInstallRequest& Request, const TPrintOptions& Print, std::ostream& Out,
                      std::ostream& Errors) {
  try {
    if (Request.WindowsAuthentication && !Request.AgentLogin.empty())
      throw TFailure(texts::kLoginOrWindows, kExitUsage);
    if (!Request.AgentLogin.empty() && Request.AgentPasswordFile.empty())
      throw TFailure(texts::kAgentPasswordNeeded, kExitUsage);
    TServerSession session(Request.Server, jobs::rkAll, false);
    jobs::TServerInfo& server = session.Server();
    std::unique_ptr<jobs::TServiceInfo> task = InstallTask(session, Request);
    const std::vector<jobs::TSetupSwitch> switches = task->FSetupSwitches;
    const TTaskResult result = RunServerTask(server, std::move(task), Errors);
    const int code = TaskOutcome(result, session.Name(), Errors);
    if (code != kExitSuccess) return code;
    const std::string version =
        ServerFact(server, [](const jobs::TServerInfo& S) { return S.FServiceProperties.Version; });
    TRecord record;
    record.Add("server", session.Name())
        .Add("version", version)
        .Add("service_account", SwitchValue(switches, "/SVCUSER"))
        .Add("login", SwitchValue(switches, "/SQLUSER"));
    if (Print.Json)
      Out << ToJson(record) << '\n';
    else
      Out << session.Name() << texts::kInstalled << version << '\n';
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunServersTrust(const TServerTrustRequest& Request, const TPrintOptions& Print, std::ostream& Out,
                    std::ostream& Errors) {
  try {
    TServerRegistry registry(ListFile(Request.ServersFile));
    const TServerEntry entry = registry.Find(Request.Name);
    jobs::TConnectionProperties connection = entry.Connection;
    connection.CertificateFingerprint.clear();  // the certificate shown now is judged afresh
    connection.TrustServerCertificate = false;
    const std::string text = jobs::BuildConnectionString(connection, false);
    TFingerprintTrust trust(Request.Fingerprint);
    std::string accepted;
    try {
      accepted = jobs::VerifyServerCertificate(
          connection.ServerName, jobs::ResolveServerAddress(connection.ServerName, jobs::DefaultInstancePortLookup()),
          jobs::CertificatePolicyOf(text), trust).fingerprint;
    } catch (const std::exception& error) {
      if (trust.Shown.sha256.empty()) throw TFailure(entry.Name + ": " + error.what());
    }
    if (accepted.empty() && trust.Shown.sha256.empty()) throw TFailure(texts::kNoCertificate + entry.Name);
    const std::string fingerprint = accepted.empty() ? trust.Shown.sha256 : accepted;
    TRecord record;
    record.Add("name", entry.Name)
        .Add("subject", trust.Shown.subject)
        .Add("issuer", trust.Shown.issuer)
        .Add("not_before", trust.Shown.notBefore)
        .Add("not_after", trust.Shown.notAfter)
        .Add("sha256", fingerprint)
        .Add("problem", trust.Reason);
    if (accepted.empty()) {
      // Shown but not vouched for: only the fingerprint the user checked, or a yes typed
      // after reading it, trusts it.
      bool yes = false;
      if (Request.Fingerprint.empty() && platform::IsTerminal(0)) {
        PrintRecord(Errors, record, true);
        const std::optional<std::string> answer =
            platform::ReadTerminalLine(std::string(texts::kTrustPrompt) + entry.Name + texts::kReplacePromptEnd);
        yes = answer && (*answer == "y" || *answer == "yes");
      }
      if (!yes) {
        PrintOne(record, Print, Out);
        throw TFailure(entry.Name + ": " + (Request.Fingerprint.empty() ? std::string(texts::kTrustNeedsFingerprint)
                                                                          : texts::kBadFingerprint + fingerprint));
      }
    }
    registry.Pin(Request.Name, fingerprint);
    registry.Save();
    if (Print.Json)
      Out << ToJson(record) << '\n';
    else
      Out << texts::kTrusted << entry.Name << " SHA-256 " << fingerprint << '\n';
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

}  // namespace cli
