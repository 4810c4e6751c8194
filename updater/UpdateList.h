#pragma once
// The update list: lines of name "=" value that name the files to swap in and the folders
// an update created. The updater reads it from "~finished.file" beside itself; the
// console's update check keeps one in memory for its own rollback and writes it for the
// updater. The layout is in FORMAT.md. Plain values; any thread.
#include <optional>
#include <string>
#include <vector>

namespace updater {

inline constexpr const char* kListFileName = "~finished.file";
inline constexpr const char* kNewSuffix = ".~up";     // the new file, beside its target
inline constexpr const char* kBackupSuffix = ".~bf";  // the replaced file, until the update is complete
inline constexpr const char* kFileEntry = "0";
inline constexpr const char* kNewFileEntry = "2";  // a file to swap in that has no old file
inline constexpr const char* kFolderEntry = "1";
// A line without a value that the updater adds once every file is in: from then on the
// update is only finished (the ".~bf" copies removed), never undone.
inline constexpr const char* kSwappedMark = "swapped";

struct UpdateEntry {
  std::string name;   // "0" or "2": a file to swap in; the mark; any other name: a folder the update created
  std::string value;  // full path; a folder's with a trailing "/"
  bool IsFile() const { return name == kFileEntry || name == kNewFileEntry; }
  bool IsNewFile() const { return name == kNewFileEntry; }
  bool IsSwappedMark() const { return name == kSwappedMark; }
  std::string Line() const { return name + "=" + value; }
  friend bool operator==(const UpdateEntry&, const UpdateEntry&) = default;
};

using UpdateList = std::vector<UpdateEntry>;

// Lines split at their first "="; a line without one is a name with an empty value.
// Empty lines are dropped and a trailing CR is ignored.
UpdateList ParseUpdateList(const std::string& text);
std::string FormatUpdateList(const UpdateList& list);

// The list in `path`; nullopt when the file does not exist.
std::optional<UpdateList> LoadUpdateList(const std::string& path);
// Writes the list atomically (a reader sees the old list or the whole new one).
void SaveUpdateList(const std::string& path, const UpdateList& list);

// The order in which a list is undone or cleaned up: the file entries sorted by their
// whole lines, then the folder entries deepest first, so a folder's own subfolders go
// before it.
UpdateList CleanupOrder(UpdateList list);

// `path` made absolute against `folder` and lexically normal, when it lies inside `folder`
// (not `folder` itself) and none of its existing parts below `folder`, the last one
// included, is a symbolic link; nullopt otherwise. A trailing "/" is kept. Links above
// `folder` (the program folder itself a link) are the installer's and are allowed.
std::optional<std::string> ConfinedPath(const std::string& folder, const std::string& path);

}  // namespace updater
