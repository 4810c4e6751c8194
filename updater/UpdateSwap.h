#pragma once
// Swapping prepared files into place, and undoing it. Each file is swapped by two renames
// in its own folder: the old file to its ".~bf" copy, then the ".~up" file to the path, so
// every replacement is atomic and the old file stays until the whole update is complete.
// The list file stays on disk as a journal until every file is swapped; after a crash, a
// later run either completes the update (ApplyUpdate) or undoes it (RollbackUpdateFile).
//
// The file system is reached through FileMoves, so that tests can make a move fail.
// Functions may be called from any thread, one update at a time per folder.
#include <string>
#include <system_error>

#include "updater/UpdateList.h"

namespace updater {

class FileMoves {
 public:
  virtual ~FileMoves() = default;
  // Renames `from` to `to` atomically, replacing `to`; an empty code on success.
  virtual std::error_code Move(const std::string& from, const std::string& to) = 0;
  // True when something exists under the name (a dangling link too).
  virtual bool Exists(const std::string& path) = 0;
  // Removes a file; failures are ignored.
  virtual void Remove(const std::string& path) = 0;
  // Removes a folder when it is empty; failures are ignored.
  virtual void RemoveEmptyFolder(const std::string& path) = 0;
  // Makes the renames inside `folder` durable; failures are ignored.
  virtual void SyncFolder(const std::string& folder) = 0;
};

// The real file system.
FileMoves& DiskFileMoves();

enum class ApplyResult {
  NoList,      // no list file: nothing to do
  Empty,       // an empty list, removed
  Applied,     // every file swapped in, the list and the ".~bf" copies removed
  RolledBack,  // a swap failed and everything was undone; the list removed
  Refused,     // the list names a path outside `folder`: nothing swapped, the ".~up" files
               // inside removed, nothing outside touched; the list removed
};

// Swaps in the files of the list in `listFile` (entries whose ".~up" file is missing are
// skipped). Moving an old file aside may fail only because it does not exist (a new file);
// any other failure of either move stops the walk and undoes the whole list.
ApplyResult ApplyUpdate(const std::string& listFile, const std::string& folder, FileMoves& moves = DiskFileMoves());

// Undoes `list` in CleanupOrder: each file's ".~up" removed and its ".~bf" moved back over
// it; each folder removed when empty.
void RollbackUpdate(const UpdateList& list, FileMoves& moves = DiskFileMoves());

// RollbackUpdate over the list in `listFile` when it exists; entries outside `folder` are
// left alone. The list file stays.
void RollbackUpdateFile(const std::string& listFile, const std::string& folder, FileMoves& moves = DiskFileMoves());

// Removes the ".~bf" copy of every file of the list.
void DeleteBackupCopies(const UpdateList& list, FileMoves& moves = DiskFileMoves());

}  // namespace updater
