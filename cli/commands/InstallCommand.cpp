// arkwell servers install: the install wizard's task for a server (ServerCommands.h).
#include <ostream>

#include "cli/ServerCommands.h"
#include "cli/Texts.h"
#include "cli/commands/CommandResults.h"
#include "console/core/InstallSetup.h"
#include "jobs/tasks/ServerInstall.h"
#include "jobs/tasks/TaskSteps.h"
#include "platform/Processes.h"

namespace cli {
namespace {

// A fact of Server, read under its lock.
template <class TRead>
std::string ServerFact(jobs::TServerInfo& Server, TRead Read) {
  // The lock is held only while Read runs. Its result is copied into the return value before the
  // lock_guard releases the lock.
  std::lock_guard lock(Server.DataLock());
  return Read(Server);
}

std::string SwitchValue(const std::vector<jobs::TSetupSwitch>& Switches, const std::string& Name) {
  for (const jobs::TSetupSwitch& item : Switches)
    if (item.Name == Name) return item.Value;
  // Returns an empty string when no switch has Name. When a name appears twice, the first one
  // wins.
  return "";
}

// The install wizard's task for the session's server, its account and login checked as the
// wizard checks them; nobody is asked whether to go on with an account that is not found.
std::unique_ptr<jobs::TServiceInfo> InstallTask(TServerSession& Session, const TServerInstallRequest& Request) {
  jobs::TServerInfo& server = Session.Server();
  auto task = std::make_unique<jobs::TServiceInfo>();
  task->FServer = &server;
  task->FSetupFile = console::SetupProgramFile(platform::OwnProgramFile());
  // The built-in account is used unless ServiceAccount is given. In that case the given account
  // replaces it and is checked against the server's product version.
  std::string account = console::BuiltInServiceAccount(console::baLocalSystem);
  if (!Request.ServiceAccount.empty()) {
    account = console::UnixAccountName(Request.ServiceAccount);
    const std::string version =
        ServerFact(server, [](const jobs::TServerInfo& S) { return S.FServerProperties.ProductVersion; });
    // Any problem text aborts the install before the task is built, so nobody is asked whether to
    // go on.
    if (const std::string problem = console::ServerAccountProblem(server.ConnectionProperties(), version, account);
        !problem.empty())
      throw TFailure(Session.Name() + ": " + texts::kNoSuchAccount + account + ": " + problem);
    // A service password is read only when both an account and a password file are given.
    // Otherwise FServicePassword keeps its default.
    if (!Request.ServicePasswordFile.empty()) task->FServicePassword = ReadPasswordFile(Request.ServicePasswordFile);
  }
  // The agent's login: the one given, else the one this command logged in with.
  const jobs::TConnectionProperties& own = server.ConnectionProperties();
  std::string login;
  if (!Request.WindowsAuthentication) {
    // Example: with no AgentLogin and own.AuthenticationMode 1, the login is own.LoginName and the
    // password is own.Password. With mode 0 the login is empty, but FSQLPassword still becomes
    // own.Password. With --windows-authentication both stay empty.
    login = !Request.AgentLogin.empty() ? Request.AgentLogin : own.AuthenticationMode == 1 ? own.LoginName : "";
    task->FSQLPassword = !Request.AgentLogin.empty() ? ReadPasswordFile(Request.AgentPasswordFile) : own.Password;
  }
  // The login is checked only when one was chosen, with the same password the task will carry.
  if (!login.empty())
    if (const std::string problem = console::SQLLoginProblem(own, login, task->FSQLPassword); !problem.empty())
      throw TFailure(Session.Name() + ": " + login + ": " + problem);
  const std::string instance =
      ServerFact(server, [](const jobs::TServerInfo& S) { return S.FServerProperties.InstanceName; });
  task->FSetupSwitches = console::BuildSetupSwitches(instance, account, login);
  return task;
}

}  // namespace

int RunServersInstall(const TServerInstallRequest& Request, const TPrintOptions& Print, std::ostream& Out,
                      std::ostream& Errors) {
  try {
    // Both usage errors are raised before a session is opened and exit with kExitUsage.
    if (Request.WindowsAuthentication && !Request.AgentLogin.empty())
      throw TFailure(texts::kLoginOrWindows, kExitUsage);
    if (!Request.AgentLogin.empty() && Request.AgentPasswordFile.empty())
      throw TFailure(texts::kAgentPasswordNeeded, kExitUsage);
    TServerSession session(Request.Server, jobs::rkAll, false);
    jobs::TServerInfo& server = session.Server();
    std::unique_ptr<jobs::TServiceInfo> task = InstallTask(session, Request);
    // The switches are copied before the task is moved into RunServerTask, because task is empty
    // after the move. The record below reads /SVCUSER and /SQLUSER from this copy.
    const std::vector<jobs::TSetupSwitch> switches = task->FSetupSwitches;
    const TTaskResult result = RunServerTask(server, std::move(task), Errors);
    const int code = TaskOutcome(result, session.Name(), Errors);
    // A failed or stopped task has already been told on Errors by TaskOutcome, so nothing is
    // written to Out.
    if (code != kExitSuccess) return code;
    // The service version is read after the task has run, so it reports the service as it is once
    // the install is done.
    const std::string version =
        ServerFact(server, [](const jobs::TServerInfo& S) { return S.FServiceProperties.Version; });
    TRecord record;
    record.Add("server", session.Name())
        .Add("version", version)
        .Add("service_account", SwitchValue(switches, "/SVCUSER"))
        .Add("login", SwitchValue(switches, "/SQLUSER"));
    if (Print.Json)
      Out << ToJson(record) << '\n';
    else
      Out << session.Name() << texts::kInstalled << version << '\n';
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(Request.Server.Name, Errors);
  }
}

}  // namespace cli
