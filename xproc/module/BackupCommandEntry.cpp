// The exported procedure of libxp_arkwell.so: one call with the service manager of
// this machine and the time limits stored for the calling instance.
#include <memory>

#include "platform/ServiceControl.h"
#include "xproc/AgentClient.h"
#include "xproc/BackupCommand.h"
#include "xproc/TimeLimits.h"

namespace {

// Kept for the life of the loaded library: the limits are read again only once the key
// store has been written.
xproc::TStoredTimeLimits& StoredLimits() {
  static xproc::TStoredTimeLimits limits;
  return limits;
}

}  // namespace

extern "C" SRVAPI SRVRETCODE backupcommand(SRV_PROC* srvproc) {
  try {
    const std::unique_ptr<platform::ServiceControl> services = platform::ServiceControl::ForThisMachine();
    const xproc::TAgentTimings timings =
        StoredLimits().For(xproc::InstanceOfCall(srvproc), platform::KeyStore::Machine());
    xproc::TAgentClient client(*services, timings);
    return xproc::RunBackupCommand(srvproc, client);
  } catch (...) {
    return XP_ERROR;  // nothing may leave a C entry point
  }
}
