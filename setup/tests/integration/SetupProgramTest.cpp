// The real packed arkwellserver_setup, run in private folders (data, key store, service
// registrations, runtime) with no SQL Server to register its procedure with, so that a run
// that passes its checks fails at that step; or with stand-ins behind a loopback relay.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/host/AgentOptions.h"
#include "agent/host/InstanceCertificate.h"
#include "jobs/util/tests/TempFolder.h"
#include "platform/KeyStore.h"
#include "platform/TlsProbe.h"
#include "standin/testing/LoopbackRelay.h"
#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

extern char** environ;

namespace setup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstance = "UNDO1";
constexpr const char* kComponents[] = {"arkwell-service", "libxp_arkwell.so", "libtapster.so"};

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return in ? bytes.str() : "<missing>";
}

// Everything under `Folder`, as paths relative to it.
std::vector<std::string> Contents(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(Folder)) names.push_back(fs::relative(entry.path(), Folder));
  std::sort(names.begin(), names.end());
  return names;
}

class SetupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the setup would register a unit";
  }

  // Runs `Setup` with the switches and a fresh password file, and Environment besides the
  // private folders; its exit code.
  int RunSetup(const std::string& Setup, const std::string& Instance, const std::vector<std::string>& Environment = {}) {
    const std::string passwords = FRoot / "passwords";
    std::ofstream(passwords, std::ios::binary) << std::string("svc\0sql\0", 8);
    std::vector<std::string> args{Setup, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/INENAME" + Instance, "/SVCUSERroot",
                                  "/SQLUSERsa", "/PASSWORDS" + passwords};
    std::vector<std::string> variables{"ARKWELL_DATA_DIR=" + DataFolder(), "ARKWELL_REGISTRY_DIR=" + FRoot / "registry",
                                       "ARKWELL_CONFIG_DIR=" + FRoot / "config", "ARKWELL_RUNTIME_DIR=" + FRoot / "run"};
    variables.insert(variables.end(), Environment.begin(), Environment.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, ErrorFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_FALSE(fs::exists(passwords)) << "the password file goes in every case";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Deep enough that "../../../../somewhere" from its components folder stays in FRoot.
  std::string DataFolder() const { return FRoot / "a/b/c/data"; }
  std::string InstanceFolder() const { return DataFolder() + "/components/" + kInstance; }
  platform::KeyStore Registry() const { return platform::KeyStore(FRoot / "registry/machine"); }
  std::string InstanceKey() const { return agent::InstanceKeyPath(kInstance); }
  bool Registered() const { return fs::exists(FRoot / ("config/services/ArkwellService" + std::string(kInstance) + ".service")); }

  // What the last run wrote to its standard error; kept outside FRoot.
  std::string ErrorFile() const { return FOutput / "stderr"; }
  std::string SetupError() const { return ReadFile(ErrorFile()); }

  TempFolder FRoot;
  TempFolder FOutput;
};

TEST_F(SetupProgramTest, AnInstanceNameThatIsNoNameIsRefusedBeforeAnythingIsWritten) {
  for (const char* name : {"../../../../somewhere", "a/../../b", "DEFAULT", "select", "x-y"}) {
    EXPECT_EQ(RunSetup(ARKWELL_SETUP_FILE, name), 2) << name;
    EXPECT_TRUE(Contents(FRoot.path()).empty()) << name;
  }
}

TEST_F(SetupProgramTest, ADamagedComponentIsRefusedBeforeAnythingIsWritten) {
  std::string bytes = ReadFile(ARKWELL_SETUP_FILE);
  // The agent is packed first; its bytes follow its entry header after the program.
  std::uint64_t program = 0;
  for (int i = 0; i < 8; ++i) program |= std::uint64_t(static_cast<unsigned char>(bytes[bytes.size() - 16 + i])) << (8 * i);
  for (std::size_t at = program + 4 + 15 + 8 + 32 + 5000, i = 0; i < 16; ++i) bytes[at + i] ^= 0x5A;
  const std::string damaged = FRoot / "damaged_setup";
  std::ofstream(damaged, std::ios::binary) << bytes;
  fs::permissions(damaged, fs::perms::owner_all);

  EXPECT_EQ(RunSetup(damaged, kInstance), 1);

  fs::remove(damaged);
  EXPECT_TRUE(Contents(FRoot.path()).empty());
}

// Root runs the agent from its program folder: a folder on the way there that another
// account may change gets nothing written into it, and a component there that another
// account may change is not run; the reason names the entry at fault. Nothing is left
// registered, and an upgrade's old files stay as they were.
TEST_F(SetupProgramTest, AProgramFolderOrComponentAnotherAccountMayChangeIsRefusedAndNothingIsRun) {
  const std::string above = FRoot / "a/b";
  fs::create_directories(DataFolder());
  ::chmod(above.c_str(), 0777);
  EXPECT_EQ(RunSetup(ARKWELL_SETUP_FILE, kInstance), 1);
  EXPECT_NE(SetupError().find("another account than root could change what the setup installs and runs: " + above +
                              " may be written by other accounts than its owner"),
            std::string::npos)
      << SetupError();
  EXPECT_NE(SetupError().find("mode 0777)"), std::string::npos) << SetupError();
  EXPECT_FALSE(fs::exists(InstanceFolder() + "/arkwell-service"));
  EXPECT_FALSE(Registered());
  ::chmod(above.c_str(), 0755);

  if (::geteuid() != 0) return;  // only root may give the folder to another account
  fs::create_directories(InstanceFolder());
  std::ofstream(InstanceFolder() + "/arkwell-service") << "old agent";
  ASSERT_EQ(::chown(InstanceFolder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(RunSetup(ARKWELL_SETUP_FILE, kInstance), 1);
  EXPECT_NE(SetupError().find(InstanceFolder() + " belongs to another account than root"), std::string::npos)
      << SetupError();
  EXPECT_EQ(ReadFile(InstanceFolder() + "/arkwell-service"), "old agent");
  EXPECT_FALSE(Registered());
}

// It reads what it installs from its own file after its start: from a file that another
// account could change, it installs nothing.
TEST_F(SetupProgramTest, ASetupFileAnotherAccountMayChangeInstallsNothing) {
  TempFolder shared;
  const std::string copy = shared / "arkwellserver_setup";
  fs::copy_file(ARKWELL_SETUP_FILE, copy);
  ::chmod(shared.path().c_str(), 0777);
  EXPECT_EQ(RunSetup(copy, kInstance), 1);
  EXPECT_NE(SetupError().find(shared.path().string() + " may be written by other accounts"), std::string::npos) << SetupError();
  EXPECT_TRUE(Contents(FRoot.path()).empty());
  ::chmod(shared.path().c_str(), 0700);
}

TEST_F(SetupProgramTest, AFailedRunRemovesWhatItWroteOnAFreshMachine) {
  EXPECT_EQ(RunSetup(ARKWELL_SETUP_FILE, kInstance), 1);

  EXPECT_FALSE(fs::exists(DataFolder())) << "the folders it made go too";
  EXPECT_FALSE(Registry().KeyExists("Software\\Norvale Software"));
  EXPECT_FALSE(Registered());
}

TEST_F(SetupProgramTest, AFailedUpgradePutsBackTheFilesAndTheKeyAsTheyWere) {
  fs::create_directories(InstanceFolder());
  for (const char* name : kComponents) {
    std::ofstream(InstanceFolder() + "/" + name) << "old " << name;
    fs::permissions(InstanceFolder() + "/" + name, fs::perms::owner_all | fs::perms::group_read);
  }
  const auto key = Registry().OpenKey(InstanceKey(), true);
  key->WriteString("Path", InstanceFolder());
  key->WriteString("Login", "old login");
  key->WriteInteger("Other", 7);
  Registry().OpenKey(agent::OptionsKeyPath(kInstance), true);

  EXPECT_EQ(RunSetup(ARKWELL_SETUP_FILE, kInstance), 1);

  for (const char* name : kComponents) {
    const std::string path = InstanceFolder() + "/" + name;
    EXPECT_EQ(ReadFile(path), std::string("old ") + name);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all | fs::perms::group_read) << name;
  }
  EXPECT_EQ(Contents(InstanceFolder()).size(), std::size(kComponents)) << "no other file is left";
  const auto after = Registry().OpenKey(InstanceKey(), false);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->ReadString("Path"), InstanceFolder());
  EXPECT_EQ(after->ReadString("Login"), "old login");
  EXPECT_EQ(after->ReadInteger("Other"), 7);
  EXPECT_TRUE(Registry().KeyExists(agent::OptionsKeyPath(kInstance)));
  EXPECT_FALSE(Registered()) << "the agent was not registered before";
}

// The setup records the certificate the instance's server shows, then logs in to register
// the procedure. A server that takes the instance's port between the two, with its own
// certificate and the same sa password, is refused before it sees the login: nothing is
// registered with it, the refusal names both certificates, and the run puts back what it
// wrote.
TEST_F(SetupProgramTest, AServerShowingAnotherCertificateThanTheRecordedOneNeverGetsTheLogin) {
  standin::testing::StandinServer instance;
  instance.Start();
  standin::testing::StandinOptions same;
  same.sa_password = "sql";  // the setup's login: it would take it
  standin::testing::StandinServer intruder(same);
  intruder.Start();
  const auto shown = [](int Port) {
    platform::TlsProbeRequest look;
    look.host = "127.0.0.1";
    look.port = Port;
    look.name = "localhost";
    return platform::ProbeServerCertificate(look).certificate.sha256;
  };
  const std::string recorded = shown(instance.port()), other = shown(intruder.port());
  ASSERT_NE(recorded, other);
  // The instance answers until the setup has recorded its certificate, the intruder after.
  standin::testing::LoopbackRelay relay([&](int) {
    try {
      const auto key = Registry().OpenKey(InstanceKey(), false);
      if (key && key->HasValue(agent::kCertificateValue)) return intruder.port();
    } catch (const std::exception&) {
      // being written: not recorded yet
    }
    return instance.port();
  });

  EXPECT_EQ(RunSetup(ARKWELL_SETUP_FILE, kInstance,
                     {"ARKWELL_SQL_PORT=" + std::to_string(relay.port()), "FREETDSCONF=" + instance.environment().at("FREETDSCONF")}),
            1);
  for (const std::string& part : {std::string("shows a different certificate"), recorded, other,
                                  std::string("The certificate changed after the setup recorded it")})
    EXPECT_NE(SetupError().find(part), std::string::npos) << part << " not in: " << SetupError();
  standin::testing::OdbcSession db(intruder.odbc_connection_string());
  ASSERT_TRUE(db.Execute("SELECT COUNT(*) FROM master..sysobjects WHERE name = 'backupcommand'")) << db.error();
  EXPECT_EQ(db.Rows(), std::vector<std::string>{"0"}) << "the intruder got the login";
  EXPECT_FALSE(Registry().KeyExists("Software\\Norvale Software"));
  EXPECT_FALSE(Registered());
}

}  // namespace
}  // namespace setup
