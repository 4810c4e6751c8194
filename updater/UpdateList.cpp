// The update list's text form and its confinement to the program folder.
#include "updater/UpdateList.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/Files.h"

namespace updater {

namespace fs = std::filesystem;

UpdateList ParseUpdateList(const std::string& text) {
  UpdateList list;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) list.push_back({line, ""});
    else list.push_back({line.substr(0, equals), line.substr(equals + 1)});
  }
  return list;
}

std::string FormatUpdateList(const UpdateList& list) {
  std::string text;
  for (const auto& entry : list) text += entry.Line() + "\n";
  return text;
}

std::optional<UpdateList> LoadUpdateList(const std::string& path) {
  const auto text = platform::ReadWholeFile(path);
  if (!text) return std::nullopt;
  return ParseUpdateList(*text);
}

void SaveUpdateList(const std::string& path, const UpdateList& list) {
  platform::WriteFileAtomically(path, FormatUpdateList(list), 0644);
}

UpdateList CleanupOrder(UpdateList list) {
  const auto files = std::stable_partition(list.begin(), list.end(), [](const UpdateEntry& e) { return e.IsFile(); });
  const auto byLine = [](const UpdateEntry& a, const UpdateEntry& b) { return a.Line() < b.Line(); };
  std::sort(list.begin(), files, byLine);
  // A folder's subfolders sort after it, so the reverse order removes them first.
  std::sort(files, list.end(), [&](const UpdateEntry& a, const UpdateEntry& b) { return byLine(b, a); });
  return list;
}

namespace {

// `folder` without a trailing separator ("/a/b/" and "/a/b" name one folder).
fs::path WithoutTrailingSeparator(fs::path folder) {
  return folder.has_filename() || folder == folder.root_path() ? folder : folder.parent_path();
}

bool IsInside(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p)
    if (p == path.end() || *f != *p) return false;
  return p != path.end() && !p->empty();
}

// True when a part of `path` below `folder` is a symbolic link, or cannot be looked at.
// Each part is looked at without following it, so a link is seen wherever it lies, last
// part included; the walk ends at the first part that does not exist.
bool LinkBelow(const fs::path& folder, const fs::path& path) {
  fs::path at = folder;
  for (const fs::path& part : path.lexically_relative(folder)) {
    if (part.empty()) break;
    at /= part;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(at, error);
    if (status.type() == fs::file_type::not_found) return false;
    if (error || fs::is_symlink(status)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ConfinedPath(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return std::nullopt;
  std::error_code error;
  const fs::path base = WithoutTrailingSeparator(fs::absolute(folder, error).lexically_normal());
  if (error) return std::nullopt;
  const bool trailingSlash = path.back() == '/';
  fs::path target = (base / path).lexically_normal();
  if (trailingSlash) target = target.parent_path();  // "a/b/" normalises to "a/b/" + empty name
  if (!IsInside(base, target) || LinkBelow(base, target)) return std::nullopt;
  return target.string() + (trailingSlash ? "/" : "");
}

}  // namespace updater
