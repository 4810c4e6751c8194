#pragma once
// A private runtime folder for one test, set as $ARKWELL_RUNTIME_DIR and removed after.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vdevice/DeviceChannel.h"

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

// True while a set of that name listens (a probe that connects and leaves at once, as a
// stray peer the set ignores).
inline bool SetIsListening(const std::string& instance, const std::string& name) {
  UniqueFd probe;
  return ConnectTo(DeviceSetAddress(instance, name), &probe) == kDeviceOk;
}

}  // namespace vdevice::testing
