// SQL Server Agent as sessions reach it: sp_start_job and sp_stop_job, which ask the
// running agent to start or stop a job, and xp_servicecontrol, which starts, stops and
// queries the agent's service.
#include "platform/Text.h"
#include "standin/agent/Messages.h"
#include "standin/sql/Messages.h"
#include "standin/sql/msdb/AgentProcedureExecutor.h"
#include "standin/sql/msdb/ServerAgent.h"
#include "standin/sql/session/QueryResult.h"

namespace standin::sql {

using jobs::ProcArgs;
using jobs::ProcArgument;

namespace {

// Rewrites each %d in an agent message pattern as %s so that FormatMessage can take every argument
// as text. For example, "step %d of %s" becomes "step %s of %s", filled from {"2", "x"}.
std::string Fill(const char* pattern, std::initializer_list<std::string> args) {
  // The agent's texts mark numbers with %d as well; they are given as text here.
  std::string text = pattern;
  // The replacement has the same length as the marker, so later positions do not shift. Searching
  // again from `at` starts at the new "%s", which does not match, so the scan moves on to the next
  // marker.
  for (size_t at = text.find("%d"); at != std::string::npos; at = text.find("%d", at)) text.replace(at, 2, "%s");
  return FormatMessage(text.c_str(), args);
}

}  // namespace

// Returns the engine's agent only when the engine has one and its service reports running. In
// every other case it throws the agent error at severity 16, so start and stop requests fail at
// once and are never held for later.
ServerAgent& AgentProcedureExecutor::RunningAgent() {
  ServerAgent* server_agent = context_.agent();
  if (!server_agent || !server_agent->service().running())
    throw SqlError{agent::messages::kAgentErrorNumber, 16, agent::messages::kAgentNotRunning};
  return *server_agent;
}

// xp_servicecontrol goes straight to ServiceControl and never sets `status`. sp_start_job has its
// own block. Any other name that reaches the tail is handled as sp_stop_job. `status` is set to 0
// only on success.
void AgentProcedureExecutor::CallControlProcedure(const std::string& n, const std::vector<ProcArgument>& views,
                                                  int* status) {
  if (n == "xp_servicecontrol") {
    ServiceControl(views);
    return;
  }
  // Sends an informational message at severity 0, tagged with the procedure's name.
  auto message = [&](int number, const std::string& text) {
    ServerMessage m;
    m.number = number;
    m.severity = 0;
    m.text = text;
    m.procedure = n;
    context_.Message(m);
  };
  // The caller's login is passed to the scheduler as the one who asked. It also appears in the
  // already-running and not-running error texts.
  std::string user = context_.login_name();
  if (n == "sp_start_job") {
    ProcArgs a(n, {"@job_name", "@job_id", "@error_flag", "@server_name", "@step_name", "@output_flag"}, views);
    auto [id, name] = FindJob(a.Get("@job_id"), a.Get("@job_name"));
    int start_step = 0;
    // A step name is turned into its step_id before the agent is checked, so an unknown step
    // reports 14262 even while the agent is stopped. Without a step name, start_step stays 0.
    if (a.Has("@step_name")) {
      QueryResult step = JobStepRows(id, Value::Null(), a.Get("@step_name"));
      if (step.rows.empty())
        throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {"@step_name", a.Text("@step_name")})};
      // Column 0 of JobStepRows is step_id, and the query matches at most the named step.
      start_step = static_cast<int>(step.rows[0][0].i);
    }
    ServerAgent& server_agent = RunningAgent();
    std::string running_by;
    // `running_by` is filled by StartJob and is read only for AlreadyRunning.
    switch (server_agent.scheduler().StartJob(id, user, &running_by, start_step)) {
      case agent::AgentScheduler::StartResult::Started:
        // @output_flag defaults to 1, so the "started" message is sent unless the caller passes 0.
        if (a.Int("@output_flag", 1) != 0) message(kJobStartedNumber, Fill(agent::messages::kJobStarted, {name}));
        *status = 0;
        return;
      case agent::AgentScheduler::StartResult::AlreadyRunning:
        throw SqlError{agent::messages::kAgentErrorNumber, 16,
                       Fill(agent::messages::kAlreadyRunning, {name, user, running_by})};
      // The job passed FindJob, but the scheduler reports no such job. This breaks out of the
      // switch into error 14256.
      case agent::AgentScheduler::StartResult::NoSuchJob:
        break;
    }
    throw SqlError{14256, 16, FormatMessage(kJobNoServer, {name, id})};
  }
  ProcArgs a(n, {"@job_name", "@job_id", "@originating_server", "@server_name"}, views);
  auto [id, name] = FindJob(a.Get("@job_id"), a.Get("@job_name"));
  ServerAgent& server_agent = RunningAgent();
  // Only NotRunning is an error. Any other result counts as success, and the message says a stop
  // was requested, not that the job has ended.
  if (server_agent.scheduler().StopJob(id, user) == agent::AgentScheduler::StopResult::NotRunning)
    throw SqlError{agent::messages::kAgentErrorNumber, 16, Fill(agent::messages::kNotRunning, {name, user})};
  message(0, Fill(agent::messages::kJobStopRequested, {name}));
  *status = 0;
}

// xp_servicecontrol N'QUERYSTATE' | N'START' | N'STOP', @service: the agent's service
// (or the server's own, which is always running); the reply is the state text.
void AgentProcedureExecutor::ServiceControl(const std::vector<ProcArgument>& args) {
  // The sysadmin check comes first, so a caller outside sysadmin gets 15247 even for malformed
  // arguments.
  context_.RequireSysadmin();
  // The arguments are read by position: the action first, then the service name. Fewer than two,
  // or a NULL in either, gives 15600.
  if (args.size() < 2 || args[0].value.is_null() || args[1].value.is_null())
    throw SqlError{15600, 15, FormatMessage(kInvalidProcParameter, {"xp_servicecontrol"})};
  // The action is lowercased, so 'QUERYSTATE' and 'QueryState' both match. The service name is
  // kept as written and matched by the service.
  std::string action = platform::LowerText(ValueToText(args[0].value));
  std::string service_name = ValueToText(args[1].value);
  if (action != "querystate" && action != "start" && action != "stop")
    throw SqlError{15600, 15, FormatMessage(kInvalidProcParameter, {"xp_servicecontrol"})};
  ServerAgent* server_agent = context_.agent();
  const char* state = nullptr;
  // The agent's service is tried before the server's own. With no agent in the engine, both
  // branches are skipped and even the server's name is reported as a missing service.
  if (server_agent && server_agent->service().IsAgentService(service_name)) {
    std::string error;
    // A failed start or stop throws kServiceControlError, carrying the text the service reported
    // in `error`.
    if (action == "start" && !server_agent->service().Start(&error))
      throw SqlError{kServiceControlError, 16, FormatMessage(kServiceStartFailed, {"1056", error})};
    if (action == "stop" && !server_agent->service().Stop(&error))
      throw SqlError{kServiceControlError, 16, FormatMessage(kServiceStopFailed, {"1062", error})};
    // A start answers with the state it began, whether or not the jobs are loaded yet; a
    // stop has waited for the agent's end.
    state = action == "start" ? agent::messages::kStarting
                              : agent::AgentService::StateText(server_agent->service().state());
  } else if (server_agent && server_agent->service().IsServerService(service_name)) {
    if (action == "start")
      throw SqlError{kServiceControlError, 16,
                     FormatMessage(kServiceStartFailed, {"1056", agent::messages::kAlreadyStarted})};
    if (action == "stop") throw SqlError{kServiceControlError, 16, kServiceAccessDenied};  // not through itself
    // QUERYSTATE on the server's own service always answers with the running state.
    state = agent::messages::kRunning;
  } else {
    throw SqlError{kServiceControlError, 16, kServiceMissing};
  }
  // Sent as a one-column, one-row reply through SendReply, so @@ROWCOUNT keeps its earlier value.
  context_.SendReply({{Col(agent::messages::kServiceStateColumn, SqlType::VarChar, 128)}, {{Value::Text(state)}}});
}

}  // namespace standin::sql
