#pragma once
// The time limits of backupcommand are settings of the agent's instance in the machine key
// store, beside the agent's own: under
// "Software\Norvale Software\Arkwell Manager\InstalledInstances\<instance key>" (the
// instance name, or "(LOCAL)" for the default instance) the numbers "JobTimeLimit" (Backup
// and Restore) and "CommandTimeLimit" (every other verb), in seconds. A value that is
// missing, not a number or not positive keeps the default of TAgentTimings.
//
// Any thread.
#include <map>
#include <mutex>
#include <string>

#include "platform/KeyStore.h"
#include "xproc/AgentClient.h"

namespace xproc {

inline constexpr const char* kJobTimeLimitValue = "JobTimeLimit";
inline constexpr const char* kCommandTimeLimitValue = "CommandTimeLimit";

// Timings with the limits stored for Instance ("" for the default instance).
TAgentTimings WithStoredTimeLimits(TAgentTimings Timings, const std::string& Instance, const platform::KeyStore& Root);

// The stored limits of each instance, kept for the life of a loaded procedure and read
// again only once the key store's file has been written since (KeyStore::Version).
// Thread-safe.
class TStoredTimeLimits {
 public:
  TAgentTimings For(const std::string& Instance, const platform::KeyStore& Root);

 private:
  struct TRead {
    std::string Version;
    TAgentTimings Timings;
  };
  std::mutex FLock;
  std::map<std::string, TRead> FRead;  // by key store file and instance
};

// The key of Instance's settings.
std::string InstanceKeyPath(const std::string& Instance);

}  // namespace xproc
