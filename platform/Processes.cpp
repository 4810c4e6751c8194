// Processes over /proc and pidfds.
#include "platform/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

// nullopt whenever realpath fails, for example for a missing file.
std::optional<std::string> ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// An unreadable stat file counts as ended, so ProgramOfProcess reports no program for it.
bool IsZombie(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const size_t close = line.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  // The state is field 3, two characters past the last ')'.
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

// Waits until the process behind `pidfd` has ended; false when `timeout` passed first.
bool WaitForEnd(int pidfd, std::chrono::milliseconds timeout) {
  // A pidfd turns readable once its process ends; a zero timeout only checks.
  pollfd poller{pidfd, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&poller, 1, static_cast<int>(timeout.count()));
    // An interrupted poll starts again with the whole timeout.
    if (rc >= 0) return rc > 0;
    if (errno != EINTR) return false;
  }
}

// Returns 0, or -1 with errno set; ESRCH means the process has already ended.
int SendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Owns one descriptor and closes it on leaving scope, so every return of EndProgramProcess
// releases the pidfd; a negative value is never closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Runs in the first child of StartDetached; setsid gives it a session of its own before the second
// fork.
[[noreturn]] void RunDetachedChild(int execReport, const std::string& folder, char* const* argv) {
  ::setsid();
  if (::fork() != 0) ::_exit(0);  // the middle process ends; the program is nobody's child
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the program inherits none of our files
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null > 2) ::close(null);
  }
  int error = 0;
  // A failed chdir skips exec, and its errno is the one reported.
  if (::chdir(folder.c_str()) == 0) ::execv(argv[0], argv);
  error = errno;
  // Exactly sizeof error bytes tell StartDetached that exec failed; _exit skips the handlers
  // inherited from the parent.
  [[maybe_unused]] ssize_t n = ::write(execReport, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::string OwnProgramFile() { return ResolvedPath("/proc/self/exe").value_or(""); }

std::optional<std::string> ProgramOfProcess(int pid) {
  if (pid <= 0 || IsZombie(pid)) return std::nullopt;
  char target[PATH_MAX];
  // readlink does not terminate the text, so only n bytes are kept.
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  return std::string(target, static_cast<size_t>(n));
}

EndOutcome EndProgramProcess(int pid, const std::string& program, std::chrono::milliseconds grace,
                             std::chrono::milliseconds killWait) {
  if (pid <= 0) return EndOutcome::NotRunning;
  // The pidfd is taken before the program is read, so the later checks and signals reach the same
  // process.
  const Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Without a pidfd the process cannot be told apart from a successor: leave it running.
  if (pidfd.get() < 0) return errno == ESRCH ? EndOutcome::NotRunning : EndOutcome::DidNotEnd;
  const auto running = ProgramOfProcess(pid);
  // Read after the pidfd was taken: while it has not signalled an end, the id is still its.
  if (!running || WaitForEnd(pidfd.get(), std::chrono::milliseconds(0))) return EndOutcome::NotRunning;
  const auto expected = ResolvedPath(program);
  // A program file replaced since the process started reads with " (deleted)" and matches no
  // resolved path.
  if (!expected || *running != *expected) return EndOutcome::OtherProgram;
  // ESRCH here means the process ended between the check and the signal.
  if (SendSignal(pidfd.get(), SIGTERM) != 0 && errno == ESRCH) return EndOutcome::Ended;
  if (WaitForEnd(pidfd.get(), grace)) return EndOutcome::Ended;
  if (SendSignal(pidfd.get(), SIGKILL) != 0 && errno == ESRCH) return EndOutcome::Ended;
  return WaitForEnd(pidfd.get(), killWait) ? EndOutcome::Ended : EndOutcome::DidNotEnd;
}

void StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder) {
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into args, which must outlive the fork and exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int execPipe[2];
  if (::pipe2(execPipe, O_CLOEXEC) != 0) throw ProcessError(program + ": " + std::strerror(errno));
  const pid_t middle = ::fork();
  if (middle == 0) RunDetachedChild(execPipe[1], folder, argv.data());
  // errno is saved before close can change it.
  const int forkError = errno;
  ::close(execPipe[1]);
  if (middle < 0) {
    ::close(execPipe[0]);
    throw ProcessError(program + ": " + std::strerror(forkError));
  }
  // Reaps the middle process, which exits right after its fork.
  int status = 0;
  ::waitpid(middle, &status, 0);
  // The pipe closes unread when exec succeeds (close-on-exec) and carries errno when not.
  int execError = 0;
  ssize_t n;
  // Blocks until the program execs or exits, at which point its copy of the write end closes; EOF
  // gives n of 0.
  do n = ::read(execPipe[0], &execError, sizeof execError);
  while (n < 0 && errno == EINTR);
  ::close(execPipe[0]);
  // Only a full errno-sized read means exec or chdir failed.
  if (n == sizeof execError) throw ProcessError(program + ": " + std::strerror(execError));
}

// The last argument 1 replaces an existing value.
void SetOwnEnvironment(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    throw ProcessError("cannot set " + name + ": " + std::strerror(errno));
}

}  // namespace platform
