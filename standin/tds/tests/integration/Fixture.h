#pragma once
// A TDS server on a free loopback port backed by the fake engine, a private FreeTDS
// configuration, and helpers to run the real command-line clients against it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "standin/tds/Server.h"
#include "standin/tds/tests/FakeEngine.h"

namespace standin::tds::testing {

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string OdbcConnectionString(const std::string& password = kFakePassword) const;
  // Runs a shell command with `input` on stdin; returns stdout and stderr together.
  std::string Run(const std::string& command, const std::string& input) const;

  FakeEngine engine_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::string folder_;
};

}  // namespace standin::tds::testing
