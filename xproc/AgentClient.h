#pragma once
// The send-and-wait client of backupcommand: makes sure the agent service of the instance
// runs, delivers one command to the agent's pipe and waits until the endpoint holds the
// complete reply, for as long as the agent that took the command keeps running.
//
// REQUIRES: one TAgentClient per call (the service manager it is given must allow calls
// from the calling thread). The endpoint passed to SendToAgent listens on the call's reply
// pipe without a thread (ListenWithoutThread): the wait serves it on the calling thread,
// so the reply is taken where it is awaited. It is owned by the caller.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "pipes/Communication.h"
#include "platform/ServiceControl.h"

namespace xproc {

// The result codes of a call (ReturnCode and output parameter 2); any other code is
// the code of the agent's reply.
enum TResultCode : int {
  rcSuccess = 0,
  rcFailed = -1,
  rcServiceNotStarted = -2,
  rcServiceStopped = -3,
  rcNotDelivered = -4,
};

struct TAgentTimings {
  // The longest wait for the complete reply (settings: TimeLimits.h): for Backup and
  // Restore, which their job answers when it ends, and for every other verb.
  std::chrono::milliseconds JobLimit{std::chrono::hours(24)};
  std::chrono::milliseconds CommandLimit{std::chrono::minutes(10)};
  std::chrono::milliseconds ServiceCheck{10000};  // how often the agent is checked while waiting
  std::chrono::milliseconds StartPoll{1000};      // how often a starting service is queried
  std::chrono::milliseconds StartTimeout{30000};  // the longest wait for a start
  std::chrono::milliseconds AgentProbe{200};      // the longest wait for the agent's pipe in a check
  std::chrono::milliseconds StopPoll{100};        // how often the caller's wish to stop is asked
};

// A caller that may want its call to stop while it waits (the server's attention).
// Requested is asked on the waiting thread every StopPoll. Once it is true, a Backup or
// Restore call runs OnStop once (which tells the agent to stop the job) and goes on
// waiting for the job's answer, which then says it was stopped; a RestoreFileList or
// RestoreHeader call runs OnStop (the agent stops reading the file) and stops waiting; any
// other call stops waiting at once.
struct TStopCheck {
  std::function<bool()> Requested;
  std::function<void()> OnStop;
};

class TAgentClient {
 public:
  explicit TAgentClient(platform::ServiceControl& Services, TAgentTimings Timings = {});

  // Starts the instance's service when needed, sends CommandText and waits for the last
  // piece of the reply in Comm's received list. Returns rcSuccess with ErrorText empty
  // once it is there; rcServiceNotStarted ("Can't start Arkwell Service." and the reason,
  // also when the agent ended before it took the command), rcNotDelivered or
  // rcServiceStopped with their texts (Messages.h); rcFailed with the message of a pipe error ("PIPE does not
  // exist." when the agent's pipe had no free instance in time, or the time-limit text
  // when no complete reply came within the verb's limit). Stopped means: the agent's pipe took no caller
  // and the service was found not running, or another process serves the pipe (a restart).
  // An agent that serves its pipe runs, whoever started it; only otherwise is the service
  // manager asked to start it.
  // With Stop, the wait follows TStopCheck; a call that stopped waiting gives rcFailed with
  // msg::kCallStopped.
  int SendToAgent(const std::string& Instance, const std::string& CommandText, pipes::TCommunication& Comm,
                  std::string& ErrorText, const TStopCheck* Stop = nullptr);

  // True when the service's state is running; false also when it cannot be queried.
  bool IsServiceRunning(const std::string& ServiceName);

  // Starts the service unless it runs and waits, at most StartTimeout, while it reports
  // a pending start. A start that fails because another caller started it at the same
  // moment counts when the service then runs. False with the reason in ErrorText: the
  // service manager's, or the program's own last words (ServiceControl::FailureReason).
  bool StartServiceAndWait(const std::string& ServiceName, std::string& ErrorText);

 private:
  // The process serving the agent's pipe, when the pipe takes a caller within
  // AgentProbe; nothing when it is missing or busy.
  std::optional<pid_t> AgentProcess(const std::string& AgentPipe) const;
  // Why the service is not running, as its manager keeps it.
  std::string StopReason(const std::string& ServiceName);
  enum class TWaitResult { Complete, AgentGone, TimedOut, Stopped };
  // What a stop of the call does: stop waiting; tell the agent (OnStop) and stop waiting
  // (a file reader, which the agent stops by the call's name); tell it and wait for the
  // job's answer.
  enum class TStopKind { Leave, TellAndLeave, TellAndWait };
  // Waits for the complete reply, at most Limit; Stop (may be null) as SendToAgent says.
  TWaitResult WaitForReply(const std::string& ServiceName, const std::string& AgentPipe, std::optional<pid_t> Agent,
                           std::chrono::milliseconds Limit, pipes::TCommunication& Comm, const TStopCheck* Stop,
                           TStopKind OnStop);

  platform::ServiceControl& FServices;
  TAgentTimings FTimings;
};

// True when the list holds a message and its newest one is the last piece of a reply.
bool HasCompleteReply(pipes::TCommunication& Comm);

}  // namespace xproc
