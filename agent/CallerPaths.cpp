#include "agent/CallerPaths.h"

#include <filesystem>

#include "agent/AgentError.h"
#include "agent/EngineStatements.h"
#include "agent/Messages.h"
#include "agent/RestoreEngine.h"
#include "objectstore/S3Url.h"

namespace agent {
namespace {

// The folder that holds Path's last component ("/a/b/" is in "/a").
std::string FolderOf(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return std::filesystem::path(Path).parent_path().string();
}

}  // namespace

bool TCallerPaths::May(const pipes::TDataInfo& Request, const std::string& Path, platform::PathUse Use) const {
  if (Request.FPeer.pid <= 0) return false;
  return FFullCallers.Admits(Request.FPeer) || platform::MayUsePath(Request.FPeer, Path, Use);
}

bool TCallerPaths::MayCreate(const pipes::TDataInfo& Request, const std::string& Path) const {
  return May(Request, FolderOf(Path), platform::PathUse::kCreateIn);
}

void TCallerPaths::CheckOptions(const pipes::TDataInfo& Request, const jobs::TOption& Current,
                                const jobs::TOption& Updated) const {
  auto folder = [&](const std::string& Was, const std::string& Path) {
    if (Path != Was && !Path.empty() && !objectstore::IsS3Url(Path) && !May(Request, Path, platform::PathUse::kCreateIn))
      throw EAgentError(msg::kPathNotForCaller + Path);
  };
  folder(Current.BackupFolder, Updated.BackupFolder);
  folder(Current.LogFolder, Updated.LogFolder);
}

void TCallerPaths::AdmitJob(const pipes::TDataInfo& Request, jobs::TBackupInfo& Job) const {
  if (Request.FPeer.pid > 0 && FFullCallers.Admits(Request.FPeer)) return;  // acts with the agent's rights
  using platform::PathUse;
  auto require = [&](bool Allowed, const std::string& Path) {
    if (!Allowed) throw EAgentError(msg::kPathNotForCaller + Path);
  };
  auto local = [](const std::string& Path) { return !Path.empty() && !objectstore::IsS3Url(Path); };
  // A mask is matched only in a folder the caller may list, so that no name it could not see reaches it.
  for (int i = 0; i < Job.FRestoreFiles.Count(); ++i) {
    const std::string& source = Job.FRestoreFiles.Items(i)->FSourceFile;
    if (local(source) && source.find('*') != std::string::npos)
      require(May(Request, FolderOf(source), PathUse::kList), source);
  }
  ExpandRestoreMasks(Job.FRestoreFiles, nullptr);
  auto folder = [&](const std::string& Path, bool Replaces) {
    if (!local(Path)) return;
    require(May(Request, Path, PathUse::kCreateIn), Path);
    if (Replaces) require(May(Request, Path, PathUse::kRemoveAny), Path);
  };
  folder(Job.BackupFolder, Job.OverwriteExistFile || Job.BackupDelete);
  if (Job.CopyTo) folder(Job.CopyToFolder, true);  // a copy replaces a file of its name
  if (Job.MoveTo || Job.RestoreDelete) folder(Job.MoveToFolder, true);  // a restore purges the folder it moves to
  folder(Job.FRestoreFiles.FDataFolder, false);
  for (int i = 0; i < Job.FRestoreFiles.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *Job.FRestoreFiles.Items(i);
    const std::string& source = file.FSourceFile;
    if (local(source)) {
      require(May(Request, source, PathUse::kRead), source);
      if (Job.MoveTo) require(May(Request, source, PathUse::kRemove), source);
    }
    TRestoreOptions options;
    try {
      options = ParseRestoreOptions(file.FParams);
    } catch (const std::exception&) {
      continue;  // refused with its own text when the file's turn comes
    }
    for (const TRestoreOptions::TMove& move : options.Moves) require(MayCreate(Request, move.PhysicalName), move.PhysicalName);
    if (!options.UndoFile.empty()) require(MayCreate(Request, options.UndoFile), options.UndoFile);
  }
}

}  // namespace agent
