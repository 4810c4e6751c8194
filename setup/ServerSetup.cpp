#include "setup/ServerSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "agent/host/AgentOptions.h"
#include "agent/host/InstanceCertificate.h"
#include "agent/host/InstanceNames.h"
#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/ServerCertificate.h"
#include "jobs/sql/SqlConnection.h"
#include "platform/DataProtection.h"
#include "platform/Files.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "platform/ServiceControl.h"
#include "platform/TrustedPath.h"
#include "setup/InstanceName.h"
#include "setup/Messages.h"
#include "setup/SetupArchive.h"

namespace setup {

namespace {

constexpr const char* kAgentProgram = "arkwell-service";
constexpr const char* kProcedureLibrary = "libxp_arkwell.so";
constexpr const char* kDeviceLibrary = "libtapster.so";
constexpr const char* kPathValue = "Path";
constexpr const char* kLoginValue = "Login";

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
void WriteProgramFile(const std::string& Path, const std::string& Bytes, mode_t Mode = 0755) {
  const std::string temporary = Path + ".new";
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    written = static_cast<bool>(out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size())));
    out.close();
    written = written && !out.fail();
  }
  if (!written || ::chmod(temporary.c_str(), Mode) != 0 || std::rename(temporary.c_str(), Path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error(std::string(msg::kFileNotWritten) + Path);
  }
}

// Throws unless only root (and this account) may change Path: what this process writes
// there and then runs.
void RequireTrusted(const std::string& Path) {
  std::string why;
  if (!platform::IsTrustedPath(Path, &why)) throw std::runtime_error(std::string(msg::kUntrustedPath) + why);
}

// What a failed run puts back as it was before the run: the program files, the folders,
// the instance key and the service registration. Each Note is made before the change it
// names; Undo never throws and does all it can.
class TRollback {
 public:
  explicit TRollback(platform::ServiceControl& Control) : FControl(Control) {}

  // Before the folder is made: it and its parents that do not exist yet.
  void NoteFolder(const std::string& Folder) {
    std::error_code ignored;
    for (std::filesystem::path p = Folder; !p.empty() && !std::filesystem::exists(std::filesystem::symlink_status(p, ignored));
         p = p.parent_path())
      FCreatedFolders.push_back(p.string());  // deepest first
  }
  const std::vector<std::string>& CreatedFolders() const { return FCreatedFolders; }
  // Before a program file is written: its bytes and mode, or that there was none.
  void NoteFile(const std::string& Path) {
    struct stat info;
    const bool existed = ::stat(Path.c_str(), &info) == 0;
    FFiles.push_back({Path, existed ? platform::ReadWholeFile(Path) : std::nullopt, existed ? info.st_mode & 07777 : 0});
  }
  // Before the key's values are written: the first key of its path that does not exist, or
  // the values as they are.
  void NoteKey(const platform::KeyStore& Root, const std::string& KeyPath, const std::vector<std::string>& Values) {
    FRoot = Root;
    for (std::size_t end = KeyPath.find('\\');; end = KeyPath.find('\\', end + 1)) {
      const std::string path = KeyPath.substr(0, end);
      if (!Root.KeyExists(path)) {
        FCreatedKey = path;
        return;
      }
      if (end == std::string::npos) break;
    }
    const auto key = Root.OpenKey(KeyPath, false);
    FKeyPath = KeyPath;
    for (const std::string& name : Values)
      FKeyValues.push_back({name, key->TypeOf(name) == platform::ValueType::String ? std::optional(key->ReadString(name))
                                                                                  : std::nullopt});
  }
  // Before the agent is stopped and registered: its state.
  void NoteService(const std::string& Name) {
    FService = Name;
    try {
      FServiceState = FControl.QueryState(Name);
    } catch (const std::exception&) {
      FServiceState = platform::ServiceState::NotInstalled;
    }
  }

  void Undo() noexcept {
    Try([&] {
      if (!FService.empty() && FServiceState == platform::ServiceState::NotInstalled) FControl.Uninstall(FService);
    });
    for (auto file = FFiles.rbegin(); file != FFiles.rend(); ++file)
      Try([&] {
        if (file->Bytes) WriteProgramFile(file->Path, *file->Bytes, file->Mode);
        else std::remove(file->Path.c_str());
      });
    Try([&] {
      if (!FCreatedKey.empty()) FRoot->DeleteKey(FCreatedKey);
      else if (!FKeyPath.empty()) RestoreKeyValues();
    });
    for (const std::string& folder : FCreatedFolders) ::rmdir(folder.c_str());
    Try([&] {
      if (FServiceState == platform::ServiceState::Running) FControl.Start(FService);
    });
  }

 private:
  struct TFile {
    std::string Path;
    std::optional<std::string> Bytes;
    mode_t Mode;
  };
  struct TValue {
    std::string Name;
    std::optional<std::string> Text;
  };

  template <typename Step>
  static void Try(const Step& step) noexcept {
    try {
      step();
    } catch (const std::exception&) {
      // The next part still goes back; the run's own error is what the caller reports.
    }
  }
  void RestoreKeyValues() const {
    const auto key = FRoot->OpenKey(FKeyPath, false);
    if (!key) return;
    for (const TValue& value : FKeyValues) {
      if (value.Text) key->WriteString(value.Name, *value.Text);
      else key->DeleteValue(value.Name);
    }
  }

  platform::ServiceControl& FControl;
  std::vector<std::string> FCreatedFolders;
  std::vector<TFile> FFiles;
  std::optional<platform::KeyStore> FRoot;
  std::string FCreatedKey;
  std::string FKeyPath;
  std::vector<TValue> FKeyValues;
  std::string FService;
  platform::ServiceState FServiceState = platform::ServiceState::NotInstalled;
};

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

// The setup's login trusts only the certificate it recorded a moment before: a server that
// shows another one between the two is not the instance, whoever it is.
class TRecordedCertificateOnly final : public jobs::CertificateTrust {
 public:
  bool TrustCertificate(const std::string&, const platform::CertificateInfo&, const std::string&) override {
    return false;
  }
  std::string ReplacedCertificateAdvice(const jobs::ReplacedCertificate&) override {
    return msg::kCertificateChangedDuringSetup;
  }
};

// Registers the procedure through a login to the server that shows the certificate
// Fingerprint, the one recorded for the agent.
void RegisterProcedure(const std::string& Instance, const std::string& SqlLogin, const TPasswords& Passwords,
                       const std::string& Library, const std::string& Fingerprint) {
  jobs::SetCertificateTrust(std::make_shared<TRecordedCertificateOnly>());
  jobs::TConnectionProperties login;
  login.CertificateFingerprint = Fingerprint;
  login.ServerName = Instance.empty() ? "(local)" : "(local)\\" + Instance;
  login.AuthenticationMode = SqlLogin.empty() ? 0 : 1;
  login.LoginName = SqlLogin;
  login.Password = Passwords.Sql;
  login.ConnectionTimeOut = 15;
  jobs::SqlConnection connection(login);
  jobs::SqlQuery query(connection);
  query.SetSQL(msg::kDropProcedure);
  query.Execute();
  query.SetSQL(std::string(msg::kAddProcedureStart) + SqlLiteral(Library) + "'");
  query.Execute();
}

// The instance's key: its program folder, its protected start-up login and the certificate
// its server shows, whose fingerprint it returns.
std::string WriteInstanceKey(const std::string& Instance, const std::string& Folder, const TSetupOptions& Options,
                      const TPasswords& Passwords, TRollback& Rollback) {
  const std::string sep(1, agent::kLoginFieldSeparator);
  const platform::KeyStore root = platform::KeyStore::Machine();
  const std::string keyPath = agent::InstanceKeyPath(Instance.empty() ? agent::kDefaultInstanceSubkey : Instance);
  Rollback.NoteKey(root, keyPath, {kPathValue, kLoginValue, agent::kCertificateValue});
  const auto key = root.OpenKey(keyPath, true);
  key->WriteString(kPathValue, Folder);
  key->WriteString(kLoginValue, platform::Protect(Options.ServiceAccount + sep + Passwords.Service + sep +
                                                      Options.SqlLogin + sep + Passwords.Sql + sep,
                                                  platform::ProtectionScope::Machine));
  // The server runs this setup, so the certificate seen now is its own; the agent trusts no other.
  return agent::RecordInstanceCertificate(root, Instance);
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
  const std::optional<std::string> instanceName = InstanceFromSwitch(Options.Instance);
  if (!instanceName) throw std::invalid_argument(std::string(msg::kBadInstanceName) + Options.Instance);
  const std::string& instance = *instanceName;
  RequireTrusted(SetupFile);  // what it installs is read from its own file, after its start
  const std::vector<TPackedFile> files = ReadPackedFiles(SetupFile);
  for (const char* needed : {kAgentProgram, kProcedureLibrary, kDeviceLibrary}) {
    bool found = false;
    for (const TPackedFile& file : files) found = found || file.Name == needed;
    if (!found) throw std::runtime_error(std::string(msg::kMissingComponent) + needed);
  }

  const std::string folder = platform::MachineProgramDir() + msg::kComponentsFolder +
                             (instance.empty() ? std::string(msg::kDefaultInstanceFolder) : instance);
  const std::string service = agent::ServiceNameFor(instance);
  auto control = platform::ServiceControl::ForThisMachine();
  TRollback rollback(*control);
  try {
    rollback.NoteFolder(folder);
    std::string error;
    if (!platform::MakeDirs(folder, 0755, &error)) throw std::runtime_error(std::string(msg::kFolderNotMade) + error);
    // whatever the umask of the server that runs the setup: the agent's account reaches its program
    for (const std::string& made : rollback.CreatedFolders()) ::chmod(made.c_str(), 0755);
    RequireTrusted(folder);  // before a byte is written there
    rollback.NoteService(service);
    try {
      control->Stop(service);  // an upgrade replaces the files of a running agent
    } catch (const std::exception&) {
      // not installed yet
    }
    for (const TPackedFile& file : files) {
      rollback.NoteFile(folder + "/" + file.Name);
      WriteProgramFile(folder + "/" + file.Name, file.Bytes);
    }
    for (const TPackedFile& file : files) RequireTrusted(folder + "/" + file.Name);  // before any is run
    const std::string certificate = WriteInstanceKey(instance, folder, Options, passwords, rollback);
    const int registered = RunQuietly(folder + "/" + kAgentProgram, "--install");
    if (registered != 0) throw std::runtime_error(std::string(msg::kRegistrationFailed) + std::to_string(registered));
    RegisterProcedure(instance, Options.SqlLogin, passwords, folder + "/" + kProcedureLibrary, certificate);
    DetachStandardStreams();
    control->Start(service);
  } catch (const std::exception&) {
    rollback.Undo();
    throw;
  }
}

}  // namespace setup
