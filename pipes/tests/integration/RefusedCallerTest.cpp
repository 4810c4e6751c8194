// A caller the agent's pipe does not admit, in a process of its own running as an
// unprivileged test user: its command is never delivered and leaves nothing behind.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pipes/Communication.h"
#include "pipes/tests/support/PipeTestFolder.h"
#include "pipes/tests/support/TestUser.h"

namespace {

using namespace pipes;
using test_support::EnsureTestUser;
using test_support::kTestUser;

constexpr const char* kAgentPipe = "arkwell\\Hx4nLw8Jv2_REFUSE";

enum ChildOutcome { kNotDelivered = 20, kDelivered = 21, kRaised = 22, kNoSwitch = 23 };

int SendAsTestUser() {
  const struct passwd* user = ::getpwnam(kTestUser);
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(kNoSwitch);
    try {
      TCommunication caller;
      caller.SetPipeName("CL{00000000-0000-0000-0000-0000000000AA}");
      ::_exit(caller.Send(kAgentPipe, mkCommand, 0, "GetVersion") ? kDelivered : kNotDelivered);
    } catch (...) {
      ::_exit(kRaised);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using RefusedCaller = test_support::PipeTestFolder;

TEST_F(RefusedCaller, IsNotDeliveredAndLeavesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a test user and switch to it";
  ASSERT_TRUE(EnsureTestUser()) << "could not create the test user " << kTestUser;
  ::chmod(dir_.c_str(), 0755);  // the folder must not be what turns the caller away

  int handled = 0;
  TCommunication agent;
  agent.SetOnReceive([&](TDataInfo&) { ++handled; });
  agent.Listen(kAgentPipe, platform::PipeAccess::AgentPipe("nobody"));
  EXPECT_EQ(SendAsTestUser(), kNotDelivered);
  EXPECT_EQ(agent.Received()->Count(), 0u);
  EXPECT_EQ(handled, 0);
}

}  // namespace
