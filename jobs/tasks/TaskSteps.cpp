#include "jobs/tasks/TaskSteps.h"

#include <mutex>

#include "jobs/server/ServerTexts.h"
#include "jobs/tasks/TaskTexts.h"
#include "pipes/CommandParser.h"

namespace jobs {

TAgentReply ReadAgentReply(SqlQuery& Query) {
  TAgentReply reply;
  Query.First();
  if (Query.Eof()) {
    reply.Report = std::string(texts::kReplyWithoutRows);
    return reply;
  }
  reply.Success = Query.FieldByName(texts::kReturnCodeField).AsInteger() == 0;
  for (; !Query.Eof(); Query.Next()) reply.Report += Query.FieldByName(texts::kReturnInfoField).AsString();
  return reply;
}

std::string AgentCall(const std::string& Verb, const std::vector<std::string>& Arguments) {
  std::string call = std::string(texts::kAgentCallStart) + Verb;
  for (size_t i = 0; i < Arguments.size(); ++i) {
    call += i == 0 ? " \"" : ", \"";
    call += pipes::EscapeArgument(Arguments[i]);
    call += '"';
  }
  return call + std::string(texts::kAgentCallEnd);
}

std::string SqlQuoted(const std::string& Text) {
  std::string out;
  for (char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

void RefreshStep(TServerInfo& Server, TRefreshKind Kind, TStepReporter& Steps) {
  Steps.Begin();
  const TRefreshOutcome outcome = Server.RefreshWhenFree(Kind);
  if (outcome == TRefreshOutcome::Busy) return Steps.Fail(std::string(texts::kServerBusy));
  std::string error;
  {
    std::lock_guard lock(Server.DataLock());
    error = Server.FErrorText;
  }
  if (outcome == TRefreshOutcome::Failed) return Steps.Fail(error);
  if (Server.State() != ssConnected) return Steps.Fail(error.empty() ? std::string(texts::kServerNotConnected) : error);
  Steps.Succeed();
}

TWorkerConnection::TWorkerConnection(const TConnectionProperties& Record, int CommandTimeout)
    : Connection(Record), Query(Connection) {
  Query.SetCommandTimeout(CommandTimeout);
}

}  // namespace jobs
