// backupcommand against a fake agent run as a service by the platform's launcher: text and
// table replies, replies in many pieces, output parameters, the agent's service started
// when stopped, and an agent that stops, dies or restarts while a call waits.
#include <gtest/gtest.h>

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "standin/ods/ExtendedProcLoader.h"
#include "xproc/AgentAccounts.h"
#include "xproc/AgentClient.h"
#include "xproc/AgentNames.h"
#include "xproc/BackupCommand.h"
#include "xproc/Messages.h"
#include "xproc/TimeLimits.h"
#include "xproc/tests/SrvCall.h"

namespace xproc {
namespace {

using namespace std::chrono_literals;
using test::CodeOutput;
using test::Command;
using test::Param;
using test::RpcParameter;
using test::SqlType;
using test::SrvCall;
using test::TextOutput;
using test::Value;

const std::string kInstance;  // the default instance: server name "MSSQLSERVER"
// Matches AgentServiceName("") for the default instance.
const std::string kService = "ArkwellService";

// Shortens the service checks, start polling and start timeout so that failing cases end quickly;
// the verb time limits keep the TAgentTimings defaults.
TAgentTimings Fast() {
  TAgentTimings timings;
  timings.ServiceCheck = 300ms;
  timings.StartPoll = 50ms;
  timings.StartTimeout = 5s;
  return timings;
}

struct CallResult {
  // Stays XP_ERROR unless a call sets it.
  SRVRETCODE status = XP_ERROR;
  standin::ods::test::RecordingSink sink;
  std::vector<std::optional<Value>> outputs;

  // The single row of ReturnCode and ReturnInfo.
  int Code() const { return static_cast<int>(sink.sets.at(0).rows.at(0).at(0).i); }
  const Value& Info() const { return sink.sets.at(0).rows.at(0).at(1); }
};

// A real service control that counts the state queries made through it.
class CountingServices : public platform::ServiceControl {
 public:
  // Forwards every call to the real control; only QueryState is counted.
  explicit CountingServices(platform::ServiceControl& real) : real_(real) {}
  void Install(const platform::ServiceDefinition& service) override { real_.Install(service); }
  void Uninstall(const std::string& name) override { real_.Uninstall(name); }
  void Start(const std::string& name) override { real_.Start(name); }
  void Stop(const std::string& name) override { real_.Stop(name); }
  platform::ServiceState QueryState(const std::string& name) override {
    ++queries;
    return real_.QueryState(name);
  }
  int queries = 0;

 private:
  platform::ServiceControl& real_;
};

class BackupCommandTest : public ::testing::Test {
 protected:
  // Each test gets its own mkdtemp directory, and the runtime and configuration directories named
  // by the environment are placed inside it.
  void SetUp() override {
    char pattern[] = "/tmp/arkwell-xproc-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("ARKWELL_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    ::setenv("ARKWELL_CONFIG_DIR", (dir_ + "/etc").c_str(), 1);
    services_ = platform::ServiceControl::Launcher(5s);
    // The fake agent runs as the service with the instance and the starts file. The tests treat
    // the number of lines in that file as the number of agent starts.
    services_->Install({kService, "Arkwell Service", XPROC_FAKE_AGENT, {kInstance, StartsFile()}});
  }
  void TearDown() override {
    services_->Uninstall(kService);
    std::filesystem::remove_all(dir_);
  }

  std::string StartsFile() const { return dir_ + "/starts"; }
  // A missing file opens as a failed stream, so the count is 0.
  int Starts() const {
    std::ifstream in(StartsFile());
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // One call through RunBackupCommand with fast checks.
  CallResult Run(std::vector<RpcParameter> params, TAgentTimings timings = Fast()) {
    SrvCall call(std::move(params));
    TAgentClient client(*services_, timings);
    CallResult result;
    result.status = RunBackupCommand(&call.proc, client);
    call.proc.Finish();
    result.sink = call.sink;
    result.outputs = call.proc.output_values();
    return result;
  }

  // One call of the exported procedure of libxp_arkwell.so, as the stand-in makes it.
  CallResult CallLibrary(const std::vector<RpcParameter>& params,
                         const standin::ods::CallContext& context = {"backupcommand", "MSSQLSERVER", "sa", true}) {
    // The context names the procedure, server, login and a flag that
    // ACallerOutsideSysadminIsRefusedWhateverItAsks sets to false for a caller outside sysadmin.
    standin::ods::ExtendedProcLoader loader(XPROC_LIBRARY_DIR);
    CallResult result;
    const auto outcome = loader.Call("libxp_arkwell.so", "backupcommand", context, params, result.sink);
    // Without a run, status and outputs would hold only their defaults.
    EXPECT_TRUE(outcome.ran);
    result.status = outcome.return_status;
    result.outputs = outcome.outputs;
    return result;
  }

  std::string dir_;
  std::unique_ptr<platform::ServiceControl> services_;
};

TEST_F(BackupCommandTest, TheLibraryStartsTheStoppedServiceAndReturnsTheReplyAsRowAndOutputs) {
  ASSERT_EQ(services_->QueryState(kService), platform::ServiceState::Stopped);
  // "Text 0 9.8.7" asks the fake agent for a text reply with code 0 and text "9.8.7", as the later
  // cases show.
  const CallResult r = CallLibrary({Command("Text 0 9.8.7"), CodeOutput(), TextOutput()});
  EXPECT_EQ(r.status, XP_NOERROR);
  EXPECT_TRUE(r.sink.messages.empty());
  ASSERT_EQ(r.sink.sets.size(), 1u);
  const auto& columns = r.sink.sets[0].columns;
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].name, "ReturnCode");
  EXPECT_EQ(columns[0].type, SqlType::Int);
  EXPECT_EQ(columns[1].name, "ReturnInfo");
  EXPECT_EQ(columns[1].type, SqlType::VarChar);
  EXPECT_EQ(columns[1].size, 8000);
  ASSERT_EQ(r.sink.sets[0].rows.size(), 1u);
  EXPECT_EQ(r.Code(), 0);
  EXPECT_EQ(r.Info().s, "9.8.7");
  // Index 0 is the command; indexes 1 and 2 are the output parameters 2 and 3.
  EXPECT_EQ(r.outputs[1]->i, 0);
  EXPECT_EQ(r.outputs[2]->s, "9.8.7");
  ASSERT_FALSE(r.sink.dones.empty());
  EXPECT_FALSE(r.sink.dones.back().error);
  EXPECT_EQ(services_->QueryState(kService), platform::ServiceState::Running);
  EXPECT_EQ(Starts(), 1);
}

TEST_F(BackupCommandTest, ACallerOutsideSysadminIsRefusedWhateverItAsks) {
  // Verbs that only read, restore, or list a directory are all refused alike.
  for (const char* command : {"GetVersion", "Restore \"0A0B\"", "GetDir \"/root\""}) {
    const CallResult r = CallLibrary({Command(command), CodeOutput(), TextOutput()},
                                     {"backupcommand", "MSSQLSERVER", "operator", false});
    EXPECT_EQ(r.status, XP_ERROR) << command;
    ASSERT_EQ(r.sink.messages.size(), 1u) << command;
    EXPECT_EQ(r.sink.messages[0].number, msg::kNotSysadminErrorNumber);
    EXPECT_NE(r.sink.messages[0].text.find("sysadmin"), std::string::npos) << r.sink.messages[0].text;
    EXPECT_NE(r.sink.messages[0].text.find("'operator'"), std::string::npos) << r.sink.messages[0].text;
    EXPECT_TRUE(r.sink.sets.empty()) << command;
  }
  EXPECT_EQ(Starts(), 0);  // nothing reached the agent's service
  EXPECT_EQ(services_->QueryState(kService), platform::ServiceState::Stopped);
}

TEST_F(BackupCommandTest, AWaitEndsAtItsVerbsTimeLimit) {
  TAgentTimings timings = Fast();
  timings.CommandLimit = 200ms;
  timings.JobLimit = 1500ms;
  // Each case gives a command, its limit, and the seconds the message shows. "Never" uses
  // CommandLimit and "Backup" uses JobLimit; 200 ms shows as 1 second and 1500 ms as 2.
  for (const auto& [command, limit, seconds] : {std::tuple{"Never", 200ms, "1"}, std::tuple{"Backup \"Never\"", 1500ms, "2"}}) {
    const auto began = std::chrono::steady_clock::now();
    const CallResult r = Run({Command(command), CodeOutput(), TextOutput()}, timings);
    const auto waited = std::chrono::steady_clock::now() - began;
    // The wait lasts at least the limit, with 3 s of slack for starting the service.
    EXPECT_GE(waited, limit) << command;
    EXPECT_LT(waited, limit + 3s) << command;
    // A passed limit is a reply row with rcFailed, not a procedure error.
    EXPECT_EQ(r.status, XP_NOERROR);
    EXPECT_EQ(r.Code(), rcFailed) << command;
    EXPECT_NE(r.Info().s.find(std::string("within ") + seconds + " seconds"), std::string::npos) << r.Info().s;
  }
}

TEST_F(BackupCommandTest, TheLibraryTakesItsTimeLimitFromTheInstanceSettings) {
  // A 1-second CommandTimeLimit stored for the default instance replaces the test's own timings
  // only on the library path.
  platform::KeyStore::Machine().OpenKey(InstanceKeyPath(kInstance), true)->WriteInteger(kCommandTimeLimitValue, 1);
  const auto began = std::chrono::steady_clock::now();
  const CallResult r = CallLibrary({Command("Never"), CodeOutput(), TextOutput()});
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(r.Code(), rcFailed);
  EXPECT_NE(r.Info().s.find("within 1 seconds"), std::string::npos) << r.Info().s;
  // The loaded library keeps the limit it read until the settings are written again.
  platform::KeyStore::Machine().OpenKey(InstanceKeyPath(kInstance), true)->WriteInteger(kCommandTimeLimitValue, 2);
  const CallResult again = CallLibrary({Command("Never"), CodeOutput(), TextOutput()});
  // The second write changes the key store's version, so TStoredTimeLimits reads the limit again.
  EXPECT_NE(again.Info().s.find("within 2 seconds"), std::string::npos) << again.Info().s;
}

TEST_F(BackupCommandTest, TextRepliesGiveTheirCodeAndTextCutTo8000) {
  // Started first, so these cases test replies only and not the start path.
  services_->Start(kService);
  struct Case {
    const char* name;
    RpcParameter command;
    int code;
    std::string text;
  };
  // 8000 digits repeat every ten characters, so they are also the first 8000 characters of the
  // 20000-character reply.
  const std::string digits = [] {
    std::string text;
    for (int i = 0; i < 8000; ++i) text += static_cast<char>('0' + i % 10);
    return text;
  }();
  // NULL reaches the agent as an empty command and gets its invalid-command answer. "Long 20000"
  // arrives in three pieces cut to 8000. An nvarchar value reaches the agent as UTF-8. "Stray"
  // makes the agent send an unrelated reply first, which the call ignores.
  const Case cases[] = {
      {"agent's own code", Command("Text 5 five"), 5, "five"},
      {"failure", Command("Text -1 Folder does not exists."), -1, "Folder does not exists."},
      {"NULL is an empty command", Param(SqlType::VarChar, 8000, Value::Null()), -1, "Invalid command or parameters."},
      {"three pieces", Command("Long 20000"), 0, digits},
      {"nvarchar converted", Param(SqlType::NVarChar, 50, Value::Text("Echo h\xC3\xA9llo")), 0, "Echo h\xC3\xA9llo"},
      {"replies that answer no command of the call's are not taken", Command("Stray"), 0, "its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CallResult r = Run({c.command, CodeOutput(), TextOutput()});
    EXPECT_EQ(r.status, XP_NOERROR);
    EXPECT_EQ(r.Code(), c.code);
    EXPECT_EQ(r.Info().s, c.text);
    EXPECT_EQ(r.outputs[1]->i, c.code);
    EXPECT_EQ(r.outputs[2]->s, c.text);
  }
}

TEST_F(BackupCommandTest, OutputsAreSetOnlyWhenDeclaredAndFitTheirParameter) {
  services_->Start(kService);
  // Parameters not declared OUTPUT are left unset, whatever their type.
  const CallResult input = Run({Command("Text 7 seven"), Param(SqlType::Int, 4, Value::Int(1)),
                                Param(SqlType::VarChar, 100, Value::Text("x"))});
  EXPECT_EQ(input.status, XP_NOERROR);
  EXPECT_FALSE(input.outputs[1].has_value());
  EXPECT_FALSE(input.outputs[2].has_value());

  const CallResult narrow = Run({Command("Text 0 a long text"), CodeOutput(),
                                 Param(SqlType::VarChar, 6, Value::Null(), true)});
  // A varchar(6) output receives the text cut to six bytes.
  EXPECT_EQ(narrow.outputs[2]->s, "a long");
  const CallResult empty = Run({Command("Text 0 "), CodeOutput(), TextOutput()});
  EXPECT_TRUE(empty.Info().is_null());  // a zero-length column value is NULL
  EXPECT_EQ(empty.outputs[2]->s, "");
}

TEST_F(BackupCommandTest, XmlRepliesAreTablesWhateverTheirCode) {
  services_->Start(kService);
  const std::string failedJob =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Info><Structure><Field Name=\"returncode\" Type=\"int\"/>"
      "<Field Name=\"returninfo\" Type=\"char\"/></Structure><Data><Record><returncode>-1</returncode>"
      "<returninfo>Backup failed.</returninfo></Record></Data></Info>";
  // The columns come from the reply's fields. The outputs take the returncode value and the text
  // InfoReplyText joins, even though the code is -1.
  const CallResult failed = Run({Command("Xml -1 " + failedJob), CodeOutput(), TextOutput()});
  EXPECT_EQ(failed.status, XP_NOERROR);
  ASSERT_EQ(failed.sink.sets.size(), 1u);
  EXPECT_EQ(failed.sink.sets[0].columns[0].name, "returncode");
  ASSERT_EQ(failed.sink.sets[0].rows.size(), 1u);
  EXPECT_EQ(failed.sink.sets[0].rows[0][0].i, -1);
  EXPECT_EQ(failed.sink.sets[0].rows[0][1].s, "Backup failed.");
  EXPECT_EQ(failed.outputs[1]->i, -1);
  EXPECT_EQ(failed.outputs[2]->s, "Backup failed.");  // what a job step raises

  // About 14000 characters: two pieces joined in order.
  const CallResult many = Run({Command("Rows 300")});
  ASSERT_EQ(many.sink.sets.size(), 1u);
  ASSERT_EQ(many.sink.sets[0].rows.size(), 300u);
  for (int i : {0, 150, 299}) {
    EXPECT_EQ(many.sink.sets[0].rows[i][0].i, i + 1);
    EXPECT_EQ(many.sink.sets[0].rows[i][1].s, "row " + std::to_string(i + 1));
  }
  ASSERT_FALSE(many.sink.dones.empty());
  // The final done reports the 300 rows sent.
  EXPECT_EQ(many.sink.dones.back().count, 300);
}

TEST_F(BackupCommandTest, ABrokenTableIsAnErrorAndSetsNoOutputs) {
  services_->Start(kService);
  // A reply with Data but no Structure fails as error 20003, carrying the reader's message.
  const CallResult r = Run({Command("Xml 0 <Table><Data/></Table>"), CodeOutput(), TextOutput()});
  EXPECT_EQ(r.status, XP_ERROR);
  ASSERT_EQ(r.sink.messages.size(), 1u);
  EXPECT_EQ(r.sink.messages[0].number, msg::kErrorNumber);
  EXPECT_EQ(r.sink.messages[0].text, msg::kReplyNoStructure);
  // Outputs stay NULL because the table failed before they could be set.
  EXPECT_TRUE(r.outputs[1]->is_null());
  EXPECT_TRUE(r.outputs[2]->is_null());
}

TEST_F(BackupCommandTest, AnAgentThatEndsWhileACallWaitsGivesTheStoppedCode) {
  struct Case {
    const char* name;
    const char* command;
    bool stopService;  // stopped by its manager rather than ending by itself
  };
  const Case cases[] = {
      {"no reply, service stopped", "Never", true},
      {"dies without a reply", "Die", false},
      {"dies after one of two pieces", "Piece", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_->Start(kService);
    std::thread stopper;
    // The stop comes 200 ms into the wait, while the call still has no reply.
    if (c.stopService) stopper = std::thread([&] {
      std::this_thread::sleep_for(200ms);
      services_->Stop(kService);
    });
    const CallResult r = Run({Command(c.command), CodeOutput(), TextOutput()});
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(r.status, XP_NOERROR);
    EXPECT_EQ(r.Code(), rcServiceStopped);
    EXPECT_EQ(r.Info().s, msg::kServiceStopped);
    EXPECT_EQ(r.outputs[1]->i, rcServiceStopped);
    services_->Stop(kService);  // clears what a dead agent left
  }
}

TEST_F(BackupCommandTest, AnAgentRestartedBetweenChecksIsNoticed) {
  services_->Start(kService);
  TAgentTimings timings = Fast();
  // The stop and the start fit inside one check interval, so a running state alone cannot show
  // that the agent was restarted.
  timings.ServiceCheck = 1500ms;  // the restart is over before the first check
  std::atomic<bool> returned{false};
  std::thread restarter([&] {
    std::this_thread::sleep_for(300ms);
    services_->Stop(kService);
    services_->Start(kService);
    // Should the restart go unnoticed, a stop ends the call so that the test fails fast.
    for (int i = 0; i < 100 && !returned; ++i) std::this_thread::sleep_for(100ms);
    // Only reached if the call is still waiting after about ten seconds.
    if (!returned) services_->Stop(kService);
  });
  const auto began = std::chrono::steady_clock::now();
  const CallResult r = Run({Command("Never")}, timings);
  const auto waited = std::chrono::steady_clock::now() - began;
  returned = true;
  restarter.join();
  EXPECT_EQ(r.Code(), rcServiceStopped);
  EXPECT_LT(waited, 5s);
  // One start from the test, one from the restarter; the call started none.
  EXPECT_EQ(Starts(), 2);
}

// The agent holds the connection of the last call open: the next call asks the service
// manager nothing. An agent stopped since then has closed it, and the call starts it again.
TEST_F(BackupCommandTest, ACallWhileTheAgentHoldsTheLastCallsConnectionAsksNoServiceManager) {
  CountingServices counting(*services_);
  const auto call = [&] {
    SrvCall srv({Command("Text 0 9.8.7")});
    TAgentClient client(counting, Fast());
    EXPECT_EQ(RunBackupCommand(&srv.proc, client), XP_NOERROR);
    srv.proc.Finish();
    EXPECT_EQ(srv.sink.sets.at(0).rows.at(0).at(1).s, "9.8.7");
  };
  call();
  // The first call found the service stopped, so it queried the service manager and started the
  // agent.
  EXPECT_GT(counting.queries, 0);  // stopped: started
  counting.queries = 0;
  call();
  EXPECT_EQ(counting.queries, 0);
  services_->Stop(kService);
  call();
  EXPECT_GT(counting.queries, 0);
  // The first call and the call after the stop each started the agent.
  EXPECT_EQ(Starts(), 2);
}

TEST_F(BackupCommandTest, AServiceThatCannotStartGivesItsReason) {
  // An uninstalled service cannot be started, so the call must report the manager's reason.
  services_->Uninstall(kService);
  const CallResult r = Run({Command("Text 0 x"), CodeOutput()});
  EXPECT_EQ(r.status, XP_NOERROR);
  EXPECT_EQ(r.Code(), rcServiceNotStarted);
  const std::string info = r.Info().s;
  EXPECT_EQ(info.rfind(std::string(msg::kCantStartService) + " ", 0), 0u) << info;  // a space, then the reason
  // The reason after the space must not be empty.
  EXPECT_GT(info.size(), std::string(msg::kCantStartService).size() + 1);
  EXPECT_EQ(r.outputs[1]->i, rcServiceNotStarted);
}

TEST_F(BackupCommandTest, TwoCallsThatStartTheServiceTogetherBothGetTheirReply) {
  CallResult first, second;
  std::thread other([&] { first = Run({Command("Text 0 first")}); });
  second = Run({Command("Text 0 second")});
  other.join();
  EXPECT_EQ(first.Code(), 0);
  EXPECT_EQ(first.Info().s, "first");
  EXPECT_EQ(second.Code(), 0);
  EXPECT_EQ(second.Info().s, "second");
  // Both calls found the service stopped, yet it started only once, and each call got its own
  // reply.
  EXPECT_EQ(Starts(), 1);
}

// Runs the foreign caller as `uid` against `pipe`; its exit code.
int DeliverAs(uid_t uid, const std::string& pipe) {
  const std::string program = XPROC_FOREIGN_CALLER, user = std::to_string(uid);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(pipe.c_str()),
                  const_cast<char*>(user.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BackupCommandTest, AReplyPipeTakesNoMessageFromAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a caller under another account";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // the other account may reach the pipe's file
  pipes::TCommunication endpoint;
  // The pipe admits only the accounts that ReplyPipeAccess gives for the instance.
  endpoint.Listen(NewReplyPipeName(), ReplyPipeAccess(kInstance));
  constexpr uid_t kNobody = 65534;
  // The foreign caller exits with 1 when refused, and nothing is listed.
  EXPECT_EQ(DeliverAs(kNobody, endpoint.PipeName()), 1);
  EXPECT_EQ(endpoint.Received()->Count(), 0u);
  EXPECT_EQ(DeliverAs(::geteuid(), endpoint.PipeName()), 0);  // taken, but it answers no command of the pipe's
  pipes::TCommunication sender;
  sender.SetPipeName(NewReplyPipeName());
  // The sender has its own reply pipe name, and the endpoint must still take this message after
  // the refused one.
  ASSERT_TRUE(sender.Send(endpoint.PipeName(), pipes::mkCommand, 0, "after it"));
  // The acknowledgement goes out before the record is handed on, so the caller may end
  // a moment before the message shows in the list; records are handed on in turn.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (endpoint.Received()->Count() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(endpoint.Received()->Count(), 1u);
  EXPECT_EQ(endpoint.Received()->Items(0)->FData, "after it");
}

// An agent run as another account than root and arkwell is admitted once the instance's
// setting names that account; without the setting, root and arkwell are.
TEST_F(BackupCommandTest, TheAgentsAccountsAreTheInstancesSettingElseRootAndArkwell) {
  const platform::KeyStore root = platform::KeyStore::Machine();
  const auto key = root.OpenKey(InstanceKeyPath(kInstance), true);
  // With no setting, an empty setting or only separators, the default is root and arkwell. Names
  // may be split by commas, spaces or tabs. Another instance, "OTHER", always keeps the default.
  const struct {
    const char* setting;  // nullptr: none
    std::vector<std::string> accounts;
  } cases[] = {
      {nullptr, {"root", "arkwell"}},
      {"", {"root", "arkwell"}},
      {" , ", {"root", "arkwell"}},
      {"svc-backup", {"svc-backup"}},
      {"root, svc-backup\tother", {"root", "svc-backup", "other"}},
  };
  for (const auto& c : cases) {
    if (c.setting) key->WriteString(kAgentAccountsValue, c.setting);
    else key->DeleteValue(kAgentAccountsValue);
    EXPECT_EQ(StoredAgentAccounts(kInstance, root), c.accounts) << (c.setting ? c.setting : "(none)");
    EXPECT_EQ(StoredAgentAccounts("OTHER", root), (std::vector<std::string>{"root", "arkwell"}));
  }

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a caller under another account";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  constexpr uid_t kNobody = 65534;
  const passwd* nobody = ::getpwuid(kNobody);
  ASSERT_NE(nobody, nullptr);
  // Names nobody beside root, so a pipe listening after this write admits it.
  key->WriteString(kAgentAccountsValue, std::string("root,") + nobody->pw_name);
  pipes::TCommunication admitting;
  admitting.Listen(NewReplyPipeName(), ReplyPipeAccess(kInstance));
  EXPECT_EQ(DeliverAs(kNobody, admitting.PipeName()), 0) << "the named account is refused";
  key->DeleteValue(kAgentAccountsValue);
  pipes::TCommunication refusing;
  // A new pipe listens after the setting is deleted, so it has only the default accounts.
  refusing.Listen(NewReplyPipeName(), ReplyPipeAccess(kInstance));
  EXPECT_EQ(DeliverAs(kNobody, refusing.PipeName()), 1) << "an account the setting no longer names is admitted";
}

}  // namespace
}  // namespace xproc
