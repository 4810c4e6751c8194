#pragma once
// A private runtime folder for the pipes of one test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pipes::test_support {

class PipeTestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/arkwell-pipes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("ARKWELL_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ARKWELL_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

}  // namespace pipes::test_support
