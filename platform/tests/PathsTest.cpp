#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

TEST(Paths, EnvironmentMovesEveryFolder) {
  ::setenv("ARKWELL_RUNTIME_DIR", "/tmp/rt", 1);
  ::setenv("ARKWELL_CONFIG_DIR", "/tmp/cfg", 1);
  ::setenv("ARKWELL_USER_CONFIG_DIR", "/tmp/user", 1);
  EXPECT_EQ(platform::RuntimeDir(), "/tmp/rt");
  EXPECT_EQ(platform::MachineConfigDir(), "/tmp/cfg");
  EXPECT_EQ(platform::UserConfigDir(), "/tmp/user");
  ::unsetenv("ARKWELL_RUNTIME_DIR");
  ::unsetenv("ARKWELL_USER_CONFIG_DIR");
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(platform::RuntimeDir(), "/run/arkwell");
  EXPECT_EQ(platform::UserConfigDir(), "/tmp/xdg/arkwell");
}

TEST(Paths, MakeDirsCreatesParentsAndRefusesFiles) {
  const auto base = std::filesystem::temp_directory_path() / ("arkwell-paths-" + std::to_string(::getpid()));
  std::string error;
  ASSERT_TRUE(platform::MakeDirs((base / "a/b/c").string(), 0700, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(base / "a/b/c"));
  EXPECT_TRUE(platform::MakeDirs((base / "a/b/c").string(), 0700, &error));  // exists already
  std::filesystem::create_directories(base);
  { FILE* f = std::fopen((base / "file").c_str(), "w"); std::fclose(f); }
  EXPECT_FALSE(platform::MakeDirs((base / "file/sub").string(), 0700, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(base);
}
