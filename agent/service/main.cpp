// arkwell-service: the agent of one SQL Server instance.
//
//   arkwell-service              runs the service until SIGTERM or SIGINT (this is how the
//                                service manager or the launcher starts it)
//   arkwell-service --install    registers the service of this program's instance
//   arkwell-service --uninstall  removes that registration
//   arkwell-service --trust-certificate
//                                records the certificate the instance's SQL Server shows
//                                now as the only one the agent trusts (after it was
//                                replaced), and prints its fingerprint
//
// Exit status: 0 after a clean stop or a done registration, 1 when the service may not
// start (the event log says why), 2 for a wrong argument or a failed registration.
//
// The stop signals are taken by the main thread with sigtimedwait, which also paces the
// release timer; every other thread starts with them blocked.
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "agent/engine/AgentJobEngine.h"
#include "agent/host/BackupAgent.h"
#include "agent/Messages.h"

namespace {

constexpr const char* kInstallSwitch = "--install";
constexpr const char* kUninstallSwitch = "--uninstall";
constexpr const char* kTrustSwitch = "--trust-certificate";
// Read by the device layer: the instance whose statements open this process's device sets.
constexpr const char* kDeviceInstanceVariable = "ARKWELL_VDEVICE_INSTANCE";

std::string ProgramFile() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

int Register(agent::TBackupAgent& Agent, bool Install) {
  try {
    auto control = platform::ServiceControl::ForThisMachine();
    if (Install) {
      Agent.Install(*control);
    } else {
      Agent.Uninstall(*control);
    }
    std::cout << (Install ? "Installed " : "Uninstalled ") << Agent.ServiceName() << "\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
}

int Trust(agent::TBackupAgent& Agent) {
  try {
    std::cout << agent::msg::kCertificateTrusted << Agent.TrustCertificate() << "\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
}

int Run(agent::TBackupAgent& Agent, const sigset_t& Signals) {
  if (!Agent.Instance().empty()) ::setenv(kDeviceInstanceVariable, Agent.Instance().c_str(), 1);
  if (!Agent.Start()) return 1;
  const timespec interval{agent::TBackupAgent::kReleaseInterval.count(), 0};
  for (;;) {
    const int taken = ::sigtimedwait(&Signals, nullptr, &interval);
    if (taken == SIGTERM || taken == SIGINT) break;
    Agent.ReleaseFinishedJobs();  // a time-out or an interruption: the timer's turn
  }
  Agent.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const sigset_t signals = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const std::string option = argc > 1 ? argv[1] : "";
  if (argc > 2 || (!option.empty() && option != kInstallSwitch && option != kUninstallSwitch && option != kTrustSwitch)) {
    std::cerr << "usage: arkwell-service [" << kInstallSwitch << " | " << kUninstallSwitch << " | " << kTrustSwitch
              << "]\n";
    return 2;
  }
  try {
    agent::TAgentSetup setup;
    setup.ProgramFile = ProgramFile();
    setup.Engine = agent::NewAgentJobEngine();
    agent::TBackupAgent agent(std::move(setup));
    if (option == kTrustSwitch) return Trust(agent);
    if (!option.empty()) return Register(agent, option == kInstallSwitch);
    return Run(agent, signals);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
}
