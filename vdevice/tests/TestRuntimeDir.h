#pragma once
// A private runtime folder for one test, set as $ARKWELL_RUNTIME_DIR and removed after.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vdevice::testing {

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/akvd-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("ARKWELL_RUNTIME_DIR", dir_.c_str(), 1);
    ::unsetenv("ARKWELL_VDEVICE_INSTANCE");
    ::setenv("ARKWELL_VDEVICE_TIMEOUT_MS", "5000", 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

}  // namespace vdevice::testing
