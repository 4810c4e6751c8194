#pragma once
// A SQL Server stand-in with an agent instance registered for it, in private folders, and a
// caller that talks to the agent's pipe as the extended procedure does (AgentCaller.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "agent/tests/integration/AgentCaller.h"
#include "agent/host/AgentOptions.h"
#include "agent/host/InstanceCertificate.h"
#include "agent/host/InstanceNames.h"
#include "jobs/util/tests/TempFolder.h"
#include "pipes/Communication.h"
#include "platform/DataProtection.h"
#include "platform/Guid.h"
#include "standin/testing/StandinServer.h"

namespace agent_test {

using namespace std::chrono_literals;

constexpr const char* kInstance = "TEST";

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
