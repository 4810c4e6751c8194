// Another local account squats the agent's pipe: in a runtime folder anyone may write (as
// it once was made), it makes the pipe's folder and serves a socket there. A sender checks
// who serves a pipe before it sends anything, so the command text (passwords included)
// never reaches the impostor; and the real agent refuses to serve from a folder another
// account can change.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pipes/Communication.h"
#include "pipes/Messages.h"
#include "pipes/PipeError.h"
#include "pipes/tests/support/PipeTestFolder.h"
#include "pipes/tests/support/TestUser.h"

namespace {

using namespace pipes;

constexpr const char* kAgentPipe = "arkwell\\Hx4nLw8Jv2_SQUAT";
constexpr const char* kSecret = "TestMail \"mail\", \"dba\", \"s3cret-password\", \"a@b.c\", \"d@e.f\", \"25\"";

// The impostor, as the test user: makes the pipe's folder, serves the socket, tells the
// parent it is ready, then serves one caller as the pipe layer does and reports on
// `report` how many bytes that caller wrote (-1 when the caller reset the connection).
[[noreturn]] void Squat(const std::string& runtime, const struct passwd* user, int ready, int report) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) ::_exit(3);
  const std::string folder = runtime + "/arkwell";
  const std::string path = folder + "/Hx4nLw8Jv2_SQUAT";
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::mkdir(folder.c_str(), 0755) != 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 4) != 0)
    ::_exit(4);
  [[maybe_unused]] ssize_t n = ::write(ready, "!", 1);
  const int caller = ::accept(fd, nullptr, nullptr);
  [[maybe_unused]] ssize_t r = ::send(caller, "R", 1, MSG_NOSIGNAL);
  char record[8108];
  const long got = ::recv(caller, record, sizeof record, 0);
  n = ::write(report, &got, sizeof got);
  ::_exit(0);
}

using ImpostorPipe = test_support::PipeTestFolder;

TEST_F(ImpostorPipe, GetsNothingFromASenderAndTheAgentRefusesTheFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a test user and switch to it";
  const struct passwd* user = test_support::EnsureTestUser();
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  int ready[2], report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);
  const pid_t impostor = ::fork();
  if (impostor == 0) Squat(dir_, user, ready[1], report[1]);
  ::close(ready[1]);
  ::close(report[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the impostor could not serve";

  TCommunication sender;
  sender.SetPipeName("CL{00000000-0000-0000-0000-0000000000BB}");
  try {
    sender.Send(kAgentPipe, mkCommand, 0, kSecret);
    ADD_FAILURE() << "sent to the impostor";
  } catch (const EPipeError& error) {
    EXPECT_STREQ(error.what(), messages::kPipeServerNotTrusted);
  }
  long written = -1;
  EXPECT_EQ(::read(report[0], &written, sizeof written), static_cast<ssize_t>(sizeof written));
  EXPECT_LE(written, 0) << "the impostor read the command";  // an end or a reset: nothing arrived
  int status = 0;
  ::waitpid(impostor, &status, 0);
  ::close(ready[0]);
  ::close(report[0]);

  try {
    TCommunication agent;
    agent.Listen(kAgentPipe, platform::PipeAccess());
    ADD_FAILURE() << "served from a folder others may change";
  } catch (const EPipeError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(messages::kCouldNotCreatePipe, 0), 0u) << error.what();
    EXPECT_NE(std::string(error.what()).find("refused: " + dir_), std::string::npos) << error.what();
  }
}

}  // namespace
