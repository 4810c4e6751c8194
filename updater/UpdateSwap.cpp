// ApplyUpdate and its rollback.
#include "updater/UpdateSwap.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/Files.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Runs `change` (a removal inside `folder`). When the folder's mode forbids it and this
// process may change that mode (it owns the folder), it runs once more with the owner's
// write permission added for that moment, so that a read-only folder too gets back what
// it held before the update; the folder's mode is then put back.
void ChangeInFolder(const std::string& folder, const std::function<std::error_code()>& change) {
  if (change() != std::errc::permission_denied) return;
  std::error_code error;
  const fs::perms mode = fs::status(folder, error).permissions();
  if (error || (mode & fs::perms::owner_write) != fs::perms::none) return;
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, error);
  if (error) return;
  change();
  fs::permissions(folder, mode, fs::perm_options::replace, error);
}

class DiskMoves : public FileMoves {
 public:
  std::error_code Move(const std::string& from, const std::string& to) override {
    std::error_code error;
    fs::rename(from, to, error);
    return error;
  }
  std::error_code Link(const std::string& existing, const std::string& to) override {
    std::error_code error;
    fs::create_hard_link(existing, to, error);
    return error;
  }
  bool Exists(const std::string& path) override {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
  }
  bool IsFolder(const std::string& path) override {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
  }
  void Remove(const std::string& path) override {
    if (!Exists(path) || IsFolder(path)) return;
    ChangeInFolder(platform::FolderOf(path), [&] { return RemoveName(path); });
  }
  void RemoveEmptyFolder(const std::string& path) override {
    if (!IsFolder(path)) return;
    const fs::path folder = fs::path(path).lexically_normal();
    const fs::path named = folder.has_filename() ? folder : folder.parent_path();  // "a/b/" names "a/b"
    ChangeInFolder(named.parent_path().string(), [&] { return RemoveName(named); });  // only an empty one goes
  }
  void SyncFolder(const std::string& folder) override {
    try {
      platform::SyncFolder(folder);
    } catch (const platform::FileError&) {
      // The renames are done; durability is the best we can add.
    }
  }

 private:
  static std::error_code RemoveName(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    return error;
  }
};

struct Journal {
  UpdateList entries;    // normalised, inside the folder
  bool confined = true;  // every entry lay inside the folder
  bool swapped = false;  // the list carried the swapped mark
};

Journal ReadJournal(const UpdateList& list, const std::string& folder) {
  Journal journal;
  for (const auto& entry : list) {
    if (entry.IsSwappedMark()) {
      journal.swapped = true;
      continue;
    }
    const auto path = ConfinedPath(folder, entry.value);
    if (path) journal.entries.push_back({entry.name, *path});
    else journal.confined = false;
  }
  return journal;
}

// A file entry whose path or new file is a folder: swapping it would put a file in the
// folder's place.
bool NamesAFolder(const UpdateList& list, FileMoves& moves) {
  return std::any_of(list.begin(), list.end(), [&](const UpdateEntry& e) {
    return e.IsFile() && (moves.IsFolder(e.value) || moves.IsFolder(e.value + kNewSuffix));
  });
}

// Marks the files that have no old file, so that a rollback, also one by a later run,
// knows to remove them. True when an entry changed.
bool MarkNewFiles(UpdateList& list, FileMoves& moves) {
  bool changed = false;
  for (auto& entry : list) {
    if (entry.name != kFileEntry || !moves.Exists(entry.value + kNewSuffix) || moves.Exists(entry.value) ||
        moves.Exists(entry.value + kBackupSuffix))
      continue;
    entry.name = std::string(kNewFileEntry);
    changed = true;
  }
  return changed;
}

// Swaps one file in; false when a step failed.
bool SwapIn(const std::string& path, FileMoves& moves) {
  const std::string backup = path + kBackupSuffix;
  if (moves.Exists(path)) {
    if (moves.Exists(backup)) moves.Remove(backup);  // a link made by an interrupted run, or a stale copy
    if (moves.Link(path, backup)) return false;
  }
  return !moves.Move(path + kNewSuffix, path);
}

void SyncFolders(const UpdateList& list, FileMoves& moves) {
  std::set<std::string> folders;
  for (const auto& entry : list)
    if (entry.IsFile()) folders.insert(platform::FolderOf(entry.value));
  for (const auto& folder : folders) moves.SyncFolder(folder);
}

// Every file is in: the old copies go, then the journal.
void Finish(const std::string& listFile, const UpdateList& list, FileMoves& moves) {
  DeleteBackupCopies(list, moves);
  moves.Remove(listFile);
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
  Journal journal = ReadJournal(*loaded, folder);
  UpdateList& list = journal.entries;
  if (!journal.confined || NamesAFolder(list, moves)) {
    RemoveDownloads(list, moves);
    moves.Remove(listFile);
    return ApplyResult::Refused;
  }
  if (journal.swapped) {
    Finish(listFile, list, moves);
    return ApplyResult::Applied;
  }
  const auto rollBack = [&] {
    RollbackUpdate(list, moves);
    SyncFolders(list, moves);
    moves.Remove(listFile);
    return ApplyResult::RolledBack;
  };
  try {
    if (MarkNewFiles(list, moves)) SaveUpdateList(listFile, list);
  } catch (const platform::FileError&) {
    return rollBack();  // nothing is swapped yet; without the marks no swap may begin
  }
  for (const auto& entry : list)
    if (entry.IsFile() && moves.Exists(entry.value + kNewSuffix) && !SwapIn(entry.value, moves)) return rollBack();
  SyncFolders(list, moves);
  UpdateList swapped = list;
  swapped.push_back({kSwappedMark, ""});
  try {
    SaveUpdateList(listFile, swapped);
  } catch (const platform::FileError&) {
    // Every file is in; without the mark the list's removal below is what completes it.
  }
  Finish(listFile, list, moves);
  return ApplyResult::Applied;
}

void RollbackUpdate(const UpdateList& list, FileMoves& moves) {
  for (const auto& entry : CleanupOrder(list)) {
    if (!entry.IsFile()) {
      moves.RemoveEmptyFolder(entry.value);
      continue;
    }
    const std::string& path = entry.value;
    const std::string backup = path + kBackupSuffix;
    const bool swapped = !moves.Exists(path + kNewSuffix);
    moves.Remove(path + kNewSuffix);
    if (!swapped && moves.Exists(path)) {
      moves.Remove(backup);  // the old file is still at its path; a copy is a second name of it
    } else if (moves.Exists(backup)) {
      // One rename replaces whatever is at the path, so the old file is never missing.
      moves.Move(backup, path);
    } else if (swapped && entry.IsNewFile()) {
      moves.Remove(path);
    }
  }
}

void RollbackUpdateFile(const std::string& listFile, const std::string& folder, FileMoves& moves) {
  const auto loaded = LoadUpdateList(listFile);
  if (!loaded) return;
  const Journal journal = ReadJournal(*loaded, folder);
  if (journal.swapped) Finish(listFile, journal.entries, moves);
  else RollbackUpdate(journal.entries, moves);
}

void RemoveDownloads(const UpdateList& list, FileMoves& moves) {
  for (const auto& entry : CleanupOrder(list)) {
    if (entry.IsFile()) moves.Remove(entry.value + kNewSuffix);
    else moves.RemoveEmptyFolder(entry.value);
  }
}

void DeleteBackupCopies(const UpdateList& list, FileMoves& moves) {
  for (const auto& entry : CleanupOrder(list))
    if (entry.IsFile()) moves.Remove(entry.value + kBackupSuffix);
}

}  // namespace updater
