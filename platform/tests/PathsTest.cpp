/*
 * Checks where the program's folders lie: each moves with its environment variable, with fixed
 * defaults or XDG_CONFIG_HOME otherwise; the root-run program and launcher folders follow the data
 * and config folders when those are moved, and MakeDirs creates parents but fails where a file is
 * in the way.
 */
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
  // Without its variable the runtime folder is /run/arkwell, and the user folder is arkwell under
  // XDG_CONFIG_HOME.
  EXPECT_EQ(platform::RuntimeDir(), "/run/arkwell");
  EXPECT_EQ(platform::UserConfigDir(), "/tmp/xdg/arkwell");
}

TEST(Paths, WhatRootRunsLivesApartFromTheAgentsFoldersUnlessATreeMovesThem) {
  for (const char* name : {"ARKWELL_CONFIG_DIR", "ARKWELL_DATA_DIR", "ARKWELL_PROGRAM_DIR", "ARKWELL_LAUNCHER_DIR"})
    ::unsetenv(name);
  EXPECT_EQ(platform::MachineProgramDir(), "/opt/arkwell");
  EXPECT_EQ(platform::ServiceRegistrationDir(), "/etc/arkwell-launcher");
  ::setenv("ARKWELL_CONFIG_DIR", "/tmp/cfg", 1);
  ::setenv("ARKWELL_DATA_DIR", "/tmp/data", 1);
  // Moving the data folder moves the program folder, and moving config puts registrations in its
  // services folder.
  EXPECT_EQ(platform::MachineProgramDir(), "/tmp/data");
  EXPECT_EQ(platform::ServiceRegistrationDir(), "/tmp/cfg/services");
  ::setenv("ARKWELL_PROGRAM_DIR", "/tmp/programs", 1);
  ::setenv("ARKWELL_LAUNCHER_DIR", "/tmp/launcher", 1);
  // Their own variables win over both.
  EXPECT_EQ(platform::MachineProgramDir(), "/tmp/programs");
  EXPECT_EQ(platform::ServiceRegistrationDir(), "/tmp/launcher");
  for (const char* name : {"ARKWELL_CONFIG_DIR", "ARKWELL_DATA_DIR", "ARKWELL_PROGRAM_DIR", "ARKWELL_LAUNCHER_DIR"})
    ::unsetenv(name);
}

TEST(Paths, MakeDirsCreatesParentsAndRefusesFiles) {
  // The process id in the folder name keeps parallel runs apart.
  const auto base = std::filesystem::temp_directory_path() / ("arkwell-paths-" + std::to_string(::getpid()));
  std::string error;
  ASSERT_TRUE(platform::MakeDirs((base / "a/b/c").string(), 0700, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(base / "a/b/c"));
  EXPECT_TRUE(platform::MakeDirs((base / "a/b/c").string(), 0700, &error));  // exists already
  std::filesystem::create_directories(base);
  { FILE* f = std::fopen((base / "file").c_str(), "w"); std::fclose(f); }
  // A regular file as a parent makes MakeDirs fail and fill in the error text.
  EXPECT_FALSE(platform::MakeDirs((base / "file/sub").string(), 0700, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(base);
}
