#pragma once
// The accounts an instance's agent may run as: who may answer on a call's reply pipe, and
// who must serve the agent's pipe before the command text (passwords included) is sent to
// it. A setting of the instance beside its time limits (xproc/TimeLimits.h): the string
// "AgentAccounts" under the instance's key, account names separated by commas or spaces.
// Missing or holding no name: root (the install wizard's "Local System") and arkwell (the
// package's agent). The caller's own account is always admitted (an agent that the
// launcher started from here runs as it); a name not known on this machine admits no one.
//
// Any thread.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KeyStore.h"
#include "platform/PipeAccess.h"

namespace xproc {

inline constexpr const char* kAgentAccountsValue = "AgentAccounts";
inline constexpr const char* kDefaultAgentAccounts = "root,arkwell";

// The names the setting holds for Instance ("" for the default instance), or those of
// kDefaultAgentAccounts; also those when the key store cannot be read.
std::vector<std::string> StoredAgentAccounts(const std::string& Instance, const platform::KeyStore& Root);

// Access for those accounts and the caller's own.
platform::PipeAccess AgentAccountAccess(const std::vector<std::string>& Accounts);

// The access of each instance, kept for the life of a loaded procedure (the accounts are
// looked up once) and made again only once the key store's file has been written since.
// Thread-safe.
class TStoredAgentAccess {
 public:
  platform::PipeAccess For(const std::string& Instance, const platform::KeyStore& Root);

 private:
  struct TMade {
    std::string Version;
    platform::PipeAccess Access;
  };
  std::mutex FLock;
  std::map<std::string, TMade> FMade;  // by key store file and instance
};

}  // namespace xproc
