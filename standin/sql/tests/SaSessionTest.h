#pragma once
// A fixture for engine tests: an engine over a data folder of its own, removed after the
// test, and a session logged in as sa to run batches on. A suite that needs more of the
// engine's settings sets them in `settings_` from its constructor.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "standin/sql/Engine.h"
#include "standin/sql/tests/RecordingSink.h"

namespace standin::sql::testing {

class SaSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tsql-session-" + std::to_string(std::random_device{}()));
    settings_.data_dir = dir_.string();
    settings_.sa_password = "Secret#1";
    engine_ = CreateEngine(settings_);
    ServerMessage error;
    session_ = engine_->Login(LoginRequest{"sa", "Secret#1", "", "test", "host"}, &error);
    ASSERT_NE(session_, nullptr) << error.text;
  }
  void TearDown() override {
    session_.reset();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  RecordingSink Run(const std::string& batch) {
    RecordingSink r;
    session_->ExecuteBatch(batch, r);
    return r;
  }

  std::filesystem::path dir_;
  EngineSettings settings_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Session> session_;
};

}  // namespace standin::sql::testing
