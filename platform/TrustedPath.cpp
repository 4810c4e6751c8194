/*
 * Walks a path one name at a time, the way the kernel resolves it. Each entry met is checked with
 * lstat: its owner must be root or the effective user, and no group or other write bit may be set
 * unless it is a sticky folder. A link is expanded in place by putting its target's parts ahead of
 * the remaining ones; an absolute target restarts at "/". A ".." steps to the lexical parent and
 * checks it again. The first failing entry's reason goes to `error`.
 */
#include "platform/TrustedPath.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/Messages.h"

namespace platform {
namespace {

// More links than the kernel follows on one path.
constexpr int kMostLinks = 40;

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

// "owner root, group staff, mode 2775"
std::string Ownership(const struct stat& st) {
  char mode[8];
  // Four octal digits, including the setuid, setgid and sticky bits. For example, a group-writable
  // sticky folder prints "2775".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + UserName(st.st_uid) + ", group " + GroupName(st.st_gid) + ", mode " + mode;
}

bool CheckEntry(const std::string& entry, const struct stat& st, std::string* error) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return Fail(error, entry + msg::kPathOfAnotherAccount + Ownership(st) + ")");
  if (S_ISLNK(st.st_mode)) return true;  // a link's own mode means nothing; its folder was checked
  // The sticky bit counts only on a folder, so a group-writable file with the sticky bit still
  // fails.
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky)
    return Fail(error, entry + msg::kPathWritableByOthers + Ownership(st) + ")");
  return true;
}

// The parts of `path` between its slashes, in order.
std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  // Empty parts are skipped, so "/usr//lib/" gives "usr" and "lib".
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string ParentOf(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  // "/usr" has its slash at 0 and gives "/". "/" itself gives "/" too, so ".." at the root stays
  // there.
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// Checks `folder` itself (reached by "..", so not checked on the way down).
bool CheckFolder(const std::string& folder, std::string* error) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return Fail(error, folder + ": " + std::strerror(errno));
  return CheckEntry(folder, st, error);
}

}  // namespace

bool IsTrustedPath(const std::string& path, std::string* error) {
  if (path.empty() || path.front() != '/') return Fail(error, msg::kPathNotAbsolute + path);
  // Every absolute lookup starts in the root, while the loop checks only the entries below it.
  if (!CheckFolder("/", error)) return false;
  // `at` is always a folder reached without links, so ".." is its lexical parent.
  std::string at = "/";
  std::deque<std::string> rest = Parts(path);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      at = ParentOf(at);
      if (!CheckFolder(at, error)) return false;
      continue;
    }
    // Avoids a double slash when `at` is the root.
    const std::string entry = (at == "/" ? "" : at) + "/" + name;
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0) return Fail(error, entry + ": " + std::strerror(errno));
    if (!CheckEntry(entry, st, error)) return false;
    if (S_ISLNK(st.st_mode)) {
      // Links are counted over the whole walk, not per chain, so the 41st link met fails.
      if (++links > kMostLinks) return Fail(error, entry + ": " + std::strerror(ELOOP));
      char target[4096];
      const ssize_t length = ::readlink(entry.c_str(), target, sizeof target - 1);
      if (length <= 0) return Fail(error, entry + ": " + std::strerror(errno));
      const std::string text(target, static_cast<size_t>(length));
      std::deque<std::string> parts = Parts(text);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      // A relative target resolves from the link's own folder, so `at` stays unchanged. An
      // absolute one restarts at the root, which was already checked before the walk.
      if (text.front() == '/') at = "/";
      continue;
    }
    // Only the last part may be something other than a folder. "/etc/passwd/x" fails at passwd
    // with ENOTDIR.
    if (!rest.empty() && !S_ISDIR(st.st_mode)) return Fail(error, entry + ": " + std::strerror(ENOTDIR));
    // `at` moves only onto checked entries that are not links, which keeps ".." lexical.
    at = entry;
  }
  return true;
}

}  // namespace platform
