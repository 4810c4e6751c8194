#pragma once
// Other programs' processes: which program a process runs, ending a process that runs a
// named program, and starting a program detached from the caller; and this process's own
// environment. Thread-safe but SetOwnEnvironment; a failure to start throws ProcessError
// with a readable text, the other calls report by result.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The resolved program file of the calling process.
std::string OwnProgramFile();

// The resolved program file that live process `pid` runs (its /proc/PID/exe); nullopt when
// no such process lives, it has ended (zombie), or its program cannot be read.
std::optional<std::string> ProgramOfProcess(int pid);

enum class EndOutcome {
  NotRunning,    // no live process has that id
  OtherProgram,  // the process runs another program (or a replaced one) and was left alone
  Ended,         // it ended after SIGTERM or, failing that, after SIGKILL
  DidNotEnd,     // it still runs after SIGKILL and `killWait`, or it cannot be held safely
};

// Ends process `pid` only when it runs `program` (both compared as resolved paths): SIGTERM,
// up to `grace` for it to save its work and end, then SIGKILL and up to `killWait`. The
// process is held by a pidfd from the check to the last signal, so a process that took
// over a reused id is never signalled.
EndOutcome EndProgramProcess(int pid, const std::string& program, std::chrono::milliseconds grace,
                             std::chrono::milliseconds killWait);

// Starts `program` with `arguments` in `folder`, in a session of its own and as no child of
// the caller, with its standard streams on /dev/null; returns once it runs the program.
// Throws ProcessError when it cannot be started (the exec failure's reason included).
void StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder);

// Sets variable `name` of this process's environment, which libraries it loads and its
// children then read. Not thread-safe (nothing may read the environment meanwhile): call
// before other threads start.
void SetOwnEnvironment(const std::string& name, const std::string& value);

}  // namespace platform
