// Instances that register at the same moment, each in a process of its own, as stand-ins
// started together do: every instance gets an id of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "standin/server/InstanceRegistration.h"

namespace standin::server {
namespace {

TEST(InstanceIdRaceTest, InstancesRegisteringAtOnceEachTakeTheirOwnId) {
  const std::string root = ::testing::TempDir() + "/standin-race-" + std::to_string(::getpid());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  ::setenv("ARKWELL_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  constexpr int kInstances = 8;
  constexpr int kRounds = 3;  // a lost race shows in one of a few rounds without the lock
  for (int round = 0; round < kRounds; ++round) {
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kInstances; ++i) {
      const std::string name = "R" + std::to_string(round) + "I" + std::to_string(i);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(start[1]);
        char byte;
        (void)!::read(start[0], &byte, 1);  // returns when the parent closes its end: all start together
        int status = 0;
        try {
          const InstanceFolders folders = RegisterInstance(name, root + "/" + name, "9.00.1399.06");
          std::ofstream(root + "/" + name + ".id") << folders.id;
        } catch (...) {
          status = 1;
        }
        ::_exit(status);
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> ids;
    for (int i = 0; i < kInstances; ++i) {
      std::ifstream in(root + "/R" + std::to_string(round) + "I" + std::to_string(i) + ".id");
      std::string id;
      in >> id;
      EXPECT_TRUE(ids.insert(id).second) << "two instances registered as " << id;
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kInstances)) << "round " << round;
  }
  ::unsetenv("ARKWELL_REGISTRY_DIR");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace standin::server
