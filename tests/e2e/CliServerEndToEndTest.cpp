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
#include <cmath>
#include <ctime>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "codec/AKBFile.h"
#include "console/core/RestoreChain.h"
#include "console/core/RestoreFileChecks.h"
#include "console/core/RestoreJob.h"
#include "console/core/ServerListFile.h"
#include "jobs/history/LogStorage.h"
#include "jobs/history/Retention.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/util/DayNumber.h"
#include "jobs/util/tests/TempFolder.h"
#include "jobs/server/ServerList.h"
#include "jobs/tasks/BackupClient.h"
#include "tests/e2e/AwaitEvent.h"
#include "jobs/util/SystemHelpers.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/NotABackup.h"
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

// A password file as a user keeps one: the owner's alone.
void WritePrivate(const std::string& Path, const std::string& Password) {
  std::ofstream(Path) << Password << "\n";
  fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write);
}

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
    WritePrivate(FLoginPassword, Server().SaPassword());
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
    WritePrivate(path, Password);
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
  // A second alias for a listed server names the entry that holds it.
  const TRun again = Arkwell({"servers", "add", server, "--alias", "second", "--servers-file", FServers});
  EXPECT_EQ(again.Code, 1);
  EXPECT_NE(again.Err.find("already holds e2e (" + server + ")"), std::string::npos) << again.Err;
  EXPECT_EQ(Arkwell({"servers", "--servers-file", FServers, "remove", kAlias}).Code, 0);
  EXPECT_TRUE(Json(Arkwell({"servers", "list", "--servers-file", FServers, "--json"})).empty());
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
  // Read by a person: a row per entry, its report's lines beneath it, none of them long.
  const TRun plain = OnServer("history", {"--database", "AtPoint", "--kind", "restore"});
  EXPECT_EQ(plain.Code, 0) << plain.Err;
  std::size_t rows = 0, reportLines = 0;
  for (std::size_t at = 0; at < plain.Out.size();) {
    const std::size_t end = plain.Out.find('\n', at);
    const std::string line = plain.Out.substr(at, end - at);
    EXPECT_LT(line.size(), 200u) << line;
    (line.rfind("    ", 0) == 0 ? reportLines : rows) += 1;
    at = end + 1;
  }
  EXPECT_EQ(rows, Json(OnServer("history", {"--database", "AtPoint", "--kind", "restore", "--json"})).size())
      << plain.Out;
  EXPECT_GT(reportLines, rows) << plain.Out;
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
  // A move it cannot read is the command line's fault, found before any file is.
  const TRun badMove = OnServer("restore", {backups + "/nothing.akb", "--move", "Sample"});
  EXPECT_EQ(badMove.Code, 2) << badMove.Err;
  EXPECT_NE(badMove.Err.find("--move takes LOGICAL=PATH: Sample"), std::string::npos) << badMove.Err;
  // A cut file and ones that are no backup: the agent's reason, as the file commands give it.
  const std::string cut = backups + "/cut.akb", text = backups + "/text.akb", crafted = backups + "/crafted.akb";
  fs::copy_file(file, cut);
  fs::resize_file(cut, fs::file_size(file) - 100);
  std::ofstream(text) << "no backup\n";
  WriteNotABackup(crafted, kSampleDatabase, 1000);
  for (const std::string& unreadable : {cut, text, crafted}) {
    const TRun run = OnServer("restore", {unreadable, "--as", "Wrong", "--password-file", PasswordFile("right")});
    EXPECT_EQ(run.Code, 1) << run.Err;
    EXPECT_EQ(run.Err.find("code -1"), std::string::npos) << run.Err;
    const TRun local = Arkwell({"header", "--password-file", PasswordFile("right"), unreadable});
    const std::string cause = local.Err.substr(local.Err.find(unreadable));
    EXPECT_NE(run.Err.find(cause.substr(0, cause.find('\n'))), std::string::npos) << run.Err << " / " << local.Err;
  }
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
  // The id is the agent job's own, taken as it is shown, in braces or in other letter case.
  const std::string id = list[0]["id"];
  EXPECT_EQ(id.find(':'), std::string::npos) << id;
  std::string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(Json(OnServer("jobs show", {"{" + lower + "}", "--json"}))["name"], "Sample nightly");
  const json shown = Json(OnServer("jobs show", {id, "--json"}));
  EXPECT_EQ(shown["name"], "Sample nightly");
  EXPECT_EQ(shown["folder"], Folder("backups"));
  const TRun unknown = OnServer("jobs show", {"nothing"});
  EXPECT_EQ(unknown.Code, 1);
  EXPECT_NE(unknown.Err.find("no backup job named nothing"), std::string::npos) << unknown.Err;

  const TRun started = OnServer("jobs start", {list[0]["id"]});
  EXPECT_EQ(started.Code, 0) << started.Err << started.Out;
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

// A server without the agent, which the command line installs as the console's wizard does.
class CliServerInstall : public CliServerEndToEnd {
 protected:
  TInstanceSetup Instance() const override { return {kInstance, false}; }
};

TEST_F(CliServerInstall, ServersInstallPutsTheAgentOnAServerWithItsProgressAndItsResult) {
  AddTrustedServer();
  const TRun before = OnServer("history", {});
  EXPECT_EQ(before.Code, 1);
  EXPECT_NE(before.Err.find("arkwell servers install"), std::string::npos) << before.Err;
  const TRun badLogin = OnServer("servers install", {"--agent-login", "nobody", "--agent-password-file",
                                                     PasswordFile("nothing")});
  EXPECT_EQ(badLogin.Code, 1);
  EXPECT_NE(badLogin.Err.find("e2e: nobody: "), std::string::npos) << badLogin.Err;

  const TRun installed = OnServer("servers install", {"--json"});
  ASSERT_EQ(installed.Code, 0) << installed.Err;
  for (const char* row : {"Copy Install file to server: in progress", "Run setup on server: done",
                          "Check installed versions: done", "Delete setup file from server: done"})
    EXPECT_NE(installed.Err.find(row), std::string::npos) << installed.Err;
  const json result = json::parse(installed.Out, nullptr, false);
  EXPECT_EQ(result["server"], kAlias);
  EXPECT_EQ(result["service_account"], "root");
  EXPECT_EQ(result["login"], "sa");
  EXPECT_EQ(result["version"], Call("GetVersion").Text) << "the agent answers with the version installed";
  const json history = Json(OnServer("history", {"--json"}));
  EXPECT_TRUE(history.is_array());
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

  // A database of about 60 MB, whose backup takes seconds here.
  void MakeBigDatabase() {
    ASSERT_TRUE(Server().Sql("CREATE DATABASE Big")) << Server().Error();
    ASSERT_TRUE(Server().Sql("CREATE TABLE Big..wide (id int, filler varchar(4000))")) << Server().Error();
    ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide VALUES (0, REPLICATE(CONVERT(varchar(36), NEWID()), 100))"));
    for (int i = 0, rows = 1; i < 14; ++i, rows *= 2)
      ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide SELECT id + " + std::to_string(rows) + ", filler FROM Big..wide"))
          << Server().Error();
  }
};

// The progress line counts against what the backup copies, the pages the database's data
// uses as the server reports them now (not the size its files were made with), and never
// passes 100%.
TEST_F(CliServerStop, TheProgressLineCountsAgainstTheDataTheBackupCopies) {
  AddTrustedServer();
  ASSERT_NO_FATAL_FAILURE(MakeBigDatabase());
  const std::int64_t sizeKB = std::stoll(
      Value("USE Big SELECT SUM(CAST(FILEPROPERTY(name, 'SpaceUsed') AS bigint)) * 8 FROM dbo.sysfiles WHERE groupid <> 0"));
  ASSERT_GT(sizeKB, 50 * 1024);
  const std::string backups = Folder("backups");
  fs::create_directories(backups);
  TChild child({"backup", kAlias, "Big", "--servers-file", FServers, "--to", backups, "--file-name", "big",
                "--compression", "maximal"},
               Folder("cli-stdout"));
  const TRun done = child.Wait();
  ASSERT_EQ(done.Code, 0) << done.Err;
  const std::string total = " of " + jobs::FormatSizeKB(static_cast<double>(sizeKB)) + " (";
  int lines = 0;
  std::istringstream err(done.Err);
  for (std::string line; std::getline(err, line);) {
    if (line.rfind("Big: ", 0) != 0) continue;
    ++lines;
    EXPECT_NE(line.find(total), std::string::npos) << line;
    const std::size_t open = line.find(" (");
    ASSERT_NE(open, std::string::npos) << line;
    EXPECT_LE(std::stoi(line.substr(open + 2)), 100) << line;
  }
  EXPECT_GT(lines, 0) << done.Err;
}

TEST_F(CliServerStop, CtrlCStopsARunningBackupWithExitCodeThreeAndLeavesNothingBehind) {
  AddTrustedServer();
  ASSERT_NO_FATAL_FAILURE(MakeBigDatabase());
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
  // The time of the stop in the form of every other time shown (no locale is chosen here).
  EXPECT_TRUE(std::regex_search(stopped.Err, std::regex("stopped at [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << stopped.Err;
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
  // The row ends in its outcome; the report's lines follow beneath it.
  EXPECT_NE(plain.Out.find("\tstopped\n"), std::string::npos) << plain.Out;
}

// A conversion shows the same progress line against the file's data, ending at 100% and
// never past it; Ctrl+C stops another between its blocks with exit code 3, and its
// temporary file goes with it.
TEST_F(CliServerStop, AConversionShowsItsProgressToTheWholeDataAndCtrlCStopsOneLeavingNoFile) {
  AddTrustedServer();
  ASSERT_NO_FATAL_FAILURE(MakeBigDatabase());
  const std::string backups = Folder("backups");
  fs::create_directories(backups);
  const TRun backup = Arkwell({"backup", kAlias, "Big", "--servers-file", FServers, "--to", backups, "--file-name",
                               "big", "--compression", "maximal"});
  ASSERT_EQ(backup.Code, 0) << backup.Err;
  const std::string akb = backups + "/big.akb";
  const std::string natives = Folder("natives");
  fs::create_directories(natives);

  const TRun converted = Arkwell({"convert", akb, "--to", "native", natives + "/big.bak"});
  ASSERT_EQ(converted.Code, 0) << converted.Err;
  const std::uintmax_t size = fs::file_size(natives + "/big.bak");
  ASSERT_GT(size, 50u << 20);
  std::vector<std::string> lines;
  std::istringstream err(converted.Err);
  for (std::string line; std::getline(err, line);) {
    ASSERT_EQ(line.rfind("big.akb: ", 0), 0u) << converted.Err;
    const std::size_t open = line.find(" (");
    ASSERT_NE(open, std::string::npos) << line;
    EXPECT_LE(std::stoi(line.substr(open + 2)), 100) << line;
    lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  const std::string whole = jobs::FormatSizeKB(static_cast<double>(size / 1024));
  EXPECT_EQ(lines.back().rfind("big.akb: " + whole + " of " + whole + " (100%)", 0), 0u) << converted.Err;

  TChild child({"convert", akb, "--to", "native", natives + "/stopped.bak"}, Folder("cli-stdout"));
  ASSERT_TRUE(child.WaitForLine("big.akb: ")) << child.Wait().Err;
  child.Signal(SIGINT);
  const TRun stopped = child.Wait();
  EXPECT_EQ(stopped.Code, 3) << stopped.Err;
  EXPECT_NE(stopped.Err.find(akb + ": stopped: nothing was written to " + natives + "/stopped.bak"), std::string::npos)
      << stopped.Err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(natives)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"big.bak"});
}

// A database dropped while the backup of the one before it runs: the server's error 911
// reaches the command's output as the server said it, not as a lost connection, and the
// database backed up before it is kept.
TEST_F(CliServerStop, ADatabaseGoneBeforeItsTurnFailsWithTheServersErrorNotALostConnection) {
  AddTrustedServer();
  MakeBigDatabase();
  ASSERT_TRUE(Server().Sql("CREATE DATABASE Gone")) << Server().Error();
  const std::string backups = Folder("backups");
  fs::create_directories(backups);

  TChild child({"backup", kAlias, "Big", "Gone", "--servers-file", FServers, "--to", backups, "--compression",
                "maximal"},
               Folder("cli-stdout"));
  ASSERT_TRUE(child.WaitForLine("Big: ")) << child.Wait().Err;
  ASSERT_TRUE(Server().Sql("DROP DATABASE Gone")) << Server().Error();
  const TRun run = child.Wait();
  EXPECT_EQ(run.Code, 1) << run.Err;
  EXPECT_NE(run.Err.find("Database 'Gone' does not exist. Make sure that the name is entered correctly."),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Err.find("connection to SQL Server was lost"), std::string::npos) << run.Err;
  EXPECT_EQ(Value("SELECT COUNT(*) FROM msdb..backupset WHERE database_name = 'Big'"), "1") << run.Err;
}

// ---- a month of backups under a shifted clock --------------------------------------------

// The time the stand-in, the agent and the command line read, shifted by libfaketime from a
// file this object writes: every process started after the constructor reads it on each
// call. The test process itself keeps the true time.
class TShiftedClock {
 public:
  explicit TShiftedClock(const std::string& File) : FFile(File) {
    Write(0);
    for (const auto& [name, value] : Environment()) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~TShiftedClock() {
    for (const auto& [name, value] : Environment()) ::unsetenv(name.c_str());
  }
  // From now on the shifted processes read local day number Day (to the second).
  void Set(double Day) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double seconds = std::floor(now);
    Write((Day - jobs::LocalDayNumber(static_cast<std::int64_t>(seconds))) * 86400 - (now - seconds));
    FDay = Day;
  }
  double Day() const { return FDay; }

 private:
  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"LD_PRELOAD", ARKWELL_FAKETIME_LIBRARY}, {"FAKETIME_TIMESTAMP_FILE", FFile}, {"FAKETIME_NO_CACHE", "1"},
            {"DONT_FAKE_MONOTONIC", "1"}, {"NO_FAKE_STAT", "1"}};  // a file's own time stays as written
  }
  void Write(double Seconds) {
    const std::string next = FFile + ".next";
    char text[64];
    std::snprintf(text, sizeof text, "%+.3f\n", Seconds);
    std::ofstream(next) << text;
    fs::rename(next, FFile);  // a reader never sees half a line
  }
  std::string FFile;
  double FDay = 0;
};

// "YYYY-MM-DD HH:MM:SS" of a local day number, as --stop-at takes it and the command line
// writes it.
std::string TimeText(double Day) {
  const jobs::TCivilDateTime c = jobs::DayNumberToCivil(Day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
  return text;
}

constexpr double kMinute = 1.0 / 1440;
constexpr double kHours6 = 0.25;

// Two databases backed up for a month, Ledger as it goes and Stock with the fork of a
// restore over it in the last week before the window: weekly full, daily differential and a
// log every 6 hours, a row written 30 seconds after each 6-hour point (but the midnights,
// whose log backups follow the differential idle) and one 3 hours after it. Each backup
// file bears the time of its backup. The last run purges with a 7-day window, a forged copy
// of Ledger's full backup head lying in the folder.
class RestorePointsEndToEnd : public CliServerEndToEnd {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ARKWELL_FAKETIME_LIBRARY)) << "libfaketime is not installed (scripts/install-deps.sh)";
    FClockFolder = std::make_unique<TempFolder>();
    FClock = std::make_unique<TShiftedClock>((FClockFolder->path() / "clock").string());
    CliServerEndToEnd::SetUp();
    if (IsSkipped()) return;
    FBackups = Folder("backups");
    fs::create_directories(FBackups);
  }
  void TearDown() override {
    FConsole.reset();
    CliServerEndToEnd::TearDown();
    FClock.reset();
  }

  struct TRow {
    double Time;
    int ID;
  };
  // One run of a backup job of both databases, the files named Tag; Purge: with the
  // 7-day window. The files written bear the run's time.
  void BackUp(int Type, const std::string& Tag, bool Purge = false) {
    jobs::TBackupInfo job;
    job.FAction = jobs::baBackup;
    job.BackupType = Type;
    job.BackupFolder = FBackups;
    job.BackupFilename = "<database>_" + Tag;
    job.BackupDelete = Purge;
    job.BackupDeleteHours = 7;
    job.BackupDeleteOptions = 1;  // days
    for (const char* name : {"Ledger", "Stock"}) {
      jobs::TDBOptionInfo* entry = job.FDatabases.Add();
      entry->DatabaseName = name;
      entry->Selected = true;
    }
    const TCallResult run = Call(JobCommand("backup", job.SaveToPayload()));
    ASSERT_EQ(run.Code, "0") << Tag << ": " << run.Joined(1);
    FLastReport = run.Joined(1);
    const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(std::llround(
        (FClock->Day() - jobs::LocalDayNumber(0)) * 86400)));
    for (const char* name : {"Ledger", "Stock"}) {
      const std::string file = FBackups + "/" + name + "_" + Tag + ".akb";
      if (fs::exists(file)) fs::last_write_time(file, std::chrono::file_clock::from_sys(written));
    }
  }
  void Insert(double Day) {
    FClock->Set(Day);
    ++FNextID;
    for (const char* name : {"Ledger", "Stock"})
      ASSERT_TRUE(Server().Sql(std::string("INSERT INTO ") + name + "..items (id, label) VALUES (" + std::to_string(FNextID) +
                               ", 'row " + std::to_string(FNextID) + "')"))
          << Server().Error();
    FRows.push_back({Day, FNextID});
  }
  // Server().Items of a copy holding the rows written up to Point; Stock's rows between its
  // restore's base and the restore are the path it left.
  std::vector<std::string> Expected(const std::string& Database, double Point) const {
    std::vector<std::string> rows;
    for (const TRow& row : FRows) {
      if (row.Time > Point) continue;
      if (Database == "Stock" && row.Time > FForkBase && row.Time < FForkTime && Point > FForkTime) continue;
      rows.push_back(std::to_string(row.ID) + "|row " + std::to_string(row.ID));
    }
    return rows;
  }

  // The ids of rows "id|label", for a message one can read.
  static std::string Ids(const std::vector<std::string>& Rows) {
    std::string ids;
    for (const std::string& row : Rows) ids += row.substr(0, row.find('|')) + " ";
    return ids;
  }

  // The month; D0 is its first midnight.
  void MakeTheMonth() {
    for (const char* name : {"Ledger", "Stock"}) {
      ASSERT_TRUE(Server().Sql(std::string("CREATE DATABASE ") + name)) << Server().Error();
      ASSERT_TRUE(Server().Sql(std::string("ALTER DATABASE ") + name + " SET RECOVERY FULL")) << Server().Error();
      ASSERT_TRUE(Server().Sql(std::string("CREATE TABLE ") + name + "..items (id int, label varchar(40))"));
    }
    for (int i = 0; i < 3; ++i) Insert(D0 - 1 + i * kMinute);
    for (int day = 0; day <= 29; ++day) {
      for (int slot = 0; slot < 4; ++slot) {
        const double point = D0 + day + slot * kHours6;
        char tag[32];
        if (slot == 0) {
          FClock->Set(point);
          std::snprintf(tag, sizeof tag, "d%02d_%s", day, day % 7 == 0 ? "full" : "diff");
          BackUp(day % 7 == 0 ? jobs::btFull : jobs::btDifferential, tag);
        } else {
          Insert(point + 0.5 * kMinute);
        }
        FClock->Set(point + kMinute);
        std::snprintf(tag, sizeof tag, "d%02d_log%02d", day, slot * 6);
        BackUp(jobs::btLog, tag);
        if (day == 29) return;
        if (day == 1 && slot == 0) EarlyPointIsRefused();
        Insert(point + 3.0 / 24);
        if (day == 21 && slot == 1) RestoreStockOverItself(point + 3.5 / 24);
      }
    }
  }

  // The point 56 minutes before the first full backup, when the database held nothing
  // backed up: refused with the ends the backups reach, and no copy made. The database is
  // named in other letter case, as the server compares its names.
  void EarlyPointIsRefused() {
    const TRun early =
        OnServer("restore", {"--from-history", "LEDGER", "--stop-at", TimeText(D0 - 56 * kMinute), "--as", "Early"});
    EXPECT_NE(early.Code, 0);
    const std::string refusal = "The point in time " + TimeText(D0 - 56 * kMinute) +
                                " cannot be reached from these backups: they restore to points from ";
    const std::size_t at = early.Err.find(refusal);
    ASSERT_NE(at, std::string::npos) << early.Err;
    // The earliest point is where the first full backup ends: the clock set to D0 runs on
    // while it is taken, so a loaded machine may see it end a second or more later.
    const std::string earliest = early.Err.substr(at + refusal.size(), TimeText(D0).size());
    EXPECT_TRUE(earliest >= TimeText(D0) && earliest < TimeText(D0 + kMinute)) << early.Err;
    EXPECT_EQ(Value("SELECT count(*) FROM master..sysdatabases WHERE name = 'Early'"), "0");
  }

  // The full backup of a week ago restored over Stock: a new fork from that point.
  void RestoreStockOverItself(double At) {
    FClock->Set(At);
    jobs::TBackupInfo job;  // as the wizard sends a restore onto the database itself
    job.FAction = jobs::baRestore;
    jobs::TRestoreFileInfo& file = *job.FRestoreFiles.Add();
    file.FSourceFile = FBackups + "/Stock_d14_full.akb";
    file.FBackupType = jobs::btFull;
    file.FRestoreToDatabase = "Stock";
    file.FNewDatabase = false;
    job.BuildRestoreOptions();
    const TCallResult run = Call(JobCommand("restore", job.SaveToPayload()));
    ASSERT_EQ(run.Code, "0") << run.Joined(1);
    FForkBase = D0 + 14;
    FForkTime = At;
  }

  // A copy of the head of Ledger's newest full backup before the window, a second younger
  // and ending at LSN 99...9, as its own file written at the same time.
  void ForgeAHead(const std::string& Full) {
    std::vector<char> head(jobs::kBackupHeadSize);
    std::ifstream(Full, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    std::optional<jobs::TBackupDescription> d =
        jobs::ReadBackupHead({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
    ASSERT_TRUE(d);
    d->StartTime += 1.0 / 86400;
    d->LastLSN = std::string(25, '9');
    const std::string text = jobs::FormatBackupDescription(*d);
    std::copy(text.begin(), text.end(), head.begin() + codec::kAkbHeaderSize);
    const std::string forged = FBackups + "/Ledger_forged.akb";
    std::ofstream(forged, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
    fs::last_write_time(forged, fs::last_write_time(Full));
  }

  // Point through the console's tasks, as the restore wizard sends it: the chain the
  // history gives, each file's header read on the server, the job filled and executed.
  bool RestoreThroughTheConsole(const std::string& Database, double Point, const std::string& Copy, std::string& Why) {
    if (!FConsole) {
      FConsole = std::make_unique<jobs::TServerInfo>();
      FConsole->SetConnectionProperties(StandinLogin(Server().Port(), Server().SaPassword()));
    }
    if (!FConsole->Refresh(jobs::rkAll)) return (Why = FConsole->FErrorText), false;
    std::vector<std::string> names;
    {
      std::lock_guard lock(FConsole->DataLock());
      const jobs::TLogList& history = *FConsole->FHistory;
      int index = -1;
      for (int i = 0; i < history.Count() && index < 0; ++i) {
        const jobs::TLogInfo& entry = *history.Items(i);
        if (entry.FKind == jobs::lkBackup && entry.FBackup.DBName == Database && entry.FBackup.BackupType == "L" &&
            entry.FBackup.ReturnCode >= 0 && entry.FBackup.EndTime >= Point)
          index = i;
      }
      const console::TRequiredFiles chain = console::CollectRequiredFiles(history, index, Point);
      if (!chain.Problem.empty()) return (Why = chain.Problem), false;
      names = chain.Names;
    }
    jobs::TRestoreFileList files;
    {
      jobs::TWorkerConnection sql(FConsole->ConnectionProperties(), 0);
      for (const std::string& name : names) {
        jobs::TRestoreFileInfo& file = *files.Add();
        console::CheckBackupFile(sql.Query, file, "", name);
        if (file.FStatus != 0) return (Why = name + " cannot be read: " + std::to_string(file.FStatus)), false;
      }
    }
    const console::TFileValidation validation = console::ValidateFiles(files);
    if (!validation.Valid) return (Why = validation.Text), false;
    files.Sort();
    console::TRestoreChoices choices;
    choices.DestinationName = Copy;
    choices.NewDatabase = true;
    choices.PointInTime = true;
    choices.StopAt = Point;
    for (int i = 0; i < files.Count() && choices.StopLogID.empty(); ++i)
      if (files.Items(i)->FBackupType == jobs::btLog && files.Items(i)->FBackupDate >= Point) choices.StopLogID = files.Items(i)->FID;
    const std::string outside = console::PointOutsideReach(files, choices.StopLogID, Point, TimeText);
    if (!outside.empty()) return (Why = outside), false;
    console::TFileTree tree = console::BuildFileTree(*files.Items(files.Count() - 1), Folder("copies"), Copy);
    console::CollectMoveTargets(tree, tree.Root, files);
    auto client = std::make_unique<jobs::TBackupClient>();
    console::FillRestoreJob(choices, files, *client);
    client->FAction = jobs::baRestore;
    auto& task = static_cast<jobs::TBackupClient&>(*FConsole->FOperations->Add(std::move(client)));
    task.Execute();
    if (!FTasks.WaitFor(task)) return (Why = "the restore did not end"), false;
    const TRecordedWindow& window = *FTasks.Window(task);
    for (const auto& row : window.Rows)
      if (row.State != jobs::psSuccessful) return (Why = row.Detail), false;
    return true;
  }

  // Every 6-hour point of the window restores exactly, each database through the
  // console's tasks and the command line in turn, and the newest backup from the history.
  void EveryPointRestores() {
    fs::create_directories(Folder("copies"));
    int restored = 0;
    for (int quarter = 1; quarter <= 28; ++quarter, ++restored) {
      const double point = D0 + 22 + quarter * kHours6;
      for (const std::string database : {"Ledger", "Stock"}) {
        const bool console = (restored + (database == "Stock" ? 1 : 0)) % 2 == 0;
        const std::string copy = database + "_at_" + std::to_string(restored);
        const std::string at = TimeText(point);
        if (console) {
          std::string why;
          EXPECT_TRUE(RestoreThroughTheConsole(database, point, copy, why)) << database << " at " << at << ": " << why;
        } else {
          const TRun run = OnServer("restore", {"--from-history", database, "--stop-at", at, "--as", copy,
                                                "--data-folder", Folder("copies")});
          EXPECT_EQ(run.Code, 0) << database << " at " << at << ": " << run.Err;
        }
        EXPECT_EQ(Ids(Server().Items(copy)), Ids(Expected(database, point)))
            << database << " at " << at << (console ? " (console)" : " (command line)");
        Server().Sql("DROP DATABASE [" + copy + "]");
      }
    }
    EXPECT_EQ(restored, 28);
    const TRun latest = OnServer("restore", {"--from-history", "Ledger", "--as", "Ledger_latest", "--data-folder",
                                             Folder("copies")});
    EXPECT_EQ(latest.Code, 0) << latest.Err;
    EXPECT_EQ(Server().Items("Ledger_latest"), Server().Items("Ledger"));
  }

  std::unique_ptr<TempFolder> FClockFolder;
  std::unique_ptr<TShiftedClock> FClock;
  std::string FBackups;
  std::string FLastReport;
  std::vector<TRow> FRows;
  int FNextID = 0;
  double D0 = std::floor(jobs::LocalDayNumber(std::time(nullptr))) + 2;
  double FForkBase = 0, FForkTime = 0;
  TTaskHarness FTasks;
  std::unique_ptr<jobs::TServerInfo> FConsole;
};

// The purge keeps the chains of every point of the window and nothing the forged head or
// Stock's left path would make it keep or lose: every point restores exactly.
TEST_F(RestorePointsEndToEnd, AMonthPurgedToAWeekRestoresToEverySixHourPointOfIt) {
  AddTrustedServer();
  ASSERT_NO_FATAL_FAILURE(MakeTheMonth());
  ForgeAHead(FBackups + "/Ledger_d21_full.akb");
  FClock->Set(D0 + 29 + 5 * kMinute);
  ASSERT_NO_FATAL_FAILURE(BackUp(jobs::btLog, "d29_purge", true));
  EXPECT_TRUE(fs::exists(FBackups + "/Ledger_forged.akb"));
  for (const char* kept : {"Ledger_d21_full", "Ledger_d22_diff", "Stock_d14_full", "Stock_d22_diff", "Stock_d22_log00"})
    EXPECT_TRUE(fs::exists(FBackups + "/" + std::string(kept) + ".akb")) << kept << "\n" << FLastReport;
  for (const char* gone : {"Ledger_d14_full", "Ledger_d21_log18", "Stock_d21_full", "Stock_d21_log06", "Stock_d20_diff"})
    EXPECT_FALSE(fs::exists(FBackups + "/" + std::string(gone) + ".akb")) << gone << "\n" << FLastReport;
  FClock->Set(D0 + 29 + 1.0 / 24);
  EveryPointRestores();
}

}  // namespace
}  // namespace e2e
