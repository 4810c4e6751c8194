#include "setup/ServerSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "agent/AgentOptions.h"
#include "agent/InstanceNames.h"
#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/SqlConnection.h"
#include "platform/DataProtection.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "platform/ServiceControl.h"
#include "setup/Messages.h"
#include "setup/SetupArchive.h"

namespace setup {

namespace {

constexpr const char* kAgentProgram = "arkwell-service";
constexpr const char* kProcedureLibrary = "libxp_arkwell.so";
constexpr const char* kDeviceLibrary = "libtapster.so";

struct TPasswords {
  std::string Service;
  std::string Sql;
};

// Reads the two passwords and removes the file, also when it cannot be read.
TPasswords TakePasswords(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool read = static_cast<bool>(in) || in.eof();
  in.close();
  std::remove(File.c_str());
  const size_t first = bytes.find('\0');
  const size_t second = first == std::string::npos ? first : bytes.find('\0', first + 1);
  if (!read || second == std::string::npos) throw std::runtime_error(std::string(msg::kBadPasswordFile) + File);
  return {bytes.substr(0, first), bytes.substr(first + 1, second - first - 1)};
}

// Writes beside the final place, then renames: a running agent keeps its old file.
void WriteProgramFile(const std::string& Path, const std::string& Bytes) {
  const std::string temporary = Path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size())))
      throw std::runtime_error(std::string(msg::kFileNotWritten) + temporary);
  }
  if (::chmod(temporary.c_str(), 0755) != 0 || std::rename(temporary.c_str(), Path.c_str()) != 0)
    throw std::runtime_error(std::string(msg::kFileNotWritten) + Path);
}

// Runs Program with one argument, its output dropped; its exit code.
int RunQuietly(const std::string& Program, const std::string& Argument) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(Program.c_str(), Program.c_str(), Argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The started agent must not hold the caller's output pipes (xp_cmdshell waits for them).
void DetachStandardStreams() {
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
}

std::string SqlLiteral(const std::string& Text) {
  std::string out;
  for (char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

void RegisterProcedure(const TSetupOptions& Options, const TPasswords& Passwords, const std::string& Library) {
  jobs::TConnectionProperties login;
  login.ServerName = Options.Instance.empty() ? "(local)" : "(local)\\" + Options.Instance;
  login.AuthenticationMode = Options.SqlLogin.empty() ? 0 : 1;
  login.LoginName = Options.SqlLogin;
  login.Password = Passwords.Sql;
  login.ConnectionTimeOut = 15;
  jobs::SqlConnection connection(login);
  jobs::SqlQuery query(connection);
  query.SetSQL(msg::kDropProcedure);
  query.Execute();
  query.SetSQL(std::string(msg::kAddProcedureStart) + SqlLiteral(Library) + "'");
  query.Execute();
}

}  // namespace

TSetupOptions ParseSwitches(const std::vector<std::string>& Arguments) {
  TSetupOptions options;
  bool passwords = false;
  const auto take = [](const std::string& Argument, const std::string& Name, std::string& Value) {
    if (Argument.compare(0, Name.size(), Name) != 0) return false;
    Value = Argument.substr(Name.size());
    return true;
  };
  for (const std::string& argument : Arguments) {
    if (argument == "/VERYSILENT" || argument == "/SUPPRESSMSGBOXES") continue;
    if (take(argument, "/INENAME", options.Instance) || take(argument, "/SVCUSER", options.ServiceAccount) ||
        take(argument, "/SQLUSER", options.SqlLogin))
      continue;
    if (take(argument, "/PASSWORDS", options.PasswordFile)) {
      passwords = !options.PasswordFile.empty();
      continue;
    }
    throw std::invalid_argument(std::string(msg::kUnknownSwitch) + argument);
  }
  if (!passwords) throw std::invalid_argument(msg::kNoPasswordFile);
  return options;
}

void InstallServerComponents(const TSetupOptions& Options, const std::string& SetupFile) {
  const TPasswords passwords = TakePasswords(Options.PasswordFile);
  const std::vector<TPackedFile> files = ReadPackedFiles(SetupFile);
  for (const char* needed : {kAgentProgram, kProcedureLibrary, kDeviceLibrary}) {
    bool found = false;
    for (const TPackedFile& file : files) found = found || file.Name == needed;
    if (!found) throw std::runtime_error(std::string(msg::kMissingComponent) + needed);
  }

  const std::string folder = platform::MachineDataDir() + msg::kComponentsFolder +
                             (Options.Instance.empty() ? std::string(msg::kDefaultInstanceFolder) : Options.Instance);
  std::string error;
  if (!platform::MakeDirs(folder, 0755, &error)) throw std::runtime_error(std::string(msg::kFolderNotMade) + error);
  const std::string service = agent::ServiceNameFor(Options.Instance);
  auto control = platform::ServiceControl::ForThisMachine();
  try {
    control->Stop(service);  // an upgrade replaces the files of a running agent
  } catch (const std::exception&) {
    // not installed yet
  }
  for (const TPackedFile& file : files) WriteProgramFile(folder + "/" + file.Name, file.Bytes);

  const std::string sep(1, agent::kLoginFieldSeparator);
  const std::string key = Options.Instance.empty() ? agent::kDefaultInstanceSubkey : Options.Instance;
  auto instance = platform::KeyStore::Machine().OpenKey(agent::InstanceKeyPath(key), true);
  instance->WriteString("Path", folder);
  instance->WriteString("Login", platform::Protect(Options.ServiceAccount + sep + passwords.Service + sep +
                                                       Options.SqlLogin + sep + passwords.Sql + sep,
                                                   platform::ProtectionScope::Machine));
  const int registered = RunQuietly(folder + "/" + kAgentProgram, "--install");
  if (registered != 0) throw std::runtime_error(std::string(msg::kRegistrationFailed) + std::to_string(registered));
  RegisterProcedure(Options, passwords, folder + "/" + kProcedureLibrary);
  DetachStandardStreams();
  control->Start(service);
}

}  // namespace setup
