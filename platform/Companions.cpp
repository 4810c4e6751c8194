/*
 * Finds a file that ships with a program by building an ordered list of candidate paths and
 * returning the first that exists, along with every path it tried. The candidates are the
 * program's own folder, then the matching folder under the installed prefix, and then a folder
 * under the top of the enclosing build tree. The installed prefix is used only when the program
 * folder ends in one of the build-set program folders. The build-tree top is found by walking up
 * to a CMakeCache.txt. FindCompanion and FindOwnCompanion both reduce to FindCompanionFromFolder,
 * and the only file-system access is the existence checks.
 */
#include "platform/Companions.h"

#include <filesystem>
#include <system_error>

#include "platform/Processes.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The folders of the installed layout, relative to the prefix (set by the build).
constexpr const char* kProgramFolders[] = {ARKWELL_INSTALL_PKGLIBDIR, ARKWELL_INSTALL_BINDIR, ARKWELL_INSTALL_SBINDIR};

// Errors such as a permission denial on a parent folder count as not existing rather than
// throwing.
bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// The folder of Path without a trailing separator ("/a/b" for "/a/b/"), lexically.
fs::path Tidy(const fs::path& Path) {
  fs::path tidy = Path.lexically_normal();
  // After normalising, a path ending in a separator has an empty filename, so its parent is taken:
  // "/a/b/" becomes "/a/b". The root keeps its separator, since the root is its own parent.
  if (!tidy.has_filename() && tidy != tidy.root_path()) tidy = tidy.parent_path();
  return tidy;
}

// The top of the build tree that holds Folder; empty when none does.
fs::path BuildTreeOf(fs::path folder) {
  // Walks from folder up through each parent, and the first folder holding CMakeCache.txt wins, so
  // a nested build tree beats an outer one. The root test ends the walk because the root's parent
  // is the root again.
  for (; !folder.empty(); folder = folder.parent_path()) {
    if (Exists(folder / "CMakeCache.txt")) return folder;
    if (folder == folder.root_path()) break;
  }
  return {};
}

}  // namespace

std::string InstalledPrefixOf(const std::string& programFile) {
  // Matching is on text. If the bin folder setting were "bin", "/opt/x/bin/prog" gives folder
  // "/opt/x/bin", tail "/bin" and prefix "/opt/x". A program directly in "/bin" leaves an empty
  // prefix, which is returned as "/".
  const std::string folder = Tidy(fs::path(programFile).parent_path()).string();
  // Suffixes are tried in listed order and the first match decides; a folder matching none gives
  // the empty result.
  for (const std::string suffix : kProgramFolders) {
    const std::string tail = "/" + suffix;
    if (folder.size() < tail.size() || folder.compare(folder.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string prefix = folder.substr(0, folder.size() - tail.size());
    return prefix.empty() ? "/" : prefix;
  }
  return "";
}

CompanionSearch FindCompanion(const CompanionPlaces& places, const std::string& programFile) {
  return FindCompanionFromFolder(places, fs::path(programFile).parent_path().string());
}

CompanionSearch FindCompanionFromFolder(const CompanionPlaces& places, const std::string& programFolder) {
  const fs::path folder = Tidy(programFolder);
  std::vector<fs::path> candidates{folder / places.name};
  // The path passed includes a file name because InstalledPrefixOf strips one before matching.
  const std::string prefix = InstalledPrefixOf((folder / places.name).string());
  if (!prefix.empty()) {
    const char* installed = places.installed == InstalledFolder::PrivatePrograms ? ARKWELL_INSTALL_PKGLIBDIR
                                                                                 : ARKWELL_INSTALL_PKGDATADIR;
    candidates.push_back(fs::path(prefix) / installed / places.name);
  }
  // With no build folder, the upward walk is skipped entirely.
  if (!places.buildFolder.empty()) {
    const fs::path top = BuildTreeOf(folder);
    if (!top.empty()) candidates.push_back(top / places.buildFolder / places.name);
  }
  CompanionSearch search;
  // Each candidate is recorded, normalised, before its existence check. So searched ends at the
  // first hit, or holds every candidate when none exists, and found repeats the last entry of
  // searched.
  for (const fs::path& candidate : candidates) {
    search.searched.push_back(candidate.lexically_normal().string());
    if (!Exists(candidate)) continue;
    search.found = search.searched.back();
    break;
  }
  return search;
}

CompanionSearch FindOwnCompanion(const CompanionPlaces& places) { return FindCompanion(places, OwnProgramFile()); }

}  // namespace platform
