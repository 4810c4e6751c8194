#include "console/core/ShareTest.h"

#include <exception>

#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"

namespace console {

TShareTestResult TestShare(const jobs::TConnectionProperties& Server, const std::string& Path, bool WriteTest) {
  try {
    jobs::TSQLExecuteObject statement(Server);
    jobs::RunSQLTemplate(statement.Query(), jobs::AgentCall("testdir", {Path, WriteTest ? "1" : "0"}), true);
    const jobs::TAgentReply reply = jobs::ReadAgentReply(statement.Query());
    return {reply.Success, reply.Success ? std::string() : reply.Report};
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

TShareTestResult TestShareFromBoth(const jobs::TConnectionProperties& Source,
                                   const jobs::TConnectionProperties& Destination, bool SameServer,
                                   const std::string& Path) {
  TShareTestResult result = TestShare(Source, Path, true);
  if (result.Success && !SameServer) result = TestShare(Destination, Path, true);
  return result;
}

}  // namespace console
