#pragma once
// The time limits of backupcommand are settings of the agent's instance in the machine key
// store, beside the agent's own: under
// "Software\Norvale Software\Arkwell Manager\InstalledInstances\<instance key>" (the
// instance name, or "(LOCAL)" for the default instance) the numbers "JobTimeLimit" (Backup
// and Restore) and "CommandTimeLimit" (every other verb), in seconds. A value that is
// missing, not a number or not positive keeps the default of TAgentTimings.
//
// Any thread; reads the key store once per call.
#include <string>

#include "platform/KeyStore.h"
#include "xproc/AgentClient.h"

namespace xproc {

inline constexpr const char* kJobTimeLimitValue = "JobTimeLimit";
inline constexpr const char* kCommandTimeLimitValue = "CommandTimeLimit";

// Timings with the limits stored for Instance ("" for the default instance).
TAgentTimings WithStoredTimeLimits(TAgentTimings Timings, const std::string& Instance, const platform::KeyStore& Root);

// The key of Instance's settings.
std::string InstanceKeyPath(const std::string& Instance);

}  // namespace xproc
