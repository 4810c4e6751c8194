// The program `arkwell` on a server, against the real stand-in and agent: the console's
// server list shared (a server added, its certificate refused until trusted, listed,
// removed), full, differential and log backups read back by the file commands, a
// point-in-time restore as a new database, a restore from the history, the refusal to
// replace a database without --replace, the jobs of a server, and the exit codes of a wrong
// password, a missing file and a backup stopped with Ctrl+C, which leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "console/core/ServerListFile.h"
#include "jobs/server/ServerList.h"
#include "jobs/tasks/BackupClient.h"
#include "tests/e2e/AwaitEvent.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/ReplacedCertificate.h"
#include "tests/e2e/TaskHarness.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kAlias = "e2e";

struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};

std::string FileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::chrono::seconds kEventLimit = 120s;

// arkwell running as a child: no terminal on any stream, standard output into a file,
// standard error read line by line through a pipe.
class TChild {
 public:
  TChild(const std::vector<std::string>& Arguments, const std::string& OutFile) : FOutFile(OutFile) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    std::vector<std::string> argv{ARKWELL_CLI_PROGRAM};
    argv.insert(argv.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> raw;
    for (std::string& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    if (::posix_spawn(&FPid, ARKWELL_CLI_PROGRAM, &actions, nullptr, raw.data(), environ) != 0) FPid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    FErrors = pipe[0];
  }
  ~TChild() {
    if (FPid > 0) Wait();
    if (FErrors >= 0) ::close(FErrors);
  }
  // Reads standard error until a line holds Text; false when the stream ended first.
  bool WaitForLine(const std::string& Text) {
    for (;;) {
      std::size_t end;
      while ((end = FPending.find('\n')) != std::string::npos) {
        const std::string line = FPending.substr(0, end);
        FErr += FPending.substr(0, end + 1);
        FPending.erase(0, end + 1);
        if (line.find(Text) != std::string::npos) return true;
      }
      char buffer[4096];
      const ssize_t n = ::read(FErrors, buffer, sizeof buffer);
      if (n <= 0) return false;
      FPending.append(buffer, static_cast<size_t>(n));
    }
  }
  void Signal(int Number) { ::kill(FPid, Number); }
  TRun Wait() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(FErrors, buffer, sizeof buffer)) > 0;) FPending.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText(FOutFile), FErr + FPending};
  }

 private:
  std::string FOutFile;
  pid_t FPid = -1;
  int FErrors = -1;
  std::string FPending, FErr;
};

class CliServerEndToEnd : public EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    FServers = Folder("Server.xml");
    FLoginPassword = Folder("sa-password");
    std::ofstream(FLoginPassword) << Server().SaPassword() << "\n";
  }

  TRun Arkwell(std::vector<std::string> Arguments) {
    TChild child(Arguments, Folder("cli-stdout"));
    return child.Wait();
  }
  // A server command on the stand-in through the test's server list.
  TRun OnServer(const std::string& Command, std::vector<std::string> Arguments) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= Command.size();) {
      const std::size_t space = std::min(Command.find(' ', at), Command.size());
      words.push_back(Command.substr(at, space - at));
      at = space + 1;
    }
    words.insert(words.end(), {kAlias, "--servers-file", FServers});
    Arguments.insert(Arguments.begin(), words.begin(), words.end());
    return Arkwell(Arguments);
  }
  json Json(const TRun& Run) {
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    return json::parse(Run.Out, nullptr, false);
  }

  // The stand-in in the list, its login's password remembered, its certificate trusted by
  // the fingerprint the first refusal names.
  void AddTrustedServer() {
    const TRun added = Arkwell({"servers", "--servers-file", FServers, "add", "127.0.0.1," + std::to_string(Server().Port()),
                                "--alias", kAlias, "--login", "sa", "--password-file", FLoginPassword});
    ASSERT_EQ(added.Code, 0) << added.Err;
    const json trust = json::parse(Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--json"}).Out,
                                   nullptr, false);
    ASSERT_TRUE(trust.is_object());
    const TRun trusted = Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--fingerprint", trust["sha256"]});
    ASSERT_EQ(trusted.Code, 0) << trusted.Err;
  }

  std::string Value(const std::string& Sql) {
    if (!Server().Client().Execute(Sql)) return "error: " + Server().Error();
    const auto sets = Server().Client().AllResultSets();
    return sets.empty() || sets.back().empty() ? "" : sets.back().front();
  }

  std::string PasswordFile(const std::string& Password) {
    const std::string path = Folder("password-" + Password);
    std::ofstream(path) << Password << "\n";
    return path;
  }

  std::string FServers;
  std::string FLoginPassword;
};

TEST_F(CliServerEndToEnd, AServerAddedToTheConsolesListIsRefusedUntilItsCertificateIsTrustedThenRemoved) {
  const std::string server = "127.0.0.1," + std::to_string(Server().Port());
  const TRun added = Arkwell({"servers", "--servers-file", FServers, "add", server, "--alias", kAlias, "--login", "sa",
                              "--password-file", FLoginPassword});
  ASSERT_EQ(added.Code, 0) << added.Err;

  // The console's own reader finds the server with its password remembered (protected).
  jobs::TServerList servers;
  console::TServerTree tree;
  console::TServerListSink sink;
  sink.AddServer = [&](const std::string& ID) { return servers.Add(ID); };
  sink.StartRefresh = [](jobs::TServerInfo&) {};
  const console::TLoadOutcome loaded = console::LoadServerTreeFromFile(sink, tree, FServers);
  ASSERT_TRUE(loaded.Problem.empty()) << loaded.Problem;
  ASSERT_EQ(servers.Count(), 1);
  EXPECT_EQ(servers.Items(0)->ConnectionProperties().ServerName, server);
  EXPECT_EQ(servers.Items(0)->ConnectionProperties().Password, Server().SaPassword());
  EXPECT_EQ(FileText(FServers).find(Server().SaPassword()), std::string::npos) << "the password is kept protected";
  for (console::TTreeNode* node : tree.DepthFirst()) node->ClearData();

  // Nothing vouches for the stand-in's self-signed certificate: refused, with its
  // fingerprint and the command that trusts it.
  const TRun refused = OnServer("history", {});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_NE(refused.Err.find("not trusted"), std::string::npos) << refused.Err;
  const std::string hint = "arkwell servers trust e2e --fingerprint ";
  const std::size_t at = refused.Err.find(hint);
  ASSERT_NE(at, std::string::npos) << refused.Err;
  const std::string fingerprint = refused.Err.substr(at + hint.size(), 95);

  const TRun shown = Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--json"});
  EXPECT_EQ(shown.Code, 1) << "no fingerprint, no terminal: not trusted";
  EXPECT_EQ(json::parse(shown.Out, nullptr, false)["sha256"], fingerprint);
  EXPECT_EQ(Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--fingerprint", "AB:CD"}).Code, 1);
  const TRun trusted = Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--fingerprint", fingerprint});
  EXPECT_EQ(trusted.Code, 0) << trusted.Err;

  const json list = Json(Arkwell({"servers", "--servers-file", FServers, "list", "--json"}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], kAlias);
  EXPECT_EQ(list[0]["certificate"], fingerprint);
  EXPECT_EQ(list[0]["password_remembered"], true);
  const TRun history = OnServer("history", {"--json"});
  EXPECT_EQ(history.Code, 0) << history.Err;
  EXPECT_TRUE(json::parse(history.Out, nullptr, false).is_array());

  EXPECT_EQ(Arkwell({"servers", "--servers-file", FServers, "add", server, "--alias", kAlias}).Code, 1) << "listed";
  EXPECT_EQ(Arkwell({"servers", "--servers-file", FServers, "remove", kAlias}).Code, 0);
  EXPECT_TRUE(Json(Arkwell({"servers", "--servers-file", FServers, "list", "--json"})).empty());
  const TRun unknown = OnServer("history", {});
  EXPECT_EQ(unknown.Code, 1);
  EXPECT_NE(unknown.Err.find("no server named e2e"), std::string::npos) << unknown.Err;
}

// The server's address first leads to another stand-in (the certificate trusted then), then
// to the test's own, as a server restarted with a new certificate answers: refused, naming
// both fingerprints and the command that trusts the new one, which then works.
TEST_F(CliServerEndToEnd, AReplacedCertificateIsRefusedWithBothFingerprintsAndTheCommandThatTrustsTheNewOne) {
  TReplacedCertificate address(Server());
  ASSERT_EQ(Arkwell({"servers", "--servers-file", FServers, "add", "127.0.0.1," + std::to_string(address.Port()),
                     "--alias", kAlias, "--login", "sa", "--password-file", FLoginPassword}).Code, 0);
  const auto shown = [&] {
    const TRun run = Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--json"});
    return json::parse(run.Out, nullptr, false).value("sha256", std::string());
  };
  const std::string trusted = shown();
  ASSERT_EQ(trusted.size(), 95u);
  ASSERT_EQ(Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--fingerprint", trusted}).Code, 0);

  address.Replace();
  const std::string replaced = shown();
  ASSERT_EQ(replaced.size(), 95u);
  ASSERT_NE(replaced, trusted);
  const TRun refused = OnServer("history", {});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_NE(refused.Err.find("trusted SHA-256 " + trusted + ", shown " + replaced), std::string::npos) << refused.Err;
  EXPECT_EQ(refused.Err.find("properties"), std::string::npos) << "the console's remedy: " << refused.Err;
  const std::string command = "arkwell servers trust e2e --fingerprint " + replaced;
  EXPECT_NE(refused.Err.find(command), std::string::npos) << refused.Err;

  EXPECT_EQ(Arkwell({"servers", "--servers-file", FServers, "trust", kAlias, "--fingerprint", replaced}).Code, 0);
  EXPECT_EQ(Json(Arkwell({"servers", "--servers-file", FServers, "list", "--json"}))[0]["certificate"], replaced);
  const TRun history = OnServer("history", {"--json"});
  EXPECT_EQ(history.Code, 0) << history.Err;
}

TEST_F(CliServerEndToEnd, FullDifferentialAndLogBackupsAreReadBackAndRestoredToAPointInTimeAsANewDatabase) {
  AddTrustedServer();
  ASSERT_TRUE(Server().Sql("ALTER DATABASE Sample SET RECOVERY FULL")) << Server().Error();
  const std::string backups = Folder("backups");
  fs::create_directories(backups);
  std::vector<std::string> files;
  const auto backup = [&](const std::string& Type) {
    const json made = Json(OnServer("backup", {"Sample", "--type", Type, "--to", backups, "--file-name",
                                               "<database>_" + Type, "--compression", "zstd-3", "--json"}));
    EXPECT_EQ(made["server"], kAlias);
    ASSERT_EQ(made["entries"].size(), 1u) << made.dump();
    EXPECT_EQ(made["entries"][0]["type"], Type);
    EXPECT_EQ(made["entries"][0]["ok"], true);
    files.push_back(made["entries"][0]["file"]);
    EXPECT_TRUE(fs::exists(files.back())) << files.back();
  };
  backup("full");
  ASSERT_TRUE(Server().Sql("INSERT INTO Sample..items (id, label) VALUES (1001, 'after full')")) << Server().Error();
  backup("differential");
  ASSERT_TRUE(Server().Sql("INSERT INTO Sample..items (id, label) VALUES (1002, 'before the point')"));
  // The point: a whole second after that row was written, and before the next one.
  const auto clock = [&] { return Value("SELECT CONVERT(varchar(19), GETDATE(), 120)"); };
  const std::string written = clock();
  std::string point;
  ASSERT_TRUE(Await([&] { return (point = clock()) > written; }, kEventLimit));
  ASSERT_TRUE(Await([&] { return clock() > point; }, kEventLimit));
  const std::vector<std::string> expected = Server().Items(kSampleDatabase);
  ASSERT_TRUE(Server().Sql("INSERT INTO Sample..items (id, label) VALUES (1003, 'after the point')"));
  backup("log");
  ASSERT_EQ(files.size(), 3u);

  // The file commands on what the server commands wrote.
  const char* types[] = {"full", "differential", "log"};
  for (size_t i = 0; i < files.size(); ++i) {
    const json header = Json(Arkwell({"header", "--json", files[i]}));
    EXPECT_EQ(header["backup_type"], types[i]);
    EXPECT_EQ(header["compression"], "zstd 3");
  }
  const json verified = Json(Arkwell({"verify", "--json", files[0], files[1], files[2]}));
  ASSERT_EQ(verified.size(), 3u);
  for (const json& result : verified) EXPECT_EQ(result["ok"], true) << result.dump();
  EXPECT_FALSE(Json(Arkwell({"list", "--json", files[0]})).empty());
  const std::string native = Folder("full.bak");
  Json(Arkwell({"convert", "--json", files[0], "--to", "native", native}));
  std::string moves;
  ASSERT_TRUE(Server().Client().Execute("RESTORE FILELISTONLY FROM DISK = " + SqlLiteral(native))) << Server().Error();
  for (const std::string& row : Server().Client().Rows()) {
    const std::string name = row.substr(0, row.find('|'));
    moves += ", MOVE " + SqlLiteral(name) + " TO " + SqlLiteral(Folder("native_" + name + ".db"));
  }
  ASSERT_TRUE(Server().Sql("RESTORE DATABASE FromNative FROM DISK = " + SqlLiteral(native) + " WITH RECOVERY" + moves))
      << Server().Error();
  EXPECT_EQ(Server().Items("FromNative").size(), static_cast<size_t>(kSampleRows));

  // The point in time, as a new database beside the original.
  const json restored = Json(OnServer("restore", {files[0], files[1], files[2], "--stop-at", point, "--as", "AtPoint",
                                                  "--json"}));
  EXPECT_FALSE(restored["entries"].empty()) << restored.dump();
  EXPECT_EQ(Server().Items("AtPoint"), expected);
  EXPECT_NE(Server().Items(kSampleDatabase), expected) << "the original keeps its later row";

  // Onto an existing database only with --replace (no terminal to ask).
  const TRun asked = OnServer("restore", {files[0], "--as", "AtPoint"});
  EXPECT_EQ(asked.Code, 1);
  EXPECT_NE(asked.Err.find("give --replace"), std::string::npos) << asked.Err;
  EXPECT_EQ(Server().Items("AtPoint"), expected);
  const TRun replaced = OnServer("restore", {files[0], "--as", "AtPoint", "--replace"});
  EXPECT_EQ(replaced.Code, 0) << replaced.Err;
  EXPECT_EQ(Server().Items("AtPoint").size(), static_cast<size_t>(kSampleRows));

  // From the history: the chain of the newest backup, every row back.
  const TRun fromHistory = OnServer("restore", {"--from-history", "Sample", "--as", "Latest"});
  EXPECT_EQ(fromHistory.Code, 0) << fromHistory.Err;
  EXPECT_EQ(Server().Items("Latest"), Server().Items(kSampleDatabase));

  const json history = Json(OnServer("history", {"--database", "Sample", "--kind", "backup", "--json"}));
  ASSERT_EQ(history.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(history[i]["type"], types[i]);
  EXPECT_EQ(Json(OnServer("history", {"--kind", "restore", "--limit", "1", "--json"})).size(), 1u);
}

TEST_F(CliServerEndToEnd, AWrongPasswordAndAMissingFileFailWithTheirCause) {
  AddTrustedServer();
  const std::string backups = Folder("backups");
  fs::create_directories(backups);
  const json made = Json(OnServer("backup", {"Sample", "--to", backups, "--password-file", PasswordFile("right"),
                                             "--json"}));
  ASSERT_EQ(made["entries"].size(), 1u) << made.dump();
  const std::string file = made["entries"][0]["file"];
  EXPECT_EQ(made["entries"][0]["encrypted"], true);
  EXPECT_EQ(Json(Arkwell({"header", "--json", "--password-file", PasswordFile("right"), file}))["password_needed"], true);

  const TRun wrong = OnServer("restore", {file, "--as", "Wrong", "--password-file", PasswordFile("wrong")});
  EXPECT_EQ(wrong.Code, 1);
  EXPECT_NE(wrong.Err.find("the password does not open this file"), std::string::npos) << wrong.Err;
  const TRun none = OnServer("restore", {file, "--as", "Wrong"});
  EXPECT_EQ(none.Code, 1);
  EXPECT_NE(none.Err.find("the file is encrypted"), std::string::npos) << none.Err;
  const TRun missing = OnServer("restore", {backups + "/nothing.akb", "--as", "Wrong"});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_NE(missing.Err.find("nothing.akb: no such file"), std::string::npos) << missing.Err;
  EXPECT_EQ(Value("SELECT CASE WHEN DB_ID('Wrong') IS NULL THEN 'none' ELSE 'made' END"), "none");

  const TRun right = OnServer("restore", {file, "--as", "Right", "--password-file", PasswordFile("right")});
  EXPECT_EQ(right.Code, 0) << right.Err;
  EXPECT_EQ(Server().Items("Right"), Server().Items(kSampleDatabase));

  const TRun noDatabase = OnServer("backup", {"Nowhere"});
  EXPECT_EQ(noDatabase.Code, 1);
  EXPECT_NE(noDatabase.Err.find("no database named Nowhere"), std::string::npos) << noDatabase.Err;
  EXPECT_EQ(OnServer("backup", {}).Code, 2) << "no database and no --all";
}

TEST_F(CliServerEndToEnd, AJobIsListedShownStartedAndDeletedOnlyWhenConfirmed) {
  AddTrustedServer();
  {
    TTaskHarness tasks;
    jobs::TServerInfo console;
    console.SetConnectionProperties(StandinLogin(Server().Port(), Server().SaPassword()));
    auto client = std::make_unique<jobs::TBackupClient>();
    client->LoadFromPayload(FullBackupPayload(kSampleDatabase, Folder("backups"), "job"));
    client->FAction = jobs::baCreateJobs;
    client->FJobSlots[0].FBackupType = jobs::btFull;
    client->FJobSlots[0].FJobName = "Sample nightly";
    client->FJobSlots[0].Add()->FKind = jobs::skCPUIdle;
    jobs::TBaseInfo& job = *console.FOperations->Add(std::move(client));
    job.Execute();
    ASSERT_TRUE(tasks.WaitFor(job));
  }
  const json list = Json(OnServer("jobs list", {"--json"}));
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["name"], "Sample nightly");
  EXPECT_EQ(list[0]["type"], "full");
  EXPECT_EQ(list[0]["databases"], kSampleDatabase);
  EXPECT_EQ(list[0]["outcome"], "never run");
  const json shown = Json(OnServer("jobs show", {list[0]["id"], "--json"}));
  EXPECT_EQ(shown["name"], "Sample nightly");
  EXPECT_EQ(shown["folder"], Folder("backups"));
  const TRun unknown = OnServer("jobs show", {"nothing"});
  EXPECT_EQ(unknown.Code, 1);
  EXPECT_NE(unknown.Err.find("no backup job named nothing"), std::string::npos) << unknown.Err;

  const TRun started = OnServer("jobs start", {"Sample nightly"});
  EXPECT_EQ(started.Code, 0) << started.Err;
  EXPECT_TRUE(Await([&] { return Value("SELECT COUNT(*) FROM msdb..sysjobhistory WHERE step_id = 0") == "1"; }, kEventLimit))
      << "the job did not run";

  const TRun unconfirmed = OnServer("jobs delete", {"Sample nightly"});
  EXPECT_EQ(unconfirmed.Code, 1);
  EXPECT_NE(unconfirmed.Err.find("give --yes"), std::string::npos) << unconfirmed.Err;
  EXPECT_EQ(Json(OnServer("jobs list", {"--json"})).size(), 1u);
  const TRun deleted = OnServer("jobs delete", {"Sample nightly", "--yes"});
  EXPECT_EQ(deleted.Code, 0) << deleted.Err;
  EXPECT_TRUE(Json(OnServer("jobs list", {"--json"})).empty());
}

// One coder thread and the slowest compression, for the agent started from here: the data
// flows for seconds, so a stop sent once it flows lands while it flows.
class CliServerStop : public CliServerEndToEnd {
 protected:
  void SetUp() override {
    ::setenv("ARKWELL_CODER_THREADS", "1", 1);
    CliServerEndToEnd::SetUp();
  }
  void TearDown() override {
    CliServerEndToEnd::TearDown();
    ::unsetenv("ARKWELL_CODER_THREADS");
  }
};

TEST_F(CliServerStop, CtrlCStopsARunningBackupWithExitCodeThreeAndLeavesNothingBehind) {
  AddTrustedServer();
  ASSERT_TRUE(Server().Sql("CREATE DATABASE Big")) << Server().Error();
  ASSERT_TRUE(Server().Sql("CREATE TABLE Big..wide (id int, filler varchar(4000))")) << Server().Error();
  ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide VALUES (0, REPLICATE(CONVERT(varchar(36), NEWID()), 100))"));
  for (int i = 0, rows = 1; i < 14; ++i, rows *= 2)  // about 60 MB
    ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide SELECT id + " + std::to_string(rows) + ", filler FROM Big..wide"))
        << Server().Error();
  const std::string backups = Folder("backups");
  fs::create_directories(backups);

  TChild child({"backup", kAlias, "Big", "--servers-file", FServers, "--to", backups, "--file-name", "big",
                "--compression", "maximal"},
               Folder("cli-stdout"));
  // A progress line says the agent's job has data flowing.
  ASSERT_TRUE(child.WaitForLine("Big: ")) << child.Wait().Err;
  child.Signal(SIGINT);
  const TRun stopped = child.Wait();
  EXPECT_EQ(stopped.Code, 3) << stopped.Err;
  EXPECT_NE(stopped.Err.find("stopping the backup"), std::string::npos) << stopped.Err;
  EXPECT_NE(stopped.Err.find("stopped: "), std::string::npos) << stopped.Err;
  EXPECT_FALSE(fs::exists(backups + "/big.akb")) << stopped.Err;
  EXPECT_FALSE(fs::exists(backups + "/big.akb.partial"));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM msdb..backupset WHERE database_name = 'Big'"), "0");
  EXPECT_TRUE(Await([&] {
    const std::vector<std::string> running = Call(VerbCommand("CurrentActivity", {})).ColumnValues("job");
    return std::all_of(running.begin(), running.end(), [](const std::string& Job) { return Job == "NULL"; });
  }, kEventLimit)) << "the agent still runs the job";
  // The history calls the run stopped, as the console's History view does, and its report
  // says so before what the server said of its cut-off device.
  const json history = Json(OnServer("history", {"--database", "Big", "--failed", "--json"}));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["outcome"], "stopped") << history.dump();
  const std::string message = history[0]["message"].get<std::string>();
  // The line after the file's name, before anything the server said.
  EXPECT_EQ(message.find("The operation was stopped at "), message.find('\n', message.find(backups)) + 1) << message;
  const TRun plain = OnServer("history", {"--database", "Big"});
  EXPECT_NE(plain.Out.find("\tstopped\t"), std::string::npos) << plain.Out;
}

}  // namespace
}  // namespace e2e
