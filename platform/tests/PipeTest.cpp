/*
 * Exercises the local pipe layer: how a pipe name becomes a socket address, which callers a
 * PipeAccess rule admits, how PipeListener claims a name, prepares folders and hands out callers,
 * and how PipeConnection connects, sends and receives records. Every PipeTest case gets its own
 * mkdtemp folder and points ARKWELL_RUNTIME_DIR at it, so expected socket paths are built from
 * dir_ and TearDown can remove whatever the listeners left. Each server thread is joined before
 * the test returns, because its lambda captures locals by reference.
 */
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

#include "platform/Messages.h"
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
  // mkdtemp fills in the XXXXXX of pattern in place, so pattern names the created folder
  // afterwards. The variable is set with overwrite 1, which replaces any value left in the
  // environment.
  void SetUp() override {
    char pattern[] = "/tmp/arkwell-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("ARKWELL_RUNTIME_DIR", dir_.c_str(), 1);
  }
  // Some tests point the variable at other folders. TearDown unsets it in every case, and
  // remove_all also takes nested folders such as the "run" folder of the folder test.
  void TearDown() override {
    ::unsetenv("ARKWELL_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // On a failure the failure is recorded and whatever Open left, possibly null, is returned.
  std::unique_ptr<PipeListener> OpenOrFail(const std::string& name) {
    std::unique_ptr<PipeListener> listener;
    EXPECT_EQ(PipeListener::Open(name, PipeAccess(), &listener), PipeListener::OpenResult::kOpened);
    return listener;
  }
  std::string dir_;
};

TEST_F(PipeTest, NamesWithFoldersAreSocketFilesAndOnePartNamesAbstractSockets) {
  // Three kinds of case. A one-part name is accepted as abstract. A name with backslashes becomes
  // a socket file below the runtime folder. Refused are the empty name, "." or ".." parts, empty
  // parts, a leading or trailing backslash, a forward slash, an embedded NUL, and a path too long
  // for a socket address.
  struct Case {
    std::string name;
    const char* file;  // nullptr: refused
    bool abstract;
  } cases[] = {
      {"CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "/CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", true},
      {"arkwell\\Hx4nLw8Jv2_SQL2019", "/arkwell/Hx4nLw8Jv2_SQL2019", false},
      {"arkwell\\Hx4nLw8Jv2_", "/arkwell/Hx4nLw8Jv2_", false},
      {"", nullptr, false},
      {"..", nullptr, false},
      {"arkwell\\..\\..\\etc", nullptr, false},
      {"a\\.\\b", nullptr, false},
      {"a\\\\b", nullptr, false},
      {"\\a", nullptr, false},
      {"a\\", nullptr, false},
      {"a/b", nullptr, false},
      {std::string("a\0b", 3), nullptr, false},
      {"a\\" + std::string(120, 'x'), nullptr, false},
  };
  for (const auto& c : cases) {
    // Starting from "untouched" shows that a refused name leaves the output unchanged.
    platform::PipeAddress address{"untouched", false};
    const bool mapped = platform::PipeSocketAddress(c.name, &address);
    if (c.file) {
      EXPECT_TRUE(mapped) << c.name;
      // An abstract address is "arkwell:" plus the path a file would have. For example, "CL{…}"
      // gives "arkwell:" + dir_ + "/CL{…}", and "arkwell\\X" gives dir_ + "/arkwell/X".
      EXPECT_EQ(address.path, (c.abstract ? "arkwell:" : "") + dir_ + c.file);
      EXPECT_EQ(address.abstract, c.abstract) << c.name;
    } else {
      EXPECT_FALSE(mapped) << c.name;
      EXPECT_EQ(address.path, "untouched");
    }
  }
}

// A socket address holds 107 bytes: a reply pipe's abstract name is shortened to a digest,
// which fits whatever the runtime folder, while a socket file that cannot fit is refused
// with the path and the limit.
TEST_F(PipeTest, LongRuntimeFoldersShortenReplyPipesAndNameTheRefusedPath) {
  // Any path under this folder is longer than a socket address can hold. The folder is only named
  // here.
  const std::string longDir = dir_ + "/" + std::string(120, 'r');
  ::setenv("ARKWELL_RUNTIME_DIR", longDir.c_str(), 1);
  platform::PipeAddress first, second;
  ASSERT_TRUE(platform::PipeSocketAddress("CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", &first));
  ASSERT_TRUE(platform::PipeSocketAddress("CL{3F2504E0-4F89-11D3-9A0C-0305E82C3302}", &second));
  EXPECT_TRUE(first.abstract);
  // rfind at position 0 checks for a prefix. When the plain abstract form would not fit, the name
  // becomes "arkwell#" plus a digest.
  EXPECT_EQ(first.path.rfind("arkwell#", 0), 0u) << first.path;
  EXPECT_LE(first.path.size(), platform::kMaxSocketPath);
  // Names that differ in one character must still give different digests.
  EXPECT_NE(first.path, second.path);
  {
    auto listener = OpenOrFail("CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
    // One caller is accepted, so Connect below can reach kReady through the shortened address.
    std::thread server([&] { EXPECT_TRUE(listener->Accept().has_value()); });
    PipeConnection connection;
    EXPECT_EQ(PipeConnection::Connect("CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", 5s, &connection),
              PipeConnection::ConnectResult::kReady);
    server.join();
  }
  std::string error;
  platform::PipeAddress file;
  // A socket file path cannot be shortened, so the mapping fails, and the error names both the
  // full path and the limit.
  EXPECT_FALSE(platform::PipeSocketAddress("arkwell\\Hx4nLw8Jv2_SQL2019", &file, &error));
  EXPECT_NE(error.find(longDir + "/arkwell/Hx4nLw8Jv2_SQL2019"), std::string::npos) << error;
  EXPECT_NE(error.find("107 bytes"), std::string::npos) << error;
  std::unique_ptr<PipeListener> refused;
  std::string reason;
  EXPECT_EQ(PipeListener::Open("arkwell\\Hx4nLw8Jv2_SQL2019", PipeAccess(), &refused, &reason),
            PipeListener::OpenResult::kFailed);
  // Open passes on the very same text as its reason.
  EXPECT_EQ(reason, error);
  ::setenv("ARKWELL_RUNTIME_DIR", dir_.c_str(), 1);
}

TEST(PipeAccessRule, AdmitsOnlyTheNamedCallers) {
  const uid_t me = ::geteuid();
  // Any uid other than the test's own effective one will do.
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
  // The named forms return false for an unknown name.
  EXPECT_FALSE(named.AdmitUserNamed("no-such-user-arkwell"));
  EXPECT_FALSE(named.AdmitGroupNamed("no-such-group-arkwell"));
  EXPECT_TRUE(named.AdmitUserNamed("root"));
  EXPECT_TRUE(named.Admits({1, 0, 0, {}}));
}

TEST_F(PipeTest, OneOwnerPerNameAndStaleFilesDoNotBlock) {
  {
    auto first = OpenOrFail("arkwell\\one");
    std::unique_ptr<PipeListener> second;
    // While the first listener lives, a second Open of the same name reports kExists and leaves
    // its output null.
    EXPECT_EQ(PipeListener::Open("arkwell\\one", PipeAccess(), &second),
              PipeListener::OpenResult::kExists);
    EXPECT_EQ(second, nullptr);
  }
  // Destroying the listener removes both its socket file and its lock file.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/arkwell/one"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/arkwell/one.lock"));
  // The returned listener is a temporary, so the name is released again at the end of this
  // statement.
  OpenOrFail("arkwell\\one");

  // A socket file and a lock file left by a process that died.
  const std::string stale = dir_ + "/arkwell/stale";
  // Binding creates the socket file, and closing without unlink leaves it behind, as a process
  // that died would.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  std::ofstream(stale + ".lock").put('x');
  {
    auto replaced = OpenOrFail("arkwell\\stale");
    PipeConnection connection;
    // Open replaced the stale file with a live listener.
    EXPECT_EQ(PipeConnection::Connect("arkwell\\stale", 50ms, &connection),
              PipeConnection::ConnectResult::kNoInstance);  // listening, but nobody accepts
  }

  // A socket someone answers on, though it holds no lock, is not taken over.
  const int serving = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  // This bind succeeds only because `replaced`, destroyed at the end of its block, removed its
  // socket file.
  ASSERT_EQ(::bind(serving, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(serving, 4), 0);
  std::unique_ptr<PipeListener> taken;
  // The listening socket answers Open's probe, so the name counts as taken and its file is kept.
  EXPECT_EQ(PipeListener::Open("arkwell\\stale", PipeAccess(), &taken), PipeListener::OpenResult::kExists);
  EXPECT_TRUE(std::filesystem::exists(stale));
  ::close(serving);

  // Anything but a socket in the pipe's place is left alone.
  std::ofstream(dir_ + "/arkwell/plain") << "data";
  std::unique_ptr<PipeListener> refused;
  // A regular file at the pipe's path gives kFailed and is not removed.
  EXPECT_EQ(PipeListener::Open("arkwell\\plain", PipeAccess(), &refused), PipeListener::OpenResult::kFailed);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/arkwell/plain"));
}

TEST_F(PipeTest, AReplyPipeIsAnAbstractSocketThatLeavesNothingBehind) {
  const std::string name = "CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
  {
    auto listener = OpenOrFail(name);
    std::unique_ptr<PipeListener> second;
    EXPECT_EQ(PipeListener::Open(name, PipeAccess(), &second), PipeListener::OpenResult::kExists);
    std::thread server([&] { EXPECT_TRUE(listener->Accept().has_value()); });
    PipeConnection connection;
    EXPECT_EQ(PipeConnection::Connect(name, 1s, &connection), PipeConnection::ConnectResult::kReady);
    server.join();
    // Neither a socket file nor a lock file exists for an abstract name.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));  // no file for it
  }
  PipeConnection connection;
  // Once the listener is gone, nobody answers within 50ms, and reopening the name succeeds, so
  // nothing outlives the socket.
  EXPECT_EQ(PipeConnection::Connect(name, 50ms, &connection), PipeConnection::ConnectResult::kNoInstance);
  OpenOrFail(name);
}

TEST_F(PipeTest, FoldersArePreparedAndUntrustedFoldersRefused) {
  // This folder does not exist yet, so Open must create it and every folder on the way.
  const std::string runtime = dir_ + "/run";
  ::setenv("ARKWELL_RUNTIME_DIR", runtime.c_str(), 1);
  OpenOrFail("arkwell\\deep\\pipe");
  struct stat st;
  for (const std::string& folder : {runtime, runtime + "/arkwell/deep"}) {
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Masking with 07777 makes a sticky or set-id bit count as a difference from 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }

  // Three untrusted folders: one open to everyone, a symlink to a folder, and one owned by uid
  // 65534.
  std::filesystem::create_directory(runtime + "/open");
  ::chmod((runtime + "/open").c_str(), 0777);
  std::filesystem::create_directory_symlink(runtime + "/arkwell", runtime + "/link");
  std::filesystem::create_directory(runtime + "/foreign");
  ASSERT_EQ(::chown((runtime + "/foreign").c_str(), 65534, 65534), 0);
  for (const char* name : {"open\\pipe", "link\\pipe", "foreign\\pipe"}) {
    std::unique_ptr<PipeListener> listener;
    std::string reason;
    EXPECT_EQ(PipeListener::Open(name, PipeAccess(), &listener, &reason), PipeListener::OpenResult::kFailed) << name;
    // The reason starts with "refused: " and a path below the runtime folder.
    EXPECT_NE(reason.find("refused: " + runtime + "/"), std::string::npos) << reason;
  }

  // The runtime folder itself, open to everyone as a shared temporary folder is.
  ::chmod(runtime.c_str(), 01777);
  std::unique_ptr<PipeListener> listener;
  std::string reason;
  EXPECT_EQ(PipeListener::Open("arkwell\\pipe", PipeAccess(), &listener, &reason), PipeListener::OpenResult::kFailed);
  // The sticky bit does not make an everyone-writable runtime folder acceptable. The reason is
  // exactly the message constant followed by the folder.
  EXPECT_EQ(reason, std::string(platform::msg::kFolderWritableByOthers) + runtime);
}

TEST_F(PipeTest, ConnectWaitsForAnInstanceUntilTheTimeOut) {
  PipeConnection connection;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PipeConnection::Connect("missing", 200ms, &connection),
            PipeConnection::ConnectResult::kNoInstance);
  // A name nobody serves is retried for the whole timeout before kNoInstance is returned.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(PipeConnection::Connect("bad\\..\\name", 200ms, &connection),
            PipeConnection::ConnectResult::kBadName);

  // A server that appears while the caller waits is found.
  std::unique_ptr<PipeListener> late;
  // The listener appears 100ms into the caller's 2s wait, so Connect must keep trying rather than
  // give up at once.
  std::thread server([&] {
    std::this_thread::sleep_for(100ms);
    late = OpenOrFail("late");
    auto accepted = late->Accept();
    ASSERT_TRUE(accepted);
    char text[16] = {};
    // text is zeroed and larger than the record, so the 5 bytes form a terminated string.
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
  // One caller is accepted and nothing accepts after it, so later callers queue unserved.
  std::thread acceptFirst([&] { ASSERT_TRUE(listener->Accept()); });
  ASSERT_EQ(PipeConnection::Connect("busy", 1s, &first), PipeConnection::ConnectResult::kReady);
  acceptFirst.join();

  // The server is busy with nobody accepting: the caller, which wrote its record with its
  // connection, waits, then gives up.
  PipeConnection second;
  // The trailing arguments give the record that Connect writes once connected, here 6 bytes.
  EXPECT_EQ(PipeConnection::Connect("busy", 150ms, &second, nullptr, "second", 6),
            PipeConnection::ConnectResult::kNoInstance);
  // Closing lets the listener see this caller is gone.
  second.Close();

  // The next Accept passes over the caller that gave up, unread, and serves a live one.
  std::thread third([&] {
    PipeConnection connection;
    ASSERT_EQ(PipeConnection::Connect("busy", 2s, &connection, nullptr, "third", 5),
              PipeConnection::ConnectResult::kReady);
  });
  // The record arrives with the connection, so Receive returns "third" without the client sending
  // again.
  auto served = listener->Accept();
  ASSERT_TRUE(served);
  char text[8] = {};
  EXPECT_EQ(served->Receive(text, sizeof text, 2s), 5);
  EXPECT_STREQ(text, "third");
  third.join();
}

// A served connection that is kept comes back from Accept when its caller writes again.
// When a kept caller and a new one both wait, they take turns; past kMaxKept the kept
// connection unused longest is closed.
TEST_F(PipeTest, KeptConnectionsComeBackWhenTheirCallerWritesAndTakeTurnsWithNewCallers) {
  auto listener = OpenOrFail("kept");
  // Each call accepts one readable connection, takes the record already read, and hands the
  // connection back with Keep so that a later write by the same caller makes it readable again.
  const auto serve = [&](const char* expected) {
    auto served = listener->Accept(2s);
    ASSERT_TRUE(served);
    char text[8] = {};
    EXPECT_EQ(served->TakeRecord(text, sizeof text), long(std::strlen(expected)));
    EXPECT_STREQ(text, expected);
    listener->Keep(std::move(*served));
  };
  PipeConnection kept, fresh;
  // Start connects and writes the record "k1". This connection is new, so it is the first one
  // served.
  ASSERT_EQ(PipeConnection::Start("kept", 1s, &kept, nullptr, "k1", 2), PipeConnection::ConnectResult::kReady);
  serve("k1");
  ASSERT_TRUE(kept.Send("k2", 2, 1s));
  ASSERT_EQ(PipeConnection::Start("kept", 1s, &fresh, nullptr, "new", 3), PipeConnection::ConnectResult::kReady);
  // Both kept and fresh are waiting now.
  serve("k2");  // a new caller was served last
  ASSERT_TRUE(kept.Send("k3", 2, 1s));
  serve("new");  // a kept one was served last
  serve("k3");

  // kMaxKept more callers, each served and kept, bring the kept total to kMaxKept + 2.
  std::vector<PipeConnection> callers(PipeListener::kMaxKept);
  for (size_t i = 0; i < callers.size(); ++i) {
    ASSERT_EQ(PipeConnection::Start("kept", 1s, &callers[i], nullptr, "more", 4), PipeConnection::ConnectResult::kReady);
    serve("more");
  }
  // of the kMaxKept + 2 served, `fresh` and then `kept` were unused longest: both closed
  const auto readyThenEnd = [](PipeConnection& caller) {
    char byte = 0;
    EXPECT_EQ(caller.Receive(&byte, 1, 1s), 1);
    EXPECT_EQ(byte, PipeConnection::kReadyByte);
    return caller.Receive(&byte, 1, 100ms);
  };
  EXPECT_EQ(readyThenEnd(fresh), 0);
  EXPECT_EQ(readyThenEnd(kept), 0);
  EXPECT_EQ(readyThenEnd(callers.front()), -1);  // still open, nothing more sent
}

// A peer that answers and closes at once: its answer is still read, also when it left our
// own record unread (the kernel then reports a reset before the answer).
TEST(PipeConnectionEnd, TheLastRecordOfAPeerThatClosedIsStillRead) {
  for (const bool oursRead : {true, false}) {
    SCOPED_TRACE(oursRead ? "our record read" : "our record left unread");
    int ends[2];
    // SOCK_SEQPACKET keeps record boundaries as the pipes do. ends[0] is wrapped and ends[1] plays
    // the peer.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    PipeConnection ours(ends[0]);
    ASSERT_TRUE(ours.Send("request", 7, 1s));
    char got[16];
    if (oursRead) {
      // The peer reads our request in one case and leaves it queued in the other.
      ASSERT_EQ(::recv(ends[1], got, sizeof got, 0), 7);
    }
    ASSERT_EQ(::send(ends[1], "answer", 6, 0), 6);
    ::close(ends[1]);
    EXPECT_EQ(ours.Receive(got, sizeof got, 1s), 6);
    EXPECT_EQ(ours.Receive(got, sizeof got, 1s), 0);  // and then the end
  }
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
  // The client runs in this process, so the peer's uid is the test's own effective uid.
  ASSERT_TRUE(served->ReadPeer(&peer));
  EXPECT_EQ(peer.uid, ::geteuid());
  char text[4] = {};
  EXPECT_EQ(served->Receive(text, sizeof text, 1s), 3);
  EXPECT_EQ(served->Receive(text, sizeof text, 1s), 4);  // cut to the buffer
  client.join();
  // The cut-off byte of "defgh" is not delivered later; the next Receive reports the close.
  EXPECT_EQ(served->Receive(text, sizeof text, 1s), 0);  // closed

  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    // Wake from another thread makes the blocked Accept return an empty result.
    listener->Wake();
  });
  EXPECT_FALSE(listener->Accept());
  waker.join();
  PipeConnection queued;  // a caller waiting changes nothing once woken
  ASSERT_EQ(PipeConnection::Start("records", 1s, &queued, nullptr, "late", 4), PipeConnection::ConnectResult::kReady);
  // After Wake, Accept stays empty even though a caller is queued.
  EXPECT_FALSE(listener->Accept());
}

}  // namespace
