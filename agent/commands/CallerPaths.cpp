#include "agent/commands/CallerPaths.h"

#include <filesystem>

#include "agent/AgentError.h"
#include "agent/engine/EngineStatements.h"
#include "agent/Messages.h"
#include "agent/engine/RestoreEngine.h"
#include "objectstore/S3Url.h"

namespace agent {
namespace {

// The folder that holds Path's last component ("/a/b/" is in "/a").
std::string FolderOf(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return std::filesystem::path(Path).parent_path().string();
}

// The names a backup of Job into a store folder gives its objects, tokens unexpanded: a
// token adds no '/' and no dot segment (jobs::ExpandFileNameTemplate). The folder itself
// when the pattern is one the run refuses.
std::string StoreBackupNames(const jobs::TBackupInfo& Job) {
  int selected = 0;
  for (const auto& database : Job.FDatabases) selected += database->Selected ? 1 : 0;
  try {
    return BackupFileTemplate(Job.BackupFolder, Job.BackupFilename, selected);
  } catch (const std::exception&) {
    return Job.BackupFolder;
  }
}

// Whether Updated keeps the object store's connection and grants of Current, the secret
// key as received.
bool KeepsStoreSettings(const jobs::TOption& Current, const jobs::TOption& Updated) {
  const bool keepsSecret = Updated.S3SecretKey.empty() || Updated.S3SecretKey == msg::kStoredSecretKeyPlaceholder;
  return keepsSecret && Updated.S3Endpoint == Current.S3Endpoint && Updated.S3Region == Current.S3Region &&
         Updated.S3AccessKey == Current.S3AccessKey && Updated.S3MemberPrefixes == Current.S3MemberPrefixes;
}

}  // namespace

bool TCallerPaths::IsFullCaller(const pipes::TDataInfo& Request) const {
  return Request.FPeer.pid > 0 && FFullCallers.Admits(Request.FPeer);
}

bool TCallerPaths::MayManage(const pipes::TDataInfo& Request, const platform::PipePeer& Starter) const {
  if (IsFullCaller(Request)) return true;
  return Request.FPeer.pid > 0 && Starter.pid > 0 && Request.FPeer.uid == Starter.uid;
}

bool TCallerPaths::May(const pipes::TDataInfo& Request, const std::string& Path, platform::PathUse Use) const {
  if (Request.FPeer.pid <= 0) return false;
  return FFullCallers.Admits(Request.FPeer) || platform::MayUsePath(Request.FPeer, Path, Use);
}

bool TCallerPaths::MayCreate(const pipes::TDataInfo& Request, const std::string& Path) const {
  return May(Request, FolderOf(Path), platform::PathUse::kCreateIn);
}

bool TCallerPaths::MayUseStore(const pipes::TDataInfo& Request, const std::string& Url, TStoreUse Use,
                               const jobs::TOption& Options) const {
  if (IsFullCaller(Request)) return true;
  if (Request.FPeer.pid <= 0) return false;
  return IsGrantedLocation(ParseStoreGrants(Options.S3MemberPrefixes), Url, Use);
}

void TCallerPaths::CheckOptions(const pipes::TDataInfo& Request, const jobs::TOption& Current,
                                const jobs::TOption& Updated) const {
  if (!IsFullCaller(Request) && !KeepsStoreSettings(Current, Updated)) throw EAgentError(msg::kStoreSettingsNotForCaller);
  auto folder = [&](const std::string& Was, const std::string& Path) {
    if (Path == Was || Path.empty()) return;
    const bool allowed = objectstore::IsS3Url(Path) ? MayUseStore(Request, Path, TStoreUse::Folder, Current)
                                                     : May(Request, Path, platform::PathUse::kCreateIn);
    if (!allowed) throw EAgentError(msg::kPathNotForCaller + Path);
  };
  folder(Current.BackupFolder, Updated.BackupFolder);
  folder(Current.LogFolder, Updated.LogFolder);
}

void TCallerPaths::AdmitJob(const pipes::TDataInfo& Request, jobs::TBackupInfo& Job, const jobs::TOption& Options) const {
  if (IsFullCaller(Request)) return;  // acts with the agent's rights
  using platform::PathUse;
  auto require = [&](bool Allowed, const std::string& Path) {
    if (!Allowed) throw EAgentError(msg::kPathNotForCaller + Path);
  };
  const std::vector<TStoreGrant> grants = ParseStoreGrants(Options.S3MemberPrefixes);
  auto granted = [&](const std::string& Url, TStoreUse Use) { require(IsGrantedLocation(grants, Url, Use), Url); };
  auto local = [](const std::string& Path) { return !Path.empty() && !objectstore::IsS3Url(Path); };
  // A mask is matched only in a folder the caller may list, so that no name it could not see reaches it.
  for (int i = 0; i < Job.FRestoreFiles.Count(); ++i) {
    const std::string& source = Job.FRestoreFiles.Items(i)->FSourceFile;
    if (local(source) && source.find('*') != std::string::npos)
      require(May(Request, FolderOf(source), PathUse::kList), source);
  }
  ExpandRestoreMasks(Job.FRestoreFiles, nullptr);
  auto folder = [&](const std::string& Path, bool Replaces) {
    if (Path.empty()) return;
    if (objectstore::IsS3Url(Path)) return granted(Path, TStoreUse::Folder);
    require(May(Request, Path, PathUse::kCreateIn), Path);
    if (Replaces) require(May(Request, Path, PathUse::kRemoveAny), Path);
  };
  if (objectstore::IsS3Url(Job.BackupFolder))
    granted(StoreBackupNames(Job), TStoreUse::Object);  // what it writes, replaces and purges lies beside these
  else
    folder(Job.BackupFolder, Job.OverwriteExistFile || Job.BackupDelete);
  if (Job.CopyTo) folder(Job.CopyToFolder, true);  // a copy replaces a file of its name
  if (Job.MoveTo || Job.RestoreDelete) folder(Job.MoveToFolder, true);  // a restore purges the folder it moves to
  folder(Job.FRestoreFiles.FDataFolder, false);
  for (int i = 0; i < Job.FRestoreFiles.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *Job.FRestoreFiles.Items(i);
    const std::string& source = file.FSourceFile;
    if (objectstore::IsS3Url(source)) {
      granted(source, TStoreUse::Object);  // a mask by its key: the run reads only what lies literally beside it
    } else if (!source.empty()) {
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
