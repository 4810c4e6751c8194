// arkwell-agent-unit: prints the systemd unit that registering the agent program PROGRAM for
// the default instance under ACCOUNT writes, so that a package ships the same unit.
//
//   arkwell-agent-unit PROGRAM ACCOUNT
//
// Exit status: 0 done, 2 wrong arguments.
#include <iostream>

#include "agent/host/ServiceRegistration.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '/') {
    std::cerr << "usage: arkwell-agent-unit PROGRAM ACCOUNT\n";
    return 2;
  }
  std::cout << platform::SystemdUnitText(agent::AgentServiceDefinition({"", argv[1], argv[2], ""}));
  return 0;
}
