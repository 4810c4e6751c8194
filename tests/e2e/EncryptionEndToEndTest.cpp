// Encryption end to end, with the stand-in forcing it: the console's connection layer
// (checking the certificate), tsql and tedious back up and restore through the agent; a
// relay between the console and the server sees neither the password nor the job document.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "jobs/server/ServerInfo.h"
#include "jobs/sql/DriverTrust.h"
#include "jobs/sql/ServerCertificate.h"
#include "jobs/tasks/BackupClient.h"
#include "standin/testing/LoopbackRelay.h"
#include "tests/e2e/EndToEndServer.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/TaskHarness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Consents to every certificate it is shown, as a user who trusts the server.
class Consent : public jobs::CertificateTrust {
 public:
  bool TrustCertificate(const std::string&, const platform::CertificateInfo& Certificate, const std::string&) override {
    std::lock_guard lock(FMutex);
    FShown.push_back(Certificate.sha256);
    return true;
  }
  std::vector<std::string> Shown() {
    std::lock_guard lock(FMutex);
    return FShown;
  }

 private:
  std::mutex FMutex;
  std::vector<std::string> FShown;
};

std::string Utf16(const std::string& Ascii) {
  std::string out;
  for (char c : Ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The password as the login message carries it in the clear: nibbles swapped, XOR 0xA5.
std::string LoginForm(const std::string& Password) {
  std::string out = Utf16(Password);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    c = static_cast<char>(static_cast<unsigned char>((b << 4 | b >> 4) ^ 0xA5));
  }
  return out;
}

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (char c : Text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::pair<std::string, int> Shell(const std::string& Command, const std::string& Input) {
  const std::string input = fs::temp_directory_path() / ("arkwell-e2e-input-" + std::to_string(::getpid()));
  std::ofstream(input) << Input;
  FILE* p = ::popen(("{ timeout 120 " + Command + "; } < " + input + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = ::pclose(p);
  fs::remove(input);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class EncryptionEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the agent's switch would register a unit";
    TInstanceSetup setup;
    setup.ForceEncryption = true;
    FServer = std::make_unique<TEndToEndServer>(TProgramFiles{ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""}, setup);
    jobs::UseDriverTrustFolder(FServer->Folder("tds"));
    jobs::SetCertificateTrust(FConsent);
  }
  void TearDown() override {
    jobs::SetCertificateTrust(nullptr);
    FConsole.reset();
    FServer.reset();
  }

  // The console's server reached at Port, refreshed as the console does after loading it.
  jobs::TServerInfo& Console(int Port) {
    FConsole = std::make_unique<jobs::TServerInfo>();
    FConsole->SetConnectionProperties(StandinLogin(Port, FServer->SaPassword()));
    EXPECT_TRUE(FConsole->Refresh(jobs::rkAll)) << FConsole->FErrorText;
    return *FConsole;
  }
  // Runs a backup or restore payload through the console's task, as its wizard does.
  bool RunTask(jobs::TBackupAction Action, const std::string& Payload) {
    auto owned = std::make_unique<jobs::TBackupClient>();
    owned->LoadFromPayload(Payload);
    owned->FAction = Action;
    auto& client = static_cast<jobs::TBackupClient&>(*FConsole->FOperations->Add(std::move(owned)));
    client.Execute();
    if (!FTasks.WaitFor(client)) return false;
    const TRecordedWindow* window = FTasks.Window(client);
    return window && window->States() == std::vector{jobs::psSuccessful, jobs::psSuccessful};
  }
  // The restore of File as Database, its files moved beside the test's others.
  std::string Restore(const std::string& File, const std::string& Database) {
    std::vector<TFileMove> moves;
    for (const std::string& name : FServer->Call(VerbCommand("RestoreFileList", {File, ""})).ColumnValues("LogicalName"))
      moves.push_back({name, FServer->Folder(name + "_" + Database + ".db")});
    return RestorePayload(File, Database, moves);
  }
  static std::string Batch(const std::string& Command) {
    return "DECLARE @code int, @text varchar(8000); " + BackupCommandCall(Command) +
           ", @code OUTPUT, @text OUTPUT; SELECT @code AS code";
  }
  std::pair<std::string, int> Tedious(const std::string& Encrypt, const std::string& Sql) {
    const std::string input = FServer->Folder("tedious.json");
    std::ofstream(input) << "{\"port\": " << FServer->Port() << ", \"encrypt\": " << Encrypt << ", \"ca\": \""
                         << FServer->Standin().certificate_file() << "\", \"batches\": [" << JsonString(Sql) << "]}\n";
    return Shell("env ARKWELL_CONFORMANCE_PASSWORD='" + FServer->SaPassword() + "' NODE_PATH=" TEDIOUS_NODE_MODULES
                 " node " TEDIOUS_RUNNER " " + input, "");
  }

  std::unique_ptr<TEndToEndServer> FServer;
  std::shared_ptr<Consent> FConsent = std::make_shared<Consent>();
  TTaskHarness FTasks;
  std::unique_ptr<jobs::TServerInfo> FConsole;
};

TEST_F(EncryptionEndToEnd, TheConsoleTsqlAndTediousBackUpAndRestoreThroughTheAgent) {
  const std::string backups = FServer->Folder("backups");
  // The console's connection layer: the certificate is shown once, then pinned.
  jobs::TServerInfo& console = Console(FServer->Port());
  ASSERT_EQ(FConsent->Shown().size(), 1u);
  jobs::TConnectionProperties pinned = console.ConnectionProperties();
  pinned.CertificateFingerprint = FConsent->Shown()[0];
  console.SetConnectionProperties(pinned);
  ASSERT_TRUE(RunTask(jobs::baBackup, FullBackupPayload(kSampleDatabase, backups, "console_full")));
  ASSERT_TRUE(RunTask(jobs::baRestore, Restore(backups + "/console_full.akb", "ConsoleCopy")));
  EXPECT_EQ(FServer->Items("ConsoleCopy"), FServer->Items(kSampleDatabase));
  EXPECT_EQ(FConsent->Shown().size(), 1u);

  // tsql (its configuration requires encryption), then tedious in both modes.
  const auto tsql = [&](const std::string& Sql) {
    return Shell(FServer->Standin().tsql_command(), Sql + "\ngo\nexit\n");
  };
  const auto tedious = [&](const std::string& Encrypt) {
    return [this, Encrypt](const std::string& Sql) { return Tedious(Encrypt, Sql); };
  };
  const std::vector<std::pair<std::string, std::function<std::pair<std::string, int>(const std::string&)>>> clients = {
      {"tsql", tsql}, {"tedious_encrypt", tedious("true")}, {"tedious_strict", tedious("\"strict\"")}};
  for (const auto& [name, run] : clients) {
    auto [backup, backupStatus] = run(Batch(JobCommand("backup", FullBackupPayload(kSampleDatabase, backups, name))));
    ASSERT_EQ(backupStatus, 0) << name << ": " << backup;
    ASSERT_TRUE(fs::exists(backups + "/" + name + ".akb")) << name << ": " << backup;
    const std::string copy = name + "_copy";
    auto [restore, restoreStatus] = run(Batch(JobCommand("restore", Restore(backups + "/" + name + ".akb", copy))));
    ASSERT_EQ(restoreStatus, 0) << name << ": " << restore;
    EXPECT_EQ(FServer->Items(copy), FServer->Items(kSampleDatabase)) << name << ": " << restore;
  }
}

TEST_F(EncryptionEndToEnd, ARelayBetweenConsoleAndServerSeesNeitherThePasswordNorTheJobDocument) {
  standin::testing::LoopbackRelay relay(FServer->Port());
  Console(relay.port());
  // A file name that can only have come from the job document.
  const std::string marker = "relay_marker_7f3c";
  ASSERT_TRUE(RunTask(jobs::baBackup, FullBackupPayload(kSampleDatabase, FServer->Folder("backups"), marker)));
  ASSERT_TRUE(fs::exists(FServer->Folder("backups") + "/" + marker + ".akb"));

  const std::string captured = relay.captured();
  ASSERT_GT(captured.size(), 10000u);  // the login, the refresh and the backup went through it
  const std::string password = FServer->SaPassword();
  for (const std::string& secret : {password, Utf16(password), LoginForm(password), marker, Utf16(marker)})
    EXPECT_EQ(captured.find(secret), std::string::npos) << "found in the clear: " << secret;
  // What went through is TLS: a handshake record inside the first pre-login packets.
  EXPECT_NE(captured.find(std::string("\x12\x01", 2)), std::string::npos);
  EXPECT_NE(captured.find(std::string("\x16\x03", 2)), std::string::npos);
}

}  // namespace
}  // namespace e2e
