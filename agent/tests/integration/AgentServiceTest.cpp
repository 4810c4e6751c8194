// arkwell-service as a real process: installed and started through the launcher against the
// stand-in, called from a reply pipe as the extended procedure calls it, stopped by SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "AgentFixture.h"
#include "agent/Messages.h"
#include "agent/reply/TableReply.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/Option.h"
#include "jobs/util/SystemHelpers.h"
#include "agent/host/AgentOptions.h"
#include "agent/commands/TemplateStore.h"
#include "jobs/sql/SqlConnection.h"
#include "jobs/tasks/PerformThread.h"
#include "platform/Files.h"
#include "jobs/util/tests/SmtpPeer.h"
#include "pipes/PipeClient.h"
#include "pipes/PipeServer.h"
#include "pipes/tests/support/TestUser.h"
#include "platform/ServiceControl.h"

using namespace agent_test;
namespace fs = std::filesystem;

namespace {

// The launcher knows the agent by this name, which is "ArkwellService" followed by the fixture's
// instance TEST; the pid file read near the end of the file is named after it too.
constexpr const char* kServiceName = "ArkwellServiceTEST";
constexpr const char* kTestUser = "arkwell-agenttest";

class AgentProcess : public AgentFixture {
 protected:
  void TearDown() override {
    FControl->Uninstall(kServiceName);
    AgentFixture::TearDown();
  }
  // Registers the service with the program's own switch, as an installer does.
  void Install() {
    // GTEST_SKIP only returns from Install itself, so every test checks IsSkipped right after
    // calling it.
    if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the switch would register a unit";
    // The output of the program's own install switch is discarded; only its exit status is
    // checked.
    const std::string command = std::string(ARKWELL_SERVICE_EXECUTABLE) + " --install >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(FControl->QueryState(kServiceName), platform::ServiceState::Stopped);
  }
  // Polls 500 times with 20 ms sleeps, so it waits about 10 s plus the time of each query before
  // giving up with false.
  bool WaitForState(platform::ServiceState State) {
    for (int i = 0; i < 500; ++i) {
      if (FControl->QueryState(kServiceName) == State) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::unique_ptr<platform::ServiceControl> FControl = platform::ServiceControl::Launcher(std::chrono::seconds(10));
};

// Wraps a value in double quotes as the verbs take their arguments, with no escaping: Q("abc")
// gives "abc" in quotes.
std::string Q(const std::string& Value) { return "\"" + Value + "\""; }

// Runs each verb once against a live agent, checks code, kind and text, then stops the service by
// SIGTERM and starts it again.
TEST_F(AgentProcess, AnswersEveryVerbAndStopsOnRequest) {
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  fs::create_directories(*this / "files/sub");
  std::ofstream(*this / "files/a.akb") << "data";
  SmtpPeer mail;
  const std::string job = Q(jobs::TBackupInfo().SaveToPayload());
  const std::string id = Q("{0F0F0F0F-1111-2222-3333-444444444444}");

  // Each row is one call; the text "*" accepts any answer text, so only code and kind are checked
  // for it.
  const struct {
    std::string command;
    int code;
    int kind;
    std::string text;  // "*": any
  } calls[] = {
      {"GetVersion", 0, pipes::mkText, jobs::GetProgramVersion(true)},
      {"GetDir " + Q(*this / "files"), 0, pipes::mkXml, "*"},
      {"TestDir " + Q(*this / "files") + ", \"1\"", 0, pipes::mkText, ""},
      {"TestDir " + Q(*this / "none") + ", \"0\"", -1, pipes::mkText, agent::msg::kFolderNotExists},
      {"MakeDir " + Q(*this / "files/new"), 0, pipes::mkText, agent::msg::kFolderCreated},
      {"MakeDir " + Q(*this / "files/no/parent"), -1, pipes::mkText, "*"},
      {"GetOptions", 0, pipes::mkText, "*"},
      {"SetOptions " + Q(jobs::TOption().SaveToPayload()), 0, pipes::mkText, agent::msg::kOptionsSaved},
      {"AddTemplate " + id + ", \"Nightly\", \"0A0B\"", 0, pipes::mkText, agent::msg::kTemplateCreated},
      {"GetTemplate", 0, pipes::mkXml, "*"},
      {"DeleteTemplate " + id, 0, pipes::mkText, agent::msg::kTemplateDeleted},
      {"TestMail \"127.0.0.1\", \"\", \"\", \"agent@example.com\", \"dba@example.com\", " + Q(std::to_string(mail.Port())),
       0, pipes::mkText, agent::msg::kTestMailSent},
      {"GetBackupLog", 0, pipes::mkXml, "*"},
      {"GetRestoreLog \"id>0\"", 0, pipes::mkXml, "*"},
      {"CurrentActivity", 0, pipes::mkXml, "*"},
      {"Backup " + job, -1, pipes::mkXml, "*"},   // a job without databases fails in its "Info" reply
      {"Restore " + job, -1, pipes::mkXml, "*"},  // and a job without restore files
      {"Backup \"XYZ\"", -1, pipes::mkText, "*"},
      // "data" is no backup file: both readers refuse it.
      {"RestoreFileList " + Q(*this / "files/a.akb") + ", \"\"", -1, pipes::mkText, "*"},
      {"RestoreHeader " + Q(*this / "files/a.akb"), -1, pipes::mkText, "*"},
      {"Format \"C:\"", -1, pipes::mkText, agent::msg::kInvalidCommand},
  };
  // Must records a failure when no answer comes and returns code -9999, so the code check below
  // also fails for that row.
  for (const auto& c : calls) {
    const TAnswer answer = caller.Must(c.command);
    EXPECT_EQ(answer.Code, c.code) << c.command << ": " << answer.Text;
    EXPECT_EQ(answer.Kind, c.kind) << c.command;
    if (c.text != "*") {
      EXPECT_EQ(answer.Text, c.text) << c.command;
    }
    // Every XML answer, whether success or failure, must parse as a table reply.
    if (c.kind == pipes::mkXml) {
      EXPECT_NO_THROW(agent::ReadTableReply(answer.Text)) << c.command;
    }
  }
  EXPECT_TRUE(fs::is_directory(*this / "files/new"));
  // The SMTP peer keeps the message the TestMail row made it receive; its body must carry the test
  // mail's text.
  EXPECT_NE(mail.Message().find("Arkwell Manager test mail"), std::string::npos);
  // Three records: sub and a.akb made above, and new made by the MakeDir row; the failed MakeDir
  // of no/parent adds none.
  EXPECT_EQ(agent::ReadTableReply(caller.Must("GetDir " + Q(*this / "files")).Text).Records.size(), 3u);

  // After the launcher's stop returns, the service must read as stopped and its pipe socket must
  // be gone.
  FControl->Stop(kServiceName);  // SIGTERM
  EXPECT_EQ(FControl->QueryState(kServiceName), platform::ServiceState::Stopped);
  EXPECT_FALSE(fs::exists(PipeSocket()));
  FControl->Start(kServiceName);  // and it starts again
  EXPECT_EQ(caller.Must("GetVersion").Code, 0);
}

// Commands whose sender names a reply pipe it does not own, or whose kind is a reply kind, must be
// neither carried out nor answered.
TEST_F(AgentProcess, MessagesClaimingAnotherPipeOrKindAreNotCarriedOut) {
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  ASSERT_EQ(caller.Must("GetVersion").Code, 0);  // the agent serves

  // A pipe of another name in this process; its callback counts any record the agent might send
  // there as an answer.
  pipes::TCommunication victim;
  int reached = 0;
  victim.SetOnReceive([&](pipes::TDataInfo&) { ++reached; });
  victim.Listen("arkwell\\victim", platform::PipeAccess::ReplyPipe("root"));
  const std::string folder = *this / "claimed";
  // Three claimed reply pipes: a pipe another endpoint serves, the agent's own pipe, and a name
  // not of the form CL plus GUID.
  for (const std::string& claimed : {std::string("arkwell\\victim"), AgentPipe(), std::string("CL-not-a-guid")}) {
    pipes::TCommunication forger;
    forger.SetPipeName(claimed);
    // Sending itself must succeed, so the refusal seen below comes from the agent, not from
    // delivery.
    EXPECT_TRUE(forger.Send(AgentPipe(), pipes::mkCommand, 0, "MakeDir " + Q(folder))) << claimed;
  }
  // The same MakeDir sent with the text kind, a reply kind, must get no answer within 1.5 s.
  EXPECT_FALSE(caller.Call("MakeDir " + Q(folder), 1500ms, pipes::mkText).has_value());  // a reply kind
  // A fresh round trip after all the forged messages; the checks below then expect that none of
  // them made the folder or reached the victim.
  EXPECT_EQ(caller.Must("GetVersion").Code, 0);  // answered at once: nothing of the above is still running
  EXPECT_EQ(reached, 0);
  EXPECT_FALSE(fs::exists(folder));
}

// A stop record sent straight to the agent's pipe, as a caller could, must not stop the service.
TEST_F(AgentProcess, AStopRecordFromACallerLeavesTheAgentServing) {
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  ASSERT_EQ(caller.Must("GetVersion").Code, 0);
  pipes::TPipeRecord stop;
  stop.Kind = pipes::pkStop;
  pipes::TPipeRecord reply;
  // Sent with a bare pipe client, bypassing the communication layer that callers normally use, and
  // waiting for the record that comes back.
  pipes::TPipeClient(".", AgentPipe()).SendRecord(stop, reply);
  EXPECT_EQ(reply.DataLength, 0);  // not acknowledged
  EXPECT_EQ(caller.Must("GetVersion").Code, 0);
  EXPECT_EQ(FControl->QueryState(kServiceName), platform::ServiceState::Running);
}

// Opening a FIFO for reading blocks until a writer comes, so a reader that opened it would hang;
// each reader must instead answer within 5 s.
TEST_F(AgentProcess, FileVerbsRefuseAFifoAndALongVerbHoldsNoOtherCaller) {
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  const std::string fifo = *this / "waiting.akb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& verb : {"RestoreHeader " + Q(fifo), "RestoreFileList " + Q(fifo) + ", \"\""}) {
    const auto answer = caller.Call(verb, 5s);
    ASSERT_TRUE(answer.has_value()) << verb << " held the agent";
    EXPECT_EQ(answer->Code, -1);
    // The refusal names the path after the message text, e.g. kNotARegularFile followed by the
    // full path of waiting.akb.
    EXPECT_EQ(answer->Text, agent::msg::kNotARegularFile + fifo);
  }

  // A mail server that accepts connections but never sends a greeting, so a TestMail to it keeps
  // waiting.
  SilentMailServer silent;
  AgentCaller waiting(AgentPipe());
  // Within 300 ms the second caller gets no answer: the test mail is still waiting for the
  // greeting.
  ASSERT_FALSE(waiting.Call("TestMail \"127.0.0.1\", \"\", \"\", \"a@example.com\", \"b@example.com\", " +
                                Q(std::to_string(silent.Port())),
                            300ms)
                   .has_value());  // still waiting for the greeting
  // Meanwhile the first caller must be served within 2 s, so the waiting test mail does not hold
  // the pipe.
  const auto served = caller.Call("GetVersion", 2s);
  ASSERT_TRUE(served.has_value()) << "the test mail held the pipe";
  EXPECT_EQ(served->Code, 0);
  // Closing the silent server makes the pending test mail fail; Await collects that late answer
  // without sending a new request.
  silent.Close();
  const auto failed = waiting.Await(20s);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->Code, -1);
}

// True when the helper returns an account entry for kTestUser.
bool EnsureTestUser() { return pipes::test_support::EnsureTestAccount(kTestUser) != nullptr; }

// A process of an account outside the pipe's access rule must not get a command delivered; needs
// root to make and switch to the test user.
TEST_F(AgentProcess, ACallerOutsideTheAccessRuleIsNotServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a test user and switch to it";
  ASSERT_TRUE(EnsureTestUser());
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  ASSERT_EQ(caller.Must("GetVersion").Code, 0);
  const std::string folder = *this / "refused";
  const struct passwd* user = ::getpwnam(kTestUser);
  // The child gives up groups, then group, then user; after setuid it could no longer change its
  // group, so the order matters.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) ::_exit(3);
    try {
      pipes::TCommunication outsider;
      outsider.SetPipeName("CL" + platform::NewGuidString());
      ::_exit(outsider.Send(AgentPipe(), pipes::mkCommand, 0, "MakeDir " + Q(folder)) ? 1 : 0);
    } catch (...) {
      ::_exit(2);
    }
  }
  // Exit codes of the child: 0 the send failed, 1 the send was delivered, 2 an exception was
  // raised, 3 the user switch failed.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Only 0 passes: the agent's pipe must refuse the outsider before any command is delivered.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: delivered, 2: raised, 3: no user switch";
  EXPECT_EQ(caller.Must("GetVersion").Code, 0);
  EXPECT_FALSE(fs::exists(folder));
}

// Runs Body in a child process switched to the test user; Body's result is the exit code.
template <typename F>
pid_t ForkAsTestUser(F Body) {
  const struct passwd* user = ::getpwnam(kTestUser);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) ::_exit(3);
    try {
      ::_exit(Body());
    } catch (...) {
      ::_exit(2);
    }
  }
  return child;
}

// A forger names as its own reply pipe one that another process serves: of another
// account, or of the agent's own account (as a caller's pipe in the SQL Server process
// is). The agent answers neither; a plain pipe server shows every record that arrives.
TEST_F(AgentProcess, AnAnswerGoesOnlyToAReplyPipeOfTheProcessThatAsked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a test user and switch to it";
  ASSERT_TRUE(EnsureTestUser());
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  ASSERT_EQ(caller.Must("GetVersion").Code, 0);
  // Runs the same check with the stolen pipe served by the test user and by a second root process.
  for (const bool otherAccount : {true, false}) {
    SCOPED_TRACE(otherAccount ? "another account's pipe" : "another process's pipe");
    // ready carries one byte once the listener is up; reached gets one byte for each record the
    // listener receives.
    int ready[2], reached[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(reached), 0);
    // A name of the caller form CL plus GUID, so it passes any check on the form of the name
    // alone.
    const std::string stolen = "CL" + platform::NewGuidString();
    // The listener writes M to reached for every record, signals ready once listening, then sleeps
    // in pause until it is killed below.
    auto serve = [&] {
      pipes::TPipeServer server(".", stolen, platform::PipeAccess::ReplyPipe("root"),
                                [&](const pipes::TPipeRecord&, const platform::PipePeer&) {
                                  [[maybe_unused]] ssize_t n = ::write(reached[1], "M", 1);
                                });
      server.WaitUntilListening();
      [[maybe_unused]] ssize_t n = ::write(ready[1], "!", 1);
      ::pause();
      return 0;
    };
    // ForkAsTestUser runs serve in its child and returns only in the parent; a plain fork returns
    // 0 in the child, which runs serve on the next line.
    pid_t listener = otherAccount ? ForkAsTestUser(serve) : ::fork();
    if (listener == 0) ::_exit(serve());
    char signal = 0;
    // Blocks until the listener is up, so the forged command cannot arrive before the stolen pipe
    // exists.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    {
      // In its own scope so the forger's endpoint is gone before the checks.
      pipes::TCommunication forger;  // an admitted caller naming another process's reply pipe
      forger.SetPipeName(stolen);
      EXPECT_TRUE(forger.Send(AgentPipe(), pipes::mkCommand, 0, "GetOptions"));
    }
    // Serves as a barrier: once this round trip is done, the test treats the forged GetOptions as
    // handled by the agent.
    EXPECT_EQ(caller.Must("GetVersion").Code, 0);  // the forged command has been answered, or not
    ::fcntl(reached[0], F_SETFL, O_NONBLOCK);
    // With the read end made non-blocking, read returns -1 when no byte came; any byte means the
    // agent answered at the stolen pipe.
    EXPECT_EQ(::read(reached[0], &signal, 1), -1) << "the agent answered at a pipe of another process";
    ::kill(listener, SIGKILL);
    ::waitpid(listener, nullptr, 0);
    // Both pipes are closed on each pass, as every pass makes new ones.
    for (int fd : {ready[0], ready[1], reached[0], reached[1]}) ::close(fd);
  }
}

// A member of arkwell-admin talks to the agent's pipe directly: the agent, running as
// root, lists, reads and makes for it only what the member could itself.
TEST_F(AgentProcess, AnAdminMemberUsesNoPathItCouldNotUseItself) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a test user and switch to it";
  ASSERT_TRUE(EnsureTestUser());
  const struct group* admins = pipes::test_support::EnsureTestGroup(platform::PipeAccess::kAdminGroup);
  ASSERT_NE(admins, nullptr);
  const gid_t adminGroup = admins->gr_gid;
  const struct passwd* user = ::getpwnam(kTestUser);
  ASSERT_NE(user, nullptr);
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  // The member reaches the pipes and its own folder, not root's.
  ASSERT_EQ(::chmod(fs::path(FSql->runtime_dir()).parent_path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(FFolder.path().c_str(), 0711), 0);
  const std::string rootOnly = *this / "root-only";
  const std::string own = *this / "own";
  fs::create_directories(rootOnly + "/inside");
  std::ofstream(rootOnly + "/secret.akb") << "data";
  // Only root may enter rootOnly; own and its sub belong to the member.
  ASSERT_EQ(::chmod(rootOnly.c_str(), 0700), 0);
  fs::create_directories(own + "/sub");
  std::ofstream(own + "/mine.akb") << "data";
  ASSERT_EQ(::chown(own.c_str(), user->pw_uid, user->pw_gid), 0);
  ASSERT_EQ(::chown((own + "/sub").c_str(), user->pw_uid, user->pw_gid), 0);

  jobs::TBackupInfo restore;
  restore.FRestoreFiles.Add()->FSourceFile = rootOnly + "/secret.akb";
  // The source is readable by the member, but the MOVE clause in its parameters writes into
  // rootOnly, so the refusal must name evil.mdf.
  jobs::TBackupInfo moved;
  jobs::TRestoreFileInfo* file = moved.FRestoreFiles.Add();
  file->FSourceFile = own + "/mine.akb";
  file->FParams = ", MOVE 'Sample' TO '" + rootOnly + "/evil.mdf'";
  jobs::TBackupInfo backup;
  backup.BackupFolder = rootOnly;
  // Root's files in a folder the member may list but not change: a mask is judged file by
  // file, and a restore that would move its file away needs the right to remove it.
  const std::string listed = *this / "listed";
  // listed keeps its default mode, so the member may list it and read open.akb but not sealed.akb
  // (0600) and may not remove files from it.
  fs::create_directories(listed);
  std::ofstream(listed + "/open.akb") << "data";
  std::ofstream(listed + "/sealed.akb") << "data";
  ASSERT_EQ(::chmod((listed + "/sealed.akb").c_str(), 0600), 0);
  jobs::TBackupInfo masked, hiddenMask;
  // The mask matches sealed.akb too, and the refusal must name that file, as a mask is judged file
  // by file.
  masked.FRestoreFiles.Add()->FSourceFile = listed + "/*.akb";
  // The member cannot list rootOnly, so the refusal names the mask as given.
  hiddenMask.FRestoreFiles.Add()->FSourceFile = rootOnly + "/*.akb";  // matched only where the member may list
  jobs::TBackupInfo movedAway;
  // open.akb is readable, but moving it to own after the restore would remove it from listed,
  // which the member may not do.
  movedAway.FRestoreFiles.Add()->FSourceFile = listed + "/open.akb";
  movedAway.MoveTo = true;
  movedAway.MoveToFolder = own;
  // A shared folder with the sticky bit: the member may add files, not purge or replace others'.
  const std::string shared = *this / "shared";
  fs::create_directories(shared);
  // 01777 is world-writable with the sticky bit: anyone adds files, only owners remove theirs.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  jobs::TBackupInfo purging, purgingRestore;
  purging.BackupFolder = shared;
  purging.BackupDelete = true;
  purgingRestore.MoveToFolder = shared;  // purged after a restore even when nothing is moved there
  purgingRestore.RestoreDelete = true;
  const std::string refused = agent::msg::kPathNotForCaller;
  // Options that would have the agent write later backups, its history or its templates
  // where the member may not write.
  jobs::TOption current;
  // Read as root before the fork; each options row below changes one folder of this copy.
  current.LoadFromPayload(AgentCaller(AgentPipe()).Must("GetOptions").Text);
  // Takes a pointer to a folder member, e.g. &TOption::LogFolder with rootOnly, and returns a
  // SetOptions command whose payload differs from the current options only in that folder.
  auto options = [&](std::string jobs::TOption::*Folder, const std::string& Path) {
    jobs::TOption changed = current;
    changed.*Folder = Path;
    return "SetOptions " + Q(changed.SaveToPayload());
  };
  // text "" means a listing whose records are counted; "-" accepts any text. GetDir of own expects
  // 2 records, sub and mine.akb; of rootOnly none.
  const struct {
    std::string command;
    int code;
    std::string text;  // "": a listing, checked for its records below
    size_t records;
  } calls[] = {
      {"GetDir " + Q(rootOnly), 0, "", 0},
      {"GetDir " + Q(own), 0, "", 2},
      {"TestDir " + Q(rootOnly + "/inside") + ", \"0\"", -1, agent::msg::kFolderNotExists, 0},
      {"TestDir " + Q(own) + ", \"1\"", 0, "-", 0},
      {"MakeDir " + Q(rootOnly + "/new"), -1, refused + rootOnly + "/new", 0},
      {"MakeDir " + Q(own + "/new"), 0, agent::msg::kFolderCreated, 0},
      {"RestoreHeader " + Q(rootOnly + "/secret.akb"), -1, refused + rootOnly + "/secret.akb", 0},
      {"Restore " + Q(restore.SaveToPayload()), -1, refused + rootOnly + "/secret.akb", 0},
      {"Restore " + Q(moved.SaveToPayload()), -1, refused + rootOnly + "/evil.mdf", 0},
      {"Backup " + Q(backup.SaveToPayload()), -1, refused + rootOnly, 0},
      {"Restore " + Q(masked.SaveToPayload()), -1, refused + listed + "/sealed.akb", 0},
      {"Restore " + Q(hiddenMask.SaveToPayload()), -1, refused + rootOnly + "/*.akb", 0},
      {"Restore " + Q(movedAway.SaveToPayload()), -1, refused + listed + "/open.akb", 0},
      {"Backup " + Q(purging.SaveToPayload()), -1, refused + shared, 0},
      {"Restore " + Q(purgingRestore.SaveToPayload()), -1, refused + shared, 0},
      {options(&jobs::TOption::LogFolder, rootOnly), -1, refused + rootOnly, 0},
      {"AddTemplate \"{0F0F0F0F-1111-2222-3333-444444444444}\", \"Nightly\", \"0A0B\"", 0,
       agent::msg::kTemplateCreated, 0},
      {options(&jobs::TOption::BackupFolder, rootOnly + "/inside"), -1, refused + rootOnly + "/inside", 0},
      {options(&jobs::TOption::BackupFolder, own), 0, agent::msg::kOptionsSaved, 0},
  };
  // The child writes one line per call into this pipe; the parent checks them after the child
  // exits.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t member = ::fork();
  if (member == 0) {
    // The admin group becomes the only supplementary group, so the member reaches the pipe through
    // that group and uses files with its own rights.
    if (::setgroups(1, &adminGroup) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) ::_exit(3);
    std::string lines;
    try {
      AgentCaller caller(AgentPipe());
      for (const auto& c : calls) {
        const auto answer = caller.Call(c.command);
        std::string got = !answer ? "no answer" : std::to_string(answer->Code) + " " + answer->Text;
        // A listing row passes on its record count, a text row on exact text or "-"; otherwise got
        // keeps the code and text for the report.
        if (answer && answer->Code == c.code && c.text.empty())
          got = answer->Code == c.code && agent::ReadTableReply(answer->Text).Records.size() == c.records ? "ok" : got;
        else if (answer && answer->Code == c.code && (c.text == "-" || answer->Text == c.text))
          got = "ok";
        // Newlines in an answer would split one call's report over several lines and upset the
        // count below.
        std::replace(got.begin(), got.end(), '\n', ' ');
        lines += c.command.substr(0, 60) + ": " + got.substr(0, 200) + "\n";
      }
    } catch (const std::exception& error) {
      // An exception ends the calls early; the line count check below then fails.
      lines += std::string("raised: ") + error.what() + "\n";
    }
    [[maybe_unused]] ssize_t n = ::write(report[1], lines.data(), lines.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string lines;
  char buffer[4096];
  // Reads until end of file, which comes once the child exits, since the parent closed its write
  // end first.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(member, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: no user switch";
  std::istringstream answers(lines);
  size_t checked = 0;
  // The verdict is what follows the last ": "; any other value fails with the whole line shown.
  for (std::string line; std::getline(answers, line); ++checked)
    EXPECT_EQ(line.substr(line.rfind(": ") + 2), "ok") << line;
  // Guards against lost lines: one line for each of the calls.
  EXPECT_EQ(checked, std::size(calls)) << lines;
  EXPECT_FALSE(fs::exists(rootOnly + "/new"));
  EXPECT_TRUE(fs::exists(listed + "/open.akb"));
  EXPECT_TRUE(fs::exists(listed + "/sealed.akb"));
  // The refused log folder change kept the template store out of rootOnly even though AddTemplate
  // succeeded.
  EXPECT_FALSE(fs::exists(rootOnly + "/Template.dat"));
  EXPECT_TRUE(fs::is_directory(own + "/new"));
  AgentCaller root(AgentPipe());  // root keeps the agent's rights
  // Root still lists rootOnly with its 2 entries, inside and secret.akb.
  EXPECT_EQ(agent::ReadTableReply(root.Must("GetDir " + Q(rootOnly)).Text).Records.size(), 2u);
  jobs::TOption kept;
  kept.LoadFromPayload(root.Must("GetOptions").Text);
  // The member's refused log folder change left the log folder as it was, while its allowed backup
  // folder change to own was kept.
  EXPECT_EQ(kept.LogFolder, current.LogFolder);
  EXPECT_EQ(kept.BackupFolder, own);
  // The change refused to the member is accepted from root.
  EXPECT_EQ(root.Must(options(&jobs::TOption::LogFolder, rootOnly)).Code, 0);
}

// A killed caller must leave nothing in the runtime folder, and an agent killed by SIGKILL must
// start again over the socket it left.
TEST_F(AgentProcess, PipesOfKilledProcessesAreGoneOrReplacedAtTheNextStart) {
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  ASSERT_EQ(caller.Must("GetVersion").Code, 0);
  const fs::path runtime = FSql->runtime_dir();
  // Lists every name below the runtime folder; before and after must compare equal in order.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(runtime)) names.push_back(entry.path().filename());
    return names;
  };
  const std::vector<std::string> before = entries();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child opens a caller with its reply pipe, reports ready and waits until it is killed.
  const pid_t caller2 = ::fork();  // a second caller with its reply pipe, killed mid-call
  if (caller2 == 0) {
    AgentCaller second(AgentPipe());
    [[maybe_unused]] ssize_t n = ::write(ready[1], "!", 1);
    ::pause();
    ::_exit(0);
  }
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::kill(caller2, SIGKILL);
  ::waitpid(caller2, nullptr, 0);
  EXPECT_EQ(entries(), before) << "a killed caller left its reply pipe behind";

  pid_t agent = 0;
  // The agent's pid comes from the pid file in the runtime folder; 0 means none was read.
  std::ifstream(runtime / (std::string(kServiceName) + ".pid")) >> agent;
  ASSERT_GT(agent, 0);
  ::kill(agent, SIGKILL);
  ASSERT_TRUE(WaitForState(platform::ServiceState::Stopped));
  // A killed agent cannot remove its socket, so the restart below must replace it to serve again.
  EXPECT_TRUE(fs::is_socket(PipeSocket()));  // left behind by the killed agent
  FControl->Start(kServiceName);
  EXPECT_EQ(caller.Must("GetVersion").Code, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(AgentProcess, AWrongLoginLeavesTheServiceStopped) {
  // Overwrites the fixture's registration with a wrong SQL password before install; the agent must
  // stop itself without making its socket.
  RegisterInstance("not-the-password");
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  EXPECT_TRUE(WaitForState(platform::ServiceState::Stopped));
  EXPECT_FALSE(fs::exists(PipeSocket()));
}

// Backup folders come from three places: the options, a SQL Server Agent job's payload and a
// template whose pattern adds the database name.
TEST_F(AgentProcess, PartialFilesOfKilledBackupsAreRemovedAtTheStartInEveryFolderItsJobsName) {
  const std::string folder = *this / "backups";            // the options' default folder
  const std::string scheduled = *this / "scheduled";       // a SQL Server Agent job's folder
  const std::string templated = *this / "templated/Sales";  // a template's, by database
  for (const std::string& made : {folder, scheduled, templated}) fs::create_directories(made);
  jobs::TOption options;
  agent::SetInstance(options, kInstance);
  options.BackupFolder = folder;
  options.LogFolder = *this / "log";
  agent::SaveToRegistry(options);

  jobs::TBackupInfo nightly;
  nightly.BackupFolder = scheduled;
  nightly.BackupFilename = "nightly";
  nightly.FDatabases.Add()->DatabaseName = "Sales";
  nightly.FDatabases.Items(0)->Selected = true;
  jobs::TScheduleList slot;
  slot.FJobName = "Nightly backup";
  jobs::TConnectionProperties login;
  login.ServerName = "127.0.0.1," + std::to_string(FSql->port());
  login.AuthenticationMode = 1;
  login.LoginName = "sa";
  login.Password = FSql->sa_password();
  jobs::SqlConnection sql(login);
  jobs::SqlQuery query(sql);
  // Stored through the SQL connection as a job named Nightly backup, so the agent can find
  // scheduled.
  jobs::CreateJob(query, slot, "backup", nightly.SaveToPayload());  // as the console makes it
  jobs::TBackupInfo weekly;
  weekly.Assign(nightly);
  weekly.BackupFolder = *this / "templated";
  // With <database> standing for Sales, the template's files go to templated/Sales, the folder
  // made above.
  weekly.BackupFilename = "<database>/weekly";
  agent::InsertTemplate(options.LogFolder, "{0F0F0F0F-1111-2222-3333-444444444444}", "Weekly", weekly.SaveToPayload());

  // Held open by this process, the claim marks a backup still writing; the agent must leave it.
  const auto live = platform::ClaimedFile::Claim(scheduled + "/live.akb.partial", 0600);  // a backup still writing
  ASSERT_TRUE(live.has_value());
  // Partial files with no live claim in all three folders; each must be gone after the start.
  for (const std::string& in : {folder, scheduled, templated}) std::ofstream(in + "/killed.akb.partial") << "cut short";
  std::ofstream(folder + "/other.akb") << "a finished backup";
  std::ofstream(*this / "elsewhere.akb.partial") << "not in a backup folder";
  // A link in a backup folder to a partial file outside them; both the link and its target must be
  // kept.
  fs::create_symlink(*this / "elsewhere.akb.partial", folder + "/link.akb.partial");
  // Installed and started only after every file exists, so the cleanup at start sees them all.
  Install();
  if (IsSkipped()) return;
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  EXPECT_EQ(caller.Must("GetVersion").Code, 0);
  for (const std::string& in : {folder, scheduled, templated})
    EXPECT_FALSE(fs::exists(in + "/killed.akb.partial")) << in;
  for (const std::string& kept : {scheduled + "/live.akb.partial", folder + "/other.akb", folder + "/link.akb.partial",
                                  *this / "elsewhere.akb.partial"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
}

}  // namespace
