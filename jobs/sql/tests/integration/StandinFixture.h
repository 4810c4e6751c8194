#pragma once
// A running SQL Server stand-in for client tests, reached the way the console reaches a
// local server: by name, the port found in the key store the stand-in registered in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "jobs/sql/ConnectionProperties.h"
#include "standin/testing/StandinServer.h"

namespace jobs {

class StandinTest : public ::testing::Test {
 protected:
  // Each test gets a fresh server: its state (databases, settings) never leaks.
  void SetUp() override { StartServer({}); }

  void StartServer(standin::testing::StandinOptions options) {
    server_ = std::make_unique<standin::testing::StandinServer>(std::move(options));
    server_->Start();
    ::unsetenv("ARKWELL_SQL_PORT");
    ::setenv("ARKWELL_REGISTRY_DIR", server_->registry_dir().c_str(), 1);
  }

  // A sysadmin login to "(local)" (or the given server name), statements without limit.
  TConnectionProperties Login(const std::string& serverName = "(local)") const {
    TConnectionProperties p;
    p.ServerName = serverName;
    p.AuthenticationMode = 1;
    p.LoginName = "sa";
    p.Password = server_->sa_password();
    p.ConnectionTimeOut = 5;
    return p;
  }

  standin::testing::StandinServer& Server() { return *server_; }

 private:
  std::unique_ptr<standin::testing::StandinServer> server_;
};

}  // namespace jobs
