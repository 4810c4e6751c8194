// The unit files the service control writes for systemd: what systemd's own checker says
// of them, in a scratch root that holds the system's units and the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "platform/ServiceControl.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

int RunCommand(const std::string& Command, std::string& Output) {
  FILE* pipe = ::popen((Command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) Output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SystemdUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/lib/systemd/system/multi-user.target")) GTEST_SKIP() << "systemd's units are not installed";
    fs::create_directories(root_ / "lib/systemd");
    fs::copy("/usr/lib/systemd/system", root_ / "lib/systemd/system", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(root_ / "opt/arkwell");
    fs::copy_file("/bin/true", root_ / "opt/arkwell/arkwell-service");
  }
  // systemd-analyze verify of the unit text written for Service; its words on failure.
  std::string Verify(const ServiceDefinition& Service) {
    const fs::path unit = fs::path(root_ / "etc/systemd/system") / (Service.name + ".service");
    fs::create_directories(unit.parent_path());
    std::ofstream(unit) << SystemdUnitText(Service);
    std::string output;
    const int status = RunCommand("systemd-analyze verify --man=no --root=" + root_.Path() + " " + unit.filename().string(), output);
    return status == 0 && output.empty() ? "" : std::to_string(status) + ": " + output;
  }

  testing::TempFolder root_;
};

TEST_F(SystemdUnit, AnUnconfinedServiceIsAcceptedAndRunsAsRoot) {
  const ServiceDefinition service{"ArkwellService", "Arkwell Service", "/opt/arkwell/arkwell-service"};
  EXPECT_EQ(Verify(service), "");
  const std::string text = SystemdUnitText(service);
  EXPECT_EQ(text.find("User="), std::string::npos) << text;
  EXPECT_EQ(text.find("ProtectSystem="), std::string::npos) << text;
}

// Folders below /etc, /var/lib and /run are made by systemd (and, but for the first, handed
// to the account); any other must exist: none is left out silently.
TEST_F(SystemdUnit, AConfinedServiceUnderItsOwnAccountIsAcceptedWithOddWordsAndFolders) {
  ServiceDefinition service{"ArkwellServiceSALES", "Arkwell Service (SALES)\nsecond line",
                            "/opt/arkwell/arkwell-service", {"50% \"quoted\" $HOME", "back\\slash"}};
  service.account = "arkwell";
  service.documentation = "man:arkwell-service(8)";
  service.writableFolders = {"/etc/arkwell",   "/var/lib/arkwell",   "/run/arkwell/arkwell",
                             "/srv/back ups/100%", "/no/such/folder"};
  EXPECT_EQ(Verify(service), "");
  const std::string text = SystemdUnitText(service);
  for (const char* line : {"\nDescription=Arkwell Service (SALES) second line\n", "\nUser=arkwell\n",
                           "\nProtectSystem=strict\n", "\nProtectHome=read-only\n", "\nPrivateTmp=yes\n",
                           "\nNoNewPrivileges=yes\n",
                           "\nDocumentation=man:arkwell-service(8)\n", "\nConfigurationDirectory=arkwell\n",
                           "\nStateDirectory=arkwell\n", "\nRuntimeDirectory=arkwell/arkwell\n",
                           "\nRuntimeDirectoryPreserve=yes\n",
                           "\nReadWritePaths=\"/srv/back ups/100%%\" \"/no/such/folder\"\n",
                           "\nExecStart=\"/opt/arkwell/arkwell-service\" \"50%% \\\"quoted\\\" $$HOME\" \"back\\\\slash\"\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// A start that systemctl refuses (polkit says no to an account without the right) carries
// systemctl's first words, which say why, and never waits for a password; a unit whose
// program another account may change is not installed at all. systemctl is a stand-in on
// PATH here: no systemd runs.
TEST(SystemdControl, ARefusedStartNamesTheReasonAndAnUntrustedProgramIsNotInstalled) {
  testing::TempFolder bin;
  const std::string calls = bin / "calls";
  std::ofstream(bin / "systemctl") << "#!/bin/sh\n"
                                      "echo \"$*\" >>'" << calls << "'\n"
                                      "echo 'Failed to start ArkwellService.service: Access denied' >&2\n"
                                      "echo \"See system logs and 'systemctl status ArkwellService.service' for details.\" >&2\n"
                                      "exit 4\n";
  fs::permissions(bin / "systemctl", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.Path() + ":" + path).c_str(), 1);
  const auto control = ServiceControl::Systemd();
  std::string refusal;
  try {
    control->Start("ArkwellService");
  } catch (const ServiceError& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal, "service manager command failed: systemctl --no-ask-password start ArkwellService.service: "
                     "Failed to start ArkwellService.service: Access denied");

  fs::create_directories(bin / "shared");
  fs::copy_file("/bin/true", bin / "shared/arkwell-service");
  fs::permissions(bin / "shared", fs::perms::all);
  EXPECT_THROW(control->Install(ServiceDefinition{"ArkwellServiceX", "x", bin / "shared/arkwell-service"}), ServiceError);
  ::setenv("PATH", path.c_str(), 1);
  std::ifstream in(calls);
  std::string first, second;
  std::getline(in, first);
  EXPECT_EQ(first, "--no-ask-password start ArkwellService.service");
  EXPECT_FALSE(std::getline(in, second)) << "systemctl was called for the untrusted program: " << second;
}

}  // namespace
}  // namespace platform
