// The service object in this process against the stand-in: its event-log messages, its
// start-up login and a clean stop.
#include "AgentFixture.h"
#include "agent/Messages.h"
#include "agent/host/BackupAgent.h"
#include "agent/tests/FakeJobEngine.h"
#include "platform/TlsProbe.h"
#include "standin/testing/LoopbackRelay.h"
#include "standin/testing/OdbcSession.h"

using namespace agent_test;

namespace {

// Test fixture whose agents all write to one recording event sink, so a test can read back every
// event-log entry they wrote, in order, even from several agents.
class AgentObject : public AgentFixture {
 protected:
  // Builds an agent from a setup that names the service executable, the shared sink and the given
  // engine; a null engine is passed on unchanged.
  std::unique_ptr<agent::TBackupAgent> MakeAgent(std::unique_ptr<agent::TJobEngine> Engine = nullptr) {
    agent::TAgentSetup setup;
    setup.ProgramFile = ARKWELL_SERVICE_EXECUTABLE;
    setup.EventSink = FSink;
    setup.Engine = std::move(Engine);
    return std::make_unique<agent::TBackupAgent>(std::move(setup));
  }
  // Shared by every agent a test makes, so in the pipe test the second agent's failure follows the
  // first agent's start entry in the same list.
  std::shared_ptr<platform::RecordingEventSink> FSink = std::make_shared<platform::RecordingEventSink>();
};

TEST_F(AgentObject, StartsWithItsStoredLoginServesAndStops) {
  auto agent = MakeAgent();
  ASSERT_TRUE(agent->Start()) << agent->Error();
  EXPECT_EQ(agent->Server().State(), jobs::ssConnected);
  EXPECT_EQ(agent->Server().FServerProperties.LoginName, "sa");
  {
    AgentCaller caller(agent->PipeName());
    EXPECT_EQ(caller.Must("CurrentActivity").Code, 0);
  }
  agent->Stop();
  // The agent is destroyed before the entries are read, so anything written during teardown is
  // counted too; exactly two entries, start and stop, are expected.
  agent.reset();
  const auto entries = FSink->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, platform::EventType::Information);
  EXPECT_EQ(entries[0].source, "ArkwellServiceTEST");
  EXPECT_EQ(entries[0].text, "Service started successfully.");
  EXPECT_EQ(entries[1].text, "Service stopped successfully.");
}

TEST_F(AgentObject, AFailedLoginIsWrittenAsTheStartFailure) {
  RegisterInstance("not-the-password");
  auto agent = MakeAgent();
  EXPECT_FALSE(agent->Start());
  EXPECT_EQ(agent->Server().State(), jobs::ssError);
  const auto entries = FSink->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, platform::EventType::Error);
  // rfind with position 0 is a starts-with check: the text must begin with the failure header
  // followed by the first error line.
  EXPECT_EQ(entries[0].text.rfind("Service start failure.\r\nE0:", 0), 0u) << entries[0].text;
}

// A local account that holds the instance's port while the server is down answers with a
// certificate of its own: the agent looks at it, refuses, and sends no login.
TEST_F(AgentObject, AServerShowingAnotherCertificateThanTheRecordedOneNeverGetsTheLogin) {
  // The fingerprint already recorded for the instance, read before an intruder server takes its
  // place.
  const std::string recorded =
      platform::KeyStore::Machine().OpenKey(agent::InstanceKeyPath(kInstance), false)->ReadString(agent::kCertificateValue);
  standin::testing::StandinOptions same;
  same.sa_password = FSql->sa_password();  // it would take the login
  standin::testing::StandinServer intruder(same);
  intruder.Start();
  platform::TlsProbeRequest look;
  look.host = "127.0.0.1";
  look.port = intruder.port();
  look.name = "localhost";
  const std::string shown = platform::ProbeServerCertificate(look).certificate.sha256;
  // The relay sits between the agent and the intruder and counts connections; the environment
  // variable set next points the agent at the relay's port.
  standin::testing::LoopbackRelay relay(intruder.port());
  ::setenv("ARKWELL_SQL_PORT", std::to_string(relay.port()).c_str(), 1);

  auto agent = MakeAgent();
  EXPECT_FALSE(agent->Start());
  const auto entries = FSink->Entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string& text = entries[0].text;
  // The refusal must name both fingerprints and the command that would trust the new certificate.
  for (const std::string& part : {std::string("shows a different certificate"), recorded, shown,
                                  std::string(ARKWELL_SERVICE_EXECUTABLE) + " --trust-certificate\" as root"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
  EXPECT_EQ(relay.connections(), 1) << "only the look at its certificate, no login";
}

TEST_F(AgentObject, WithoutARecordedCertificateTheAgentDoesNotLogInUntilOneIsTrusted) {
  // Removes the recorded certificate, so Start has nothing to compare the server's certificate
  // against.
  platform::KeyStore::Machine().OpenKey(agent::InstanceKeyPath(kInstance), true)->DeleteValue(agent::kCertificateValue);
  auto agent = MakeAgent();
  EXPECT_FALSE(agent->Start());
  ASSERT_EQ(FSink->Entries().size(), 1u);
  EXPECT_NE(FSink->Entries()[0].text.find("No certificate is recorded"), std::string::npos) << FSink->Entries()[0].text;
  EXPECT_NE(agent->Server().State(), jobs::ssConnected);

  // A separate agent records the certificate the server shows; the agent after it can then start
  // and log in.
  const std::string trusted = MakeAgent()->TrustCertificate();
  EXPECT_EQ(trusted.size(), 95u);
  auto again = MakeAgent();
  EXPECT_TRUE(again->Start()) << again->Error();
}

TEST_F(AgentObject, AnMsdbThatCannotBeReadAtStartIsWrittenAsAWarning) {
  {
    standin::testing::OdbcSession sa(FSql->odbc_connection_string());
    // msdb goes offline in its own session, which closes before the agent starts.
    ASSERT_TRUE(sa.Execute("ALTER DATABASE msdb SET OFFLINE")) << sa.error();
  }
  auto agent = MakeAgent();
  ASSERT_TRUE(agent->Start()) << agent->Error();
  agent->Stop();
  const auto entries = FSink->Entries();
  // A warning about the unread job folders, then the start entry, then the stop entry.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].type, platform::EventType::Warning);
  EXPECT_EQ(entries[0].text.rfind(agent::msg::kJobFoldersUnread, 0), 0u) << entries[0].text;
  EXPECT_NE(entries[0].text.find("offline"), std::string::npos) << entries[0].text;
  EXPECT_EQ(entries[1].text, "Service started successfully.");
}

TEST_F(AgentObject, ASecondAgentOnTheSamePipeDoesNotStart) {
  auto first = MakeAgent();
  ASSERT_TRUE(first->Start());
  auto second = MakeAgent();
  EXPECT_FALSE(second->Start());
  const auto entries = FSink->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, "Service start failure.\r\nRequested PIPE exists already.");
}

// The raw pointer is kept before ownership moves into the agent, so the test can still inspect the
// job the engine last created.
TEST_F(AgentObject, StoppingAbortsRunningJobsWhichStillAnswerBeforeTheyAreFreed) {
  auto engine = std::make_unique<FakeJobEngine>();
  FakeJobEngine* jobs = engine.get();
  auto agent = MakeAgent(std::move(engine));
  ASSERT_TRUE(agent->Start());
  AgentCaller caller(agent->PipeName());
  const std::string payload = jobs::TBackupInfo().SaveToPayload();
  // With a 300 ms wait the call returns empty, because the fake job is still running.
  EXPECT_FALSE(caller.Call("Backup \"" + payload + "\"", 300ms).has_value());  // running: no answer yet
  ASSERT_NE(jobs->LastJob.load(), nullptr);
  // Releasing finished jobs leaves the running job in the list, so the count stays at one.
  agent->ReleaseFinishedJobs();
  EXPECT_EQ(agent->Server().FOperations->Count(), 1);
  agent->Stop();  // the job is aborted; it answers through the agent's sender, then is freed
  EXPECT_EQ(agent->Server().FOperations->Count(), 0);
  // The aborted job's answer reaches the caller only after Stop, with code -1 and the text
  // "aborted".
  const auto answer = caller.Await(2s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Code, -1);
  EXPECT_EQ(answer->Text, "aborted");
  agent.reset();
}

}  // namespace
