// arkwell-upgrader ProgramFile ProcessId: see updater/Upgrader.h.
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "updater/Upgrader.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return updater::RunUpgrader(arguments, platform::OwnProgramFile());
}
