// The first end-to-end backup: a T-SQL client calls master..backupcommand in the stand-in,
// the procedure starts the real agent, the agent backs the sample database up into an
// ".akb" file through the virtual device and answers with its report; a restore through
// the same procedure brings the rows back under another name. Then an encrypted backup,
// every verb once, the command parameter in each form, two callers that both start the
// agent, and an agent killed in the middle of a backup.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "agent/Messages.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/JobPassword.h"
#include "jobs/model/Option.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/tests/SmtpPeer.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "xproc/AgentClient.h"
#include "xproc/Messages.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::string> kInfoColumns = {"returncode", "returninfo"};
const std::vector<std::string> kTextColumns = {"ReturnCode", "ReturnInfo"};

bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

TEST_F(EndToEndFixture, ABackupStartsTheAgentAndARestoreBringsTheRowsBackUnderAnotherName) {
  const std::string backups = Folder("backups");
  ASSERT_EQ(Server().AgentState(), platform::ServiceState::Stopped);
  const TCallResult backup = Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, backups, "sample_full")));
  ASSERT_EQ(backup.Error, "");
  EXPECT_EQ(Server().AgentState(), platform::ServiceState::Running);
  ASSERT_EQ(backup.Columns, kInfoColumns);
  ASSERT_FALSE(backup.Rows.empty());
  EXPECT_EQ(backup.Rows[0][0], "0");
  EXPECT_EQ(backup.Code, "0");
  const std::string report = backup.Joined(1);
  EXPECT_TRUE(Contains(report, "Backing up Sample (")) << report;
  EXPECT_TRUE(Contains(report, agent::msg::kBackupItemEnd)) << report;
  const std::string file = backups + "/sample_full.akb";
  ASSERT_TRUE(fs::exists(file)) << report;

  // The console reads the file's logical names before it asks for a restore with MOVE.
  const std::vector<std::string> logical = Call(VerbCommand("RestoreFileList", {file, ""})).ColumnValues("LogicalName");
  ASSERT_EQ(logical.size(), 2u);
  std::vector<TFileMove> moves;
  for (const std::string& name : logical) moves.push_back({name, Folder(name + "_copy.db")});
  const TCallResult restore = Call(JobCommand("restore", RestorePayload(file, "SampleCopy", moves)));
  ASSERT_EQ(restore.Columns, kInfoColumns) << restore.Error;
  EXPECT_EQ(restore.Rows.at(0).at(0), "0") << restore.Joined(1);
  EXPECT_EQ(restore.Code, "0");
  EXPECT_TRUE(Contains(restore.Joined(1), "Restoring SampleCopy (")) << restore.Joined(1);

  const std::vector<std::string> original = Server().Items(kSampleDatabase);
  ASSERT_EQ(original.size(), static_cast<size_t>(kSampleRows));
  EXPECT_EQ(Server().Items("SampleCopy"), original);
  for (const TFileMove& move : moves) EXPECT_TRUE(fs::exists(move.PhysicalName)) << move.PhysicalName;

  // The backup file reads back through the agent's header reader.
  const TCallResult header = Call(VerbCommand("RestoreHeader", {file}));
  EXPECT_EQ(header.Code, "0") << header.Text;
  EXPECT_FALSE(header.Rows.empty());
}

TEST_F(EndToEndFixture, AnEncryptedBackupOpensOnlyWithItsPassword) {
  // The console seals the password to the agent's public key, which GetOptions carries.
  const TCallResult options = Call("GetOptions");
  ASSERT_EQ(options.Code, "0") << options.Error;
  jobs::TOption agentOptions;
  agentOptions.LoadFromPayload(options.Text);
  ASSERT_FALSE(agentOptions.FAgentPublicKey.empty());
  const std::string password = "Secret#1";
  const TEncryption encryption{1, jobs::ProtectJobPassword(agentOptions.FAgentPublicKey, password)};

  const std::string file = Folder("backups") + "/sealed.akb";
  const TCallResult backup =
      Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), "sealed", encryption)));
  ASSERT_EQ(backup.Code, "0") << backup.Joined(1);

  EXPECT_NE(Call(VerbCommand("RestoreFileList", {file, "wrong"})).Code, "0");
  EXPECT_NE(Call(VerbCommand("RestoreHeader", {file, ""})).Code, "0");
  const std::vector<std::string> logical =
      Call(VerbCommand("RestoreFileList", {file, password})).ColumnValues("LogicalName");
  ASSERT_EQ(logical.size(), 2u);
  std::vector<TFileMove> moves;
  for (const std::string& name : logical) moves.push_back({name, Folder(name + "_sealed.db")});

  const TEncryption wrong{1, jobs::ProtectJobPassword(agentOptions.FAgentPublicKey, "wrong")};
  EXPECT_EQ(Call(JobCommand("restore", RestorePayload(file, "SampleWrong", moves, wrong))).Code, "-1");
  ASSERT_TRUE(Server().Client().Execute("SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'SampleWrong'"));
  EXPECT_EQ(Server().Client().Rows(), std::vector<std::string>{"0"});
  const TCallResult restore = Call(JobCommand("restore", RestorePayload(file, "SampleSealed", moves, encryption)));
  ASSERT_EQ(restore.Code, "0") << restore.Joined(1);
  EXPECT_EQ(Server().Items("SampleSealed"), Server().Items(kSampleDatabase));
}

// Each zstd mode through the procedure and the agent: the backup, verified, is a file of
// that mode, and restores under another name, with a password as without.
TEST_F(EndToEndFixture, EveryZstdModeBacksUpVerifiesAndRestores) {
  const TCallResult options = Call("GetOptions");
  ASSERT_EQ(options.Code, "0") << options.Error;
  jobs::TOption agentOptions;
  agentOptions.LoadFromPayload(options.Text);
  const std::string password = "Zstd#Pass";
  for (int level : {9, 10, 11}) {
    for (const bool sealed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "level " << level << (sealed ? " with a password" : ""));
      const std::string name = "zstd" + std::to_string(level) + (sealed ? "_sealed" : "");
      const TEncryption encryption =
          sealed ? TEncryption{0, jobs::ProtectJobPassword(agentOptions.FAgentPublicKey, password)} : TEncryption{};
      const TCallResult backup = Call(
          JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), name, encryption, level, true)));
      ASSERT_EQ(backup.Code, "0") << backup.Joined(1);
      EXPECT_TRUE(Contains(backup.Joined(1), agent::msg::kValidatingFiles)) << backup.Joined(1);
      const std::string file = Folder("backups") + "/" + name + ".akb";
      std::ifstream bytes(file, std::ios::binary);
      char header[14] = {};
      ASSERT_TRUE(bytes.read(header, sizeof header));
      EXPECT_EQ(header[13], level + 1);  // the file's mode

      std::vector<TFileMove> moves;
      const std::vector<std::string> logical =
          Call(VerbCommand("RestoreFileList", {file, sealed ? password : ""})).ColumnValues("LogicalName");
      ASSERT_EQ(logical.size(), 2u);
      for (const std::string& each : logical) moves.push_back({each, Folder(each + "_" + name + ".db")});
      const std::string copy = "Copy_" + name;
      const TCallResult restore = Call(JobCommand("restore", RestorePayload(file, copy, moves, encryption)));
      ASSERT_EQ(restore.Code, "0") << restore.Joined(1);
      EXPECT_EQ(Server().Items(copy), Server().Items(kSampleDatabase));
    }
  }
}

TEST_F(EndToEndFixture, EveryVerbAnswersThroughTheProcedure) {
  const std::string files = Folder("files");
  fs::create_directories(files + "/sub");
  std::ofstream(files + "/not-a-backup.akb") << "data";
  SmtpPeer mail;
  const std::string id = "{0F0F0F0F-1111-2222-3333-444444444444}";
  jobs::TBackupInfo missing;  // a backup of a database the server does not have
  jobs::TDBOptionInfo* database = missing.FDatabases.Add();
  database->DatabaseName = "NoSuchDatabase";
  database->Selected = true;
  missing.BackupFolder = Folder("backups");
  missing.BackupFilename = "missing";

  const struct {
    std::string command;
    std::string code;  // output parameter 2
    bool table;        // a table of the agent's, not the ReturnCode/ReturnInfo row
    std::string text;  // the ReturnInfo of a text reply; "*": any
  } calls[] = {
      {"GetVersion", "0", false, jobs::GetProgramVersion(true)},
      {VerbCommand("GetDir", {files}), "0", true, ""},
      {VerbCommand("TestDir", {files, "1"}), "0", false, "NULL"},  // an empty text is a NULL column
      {VerbCommand("TestDir", {Folder("none"), "0"}), "-1", false, agent::msg::kFolderNotExists},
      {VerbCommand("MakeDir", {files + "/new"}), "0", false, agent::msg::kFolderCreated},
      {VerbCommand("MakeDir", {files + "/no/parent"}), "-1", false, "*"},
      {"GetOptions", "0", false, "*"},
      {VerbCommand("SetOptions", {jobs::TOption().SaveToPayload()}), "0", false, agent::msg::kOptionsSaved},
      {VerbCommand("AddTemplate", {id, "Nightly", "0A0B"}), "0", false, agent::msg::kTemplateCreated},
      {"GetTemplate", "0", true, ""},
      {VerbCommand("DeleteTemplate", {id}), "0", false, agent::msg::kTemplateDeleted},
      {VerbCommand("TestMail", {"127.0.0.1", "", "", "agent@example.com", "dba@example.com", std::to_string(mail.Port())}),
       "0", false, agent::msg::kTestMailSent},
      {"GetBackupLog", "0", true, ""},
      {VerbCommand("GetRestoreLog", {"id>0"}), "0", true, ""},
      {"CurrentActivity", "0", true, ""},
      // A failed job answers with its report in the table and code -1, so that a job step's
      // "IF @returncode <> 0" fires.
      {JobCommand("backup", missing.SaveToPayload()), "-1", true, ""},
      // A restore job without any file restores nothing, and says so.
      {JobCommand("restore", jobs::TBackupInfo().SaveToPayload()), "-1", true, ""},
      {JobCommand("backup", "XYZ"), "-1", false, "*"},
      {VerbCommand("RestoreFileList", {files + "/not-a-backup.akb", ""}), "-1", false, "*"},
      {VerbCommand("RestoreHeader", {files + "/not-a-backup.akb"}), "-1", false, "*"},
      {"Format \"C:\"", "-1", false, agent::msg::kInvalidCommand},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.command.substr(0, 60));
    const TCallResult r = Call(c.command);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Code, c.code) << r.Text;
    ASSERT_FALSE(r.Rows.empty());
    if (c.table) {
      EXPECT_NE(r.Columns, kTextColumns);
      // A job's report also fills the text output, so that a job step can raise it; any
      // other table leaves it empty.
      const bool report = c.command.rfind("backup ", 0) == 0 || c.command.rfind("restore ", 0) == 0;
      if (report)
        EXPECT_FALSE(r.Text.empty() || r.Text == "NULL");
      else
        EXPECT_TRUE(r.Text.empty() || r.Text == "NULL") << r.Text;
    } else {
      ASSERT_EQ(r.Columns, kTextColumns);
      EXPECT_EQ(r.Rows[0][0], c.code);
      if (c.text != "*") {
        EXPECT_EQ(r.Rows[0][1], c.text);
      }
    }
  }
  EXPECT_TRUE(fs::is_directory(files + "/new"));
  EXPECT_TRUE(Contains(mail.Message(), agent::msg::kTestMailSubject));
  EXPECT_EQ(Call(VerbCommand("GetDir", {files})).Rows.size(), 3u);  // sub, new and the file
  // Options sent with an empty log folder keep the default one: the failed backup's record
  // is where the history verbs read, not in a file of the agent's working folder.
  EXPECT_EQ(Call("GetBackupLog").ColumnValues("dbname"), std::vector<std::string>{"NoSuchDatabase"});
}

TEST_F(EndToEndFixture, TheCommandParameterAsTheStandInPassesIt) {
  standin::testing::OdbcSession& client = Server().Client();
  // A command longer than the procedure's buffer is refused before the agent is asked
  // (FreeTDS's ODBC driver shows server message 20003 as its own time-out text).
  EXPECT_FALSE(client.Execute("DECLARE @c varchar(max); SET @c = REPLICATE('x', 8000); SET @c = @c + 'x'; "
                              "EXEC master..backupcommand @c"));
  EXPECT_EQ(Server().AgentState(), platform::ServiceState::Stopped);

  const std::string version = "0|" + jobs::GetProgramVersion(true);
  const struct {
    std::string batch;
    std::vector<std::string> rows;  // of every result set; empty: none
  } cases[] = {
      {"EXEC master..backupcommand", {}},
      {"EXEC master..backupcommand NULL", {"-1|" + std::string(agent::msg::kInvalidCommand)}},
      {"EXEC master..backupcommand N'GetVersion'", {version}},
      {"DECLARE @c nvarchar(20); SET @c = N'GetVersion'; EXEC master..backupcommand @c", {version}},
      {"DECLARE @c varbinary(20); SET @c = CAST('GetVersion' AS varbinary(20)); EXEC master..backupcommand @c", {version}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.batch);
    ASSERT_TRUE(client.Execute(c.batch)) << client.error();
    std::vector<std::string> rows;
    for (const auto& set : client.AllResultSets()) rows.insert(rows.end(), set.begin(), set.end());
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(EndToEndFixture, TwoCallersThatFindTheAgentStoppedBothGetTheirAnswer) {
  ASSERT_EQ(Server().AgentState(), platform::ServiceState::Stopped);
  TCallResult first, second;
  std::thread other([&] {
    standin::testing::OdbcSession session(Server().ConnectionString());
    first = TEndToEndServer::Call(session, "GetVersion");
  });
  standin::testing::OdbcSession session(Server().ConnectionString());
  second = TEndToEndServer::Call(session, "GetVersion");
  other.join();
  EXPECT_EQ(first.Code, "0") << first.Error << first.Joined(1);
  EXPECT_EQ(second.Code, "0") << second.Error << second.Joined(1);
  EXPECT_EQ(Server().AgentState(), platform::ServiceState::Running);
}

TEST_F(EndToEndFixture, AnAgentKilledMidBackupGivesTheStoppedCodeAndTheNextCallStartsItAgain) {
  const std::string backups = Folder("backups");
  ASSERT_EQ(Call("GetVersion").Code, "0");  // the agent runs
  const pid_t first = Server().AgentPid();
  ASSERT_GT(first, 0);

  TCallResult killed;
  std::thread caller([&] {
    standin::testing::OdbcSession session(Server().ConnectionString());
    killed = TEndToEndServer::Call(session, JobCommand("backup", FullBackupPayload(kSampleDatabase, backups, "killed")));
  });
  // The file is written under a partial name and renamed only when the backup is done.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    writing = fs::is_directory(backups, ignored) && !fs::is_empty(backups, ignored);
    if (!writing) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(writing);
  ::kill(first, SIGKILL);
  caller.join();

  ASSERT_EQ(killed.Columns, kTextColumns) << killed.Error;
  EXPECT_EQ(killed.Code, std::to_string(xproc::rcServiceStopped));
  EXPECT_EQ(killed.Rows.at(0).at(1), xproc::msg::kServiceStopped);
  EXPECT_FALSE(fs::exists(backups + "/killed.akb"));
  // Nor does msdb name it: only a finished backup has its device renamed to its file.
  ASSERT_TRUE(Server().Client().Execute(
      "SELECT COUNT(*) FROM msdb..backupmediafamily WHERE physical_device_name LIKE '%killed%'"));
  EXPECT_EQ(Server().Client().Rows(), std::vector<std::string>{"0"});

  // The next call starts a new agent, which backs up, and its history shows no good file
  // but the new one: the backup cut short is there as failed.
  const TCallResult again = Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, backups, "again")));
  EXPECT_EQ(again.Code, "0") << again.Joined(1);
  EXPECT_NE(Server().AgentPid(), first);
  EXPECT_TRUE(fs::exists(backups + "/again.akb"));
  const TCallResult log = Call("GetBackupLog");
  const std::vector<std::string> names = log.ColumnValues("filename");
  const std::vector<std::string> codes = log.ColumnValues("returncode");
  const std::vector<std::string> infos = log.ColumnValues("returninfo");
  ASSERT_EQ(names.size(), codes.size());
  ASSERT_EQ(names.size(), infos.size());
  size_t good = 0, cutOff = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    good += Contains(names[i], "again.akb") && codes[i] == "0";
    if (!Contains(names[i], "killed")) continue;
    ++cutOff;
    EXPECT_EQ(codes[i], "-1") << names[i];
    EXPECT_TRUE(Contains(infos[i], agent::msg::kBackupCutOff)) << infos[i];
  }
  EXPECT_EQ(good, 1u);
  EXPECT_EQ(cutOff, 1u);
}

// A socket address holds 107 bytes. In a runtime folder of 80 characters the agent's
// pipe file still fits, but a reply pipe or a device set named after the folder would not:
// the call and the backup through the virtual device must work all the same.
TEST(LongRuntimeFolder, ABackupAndItsRestoreWorkWhenTheRuntimeFolderIsLong) {
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the agent's switch would register a unit";
  const char* previous = std::getenv("TMPDIR");
  const std::string base = fs::temp_directory_path().string() + "/arkwell-long-";
  // the stand-in's runtime folder is TMPDIR + "/arkwell-standin-XXXXXX/run"
  constexpr size_t kRuntimeLength = 80, kBelowTmp = 27;
  if (base.size() >= kRuntimeLength - kBelowTmp) GTEST_SKIP() << "the temporary folder is long already: " << base;
  const std::string tmp = base + std::string(kRuntimeLength - kBelowTmp - base.size(), 'x');
  // TMPDIR as it was, and the folder gone, however the test ends
  struct TTmpDir {
    std::optional<std::string> Previous;
    std::string Folder;
    ~TTmpDir() {
      if (Previous)
        ::setenv("TMPDIR", Previous->c_str(), 1);
      else
        ::unsetenv("TMPDIR");
      std::error_code ignored;
      fs::remove_all(Folder, ignored);
    }
  } restore{previous ? std::optional<std::string>(previous) : std::nullopt, tmp};
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  {
    TEndToEndServer server(TProgramFiles{ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""});
    const char* runtime = std::getenv("ARKWELL_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(std::string(runtime).size(), kRuntimeLength) << runtime;
    const std::string backups = server.Folder("backups");
    const TCallResult backup = server.Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, backups, "long")));
    EXPECT_EQ(backup.Code, "0") << backup.Error << backup.Joined(1);
    const std::string file = backups + "/long.akb";
    ASSERT_TRUE(fs::exists(file)) << backup.Joined(1);
    const std::vector<std::string> logical =
        server.Call(VerbCommand("RestoreFileList", {file, ""})).ColumnValues("LogicalName");
    std::vector<TFileMove> moves;
    for (const std::string& name : logical) moves.push_back({name, server.Folder(name + "_copy.db")});
    const TCallResult restored = server.Call(JobCommand("restore", RestorePayload(file, "LongCopy", moves)));
    EXPECT_EQ(restored.Code, "0") << restored.Error << restored.Joined(1);
    EXPECT_EQ(server.Items("LongCopy"), server.Items(kSampleDatabase));
  }
}

}  // namespace
}  // namespace e2e
