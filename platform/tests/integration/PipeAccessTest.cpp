// Access to a pipe as another local user: a child process switches to an unprivileged
// test user before it connects, so the kernel's credentials are those of that user.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/PipeAccess.h"
#include "platform/PipeConnection.h"
#include "platform/PipeListener.h"
#include "pipes/tests/support/TestUser.h"

namespace {

using namespace std::chrono_literals;
using platform::PipeAccess;
using platform::PipeConnection;
using platform::PipeListener;

using pipes::test_support::kTestUser;
constexpr const char* kTestGroup = "arkwell-pipetestgrp";

// Exit codes of the child: how its exchange went.
enum ChildOutcome { kAnswered = 10, kRefused = 11, kNoInstance = 12, kOther = 13 };

bool EnsureTestAccount() {
  return pipes::test_support::EnsureTestGroup(kTestGroup) && pipes::test_support::EnsureTestUser();
}

// Runs a child as the test user (with the test group as supplementary group when asked)
// that sends one record to `pipe` and waits for an answer.
int ExchangeAsTestUser(const std::string& pipe, bool withTestGroup) {
  const uid_t uid = ::getpwnam(kTestUser)->pw_uid;
  const gid_t gid = ::getpwnam(kTestUser)->pw_gid;
  const gid_t extra = ::getgrnam(kTestGroup)->gr_gid;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(withTestGroup ? 1 : 0, &extra) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      ::_exit(kOther);
    PipeConnection connection;
    switch (PipeConnection::Connect(pipe, 2s, &connection)) {
      case PipeConnection::ConnectResult::kReady: break;
      case PipeConnection::ConnectResult::kRefused: ::_exit(kRefused);
      case PipeConnection::ConnectResult::kNoInstance: ::_exit(kNoInstance);
      default: ::_exit(kOther);
    }
    char answer[8] = {};
    const bool answered = connection.Send("hello", 5, 1s) &&
                          connection.Receive(answer, sizeof answer, 2s) == 2;
    ::_exit(answered ? kAnswered : kOther);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PipeAccessAsAnotherUser, OnlyAdmittedCallersAreServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a test user and switch to it";
  ASSERT_TRUE(EnsureTestAccount()) << "could not create the test user " << kTestUser;

  char pattern[] = "/tmp/arkwell-pipeaccess-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ::chmod(dir.c_str(), 0755);  // the folder must not be what turns the caller away
  ::setenv("ARKWELL_RUNTIME_DIR", dir.c_str(), 1);

  PipeAccess byGroup;
  byGroup.AdmitGroupNamed(kTestGroup);
  struct Case {
    const char* what;
    PipeAccess rule;
    bool withTestGroup;
    int outcome;
  } cases[] = {
      {"agent pipe, another service account", PipeAccess::AgentPipe("nobody"), true, kRefused},
      {"agent pipe, the test user as service account", PipeAccess::AgentPipe(kTestUser), false, kAnswered},
      {"reply pipe, another agent account", PipeAccess::ReplyPipe("root"), true, kRefused},
      {"reply pipe of the test user's agent", PipeAccess::ReplyPipe(kTestUser), false, kAnswered},
      {"member of an admitted group", byGroup, true, kAnswered},
      {"same user outside the admitted group", byGroup, false, kRefused},
  };
  for (const auto& c : cases) {
    std::unique_ptr<PipeListener> listener;
    ASSERT_EQ(PipeListener::Open("arkwell\\access", c.rule, &listener), PipeListener::OpenResult::kOpened);
    std::atomic<int> records{0};
    std::thread server([&] {
      while (auto connection = listener->Accept()) {
        char text[8];
        if (connection->Receive(text, sizeof text, 2s) > 0) ++records;
        connection->Send("ok", 2, 1s);
      }
    });
    EXPECT_EQ(ExchangeAsTestUser("arkwell\\access", c.withTestGroup), c.outcome) << c.what;
    listener->Wake();
    server.join();
    EXPECT_EQ(records.load(), c.outcome == kAnswered ? 1 : 0) << c.what;
  }
  ::unsetenv("ARKWELL_RUNTIME_DIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
