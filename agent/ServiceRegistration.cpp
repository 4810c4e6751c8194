/*
 * Builds the system service definition for one instance's agent: its names and program, the
 * account it runs under, and the folders it may write.
 */
#include "agent/ServiceRegistration.h"

#include "agent/InstanceNames.h"
#include "platform/Paths.h"

namespace agent {

platform::ServiceDefinition AgentServiceDefinition(const TServiceRegistration& Registration) {
  platform::ServiceDefinition service{ServiceNameFor(Registration.Instance), DisplayNameFor(Registration.Instance),
                                      Registration.ProgramFile};
  // Root is left unset; any other account is named explicitly.
  if (Registration.Account != "root") service.account = Registration.Account;
  service.writableFolders = {platform::MachineConfigDir(), platform::MachineDataDir(), platform::RuntimeDir()};
  if (!Registration.BackupFolder.empty()) service.writableFolders.push_back(Registration.BackupFolder);
  return service;
}

}  // namespace agent
