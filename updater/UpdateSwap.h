#pragma once
// Swapping prepared files into place, and undoing it. Each file is swapped in its own
// folder by a hard link and a rename: the old file gets its ".~bf" name as a second name,
// then the ".~up" file is renamed over the path, so the path names the old or the new file
// at every moment and the old file stays until the whole update is complete.
//
// The list file is the journal (layout in FORMAT.md). Before its first change the updater
// marks in it the files that have no old file; once every file is in it marks the list as
// swapped; it removes the list last. A run killed at any point leaves every old path in
// place and a journal from which a later run completes the update (ApplyUpdate) or, until
// the list is marked as swapped, undoes it (RollbackUpdateFile).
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
  // Gives the file `existing` the second name `to`, which must not exist; an empty code on success.
  virtual std::error_code Link(const std::string& existing, const std::string& to) = 0;
  // True when something exists under the name (a dangling link too).
  virtual bool Exists(const std::string& path) = 0;
  // True when the name is a folder (not a link to one).
  virtual bool IsFolder(const std::string& path) = 0;
  // Removes a file, also from a read-only folder this process owns; failures are ignored.
  virtual void Remove(const std::string& path) = 0;
  // Removes a folder when it is empty, also from a read-only folder this process owns;
  // failures are ignored.
  virtual void RemoveEmptyFolder(const std::string& path) = 0;
  // Makes the renames inside `folder` durable; failures are ignored.
  virtual void SyncFolder(const std::string& folder) = 0;
};

// The real file system.
FileMoves& DiskFileMoves();

enum class ApplyResult {
  NoList,      // no list file: nothing to do
  Empty,       // an empty list, removed
  Applied,     // every file swapped in, the ".~bf" copies and then the list removed
  RolledBack,  // a swap failed and everything was undone; the list removed
  Refused,     // the list names a path outside `folder`, or names a folder as a file:
               // nothing swapped, the ".~up" files inside removed, nothing outside
               // touched; the list removed
};

// Swaps in the files of the list in `listFile`, or completes an interrupted swap (entries
// whose ".~up" file is missing are skipped). Any failure of a link or a move, or a journal
// that cannot be written before the first swap, stops the walk and undoes the whole list.
ApplyResult ApplyUpdate(const std::string& listFile, const std::string& folder, FileMoves& moves = DiskFileMoves());

// Undoes `list` in CleanupOrder: each file's ".~up" removed and its ".~bf" moved back over
// it, a file the update added ("2") removed; each folder removed when empty. The program
// folder is then as it was before the update.
void RollbackUpdate(const UpdateList& list, FileMoves& moves = DiskFileMoves());

// For the list in `listFile` when it exists (entries outside `folder` are left alone):
// RollbackUpdate, the list file staying; or, when the list is marked as swapped, the
// update completed and the list removed.
void RollbackUpdateFile(const std::string& listFile, const std::string& folder, FileMoves& moves = DiskFileMoves());

// Removes the ".~up" file of every file of the list and the list's folders when empty:
// downloads that are never swapped in.
void RemoveDownloads(const UpdateList& list, FileMoves& moves = DiskFileMoves());

// Removes the ".~bf" copy of every file of the list.
void DeleteBackupCopies(const UpdateList& list, FileMoves& moves = DiskFileMoves());

}  // namespace updater
