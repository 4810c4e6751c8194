#include "jobs/tasks/LogShippingThread.h"

#include <exception>
#include <optional>
#include <set>

#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/PerformThread.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/tasks/TaskTexts.h"
#include "jobs/util/SystemHelpers.h"

namespace jobs {

namespace {

std::string Text(std::string_view View) { return std::string(View); }

// ".mdf" of "/data/Sales.mdf"; "" when the name has no extension.
std::string Extension(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  const size_t dot = Path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Path.substr(dot);
}

std::string Folder(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string Bracketed(const std::string& Name) {
  std::string out;
  for (char c : Name) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out;
}

struct TServerConnection {
  TServerInfo& Server;
  std::optional<TWorkerConnection> Sql;
  SqlQuery& Query() { return Sql->Query; }
};

TAgentReply Call(TServerConnection& Target, const std::string& Verb, const std::string& Payload) {
  RunSQLTemplate(Target.Query(), AgentCall(Verb, {Payload}), true);
  return ReadAgentReply(Target.Query());
}

void End(TStepReporter& Steps, const TAgentReply& Reply) {
  if (Reply.Success) {
    Steps.Succeed(Reply.Report);
  } else {
    Steps.Fail(Reply.Report);
  }
}

}  // namespace

std::string ShippedFileMask(const std::string& Database) {
  const std::string name = ExpandFileNameTemplate(Text(texts::kShippedFilePrefix) + "<database>", "", "", Database, "", 0);
  std::string mask;
  for (const char c : name) {
    if (c == '[') mask += '\\';  // taken as itself by the agent's fnmatch
    mask += c;
  }
  return mask + Text(texts::kShippedFilePattern);
}

std::vector<std::string> MoveTargetPaths(const std::string& DataFolder, const std::string& Database,
                                         const std::vector<std::string>& PhysicalFiles) {
  std::vector<std::string> paths;
  std::set<std::string> taken;
  for (const std::string& file : PhysicalFiles) {
    const std::string extension = Extension(file);
    std::string path = AddTrailingBackslash(DataFolder) + Database + extension;
    for (int n = 2; !taken.insert(path).second; ++n)
      path = AddTrailingBackslash(DataFolder) + Database + "_" + std::to_string(n) + extension;
    paths.push_back(path);
  }
  return paths;
}

void RunLogShipping(TBackupClient& Client, const TTaskProgressEvent& OnProgress) {
  TStepReporter steps(OnProgress, &Client);
  if (!Client.FDestinationServer) {
    steps.Begin();
    return steps.Fail(Text(texts::kNoDestination));
  }
  TServerConnection source{*Client.Server(), {}};
  TServerConnection destination{*Client.FDestinationServer, {}};

  steps.Begin();
  TAgentReply backup;
  try {
    source.Sql.emplace(source.Server.ConnectionProperties(), 0);
    destination.Sql.emplace(destination.Server.ConnectionProperties(), 0);
    source.Sql->Connection.Open();
    destination.Sql->Connection.Open();
    Client.BackupType = btFull;
    backup = Call(source, Text(texts::kVerbBackup), Client.SaveToPayload());
  } catch (const std::exception& error) {
    backup = {false, error.what()};
  }
  End(steps, backup);
  if (!backup.Success) return;

  steps.Begin();
  TAgentReply restore;
  try {
    for (int i = 0; i < Client.FRestoreFiles.Count(); ++i) {
      TRestoreFileInfo& file = *Client.FRestoreFiles.Items(i);
      RunSQLTemplate(source.Query(), Text(texts::kUseDatabaseStart) + Bracketed(file.FDatabaseName) +
                                         Text(texts::kUseDatabaseEnd), false);
      RunSQLTemplate(source.Query(), "GetSysFiles", true);
      std::vector<std::string> logical, physical;
      for (source.Query().First(); !source.Query().Eof(); source.Query().Next()) {
        logical.push_back(source.Query().FieldByName("name").AsString());
        physical.push_back(source.Query().FieldByName("filename").AsString());
      }
      const std::vector<std::string> targets =
          MoveTargetPaths(Client.FRestoreFiles.FDataFolder, file.FRestoreToDatabase, physical);
      file.FMoveTargets.Clear();
      TFileGroupInfo* group = file.FMoveTargets.Add();
      for (size_t k = 0; k < logical.size(); ++k) {
        TDatabaseFileInfo* target = group->Files.Add();
        target->LogicalName = logical[k];
        target->PhysicalName = targets[k];
      }
    }
    Client.BuildRestoreOptions();
    restore = Call(destination, Text(texts::kVerbRestore), Client.SaveToPayload());
  } catch (const std::exception& error) {
    restore = {false, error.what()};
  }
  End(steps, restore);
  if (!restore.Success) return;

  // From here on the job stands for the log backups and their restores.
  Client.BackupType = btLog;
  Client.BackupFilename = Text(texts::kShippedBackupFile);
  for (int i = 0; i < Client.FRestoreFiles.Count(); ++i) {
    TRestoreFileInfo& file = *Client.FRestoreFiles.Items(i);
    file.FBackupType = btLog;
    file.FSourceFile = Folder(file.FSourceFile) + ShippedFileMask(file.FDatabaseName);
  }

  struct TJobRow {
    int Slot;
    TServerConnection& Target;
    std::string_view Verb;
  };
  for (const TJobRow& row : {TJobRow{0, source, texts::kVerbBackup}, TJobRow{1, destination, texts::kVerbRestore}}) {
    TScheduleList& slot = Client.FJobSlots[static_cast<size_t>(row.Slot)];
    if (slot.FBackupType == -1) {
      steps.Skip();
      continue;
    }
    steps.Begin();
    const std::string idBefore = slot.FJobID;
    try {
      SqlConnection& connection = row.Target.Sql->Connection;
      connection.StartTransaction();
      try {
        Client.BackupType = slot.FBackupType;
        CreateJob(row.Target.Query(), slot, Text(row.Verb), Client.SaveToPayload());
        connection.Commit();
      } catch (...) {
        slot.FJobID = idBefore;
        if (connection.InTransaction()) connection.Rollback();
        throw;
      }
      steps.Succeed();
    } catch (const std::exception& error) {
      steps.Fail(error.what());
      return;
    }
  }
}

}  // namespace jobs
