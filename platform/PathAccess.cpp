#include "platform/PathAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/Files.h"

namespace platform {
namespace {

constexpr mode_t kRead = 4, kWrite = 2, kSearch = 1;

// The kernel's rule: the owner's bits for the owner, else the group's for a member, else
// the others'; only the first class that applies counts.
bool Grants(const PipePeer& who, const struct stat& entry, mode_t wanted) {
  mode_t bits = entry.st_mode & 07;
  if (entry.st_uid == who.uid) {
    bits = (entry.st_mode >> 6) & 07;
  } else if (entry.st_gid == who.gid ||
             std::find(who.groups.begin(), who.groups.end(), entry.st_gid) != who.groups.end()) {
    bits = (entry.st_mode >> 3) & 07;
  }
  return (bits & wanted) == wanted;
}

// The kernel's rule for a sticky folder: only the owner of the entry or of the folder removes it.
bool MayRemoveFrom(const PipePeer& who, const struct stat& folder, uid_t entryOwner) {
  return !(folder.st_mode & S_ISVTX) || who.uid == entryOwner || who.uid == folder.st_uid;
}

// The entry itself is removed, so its name is not resolved: a link goes, not what it names.
bool MayRemoveEntry(const PipePeer& who, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = path.substr(path.find_last_of('/') + 1), folder = FolderOf(path);
  struct stat entry {}, parent {};
  if (name.empty() || name == "." || name == ".." || ::lstat(path.c_str(), &entry) != 0) return false;
  if (who.uid == 0) return true;
  return MayUsePath(who, folder, PathUse::kCreateIn) && ::stat(folder.c_str(), &parent) == 0 &&
         MayRemoveFrom(who, parent, entry.st_uid);
}

}  // namespace

bool MayUsePath(const PipePeer& who, const std::string& path, PathUse use) {
  if (path.empty() || path.front() != '/') return false;
  if (use == PathUse::kRemove) return MayRemoveEntry(who, path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  const std::string real = resolved.get();
  struct stat entry {};
  if (::stat(real.c_str(), &entry) != 0) return false;
  if (who.uid == 0) return true;
  // Every folder on the way must let the caller through.
  for (size_t slash = real.find('/', 1); slash != std::string::npos; slash = real.find('/', slash + 1)) {
    struct stat folder {};
    if (::stat(real.substr(0, slash).c_str(), &folder) != 0 || !Grants(who, folder, kSearch)) return false;
  }
  struct stat root {};
  if (real != "/" && (::stat("/", &root) != 0 || !Grants(who, root, kSearch))) return false;
  switch (use) {
    case PathUse::kList:
      return S_ISDIR(entry.st_mode) && Grants(who, entry, kRead | kSearch);
    case PathUse::kRead:
      return !S_ISDIR(entry.st_mode) && Grants(who, entry, kRead);
    case PathUse::kCreateIn:
      return S_ISDIR(entry.st_mode) && Grants(who, entry, kWrite | kSearch);
    case PathUse::kRemoveAny:
      return S_ISDIR(entry.st_mode) && Grants(who, entry, kWrite | kSearch) &&
             (!(entry.st_mode & S_ISVTX) || entry.st_uid == who.uid);
    case PathUse::kRemove:
      break;  // judged above
  }
  return false;
}

}  // namespace platform
