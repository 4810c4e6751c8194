#pragma once
// How an agent is registered as a service: its name and display name, its program, the
// account it runs as and the folders it writes (the key store and its keys, its history
// and templates, its pipe's folder in the runtime folder, and the instance's backup folder). Under
// systemd the rest of the file system is read-only to it; backups into other folders need
// those folders added to its unit. Pure but for reading the folders' settings. Any thread.
#include <string>

#include "platform/ServiceControl.h"

namespace agent {

struct TServiceRegistration {
  std::string Instance;      // "" = the default instance
  std::string ProgramFile;   // absolute
  std::string Account;       // the instance's service account; "" or "root": root
  std::string BackupFolder;  // the instance's backup folder; "": none set
};

// The agent's manual page, named by its units.
inline constexpr const char* kServiceDocumentation = "man:arkwell-service(8)";

platform::ServiceDefinition AgentServiceDefinition(const TServiceRegistration& Registration);

}  // namespace agent
