// arkwell restore: the restore wizard's checks and job for files or a history chain (ServerCommands.h).
#include <optional>
#include <ostream>

#include "cli/ArgumentParsing.h"
#include "cli/Prompt.h"
#include "cli/ServerCommands.h"
#include "cli/Texts.h"
#include "cli/commands/CommandResults.h"
#include "console/core/RestoreChain.h"
#include "console/core/RestoreFileChecks.h"
#include "console/core/RestoreJob.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/tasks/TaskSteps.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace cli {
namespace {

using platform::SameText;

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
      if (entry.FKind != jobs::lkBackup || entry.FBackup.ReturnCode < 0 ||
          !SameText(entry.FBackup.DBName, Request.FromHistory))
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

void ApplyMoves(const std::vector<TMove>& Moves, console::TFileTree& Tree) {
  for (const TMove& move : Moves) {
    bool found = false;
    for (size_t g = 0; g < Tree.Groups.size() && !found; ++g)
      for (size_t f = 0; f < Tree.Groups[g].Files.size() && !found; ++f)
        if (SameText(Tree.Groups[g].Files[f].LogicalName, move.LogicalName)) {
          console::ChooseFilePath(Tree, g, f, move.Path);
          found = true;
        }
    if (!found) throw TFailure(texts::kUnknownLogicalFile + move.LogicalName);
  }
}

// Whether the restore may replace the existing database Name: --replace, or a yes typed on
// the terminal. Without a terminal nobody can be asked: refused.
void ConfirmReplace(const TRestoreRequest& Request, const std::string& Server, const std::string& Name) {
  if (Request.Replace) return;
  if (!platform::IsTerminal(0)) throw TFailure(Server + ": " + texts::kTheDatabase + Name + " " + texts::kReplaceRefused);
  if (!Confirm(texts::kReplacePrompt + Name + texts::kOn + Server))
    throw TFailure(Server + ": " + Name + " " + texts::kReplaceDeclined);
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

}  // namespace

int RunRestore(const TRestoreRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    if (Request.Files.empty() == Request.FromHistory.empty()) throw TFailure(texts::kFilesOrHistory, kExitUsage);
    const std::optional<double> stopAt = LocalTimeOption(Request.StopAt, texts::kBadStopAt);
    const std::vector<TMove> moves = ParseMoves(Request.Moves);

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
    ApplyMoves(moves, tree);
    console::CollectMoveTargets(tree, tree.Root, files);
    auto client = std::make_unique<jobs::TBackupClient>();
    console::FillRestoreJob(choices, files, *client);
    client->FAction = jobs::baRestore;
    return RunHistoryTask(session, std::move(client), jobs::lkRestore, Print, Out, Errors);
  } catch (...) {
    return ReportCaught(Request.Server.Name, Errors);
  }
}

}  // namespace cli
