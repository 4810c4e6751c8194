#include "platform/PathAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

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

}  // namespace

bool MayUsePath(const PipePeer& who, const std::string& path, PathUse use) {
  if (path.empty() || path.front() != '/') return false;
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
  }
  return false;
}

}  // namespace platform
