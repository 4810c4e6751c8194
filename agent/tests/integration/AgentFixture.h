#pragma once
// A SQL Server stand-in with an agent instance registered for it, in private folders, and a
// caller that talks to the agent's pipe as the extended procedure does: from its own reply
// pipe "CL" + GUID, waiting for the last piece of the answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "agent/AgentOptions.h"
#include "agent/InstanceCertificate.h"
#include "agent/InstanceNames.h"
#include "jobs/util/tests/TempFolder.h"
#include "pipes/Communication.h"
#include "platform/DataProtection.h"
#include "platform/Guid.h"
#include "standin/testing/StandinServer.h"

namespace agent_test {

using namespace std::chrono_literals;

constexpr const char* kInstance = "TEST";

struct TAnswer {
  int Code = 0;
  int Kind = 0;
  std::string Text;
};

class AgentCaller {
 public:
  explicit AgentCaller(std::string AgentPipe) : FAgentPipe(std::move(AgentPipe)) {
    FEndpoint.Listen(FName, platform::PipeAccess::ReplyPipe("root"));
  }
  const std::string& Name() const { return FName; }

  // The whole answer, or nothing when none came within Wait.
  std::optional<TAnswer> Call(const std::string& Command, std::chrono::milliseconds Wait = 20s,
                              pipes::TMessageKind Kind = pipes::mkCommand) {
    FEndpoint.Received()->Clear();
    if (!FEndpoint.Send(FAgentPipe, Kind, 0, Command)) return std::nullopt;
    return Await(Wait);
  }
  // An answer that arrives without a new request (a job's).
  std::optional<TAnswer> Await(std::chrono::milliseconds Wait) {
    const auto deadline = std::chrono::steady_clock::now() + Wait;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        auto list = FEndpoint.Received();
        if (list->Count() > 0 && list->Items(list->Count() - 1)->FLast) {
          TAnswer answer{list->Items(0)->FCode, list->Items(0)->FKind, ""};
          for (size_t i = 0; i < list->Count(); ++i) answer.Text += list->Items(i)->FData;
          list->Clear();
          return answer;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  TAnswer Must(const std::string& Command) {
    const auto answer = Call(Command);
    EXPECT_TRUE(answer.has_value()) << "no answer to " << Command;
    return answer.value_or(TAnswer{-9999, -1, ""});
  }

 private:
  std::string FAgentPipe;
  std::string FName = "CL" + platform::NewGuidString();
  pipes::TCommunication FEndpoint;
};

// The stand-in (instance TEST) and the agent's registration; the test process's environment
// points at the same private folders, so processes it starts see them too.
class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ARKWELL_CONFIG_DIR", (FFolder / "config").c_str(), 1);
    ::setenv("ARKWELL_DATA_DIR", (FFolder / "data").c_str(), 1);
    standin::testing::StandinOptions options;
    options.instance_name = kInstance;
    FSql = std::make_unique<standin::testing::StandinServer>(options);
    FSql->Start();
    for (const auto& [name, value] : FSql->environment()) ::setenv(name.c_str(), value.c_str(), 1);
    // The stand-in does not record its port in the key store; the client's override names it.
    ::setenv("ARKWELL_SQL_PORT", std::to_string(FSql->port()).c_str(), 1);
    RegisterInstance(FSql->sa_password());
  }
  void TearDown() override {
    FSql.reset();
    for (const char* name : {"ARKWELL_CONFIG_DIR", "ARKWELL_DATA_DIR", "ARKWELL_RUNTIME_DIR", "ARKWELL_REGISTRY_DIR",
                             "FREETDSCONF", "ARKWELL_SQL_PORT"})
      ::unsetenv(name);
  }

  void RegisterInstance(const std::string& SqlPassword) {
    const std::string sep(1, agent::kLoginFieldSeparator);
    const std::string login = "root" + sep + sep + "sa" + sep + SqlPassword + sep;
    const auto key = platform::KeyStore::Machine().OpenKey(agent::InstanceKeyPath(kInstance), true);
    key->WriteString("Path", std::filesystem::path(ARKWELL_SERVICE_EXECUTABLE).parent_path().string());
    key->WriteString("Login", platform::Protect(login, platform::ProtectionScope::Machine));
    agent::RecordInstanceCertificate(platform::KeyStore::Machine(), kInstance);
  }
  std::string AgentPipe() const { return agent::AgentPipeNameFor(kInstance); }
  std::string PipeSocket() const { return FSql->runtime_dir() + "/arkwell/" + agent::kAgentPipeTag + "_" + kInstance; }
  std::string operator/(const std::string& Name) const { return FFolder / Name; }

  TempFolder FFolder;
  std::unique_ptr<standin::testing::StandinServer> FSql;
};

}  // namespace agent_test
