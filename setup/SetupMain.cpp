// arkwellserver_setup: installs the server components of one SQL Server instance (see
// ServerSetup.h). Exit code 0 on success, 1 when the installation failed, 2 for wrong
// switches or an invalid instance name; the reason goes to standard error.
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "setup/Messages.h"
#include "setup/ServerSetup.h"

int main(int argc, char** argv) {
  setup::TSetupOptions options;
  try {
    options = setup::ParseSwitches(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << error.what() << "\n" << setup::msg::kUsage << "\n";
    return 2;
  }
  try {
    setup::InstallServerComponents(options, std::filesystem::read_symlink("/proc/self/exe").string());
    return 0;
  } catch (const std::invalid_argument& error) {
    std::cerr << error.what() << "\n" << setup::msg::kUsage << "\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
