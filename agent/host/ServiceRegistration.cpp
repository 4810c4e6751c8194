#include "agent/host/ServiceRegistration.h"

#include "agent/host/InstanceNames.h"
#include "platform/Paths.h"

namespace agent {

platform::ServiceDefinition AgentServiceDefinition(const TServiceRegistration& Registration) {
  platform::ServiceDefinition service{ServiceNameFor(Registration.Instance), DisplayNameFor(Registration.Instance),
                                      Registration.ProgramFile};
  if (Registration.Account != "root") service.account = Registration.Account;
  // The pipe's own folder, not the runtime folder: that one stays root's (the launcher's
  // records) and the agent's account gets the folder its pipe is made in.
  service.writableFolders = {platform::MachineConfigDir(), platform::MachineDataDir(),
                             platform::RuntimeDir() + "/" + kAgentPipeFolder};
  service.documentation = kServiceDocumentation;
  if (!Registration.BackupFolder.empty()) service.writableFolders.push_back(Registration.BackupFolder);
  return service;
}

}  // namespace agent
