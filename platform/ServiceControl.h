#pragma once
// Service control: install, uninstall, start, stop and query a named background service.
//
// Two managers behind one interface:
// - systemd (where PID 1 is systemd): unit /etc/systemd/system/<name>.service (the text of
//   SystemdUnitText) driven with systemctl; the agent's units are named
//   "ArkwellService<instance>".
// - the launcher (containers, CI, tests): the registration is kept in
//   ServiceRegistrationDir()/<name>.service (platform/Paths.h); Start runs the program detached (new session,
//   double fork, standard streams on /dev/null) and records it in RuntimeDir()/<name>.pid;
//   Stop sends SIGTERM and, after the stop time-out, SIGKILL. The program's standard output
//   and error go to RuntimeDir()/<name>.log, emptied at each start. A recorded process counts only
//   while a process with that pid and that start time lives and runs the registered
//   program (/proc/PID/exe), so neither a reused pid nor a forged pid file gets another
//   process signalled. The runtime folder must be one that only root or this account can
//   change (platform/RuntimeFolder.h); files there are written as WriteFileAtomically says.
//
// What a service runs must be a program that only root and the caller's account may
// change (platform/TrustedPath.h): Install refuses any other program under either manager,
// and the launcher's Start refuses it, and a registration others could change, before it
// runs anything. The refusal (ServiceError) names the path and the entry at fault.
//
// Calls may come from any thread and any process; start and stop of one service are
// serialised by a lock file. Failures throw ServiceError with a readable text.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class ServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ServiceState { NotInstalled, Stopped, StartPending, Running, StopPending };

struct ServiceDefinition {
  ServiceDefinition(std::string Name, std::string DisplayName, std::string Program,
                    std::vector<std::string> Arguments = {})
      : name(std::move(Name)), displayName(std::move(DisplayName)), program(std::move(Program)),
        arguments(std::move(Arguments)) {}

  std::string name;         // letters, digits and "_.:@-" only
  std::string displayName;  // free text
  std::string program;      // absolute path of the executable
  std::vector<std::string> arguments;
  // The account the service runs as (empty: root). Under systemd, also the only folders
  // it may write: with folders, the rest of the file system is read-only to it (home
  // folders too), its /tmp is its own and it gains no privileges; without, it is left
  // unconfined. A folder below /etc, /var/lib or /run is one systemd makes for it
  // (ConfigurationDirectory=, StateDirectory=, RuntimeDirectory=; the last two handed to
  // the account, a runtime folder kept when the service stops); any other folder must
  // exist, or the service does not start. The launcher starts the program as the account
  // (only root may start another account's service: it refuses others with the reason)
  // and leaves the folders to whoever installed the service.
  std::string account;
  std::vector<std::string> writableFolders;
  std::string documentation;  // a unit's Documentation= (a "man:" or "file:" URI); may be empty
};

// The unit file systemd gets for `service`. REQUIRES: a valid name (see above).
std::string SystemdUnitText(const ServiceDefinition& service);

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // Registers (or re-registers) the service; it does not start it.
  virtual void Install(const ServiceDefinition& service) = 0;
  // Stops the service when it runs and removes its registration.
  virtual void Uninstall(const std::string& name) = 0;
  // Returns once the program has been started. REQUIRES: installed and not running.
  virtual void Start(const std::string& name) = 0;
  // Returns once the program has ended; a stopped service is left as it is.
  virtual void Stop(const std::string& name) = 0;
  virtual ServiceState QueryState(const std::string& name) = 0;
  // Why the service is not running after a start: the last line its program wrote (the
  // launcher keeps the output of the current or last run in RuntimeDir()/<name>.log,
  // systemd in the journal), or a text that says where to look.
  // Empty when this manager keeps none.
  virtual std::string FailureReason(const std::string& /*name*/) { return ""; }

  // systemd when it runs this machine, else the launcher.
  static std::unique_ptr<ServiceControl> ForThisMachine();
  static std::unique_ptr<ServiceControl> Launcher(std::chrono::milliseconds stopTimeout = std::chrono::seconds(30));
  static std::unique_ptr<ServiceControl> Systemd();
};

}  // namespace platform
