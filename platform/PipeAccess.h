#pragma once
// Who may talk to a pipe: the rule a pipe's owner gives, checked against the kernel's
// credentials of every connecting process (SO_PEERCRED, SO_PEERGROUPS). The owner's own
// user is always admitted. Names that do not resolve on this machine admit nobody.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Credentials of the process at the other end of a pipe connection.
struct PipePeer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;               // primary group
  std::vector<gid_t> groups;   // supplementary groups
};

class PipeAccess {
 public:
  // The group whose members may send commands to the agent.
  static constexpr const char* kAdminGroup = "arkwell-admin";

  // The agent's pipe: root, members of kAdminGroup and `serviceAccount` (the account
  // the SQL Server process runs as).
  static PipeAccess AgentPipe(const std::string& serviceAccount);
  // A reply pipe: only `agentAccount` (and the owner itself).
  static PipeAccess ReplyPipe(const std::string& agentAccount);

  PipeAccess& AdmitRoot();
  PipeAccess& AdmitUser(uid_t uid);
  PipeAccess& AdmitGroup(gid_t gid);
  // Narrows the rule to the one process `pid` running as `uid` (as the kernel gives them):
  // any other process is refused, and that one only when the rest of the rule admits it.
  PipeAccess& OnlyProcess(pid_t pid, uid_t uid);
  // By name; false (and nothing admitted) when the name is not known here.
  bool AdmitUserNamed(const std::string& name);
  bool AdmitGroupNamed(const std::string& name);

  // True when `peer` runs as root (if admitted), as the owner's effective user, as an
  // admitted user, or with an admitted group as its primary or a supplementary group.
  bool Admits(const PipePeer& peer) const;
  // The same without `peer.groups`: true when its user or primary group is admitted.
  bool AdmitsWithoutGroups(const PipePeer& peer) const;
  // True when some group is admitted: only then can supplementary groups matter.
  bool AdmitsSomeGroup() const { return !groups_.empty(); }

 private:
  bool root_ = false;
  std::vector<uid_t> users_;
  std::vector<gid_t> groups_;
  bool oneProcess_ = false;
  pid_t pid_ = 0;
  uid_t uid_ = 0;
};

}  // namespace platform
