#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/PipeAccess.h"
#include "platform/PipeConnection.h"
#include "platform/PipeListener.h"
#include "platform/PipePath.h"

namespace {

using namespace std::chrono_literals;
using platform::PipeAccess;
using platform::PipeConnection;
using platform::PipeListener;
using platform::PipePeer;

// A private runtime folder for the pipes of one test.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/arkwell-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("ARKWELL_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ARKWELL_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<PipeListener> OpenOrFail(const std::string& name) {
    std::unique_ptr<PipeListener> listener;
    EXPECT_EQ(PipeListener::Open(name, PipeAccess(), &listener), PipeListener::OpenResult::kOpened);
    return listener;
  }
  std::string dir_;
};

TEST_F(PipeTest, NamesMapToSocketFilesInsideTheRuntimeFolder) {
  struct Case {
    std::string name;
    const char* file;  // nullptr: refused
  } cases[] = {
      {"CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "/CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"},
      {"arkwell\\Hx4nLw8Jv2_SQL2019", "/arkwell/Hx4nLw8Jv2_SQL2019"},
      {"arkwell\\Hx4nLw8Jv2_", "/arkwell/Hx4nLw8Jv2_"},
      {"", nullptr},
      {"..", nullptr},
      {"arkwell\\..\\..\\etc", nullptr},
      {"a\\.\\b", nullptr},
      {"a\\\\b", nullptr},
      {"\\a", nullptr},
      {"a\\", nullptr},
      {"a/b", nullptr},
      {std::string("a\0b", 3), nullptr},
      {std::string(120, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    std::string path = "untouched";
    const bool mapped = platform::PipeSocketPath(c.name, &path);
    if (c.file) {
      EXPECT_TRUE(mapped) << c.name;
      EXPECT_EQ(path, dir_ + c.file);
    } else {
      EXPECT_FALSE(mapped) << c.name;
      EXPECT_EQ(path, "untouched");
    }
  }
}

TEST(PipeAccessRule, AdmitsOnlyTheNamedCallers) {
  const uid_t me = ::geteuid();
  const uid_t stranger = me + 1001;
  PipeAccess none;
  PipeAccess rooted = PipeAccess().AdmitRoot();
  PipeAccess user = PipeAccess().AdmitUser(4242);
  PipeAccess group = PipeAccess().AdmitGroup(777);
  struct Case {
    const PipeAccess* rule;
    PipePeer peer;
    bool admitted;
  } cases[] = {
      {&none, {1, me, 5, {}}, true},  // the owner itself
      {&none, {1, stranger, 5, {}}, false},
      {&none, {1, 0, 0, {}}, me == 0},
      {&rooted, {1, 0, 0, {}}, true},
      {&user, {1, 4242, 5, {}}, true},
      {&user, {1, 4243, 5, {}}, false},
      {&group, {1, stranger, 777, {}}, true},       // primary group
      {&group, {1, stranger, 5, {3, 777}}, true},   // supplementary group
      {&group, {1, stranger, 5, {3, 778}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rule->Admits(c.peer), c.admitted) << "uid " << c.peer.uid << " gid " << c.peer.gid;
  PipeAccess named;
  EXPECT_FALSE(named.AdmitUserNamed("no-such-user-arkwell"));
  EXPECT_FALSE(named.AdmitGroupNamed("no-such-group-arkwell"));
  EXPECT_TRUE(named.AdmitUserNamed("root"));
  EXPECT_TRUE(named.Admits({1, 0, 0, {}}));
}

TEST_F(PipeTest, OneOwnerPerNameAndStaleFilesDoNotBlock) {
  {
    auto first = OpenOrFail("arkwell\\one");
    std::unique_ptr<PipeListener> second;
    EXPECT_EQ(PipeListener::Open("arkwell\\one", PipeAccess(), &second),
              PipeListener::OpenResult::kExists);
    EXPECT_EQ(second, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/arkwell/one"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/arkwell/one.lock"));
  OpenOrFail("arkwell\\one");

  // A socket file and a lock file left by a process that died.
  const std::string stale = dir_ + "/stale";
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  std::ofstream(stale + ".lock").put('x');
  auto replaced = OpenOrFail("stale");
  PipeConnection connection;
  EXPECT_EQ(PipeConnection::Connect("stale", 50ms, &connection),
            PipeConnection::ConnectResult::kNoInstance);  // listening, but nobody accepts

  // Anything but a socket in the pipe's place is left alone.
  std::ofstream(dir_ + "/plain") << "data";
  std::unique_ptr<PipeListener> refused;
  EXPECT_EQ(PipeListener::Open("plain", PipeAccess(), &refused), PipeListener::OpenResult::kFailed);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/plain"));
}

TEST_F(PipeTest, FoldersArePreparedAndUntrustedFoldersRefused) {
  const std::string runtime = dir_ + "/run";
  ::setenv("ARKWELL_RUNTIME_DIR", runtime.c_str(), 1);
  OpenOrFail("arkwell\\deep\\pipe");
  struct stat st;
  ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  ASSERT_EQ(::stat((runtime + "/arkwell/deep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);

  std::filesystem::create_directory(runtime + "/open");
  ::chmod((runtime + "/open").c_str(), 0777);
  std::filesystem::create_directory_symlink(runtime + "/arkwell", runtime + "/link");
  for (const char* name : {"open\\pipe", "link\\pipe"}) {
    std::unique_ptr<PipeListener> listener;
    EXPECT_EQ(PipeListener::Open(name, PipeAccess(), &listener), PipeListener::OpenResult::kFailed) << name;
  }
}

TEST_F(PipeTest, ConnectWaitsForAnInstanceUntilTheTimeOut) {
  PipeConnection connection;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PipeConnection::Connect("missing", 200ms, &connection),
            PipeConnection::ConnectResult::kNoInstance);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(PipeConnection::Connect("bad\\..\\name", 200ms, &connection),
            PipeConnection::ConnectResult::kBadName);

  // A server that appears while the caller waits is found.
  std::unique_ptr<PipeListener> late;
  std::thread server([&] {
    std::this_thread::sleep_for(100ms);
    late = OpenOrFail("late");
    auto accepted = late->Accept();
    ASSERT_TRUE(accepted);
    char text[16] = {};
    EXPECT_EQ(accepted->Receive(text, sizeof text, 2s), 5);
    EXPECT_STREQ(text, "hello");
  });
  ASSERT_EQ(PipeConnection::Connect("late", 2s, &connection), PipeConnection::ConnectResult::kReady);
  EXPECT_TRUE(connection.Send("hello", 5, 1s));
  server.join();
}

TEST_F(PipeTest, CallersQueuedBehindABusyServerTimeOutUnread) {
  auto listener = OpenOrFail("busy");
  PipeConnection first;
  std::thread acceptFirst([&] { ASSERT_TRUE(listener->Accept()); });
  ASSERT_EQ(PipeConnection::Connect("busy", 1s, &first), PipeConnection::ConnectResult::kReady);
  acceptFirst.join();

  // The server is busy with nobody accepting: the caller waits, then gives up.
  PipeConnection second;
  EXPECT_EQ(PipeConnection::Connect("busy", 150ms, &second), PipeConnection::ConnectResult::kNoInstance);

  // The next Accept passes over the caller that gave up and serves a live one.
  std::thread third([&] {
    PipeConnection connection;
    ASSERT_EQ(PipeConnection::Connect("busy", 2s, &connection), PipeConnection::ConnectResult::kReady);
    EXPECT_TRUE(connection.Send("third", 5, 1s));
  });
  auto served = listener->Accept();
  ASSERT_TRUE(served);
  char text[8] = {};
  EXPECT_EQ(served->Receive(text, sizeof text, 2s), 5);
  EXPECT_STREQ(text, "third");
  third.join();
}

TEST_F(PipeTest, RecordsKeepTheirBoundariesAndWakeEndsAccept) {
  auto listener = OpenOrFail("records");
  std::thread client([] {
    PipeConnection connection;
    ASSERT_EQ(PipeConnection::Connect("records", 1s, &connection), PipeConnection::ConnectResult::kReady);
    EXPECT_TRUE(connection.Send("abc", 3, 1s));
    EXPECT_TRUE(connection.Send("defgh", 5, 1s));
  });
  auto served = listener->Accept();
  ASSERT_TRUE(served);
  PipePeer peer;
  ASSERT_TRUE(served->ReadPeer(&peer));
  EXPECT_EQ(peer.uid, ::geteuid());
  char text[4] = {};
  EXPECT_EQ(served->Receive(text, sizeof text, 1s), 3);
  EXPECT_EQ(served->Receive(text, sizeof text, 1s), 4);  // cut to the buffer
  client.join();
  EXPECT_EQ(served->Receive(text, sizeof text, 1s), 0);  // closed

  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    listener->Wake();
  });
  EXPECT_FALSE(listener->Accept());
  waker.join();
  EXPECT_FALSE(listener->Accept());
}

}  // namespace
