/*
 * Builds a pipe's list of admitted peers by chained Admit calls and checks a connecting peer's
 * credentials against it. AgentPipe and ReplyPipe are fixed presets built from the same calls.
 * Names are resolved to ids once, when they are admitted, not when a peer is checked. OnlyProcess
 * pins the list to one process, and both checks apply that pin before any other rule.
 */
#include "platform/PipeAccess.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

// Large enough for any passwd or group entry of a local machine.
constexpr size_t kEntryBufferSize = 16384;

template <typename T>
bool Contains(const std::vector<T>& values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

// The results of the named lookups are ignored, so an unknown group or account is simply left out
// of the list.
PipeAccess PipeAccess::AgentPipe(const std::string& serviceAccount) {
  PipeAccess access;
  access.AdmitRoot();
  access.AdmitGroupNamed(kAdminGroup);
  access.AdmitUserNamed(serviceAccount);
  return access;
}

PipeAccess PipeAccess::ReplyPipe(const std::string& agentAccount) {
  PipeAccess access;
  access.AdmitUserNamed(agentAccount);
  return access;
}

PipeAccess& PipeAccess::AdmitRoot() {
  root_ = true;
  return *this;
}

PipeAccess& PipeAccess::AdmitUser(uid_t uid) {
  users_.push_back(uid);
  return *this;
}

PipeAccess& PipeAccess::AdmitGroup(gid_t gid) {
  groups_.push_back(gid);
  return *this;
}

PipeAccess& PipeAccess::OnlyProcess(pid_t pid, uid_t uid) {
  oneProcess_ = true;
  pid_ = pid;
  uid_ = uid;
  return *this;
}

// A lookup error, including an entry too large for the buffer, and a name with no entry both
// return false and add nothing.
bool PipeAccess::AdmitUserNamed(const std::string& name) {
  if (name.empty()) return false;
  std::vector<char> buffer(kEntryBufferSize);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  AdmitUser(found->pw_uid);
  return true;
}

bool PipeAccess::AdmitGroupNamed(const std::string& name) {
  if (name.empty()) return false;
  std::vector<char> buffer(kEntryBufferSize);
  struct group entry;
  struct group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  AdmitGroup(found->gr_gid);
  return true;
}

bool PipeAccess::AdmitsWithoutGroups(const PipePeer& peer) const {
  // A pid of zero or less never matches the pin, so a peer whose pid is unknown is refused.
  if (oneProcess_ && (peer.pid <= 0 || peer.pid != pid_ || peer.uid != uid_)) return false;
  if (root_ && peer.uid == 0) return true;
  if (Contains(users_, peer.uid)) return true;
  if (Contains(groups_, peer.gid)) return true;
  // A peer running under this process's own effective account is admitted even when no other rule
  // matches.
  return peer.uid == ::geteuid();  // last: the only test that costs a system call
}

bool PipeAccess::Admits(const PipePeer& peer) const {
  if (oneProcess_ && (peer.pid <= 0 || peer.pid != pid_ || peer.uid != uid_)) return false;
  if (AdmitsWithoutGroups(peer)) return true;
  // Supplementary groups count as well: with groups_ {10} and a peer of gid 100 with groups {10,
  // 20}, only this step admits it.
  return std::any_of(peer.groups.begin(), peer.groups.end(),
                     [this](gid_t gid) { return Contains(groups_, gid); });
}

}  // namespace platform
