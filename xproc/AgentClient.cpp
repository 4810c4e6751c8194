#include "xproc/AgentClient.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "pipes/CommandParser.h"
#include "pipes/DataInfo.h"
#include "platform/PipeConnection.h"
#include "xproc/AgentNames.h"
#include "xproc/Messages.h"

namespace xproc {

using Clock = std::chrono::steady_clock;

namespace {

pipes::TCommandId VerbOf(const std::string& CommandText) {
  pipes::TCommandParams params;
  return pipes::ParseCommandText(CommandText, params);
}

// Backup and Restore start a job, which answers when it ends; every other verb is answered at once.
bool StartsJob(pipes::TCommandId Verb) { return Verb == pipes::ciBackup || Verb == pipes::ciRestore; }

// The verbs the agent can stop by the name of their call: the jobs and the file readers.
bool StoppedByName(pipes::TCommandId Verb) {
  return StartsJob(Verb) || Verb == pipes::ciRestoreFileList || Verb == pipes::ciRestoreHeader;
}

std::string TimeLimitText(std::chrono::milliseconds Limit) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(Limit).count();
  std::string text = msg::kTimeLimitPassed;
  return text.replace(text.find("%d"), 2, std::to_string(seconds));
}

}  // namespace

TAgentClient::TAgentClient(platform::ServiceControl& Services, TAgentTimings Timings)
    : FServices(Services), FTimings(Timings) {}

bool HasCompleteReply(pipes::TCommunication& Comm) {
  auto received = Comm.Received();
  return received->Count() > 0 && received->Items(received->Count() - 1)->FLast;
}

int TAgentClient::SendToAgent(const std::string& Instance, const std::string& CommandText,
                              pipes::TCommunication& Comm, std::string& ErrorText, const TStopCheck* Stop) {
  const std::string serviceName = AgentServiceName(Instance);
  const std::string agentPipe = AgentPipeName(Instance);
  // An agent that holds the connection of an earlier call, or serves its pipe, runs,
  // whoever started it: the service manager is not asked (under systemd that is a process
  // per call).
  if (!Comm.PeerHoldsKeptConnection(agentPipe) && !AgentProcess(agentPipe) &&
      !StartServiceAndWait(serviceName, ErrorText)) {
    ErrorText = std::string(msg::kCantStartService) + " " + ErrorText;
    return rcServiceNotStarted;
  }
  try {
    // Who took the command: a different process serving the pipe later means the agent
    // was restarted and knows nothing of this command.
    pid_t taker = 0;
    if (!Comm.Send(agentPipe, pipes::mkCommand, 0, CommandText, &taker)) {
      // An agent that ended at its start took nothing: the caller hears why it ended.
      if (!IsServiceRunning(serviceName)) {
        ErrorText = std::string(msg::kCantStartService) + " " + StopReason(serviceName);
        return rcServiceNotStarted;
      }
      ErrorText = msg::kCommunicationError;
      return rcNotDelivered;
    }
    const pipes::TCommandId verb = VerbOf(CommandText);
    const bool job = StartsJob(verb);
    const std::chrono::milliseconds limit = job ? FTimings.JobLimit : FTimings.CommandLimit;
    const std::optional<pid_t> agent = taker > 0 ? std::optional<pid_t>(taker) : std::nullopt;
    const TStopKind onStop = job                   ? TStopKind::TellAndWait
                             : StoppedByName(verb) ? TStopKind::TellAndLeave
                                                   : TStopKind::Leave;
    switch (WaitForReply(serviceName, agentPipe, agent, limit, Comm, Stop, onStop)) {
      case TWaitResult::Complete:
        break;
      case TWaitResult::AgentGone:
        ErrorText = msg::kServiceStopped;
        return rcServiceStopped;
      case TWaitResult::TimedOut:
        ErrorText = TimeLimitText(limit);
        return rcFailed;
      case TWaitResult::Stopped:
        ErrorText = msg::kCallStopped;
        return rcFailed;
    }
  } catch (const std::exception& e) {
    ErrorText = e.what();
    return rcFailed;
  }
  ErrorText.clear();
  return rcSuccess;
}

TAgentClient::TWaitResult TAgentClient::WaitForReply(const std::string& ServiceName, const std::string& AgentPipe,
                                                     std::optional<pid_t> Agent, std::chrono::milliseconds Limit,
                                                     pipes::TCommunication& Comm, const TStopCheck* Stop,
                                                     TStopKind OnStop) {
  const Clock::time_point deadline = Clock::now() + Limit;
  Clock::time_point checked = Clock::now();
  bool stopSent = false;
  while (!HasCompleteReply(Comm)) {
    if (Stop && !stopSent && Stop->Requested && Stop->Requested()) {
      if (OnStop != TStopKind::Leave && Stop->OnStop) Stop->OnStop();
      if (OnStop != TStopKind::TellAndWait) return TWaitResult::Stopped;
      stopSent = true;
      continue;  // the job's answer may have come meanwhile
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return TWaitResult::TimedOut;
    const Clock::time_point nextCheck = checked + FTimings.ServiceCheck;
    if (now < nextCheck) {
      // The pieces are taken here as they come: the wait ends with the last one.
      Clock::time_point until = std::min(nextCheck, deadline);
      if (Stop && !stopSent) until = std::min(until, now + FTimings.StopPoll);
      Comm.ServeFor(std::chrono::ceil<std::chrono::milliseconds>(until - now));
      continue;
    }
    // The agent that serves its pipe runs; another process serving it means a restart. A
    // pipe that takes no caller now is judged by the service manager.
    const std::optional<pid_t> serving = AgentProcess(AgentPipe);
    const bool agentGone = serving ? Agent && *serving != *Agent : !IsServiceRunning(ServiceName);
    if (serving && !Agent) Agent = serving;
    // The reply may have been completed just before the agent ended.
    if (agentGone) return HasCompleteReply(Comm) ? TWaitResult::Complete : TWaitResult::AgentGone;
    checked = Clock::now();
  }
  return TWaitResult::Complete;
}

std::optional<pid_t> TAgentClient::AgentProcess(const std::string& AgentPipe) const {
  platform::PipeConnection connection;
  if (platform::PipeConnection::Connect(AgentPipe, FTimings.AgentProbe, &connection) !=
      platform::PipeConnection::ConnectResult::kReady)
    return std::nullopt;
  const pid_t pid = connection.PeerPid();
  if (pid <= 0) return std::nullopt;
  return pid;  // closing without a record: the agent's pipe serves its next caller
}

bool TAgentClient::IsServiceRunning(const std::string& ServiceName) {
  try {
    return FServices.QueryState(ServiceName) == platform::ServiceState::Running;
  } catch (const std::exception&) {
    return false;
  }
}

bool TAgentClient::StartServiceAndWait(const std::string& ServiceName, std::string& ErrorText) {
  std::string startError;
  try {
    platform::ServiceState state = FServices.QueryState(ServiceName);
    if (state == platform::ServiceState::Running) return true;
    if (state != platform::ServiceState::StartPending) {
      try {
        FServices.Start(ServiceName);
      } catch (const platform::ServiceError& e) {
        startError = e.what();  // also when another caller started it a moment ago
      }
    }
    const Clock::time_point deadline = Clock::now() + FTimings.StartTimeout;
    state = FServices.QueryState(ServiceName);
    while (state == platform::ServiceState::StartPending && Clock::now() < deadline) {
      std::this_thread::sleep_for(FTimings.StartPoll);
      state = FServices.QueryState(ServiceName);
    }
    if (state == platform::ServiceState::Running) return true;
  } catch (const std::exception& e) {
    ErrorText = e.what();
    return false;
  }
  ErrorText = startError.empty() ? StopReason(ServiceName) : startError;
  return false;
}

std::string TAgentClient::StopReason(const std::string& ServiceName) {
  try {
    const std::string reason = FServices.FailureReason(ServiceName);
    if (!reason.empty()) return reason;
  } catch (const std::exception& e) {
    return e.what();
  }
  return msg::kUnknownStartFailure;
}

}  // namespace xproc
