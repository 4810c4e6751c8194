#include "platform/ServiceControl.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"
#include "platform/TrustedPath.h"

extern char** environ;

namespace platform {
namespace {

using namespace std::chrono_literals;

void CheckName(const std::string& name) {
  bool valid = !name.empty();
  for (unsigned char c : name)
    valid = valid && (std::isalnum(c) || std::strchr("_.:@-", c) != nullptr);
  if (!valid) throw ServiceError(msg::kServiceBadName + name);
}

// `text` with each "%s" replaced by the next of `words`.
std::string Filled(std::string text, std::initializer_list<std::string> words) {
  size_t at = 0;
  for (const std::string& word : words) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, word);
    at += word.size();
  }
  return text;
}

// The last line of `text` that holds anything but spaces; empty when none does.
std::string LastLine(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    const size_t start = text.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string line = text.substr(from, end - from);
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return "";
}

// Throws unless only root (and this account) may change `path`: a program this process is
// about to run or register, or a registration that says what it runs.
void RequireTrusted(const std::string& path) {
  std::string why;
  if (!IsTrustedPath(path, &why)) throw ServiceError(Filled(msg::kUntrustedProgram, {path, why}));
}

template <typename F>
auto Guarded(F&& body) {
  try {
    return body();
  } catch (const FileError& e) {
    throw ServiceError(e.what());
  }
}

// ---- the launcher ------------------------------------------------------------------------

enum class Identity { Program, Other, Unknown };

// Whether process `pid` runs `program` (by /proc/PID/exe; a program file replaced since it
// started shows as "<path> (deleted)"). Unknown when the link may not be read: another
// account's process, which this process could not signal anyway.
Identity IdentityOf(pid_t pid, const std::string& program) {
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length < 0) return errno == EACCES || errno == EPERM ? Identity::Unknown : Identity::Other;
  const std::string running(target, static_cast<size_t>(length));
  // The kernel names the program by its real path: a registered path that reads the same
  // is that path, and needs no resolving, one system call per folder.
  if (running == program) return Identity::Program;
  std::error_code ignored;
  const std::string expected = std::filesystem::weakly_canonical(program, ignored).string();
  return running == expected || running == expected + " (deleted)" ? Identity::Program : Identity::Other;
}

struct Record {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  std::string phase;  // "starting", "running" or "stopping"
  Identity identity = Identity::Unknown;  // found when the record is read, not stored
};

// Start time of a live, non-zombie process in clock ticks since boot; 0 when there is none.
// Every query asks for it, so it is read with plain calls rather than through streams.
unsigned long long StartTimeOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char line[4096];  // one line of at most 52 numbers and a short command name
  ssize_t got;
  do {
    got = ::read(fd, line, sizeof line - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return 0;
  line[got] = '\0';
  const char* close = std::strrchr(line, ')');  // the command name may hold spaces and parentheses
  if (!close || close[1] != ' ') return 0;
  const char* field = close + 2;  // field 3: state
  if (*field == 'Z' || *field == 'X') return 0;
  for (int i = 3; i < 22; ++i) {  // on to field 22: the start time
    field = std::strchr(field, ' ');
    if (!field) return 0;
    ++field;
  }
  return std::strtoull(field, nullptr, 10);
}

class LauncherControl : public ServiceControl {
 public:
  explicit LauncherControl(std::chrono::milliseconds stopTimeout) : stopTimeout_(stopTimeout) {}

  void Install(const ServiceDefinition& service) override {
    CheckName(service.name);
    RequireTrusted(service.program);
    Guarded([&] {
      std::string error;
      const bool made = !std::filesystem::exists(RegistrationFolder());
      if (!MakeDirs(RegistrationFolder(), 0755, &error)) throw ServiceError(error);
      // Readable whatever the umask: a service's own account asks for its state too.
      if (made) ::chmod(RegistrationFolder().c_str(), 0755);
      std::string content = service.displayName + '\0' + service.program + '\0';
      for (const auto& arg : service.arguments) content += arg + '\0';
      WriteFileAtomically(RegistrationFile(service.name), content, 0644);
      if (service.account.empty()) RemoveFile(AccountFile(service.name));
      else WriteFileAtomically(AccountFile(service.name), service.account + "\n", 0644);
    });
  }

  void Uninstall(const std::string& name) override {
    Stop(name);
    Guarded([&] {
      RemoveFile(RegistrationFile(name));
      RemoveFile(AccountFile(name));
    });
  }

  void Start(const std::string& name) override {
    const std::vector<std::string> argv = Registration(name);
    RequireTrusted(argv[0]);
    Guarded([&] {
      const std::optional<Account> account = AccountToRunAs(name);
      PrepareRuntimeFolder();
      FileLock lock(PidFile(name) + ".lock", FileLock::Mode::Exclusive);
      if (Live(name, argv[0])) throw ServiceError(msg::kServiceAlreadyRunning + name);
      Launch(name, argv, account);
    });
  }

  std::string FailureReason(const std::string& name) override {
    CheckName(name);
    const std::string said = Guarded([&] { return LastLine(ReadWholeFile(LogFile(name)).value_or("")); });
    return said.empty() ? Filled(msg::kServiceEndedSilently, {name}) : said;
  }

  void Stop(const std::string& name) override {
    CheckName(name);
    Guarded([&] {
      if (!FileExists(PidFile(name))) return;
      PrepareRuntimeFolder();  // a pid file in a folder others may change is not believed
      FileLock lock(PidFile(name) + ".lock", FileLock::Mode::Exclusive);
      auto record = Live(name, InstalledProgram(name).value_or(""));
      if (record && record->identity != Identity::Program)
        throw ServiceError(msg::kServiceNotOurProgram + name + " (pid " + std::to_string(record->pid) + ")");
      if (record) {
        record->phase = "stopping";
        WriteRecord(name, *record);
        ::kill(record->pid, SIGTERM);
        if (!WaitForEnd(*record, stopTimeout_)) {
          ::kill(record->pid, SIGKILL);
          WaitForEnd(*record, 10s);
        }
      }
      RemoveFile(PidFile(name));
    });
  }

  ServiceState QueryState(const std::string& name) override {
    CheckName(name);
    return Guarded([&] {
      const std::optional<std::string> program = InstalledProgram(name);
      if (!program) return ServiceState::NotInstalled;
      const auto record = Live(name, *program);
      if (!record) return ServiceState::Stopped;
      if (record->phase == "starting") return ServiceState::StartPending;
      if (record->phase == "stopping") return ServiceState::StopPending;
      return ServiceState::Running;
    });
  }

 private:
  static std::string RegistrationFolder() { return ServiceRegistrationDir(); }
  static std::string RegistrationFile(const std::string& name) { return RegistrationFolder() + "/" + name + ".service"; }
  static std::string PidFile(const std::string& name) { return RuntimeDir() + "/" + name + ".pid"; }
  // What the program of the current or last run wrote to its standard output and error.
  static std::string LogFile(const std::string& name) { return RuntimeDir() + "/" + name + ".log"; }
  static std::string AccountFile(const std::string& name) { return RegistrationFolder() + "/" + name + ".account"; }

  struct Account {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;  // looked up before the fork: the child makes no lookups
  };

  // The account the program is switched to (root only), or none when it runs as the
  // caller. Throws when the service is registered for an account the caller cannot become.
  static std::optional<Account> AccountToRunAs(const std::string& name) {
    if (FileExists(AccountFile(name))) RequireTrusted(AccountFile(name));
    const std::optional<std::string> text = ReadWholeFile(AccountFile(name));
    const std::string account = text ? LastLine(*text) : "";
    if (account.empty()) return std::nullopt;
    const passwd* entry = ::getpwnam(account.c_str());
    if (!entry) throw ServiceError(Filled(msg::kServiceAccountUnknown, {name, account}));
    if (::geteuid() == entry->pw_uid) return std::nullopt;
    if (::geteuid() == 0) {
      Account found{entry->pw_uid, entry->pw_gid, std::vector<gid_t>(64)};
      int count = static_cast<int>(found.groups.size());
      while (::getgrouplist(account.c_str(), found.gid, found.groups.data(), &count) < 0) found.groups.resize(count * 2);
      found.groups.resize(static_cast<size_t>(count));
      return found;
    }
    const passwd* caller = ::getpwuid(::geteuid());
    throw ServiceError(Filled(msg::kServiceOfAnotherAccount,
                              {name, account, account, caller ? caller->pw_name : std::to_string(::geteuid())}));
  }

  // Registrations and pid files, asked for at every query of every caller (backupcommand
  // asks at each call): read again only once they were written.
  static FileContentCache& KeptFiles() {
    static FileContentCache files;
    return files;
  }

  static void PrepareRuntimeFolder() {
    std::string error;
    if (!PrepareRuntimeFolders("", &error)) throw ServiceError(error);
  }

  // Program and arguments of an installed service.
  static std::vector<std::string> Registration(const std::string& name) {
    CheckName(name);
    if (FileExists(RegistrationFile(name))) RequireTrusted(RegistrationFile(name));
    auto content = Guarded([&] { return ReadWholeFile(RegistrationFile(name)); });
    if (!content) throw ServiceError(msg::kServiceNotInstalled + name);
    std::vector<std::string> fields = RegistrationFields(*content);
    if (fields.empty()) throw ServiceError(msg::kServiceNotInstalled + name);
    return fields;
  }

  // Program and arguments from a registration's content; empty when it holds none.
  static std::vector<std::string> RegistrationFields(const std::string& content) {
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = content.find('\0', start)) != std::string::npos; start = end + 1)
      fields.push_back(content.substr(start, end - start));
    if (fields.size() < 2) return {};
    fields.erase(fields.begin());  // the display name
    return fields;
  }

  // The program of a service when it is installed ("" when its registration cannot be
  // read or holds none); nothing when it is not. One read of the registration.
  static std::optional<std::string> InstalledProgram(const std::string& name) {
    const std::string file = RegistrationFile(name);
    std::optional<std::string> content;
    try {
      content = KeptFiles().Read(file);
    } catch (const FileError&) {
      return FileExists(file) ? std::optional<std::string>("") : std::nullopt;
    }
    if (!content) return std::nullopt;
    const std::vector<std::string> fields = RegistrationFields(*content);
    return fields.empty() ? "" : fields.front();
  }

  // The recorded process while it lives and may be the service's program: a process
  // that is known to run another program is no record of the service. Its identity
  // tells whether it may be signalled.
  static std::optional<Record> Live(const std::string& name, const std::string& program) {
    auto content = KeptFiles().Read(PidFile(name));
    if (!content) return std::nullopt;
    Record record;
    std::istringstream in(*content);
    if (!(in >> record.pid >> record.startTime >> record.phase) || record.pid <= 0) return std::nullopt;
    if (StartTimeOf(record.pid) != record.startTime) return std::nullopt;
    record.identity = IdentityOf(record.pid, program);
    // Until its exec the program's process still runs the launcher's own program.
    if (record.identity == Identity::Other && record.phase != "starting") return std::nullopt;
    return record;
  }

  static void WriteRecord(const std::string& name, const Record& r) {
    WriteFileAtomically(PidFile(name), std::to_string(r.pid) + " " + std::to_string(r.startTime) + " " + r.phase + "\n",
                        0644);
  }

  static bool WaitForEnd(const Record& record, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (StartTimeOf(record.pid) == record.startTime) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Double fork: the program runs in its own session and is no child of ours. The middle
  // process reports the program's pid on one pipe; the program reports a failed exec on
  // another, which closes unread when exec succeeds (close-on-exec).
  static void Launch(const std::string& name, const std::vector<std::string>& args,
                     const std::optional<Account>& account) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pidPipe[2], execPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) throw ServiceError(msg::kServiceStartFailed + name + ": " + std::strerror(errno));
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
      ::close(pidPipe[0]);
      ::close(pidPipe[1]);
      throw ServiceError(msg::kServiceStartFailed + name + ": " + std::strerror(errno));
    }
    const int log = ::open(LogFile(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    const pid_t middle = ::fork();
    if (middle == 0) RunMiddle(pidPipe[1], execPipe[1], log, account, argv.data());
    const int forkError = errno;
    if (log >= 0) ::close(log);
    ::close(pidPipe[1]);
    ::close(execPipe[1]);
    pid_t program = 0;
    const bool gotPid = middle > 0 && ::read(pidPipe[0], &program, sizeof program) == sizeof program;
    ::close(pidPipe[0]);
    if (middle > 0) {
      int status = 0;
      ::waitpid(middle, &status, 0);
    }
    if (!gotPid || program <= 0) {
      ::close(execPipe[0]);
      throw ServiceError(msg::kServiceStartFailed + name + (middle < 0 ? std::string(": ") + std::strerror(forkError) : ""));
    }
    WriteRecord(name, Record{program, StartTimeOf(program), "starting"});
    int execError = 0;
    const bool failed = ::read(execPipe[0], &execError, sizeof execError) == sizeof execError;
    ::close(execPipe[0]);
    if (failed) {
      RemoveFile(PidFile(name));
      throw ServiceError(msg::kServiceStartFailed + name + ": " + std::strerror(execError));
    }
    WriteRecord(name, Record{program, StartTimeOf(program), "running"});
  }

  // The program's output goes to `log` (when it could be opened); with an account, the
  // program runs as that account with its groups, or not at all.
  [[noreturn]] static void RunMiddle(int pidReport, int execReport, int log, const std::optional<Account>& account,
                                     char* const* argv) {
    ::setsid();
    const pid_t program = ::fork();
    if (program != 0) {
      [[maybe_unused]] ssize_t n = ::write(pidReport, &program, sizeof program);
      ::_exit(0);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(log >= 0 ? log : null, 1);
      ::dup2(log >= 0 ? log : null, 2);
    }
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the service inherits none of our files
    int error = 0;
    if (account && (::setgroups(account->groups.size(), account->groups.data()) != 0 || ::setgid(account->gid) != 0 ||
                    ::setuid(account->uid) != 0))
      error = errno;
    if (error == 0) {
      ::execv(argv[0], argv);
      error = errno;
    }
    [[maybe_unused]] ssize_t n = ::write(execReport, &error, sizeof error);
    ::_exit(127);
  }

  std::chrono::milliseconds stopTimeout_;
};

// ---- systemd -------------------------------------------------------------------------------

// Runs a program without a shell; returns its exit code and what it wrote to stdout (and
// to stderr as well, with `errorsToo`).
int Run(const std::vector<std::string>& args, std::string* output, bool errorsToo = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (errorsToo) ::posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return -1;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    if (output) output->append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line of `text` that holds anything but spaces; empty when none does.
std::string FirstLine(const std::string& text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
    start = end + 1;
  }
  return "";
}

// Runs systemctl without asking for a password (a service calls it, nobody could answer);
// a failure carries what systemctl said first, which says why ("Access denied", a unit
// that failed).
void Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> command{"systemctl", "--no-ask-password"};
  command.insert(command.end(), args.begin(), args.end());
  std::string said;
  if (Run(command, &said, true) != 0) {
    std::string text;
    for (const auto& a : command) text += (text.empty() ? "" : " ") + a;
    const std::string reason = FirstLine(said);
    throw ServiceError(msg::kServiceCommandFailed + text + (reason.empty() ? "" : ": " + reason));
  }
}

// One word of a unit's setting: quoted, with the characters systemd expands escaped (an
// ExecStart line also expands variables).
enum class WordOf { Command, Path };
std::string UnitWord(const std::string& word, WordOf kind = WordOf::Command) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && kind == WordOf::Command) out += '$';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// One line of a unit's setting: no line break may end it early.
std::string UnitLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

class SystemdControl : public ServiceControl {
 public:
  void Install(const ServiceDefinition& service) override {
    const std::string unit = SystemdUnitText(service);
    RequireTrusted(service.program);  // systemd runs it as the unit's account, or as root
    Guarded([&] { WriteFileAtomically(UnitFile(service.name), unit, 0644); });
    Systemctl({"daemon-reload"});
    Systemctl({"enable", service.name + ".service"});
  }

  void Uninstall(const std::string& name) override {
    CheckName(name);
    Run({"systemctl", "disable", "--now", name + ".service"}, nullptr);
    Guarded([&] { RemoveFile(UnitFile(name)); });
    Systemctl({"daemon-reload"});
  }

  void Start(const std::string& name) override {
    CheckName(name);
    Systemctl({"start", name + ".service"});
  }

  void Stop(const std::string& name) override {
    CheckName(name);
    Systemctl({"stop", name + ".service"});
  }

  std::string FailureReason(const std::string& name) override {
    CheckName(name);
    std::string said;
    Run({"journalctl", "--unit=" + name + ".service", "--lines=1", "--output=cat", "--no-pager", "--quiet"}, &said);
    said = LastLine(said);
    return said.empty() ? Filled(msg::kServiceSeeJournal, {name, name}) : said;
  }

  ServiceState QueryState(const std::string& name) override {
    CheckName(name);
    std::string output;
    Run({"systemctl", "show", "--property=LoadState,ActiveState", name + ".service"}, &output);
    if (output.find("LoadState=loaded") == std::string::npos) return ServiceState::NotInstalled;
    if (output.find("ActiveState=active") != std::string::npos) return ServiceState::Running;
    if (output.find("ActiveState=reloading") != std::string::npos) return ServiceState::Running;
    if (output.find("ActiveState=activating") != std::string::npos) return ServiceState::StartPending;
    if (output.find("ActiveState=deactivating") != std::string::npos) return ServiceState::StopPending;
    return ServiceState::Stopped;
  }

 private:
  static std::string UnitFile(const std::string& name) { return "/etc/systemd/system/" + name + ".service"; }
};

// Asked once: the process that runs a machine does not change while it runs.
bool SystemdRuns() {
  static const bool runs = [] {
    std::ifstream in("/proc/1/comm");
    std::string comm;
    return std::getline(in, comm) && comm == "systemd";
  }();
  return runs;
}

// The part of `folder` below `base` ("/var/lib/" and so on), when it is a plain folder
// name systemd accepts there; empty otherwise.
std::string BelowFolder(const std::string& folder, const std::string& base) {
  if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) return "";
  std::string rest = folder.substr(base.size());
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  for (unsigned char c : rest)
    if (!std::isalnum(c) && std::strchr("_.-/", c) == nullptr) return "";
  if (rest.empty() || rest.front() == '.' || rest.find("/.") != std::string::npos || rest.find("//") != std::string::npos)
    return "";
  return rest;
}

}  // namespace

std::string SystemdUnitText(const ServiceDefinition& service) {
  CheckName(service.name);
  std::string exec = UnitWord(service.program);
  for (const auto& a : service.arguments) exec += " " + UnitWord(a);
  std::string unit = "[Unit]\nDescription=" + UnitLine(service.displayName) + "\n";
  if (!service.documentation.empty()) unit += "Documentation=" + UnitLine(service.documentation) + "\n";
  unit += "After=network.target\n\n[Service]\nType=simple\nExecStart=" + exec + "\nKillSignal=SIGTERM\n";
  if (!service.account.empty()) unit += "User=" + UnitLine(service.account) + "\n";
  if (!service.writableFolders.empty()) {
    unit += "ProtectSystem=strict\nProtectHome=read-only\nPrivateTmp=yes\nNoNewPrivileges=yes\n";
    // Folders systemd makes and hands to the account itself; a folder of several services
    // (the runtime folder) stays when one of them stops.
    std::string configuration, state, runtime, others;
    for (const std::string& folder : service.writableFolders) {
      const std::string inConfiguration = BelowFolder(folder, "/etc/");
      const std::string inState = BelowFolder(folder, "/var/lib/");
      const std::string inRuntime = BelowFolder(folder, "/run/");
      if (!inConfiguration.empty()) configuration += " " + inConfiguration;
      else if (!inState.empty()) state += " " + inState;
      else if (!inRuntime.empty()) runtime += " " + inRuntime;
      else others += " " + UnitWord(folder, WordOf::Path);
    }
    if (!configuration.empty()) unit += "ConfigurationDirectory=" + configuration.substr(1) + "\n";
    if (!state.empty()) unit += "StateDirectory=" + state.substr(1) + "\n";
    if (!runtime.empty()) unit += "RuntimeDirectory=" + runtime.substr(1) + "\nRuntimeDirectoryPreserve=yes\n";
    if (!others.empty()) unit += "ReadWritePaths=" + others.substr(1) + "\n";
  }
  return unit + "\n[Install]\nWantedBy=multi-user.target\n";
}

std::unique_ptr<ServiceControl> ServiceControl::ForThisMachine() {
  if (SystemdRuns()) return Systemd();
  return Launcher();
}

std::unique_ptr<ServiceControl> ServiceControl::Launcher(std::chrono::milliseconds stopTimeout) {
  return std::make_unique<LauncherControl>(stopTimeout);
}

std::unique_ptr<ServiceControl> ServiceControl::Systemd() { return std::make_unique<SystemdControl>(); }

}  // namespace platform
