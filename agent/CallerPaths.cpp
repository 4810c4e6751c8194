#include "agent/CallerPaths.h"

#include <filesystem>

#include "agent/AgentError.h"
#include "agent/EngineStatements.h"
#include "agent/Messages.h"
#include "objectstore/S3Url.h"

namespace agent {
namespace {

bool HasWildcard(const std::string& Path) { return Path.find_first_of("*?") != std::string::npos; }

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

void TCallerPaths::CheckJob(const pipes::TDataInfo& Request, const jobs::TBackupInfo& Job) const {
  auto require = [&](bool Allowed, const std::string& Path) {
    if (!Allowed) throw EAgentError(msg::kPathNotForCaller + Path);
  };
  auto folder = [&](const std::string& Path) {
    if (!Path.empty() && !objectstore::IsS3Url(Path)) require(May(Request, Path, platform::PathUse::kCreateIn), Path);
  };
  folder(Job.BackupFolder);
  if (Job.CopyTo) folder(Job.CopyToFolder);
  if (Job.MoveTo) folder(Job.MoveToFolder);
  folder(Job.FRestoreFiles.FDataFolder);
  for (int i = 0; i < Job.FRestoreFiles.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *Job.FRestoreFiles.Items(i);
    const std::string& source = file.FSourceFile;
    if (!source.empty() && !objectstore::IsS3Url(source))
      require(HasWildcard(source) ? May(Request, FolderOf(source), platform::PathUse::kList)
                                  : May(Request, source, platform::PathUse::kRead),
              source);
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
