/*
 * Works out what the install wizard needs: where the setup program lies, which Unix account stands
 * for a built-in choice, and the setup's switches. It also runs two checks that talk to the
 * server. ServerAccountProblem runs an account lookup command through the server. SQLLoginProblem
 * connects with the typed credentials and runs a membership query. Both turn thrown errors into
 * returned text, where an empty text means success.
 */
#include "console/core/InstallSetup.h"

#include "console/core/Messages.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/tasks/TaskTexts.h"
#include "platform/Companions.h"

namespace console {
namespace {

constexpr const char* kSetupBuildFolder = "setup";

}  // namespace

std::string SetupProgramFile(const std::string& ConsoleProgram) {
  // The setup's file name, the installed folder kind to search and the build tree's subfolder
  // tried last.
  const platform::CompanionPlaces places{std::string(jobs::texts::kSetupFileName),
                                         platform::InstalledFolder::PrivatePrograms, kSetupBuildFolder};
  return platform::FindCompanion(places, ConsoleProgram).Best();
}

std::string BuiltInServiceAccount(TBuiltInAccount Account) {
  switch (Account) {
    case baLocalService:
      return std::string(msg::kLocalServiceAccount);
    case baNetworkService:
      return std::string(msg::kNetworkServiceAccount);
    case baLocalSystem:
      // baLocalSystem, and any value outside the enum, fall through to the local system account
      // below.
      break;
  }
  return std::string(msg::kLocalSystemAccount);
}

std::vector<jobs::TSetupSwitch> BuildSetupSwitches(const std::string& InstanceName, const std::string& ServiceAccount,
                                                   const std::string& SQLLogin) {
  return {{"/INENAME", InstanceName}, {"/SVCUSER", ServiceAccount}, {"/SQLUSER", SQLLogin}};
}

std::string UnixAccountName(const std::string& Typed) {
  // rfind takes the last separator: "A\B\name" gives "name", a text without one comes back whole,
  // and a trailing "\" gives an empty name.
  const size_t backslash = Typed.rfind('\\');
  return backslash == std::string::npos ? Typed : Typed.substr(backslash + 1);
}

std::string ServerAccountProblem(const jobs::TConnectionProperties& Server, const std::string& Version,
                                 const std::string& Account) {
  if (Account.empty()) return std::string(msg::kNoAccountName);
  std::string error;
  try {
    jobs::TWorkerConnection sql(Server, Server.ExecutionTimeOut);
    // The account is shell-quoted before it is appended to the lookup command; a true result means
    // the lookup succeeded.
    if (jobs::RunServerCommand(Version, sql.Query, std::string(msg::kAccountCheckCommand) + jobs::ShellQuote(Account),
                               error))
      return std::string();
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  // A failure that left no text gets the generic message, so a non-empty result always signals a
  // problem.
  return error.empty() ? std::string(msg::kAccountNotChecked) : error;
}

std::string SQLLoginProblem(const jobs::TConnectionProperties& Record, const std::string& Login,
                            const std::string& Password) {
  // A copy, so the caller's record keeps its own credentials while this check connects with the
  // typed ones.
  jobs::TConnectionProperties login = Record;
  login.AuthenticationMode = 1;
  login.LoginName = Login;
  login.Password = Password;
  try {
    jobs::TSQLExecuteObject statement(login);
    jobs::RunSQLTemplate(statement.Query(), "IsAdminMember", true);
    // Success needs a first row whose first field is 1; no row, or any other value, reports the
    // login as not sysadmin.
    if (!statement.Query().Eof() && statement.Query().Field(0).AsInteger() == 1) return std::string();
    return std::string(msg::kLoginNotSysadmin);
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

}  // namespace console
