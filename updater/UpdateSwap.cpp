// ApplyUpdate and its rollback.
#include "updater/UpdateSwap.h"

#include <filesystem>
#include <set>

#include "platform/Files.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

class DiskMoves : public FileMoves {
 public:
  std::error_code Move(const std::string& from, const std::string& to) override {
    std::error_code error;
    fs::rename(from, to, error);
    return error;
  }
  bool Exists(const std::string& path) override {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
  }
  void Remove(const std::string& path) override {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(path, error))) fs::remove(path, error);
  }
  void RemoveEmptyFolder(const std::string& path) override {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(path, error))) fs::remove(path, error);  // only an empty one goes
  }
  void SyncFolder(const std::string& folder) override {
    try {
      platform::SyncFolder(folder);
    } catch (const platform::FileError&) {
      // The renames are done; durability is the best we can add.
    }
  }
};

// The entries inside `folder`, normalised; `all` tells whether every entry was.
UpdateList Confined(const UpdateList& list, const std::string& folder, bool* all) {
  UpdateList confined;
  *all = true;
  for (const auto& entry : list) {
    const auto path = ConfinedPath(folder, entry.value);
    if (path) confined.push_back({entry.name, *path});
    else *all = false;
  }
  return confined;
}

// Swaps one file in; false when a move failed.
bool SwapIn(const std::string& path, FileMoves& moves) {
  const std::error_code aside = moves.Move(path, path + kBackupSuffix);
  if (aside && aside != std::errc::no_such_file_or_directory) return false;  // missing: a new file
  return !moves.Move(path + kNewSuffix, path);
}

void SyncFolders(const UpdateList& list, FileMoves& moves) {
  std::set<std::string> folders;
  for (const auto& entry : list)
    if (entry.IsFile()) folders.insert(platform::FolderOf(entry.value));
  for (const auto& folder : folders) moves.SyncFolder(folder);
}

}  // namespace

FileMoves& DiskFileMoves() {
  static DiskMoves moves;
  return moves;
}

ApplyResult ApplyUpdate(const std::string& listFile, const std::string& folder, FileMoves& moves) {
  const auto loaded = LoadUpdateList(listFile);
  if (!loaded) return ApplyResult::NoList;
  if (loaded->empty()) {
    moves.Remove(listFile);
    return ApplyResult::Empty;
  }
  bool allConfined = false;
  const UpdateList list = Confined(*loaded, folder, &allConfined);
  if (!allConfined) {
    RollbackUpdate(list, moves);
    moves.Remove(listFile);
    return ApplyResult::Refused;
  }
  for (const auto& entry : list) {
    if (!entry.IsFile() || !moves.Exists(entry.value + kNewSuffix)) continue;
    if (!SwapIn(entry.value, moves)) {
      RollbackUpdate(list, moves);
      SyncFolders(list, moves);
      moves.Remove(listFile);
      return ApplyResult::RolledBack;
    }
  }
  // The list is the journal: it goes only once every swap is durable.
  SyncFolders(list, moves);
  moves.Remove(listFile);
  DeleteBackupCopies(list, moves);
  return ApplyResult::Applied;
}

void RollbackUpdate(const UpdateList& list, FileMoves& moves) {
  for (const auto& entry : CleanupOrder(list)) {
    if (!entry.IsFile()) {
      moves.RemoveEmptyFolder(entry.value);
      continue;
    }
    const std::string& path = entry.value;
    if (moves.Exists(path + kNewSuffix)) moves.Remove(path + kNewSuffix);
    // One rename replaces whatever is at the path, so the old file is never missing.
    if (moves.Exists(path + kBackupSuffix)) moves.Move(path + kBackupSuffix, path);
  }
}

void RollbackUpdateFile(const std::string& listFile, const std::string& folder, FileMoves& moves) {
  const auto loaded = LoadUpdateList(listFile);
  if (!loaded) return;
  bool allConfined = false;
  RollbackUpdate(Confined(*loaded, folder, &allConfined), moves);
}

void DeleteBackupCopies(const UpdateList& list, FileMoves& moves) {
  for (const auto& entry : CleanupOrder(list))
    if (entry.IsFile()) moves.Remove(entry.value + kBackupSuffix);
}

}  // namespace updater
