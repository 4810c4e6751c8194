// The agent service object without a server: how it finds its instance and the names it
// derives, and what its release timer frees.
#include <gtest/gtest.h>

#include "agent/tests/AgentTestFolders.h"
#include "agent/host/AgentOptions.h"
#include "agent/host/BackupAgent.h"
#include "agent/host/InstanceNames.h"
#include "platform/DataProtection.h"
#include "platform/Paths.h"
#include "platform/ServiceControl.h"

using namespace agent;

namespace {

const std::string kSep(1, kLoginFieldSeparator);

// The default instance gets the bare service and display names and a pipe name that ends in the
// underscore; a named instance keeps its case in the service and pipe names and is upper-cased
// only in the display name.
TEST(InstanceNames, FollowTheInstance) {
  const struct {
    std::string instance, service, display, pipe;
  } cases[] = {
      {"", "ArkwellService", "Arkwell Service", "arkwell\\Hx4nLw8Jv2_"},
      {"sales", "ArkwellServicesales", "Arkwell Service (SALES)", "arkwell\\Hx4nLw8Jv2_sales"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServiceNameFor(c.instance), c.service);
    EXPECT_EQ(DisplayNameFor(c.instance), c.display);
    EXPECT_EQ(AgentPipeNameFor(c.instance), c.pipe);
  }
}

// Without any cluster value the server is (LOCAL); the older shared key then applies to every
// instance, and an instance's own key outranks it only for that instance, which is why the default
// instance still reads OLDVIRT.
TEST(InstanceNames, ServerNameTakesARegisteredClusterName) {
  AgentTestFolders folders;
  const platform::KeyStore root = folders.Machine();
  EXPECT_EQ(ServerNameForInstance("", root), "(LOCAL)");
  EXPECT_EQ(ServerNameForInstance("sales", root), "(LOCAL)\\sales");
  root.OpenKey("SOFTWARE\\Microsoft\\MSSQLServer\\Cluster", true)->WriteString("ClusterName", "OLDVIRT");
  EXPECT_EQ(ServerNameForInstance("sales", root), "OLDVIRT\\sales");
  root.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\sales\\Cluster", true)->WriteString("ClusterName", "VIRT");
  EXPECT_EQ(ServerNameForInstance("sales", root), "VIRT\\sales");
  EXPECT_EQ(ServerNameForInstance("", root), "OLDVIRT");
}

// The last field has no separator after it, so it reads empty until one is appended; four bare
// separators give empty fields.
TEST(InstanceNames, LoginFields) {
  const std::string login = "svc" + kSep + "svcpw" + kSep + "sa" + kSep + "pw";  // last separator missing
  EXPECT_EQ(LoginField(login, lfServiceAccount), "svc");
  EXPECT_EQ(LoginField(login, lfServicePassword), "svcpw");
  EXPECT_EQ(LoginField(login, lfSqlLogin), "sa");
  EXPECT_EQ(LoginField(login, lfSqlPassword), "");
  EXPECT_EQ(LoginField(login + kSep, lfSqlPassword), "pw");
  EXPECT_EQ(LoginField(kSep + kSep + kSep + kSep, lfSqlLogin), "");
  EXPECT_EQ(LoginField("", lfServiceAccount), "");
}

class AgentInstance : public ::testing::Test {
 protected:
  // Login is stored protected with machine scope, in the form the agent reads; an empty Login
  // writes no value at all.
  void AddInstance(const std::string& Name, const std::string& Path, const std::string& Login = "") {
    const auto key = folders_.Machine().OpenKey(InstanceKeyPath(Name), true);
    key->WriteString("Path", Path);
    if (!Login.empty()) key->WriteString("Login", platform::Protect(Login, platform::ProtectionScope::Machine));
  }
  std::unique_ptr<TBackupAgent> MakeAgent() {
    TAgentSetup setup;
    setup.ProgramFile = program_;
    setup.Root = folders_.Machine();
    setup.EventSink = sink_;
    return std::make_unique<TBackupAgent>(std::move(setup));
  }

  AgentTestFolders folders_;
  // The program's folder is opt/agent under the test folders; each instance's Path is matched
  // against it.
  std::string program_ = folders_ / "opt/agent/arkwell-service";
  std::shared_ptr<platform::RecordingEventSink> sink_ = std::make_shared<platform::RecordingEventSink>();
};

// Case and a trailing slash are ignored, so both sales and stock match; sales wins by coming first
// in key-store order, and other names a different folder.
TEST_F(AgentInstance, TheFirstSubkeyNamingTheProgramFolderWins) {
  AddInstance("other", folders_ / "opt/elsewhere/");
  AddInstance("sales", folders_ / "OPT/Agent");
  AddInstance("stock", folders_ / "opt/agent/");
  auto agent = MakeAgent();
  EXPECT_EQ(agent->Error(), "");
  EXPECT_EQ(agent->Instance(), "sales");
  EXPECT_EQ(agent->ServiceName(), "ArkwellServicesales");
  EXPECT_EQ(agent->DisplayName(), "Arkwell Service (SALES)");
  EXPECT_EQ(agent->Server().FOptions.FInstanceKey, "sales");
}

// The (local) subkey maps to the empty instance name; a Login with backup and pw as fields 3 and 4
// gives SQL authentication (mode 1) with that login and password, and the timeout is the agent's
// 100 seconds.
TEST_F(AgentInstance, TheLocalSubkeyInAnyCaseIsTheDefaultInstance) {
  AddInstance("(local)", folders_ / "opt/agent", "svc" + kSep + "" + kSep + "backup" + kSep + "pw" + kSep);
  auto agent = MakeAgent();
  EXPECT_EQ(agent->Instance(), "");
  EXPECT_EQ(agent->ServiceName(), "ArkwellService");
  EXPECT_EQ(agent->DisplayName(), "Arkwell Service");
  EXPECT_EQ(agent->PipeName(), "arkwell\\Hx4nLw8Jv2_");
  const jobs::TConnectionProperties& connection = agent->Server().ConnectionProperties();
  EXPECT_EQ(connection.ServerName, "(LOCAL)");
  EXPECT_EQ(connection.LoginName, "backup");
  EXPECT_EQ(connection.Password, "pw");
  EXPECT_EQ(connection.AuthenticationMode, 1);
  EXPECT_EQ(connection.ConnectionTimeOut, 100);
  EXPECT_EQ(agent->Server().FOptions.FInstanceKey, "(local)");
}

// Without a Login value the connection has authentication mode 0, and the named instance's server
// name is (LOCAL)\sales.
TEST_F(AgentInstance, WithoutLoginTheConnectionUsesTheSystemsAuthentication) {
  AddInstance("sales", folders_ / "opt/agent");
  auto agent = MakeAgent();
  EXPECT_EQ(agent->Server().ConnectionProperties().ServerName, "(LOCAL)\\sales");
  EXPECT_EQ(agent->Server().ConnectionProperties().AuthenticationMode, 0);
}

// Records what an agent registers.
class RecordingServices : public platform::ServiceControl {
 public:
  void Install(const platform::ServiceDefinition& Service) override { Installed.push_back(Service); }
  void Uninstall(const std::string&) override {}
  void Start(const std::string&) override {}
  void Stop(const std::string&) override {}
  platform::ServiceState QueryState(const std::string&) override { return platform::ServiceState::Stopped; }
  std::vector<platform::ServiceDefinition> Installed;
};

// The account is the Login's first field, and root or empty leaves the definition without an
// account. The writable folders are the test store's config and data folders plus the pipe folder
// in the runtime folder, and a backup folder set in the instance's Options key is appended last.
TEST_F(AgentInstance, ItRegistersUnderItsServiceAccountConfinedToTheFoldersItWrites) {
  const struct {
    std::string account, user;
  } cases[] = {{"svc", "svc"}, {"root", ""}, {"", ""}};
  for (const auto& c : cases) {
    // Rewriting the same instance key each round replaces the Login, and the fresh agent made
    // below reads the new one.
    AddInstance("sales", folders_ / "opt/agent", c.account + kSep + "svcpw" + kSep + "sa" + kSep + "sapw" + kSep);
    auto agent = MakeAgent();
    RecordingServices services;
    agent->Install(services);
    ASSERT_EQ(services.Installed.size(), 1u);
    const platform::ServiceDefinition& unit = services.Installed[0];
    EXPECT_EQ(unit.name, "ArkwellServicesales");
    EXPECT_EQ(unit.program, program_);
    EXPECT_EQ(unit.account, c.user) << c.account;
    EXPECT_EQ(unit.writableFolders, (std::vector<std::string>{folders_ / "config", folders_ / "data",
                                                                platform::RuntimeDir() + "/arkwell"}));
    // The service password, field 2, must not appear in the unit text generated from the
    // definition.
    EXPECT_EQ(platform::SystemdUnitText(unit).find("svcpw"), std::string::npos);  // no password in a unit
  }
  folders_.Machine().OpenKey(OptionsKeyPath("sales"), true)->WriteString("BackupFolder", folders_ / "backups");
  RecordingServices services;
  MakeAgent()->Install(services);
  EXPECT_EQ(services.Installed.at(0).writableFolders.back(), folders_ / "backups");
}

// When no subkey names the program's folder, the agent reports no error, keeps the default names,
// leaves the connection unset and creates no Options key for the unmatched instance.
TEST_F(AgentInstance, NoMatchingSubkeyGivesTheDefaultNamesAndLoadsNothing) {
  AddInstance("sales", folders_ / "opt/elsewhere");
  auto agent = MakeAgent();
  EXPECT_EQ(agent->Error(), "");
  EXPECT_EQ(agent->ServiceName(), "ArkwellService");
  EXPECT_EQ(agent->Server().ConnectionProperties().ServerName, "");
  EXPECT_FALSE(folders_.Machine().KeyExists(OptionsKeyPath("sales")));
}

// A string where an integer is read makes loading fail in the constructor; each Start then fails
// and writes one error entry under the service name, with the stored error after the start-failure
// text.
TEST_F(AgentInstance, SettingsThatCannotBeLoadedFailEveryStart) {
  AddInstance("sales", folders_ / "opt/agent");
  folders_.Machine().OpenKey(OptionsKeyPath("sales"), true)->WriteString("SMTPPort", "25");  // wrong type
  auto agent = MakeAgent();
  EXPECT_NE(agent->Error(), "");
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_FALSE(agent->Start());
  const auto entries = sink_->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, platform::EventType::Error);
  EXPECT_EQ(entries[0].source, "ArkwellServicesales");
  EXPECT_EQ(entries[0].text, "Service start failure.\r\n" + agent->Error());
}

// A job whose flags the test sets.
class StubJob : public TServedJob {
 public:
  // Sets the two flags ReleaseFinishedJobs reads, the run's Finished flag and whether the thread
  // ended; Execute, Abort and WaitFor do nothing.
  explicit StubJob(bool ThreadEnded, bool Finished) : FEnded(ThreadEnded) { RunProperties().Finished = Finished; }
  void Execute() override {}
  void Abort() override {}
  void WaitFor() override {}
  bool ThreadEnded() const override { return FEnded; }

 private:
  bool FEnded;
};

// Of five entries only the two with a finished run and an ended thread are freed; the finished job
// with a live thread, the running job and the plain list item stay, in their order.
TEST_F(AgentInstance, TheReleaseTimerFreesOnlyEndedJobs) {
  auto agent = MakeAgent();
  jobs::TBaseList& list = *agent->Server().FOperations;
  list.Add(std::make_unique<StubJob>(true, true));    // freed
  list.Add(std::make_unique<StubJob>(false, true));   // finished, thread still running: stays
  list.Add(std::make_unique<StubJob>(false, false));  // running: stays
  list.Add(std::make_unique<jobs::TBaseInfo>());      // not a job of the agent: stays
  list.Add(std::make_unique<StubJob>(true, true));    // freed
  agent->ReleaseFinishedJobs();
  // Three remain: items 0 and 1 are the two kept jobs, whose threads have not ended, and item 2 is
  // the plain item, which is not a StubJob.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_FALSE(static_cast<StubJob*>(list.Items(0))->ThreadEnded());
  EXPECT_EQ(dynamic_cast<StubJob*>(list.Items(2)), nullptr);
}

}  // namespace
