/*
 * Asks a server's agent, through a SQL query on its own connection, whether a share folder can be
 * used, and turns the reply or any thrown error into a result.
 */
#include "console/core/ShareTest.h"

#include <exception>

#include "console/core/Messages.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"

namespace console {

TShareTestResult TestShare(const TShareTester& Server, const std::string& Path, bool WriteTest) {
  try {
    jobs::TSQLExecuteObject statement(Server.Login);
    jobs::RunSQLTemplate(statement.Query(), jobs::AgentCall("testdir", {Path, WriteTest ? "1" : "0"}), true);
    const jobs::TAgentReply reply = jobs::ReadAgentReply(statement.Query());
    if (reply.Success) return {true, {}};
    return {false, reply.Report + std::string(msg::kShareFolder) + Path + std::string(msg::kShareOnServer) +
                       Server.DisplayName + std::string(msg::kShareEnd)};
  } catch (const std::exception& error) {
    // Connection or query errors come back as a failed result with the exception's text instead of
    // propagating.
    return {false, error.what()};
  }
}

TShareTestResult TestShareFromBoth(const TShareTester& Source, const TShareTester& Destination, bool SameServer,
                                   const std::string& Path) {
  TShareTestResult result = TestShare(Source, Path, true);
  // The destination is asked only when it is another server and the source passed.
  if (result.Success && !SameServer) result = TestShare(Destination, Path, true);
  return result;
}

}  // namespace console
