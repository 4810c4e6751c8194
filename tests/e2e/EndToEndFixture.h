#pragma once
// One TEndToEndServer per test, built from this build's agent and procedure.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/e2e/EndToEndServer.h"

namespace e2e {

class EndToEndFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::filesystem::exists("/run/systemd/system"))
      GTEST_SKIP() << "systemd runs here: the agent's switch would register a unit";
    FServer = std::make_unique<TEndToEndServer>(TProgramFiles{ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""},
                                                Instance());
  }
  // How the test's server is set up: a test of an installation starts without the agent.
  virtual TInstanceSetup Instance() const { return {}; }
  void TearDown() override { FServer.reset(); }

  TEndToEndServer& Server() { return *FServer; }
  TCallResult Call(const std::string& Command) { return FServer->Call(Command); }
  std::string Folder(const std::string& Name) const { return FServer->Folder(Name); }

  std::unique_ptr<TEndToEndServer> FServer;
};

}  // namespace e2e
