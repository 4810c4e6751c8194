// The exported procedure of libxp_arkwell.so: one call with the service manager of
// this machine.
#include <memory>

#include "platform/ServiceControl.h"
#include "xproc/AgentClient.h"
#include "xproc/BackupCommand.h"

extern "C" SRVAPI SRVRETCODE backupcommand(SRV_PROC* srvproc) {
  try {
    const std::unique_ptr<platform::ServiceControl> services = platform::ServiceControl::ForThisMachine();
    xproc::TAgentClient client(*services);
    return xproc::RunBackupCommand(srvproc, client);
  } catch (...) {
    return XP_ERROR;  // nothing may leave a C entry point
  }
}
