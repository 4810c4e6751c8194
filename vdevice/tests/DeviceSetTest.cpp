// The device protocol through its two sides, without the Tapster library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "vdevice/ClientDeviceSet.h"
#include "vdevice/DeviceSettings.h"
#include "vdevice/server/ServerDeviceSet.h"
#include "vdevice/tests/TestRuntimeDir.h"

namespace vdevice {
namespace {

using testing::RuntimeDirTest;

const std::string kName = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// The limit counts characters, not bytes: 48 euro signs make 144 bytes and pass, while a 49th sign
// fails, just as 49 ASCII letters do.
TEST(DeviceSetNames, AcceptsOnlyUsableNames) {
  const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
  std::string euros48;
  for (int i = 0; i < 48; ++i) euros48 += euro;
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {kName, true},
      {std::string(48, 'a'), true},
      {std::string(49, 'a'), false},
      {euros48, true},
      {euros48 + euro, false},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\nb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidDeviceSetName(c.name), c.valid) << c.name;
  // An empty instance name is accepted, since it stands for the default instance. A path-like name
  // is refused, and so is a name of 17 letters, which is already too long.
  EXPECT_TRUE(IsValidInstanceName(""));
  EXPECT_TRUE(IsValidInstanceName("SQLEXPRESS"));
  EXPECT_FALSE(IsValidInstanceName("../etc"));
  EXPECT_FALSE(IsValidInstanceName(std::string(17, 'A')));
}

// Only a plain positive decimal in range is taken. "250" gives 250, while "0", "-5", "12ms" and
// "600001" all fall back to the 10000 ms default, the same as leaving the variable unset.
TEST(DeviceSettings, ConfigurationTimeoutFallsBackOnUnusableValues) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{nullptr, 10000}, {"250", 250},   {"0", 10000},
               {"-5", 10000},    {"12ms", 10000}, {"600001", 10000}};
  for (const auto& c : cases) {
    // Overwrite is set to 1 so each case replaces the previous value. The null case unsets the
    // variable to check the default.
    if (c.text)
      ::setenv("ARKWELL_VDEVICE_TIMEOUT_MS", c.text, 1);
    else
      ::unsetenv("ARKWELL_VDEVICE_TIMEOUT_MS");
    EXPECT_EQ(ConfigurationTimeoutMs(), c.expected) << (c.text ? c.text : "unset");
  }
  ::unsetenv("ARKWELL_VDEVICE_TIMEOUT_MS");
}

// Each test gets its own runtime folder from RuntimeDirTest, so sets named kName in different
// tests never meet.
class DeviceSetTest : public RuntimeDirTest {
 protected:
  ClientDeviceSet client_;

  // One device is asked for. An ASSERT failing here returns only from this helper, so callers go
  // on past a failed create.
  void Create(const std::string& instance = "") {
    DeviceConfig wanted;
    wanted.deviceCount = 1;
    ASSERT_EQ(client_.CreateEx(instance, kName, wanted), kDeviceOk);
  }
};

TEST_F(DeviceSetTest, ClientLearnsTheServersConfigurationAfterStraysAndBadOnes) {
  Create();
  DeviceConfig got;
  DeviceResult configured = kDeviceNotOpen;
  // GetConfiguration blocks until a server opens the set or 5000 ms pass. It therefore waits on
  // its own thread while this thread plays the server side through every refused attempt.
  std::thread waiter([&] { configured = client_.GetConfiguration(5000, &got); });
  const ServerDeviceConfig refused[] = {
      {1000, 65536, 2},     // block size not a power of two
      {256, 65536, 2},      // block size too small
      {4096, 65536 + 1, 2}  // transfer size not a multiple of the block size
  };
  {
    // The stray socket closes at the end of this scope. The set must ignore it and keep listening,
    // as the Open calls below still reach it.
    UniqueFd stray;  // connects and leaves without a word
    ASSERT_EQ(ConnectTo(DeviceSetAddress("", kName), &stray), kDeviceOk);
  }
  std::unique_ptr<ServerDeviceSet> server;
  for (const auto& config : refused)
    EXPECT_EQ(ServerDeviceSet::Open("", kName, config, 2000, &server), kDeviceInvalid);
  // A buffer count of 0 is refused as well, and so is each refused config above. None of these
  // refusals ends the set: the next Open still succeeds.
  EXPECT_EQ(ServerDeviceSet::Open("", kName, {4096, 4096, 0}, 2000, &server), kDeviceInvalid);
  // The fifth attempt is the first acceptable one. The waiting client must report exactly these
  // values back.
  ASSERT_EQ(ServerDeviceSet::Open("", kName, {4096, 65536, 3}, 2000, &server), kDeviceOk);
  waiter.join();
  ASSERT_EQ(configured, kDeviceOk);
  EXPECT_EQ(got.deviceCount, 1u);
  EXPECT_EQ(got.blockSize, 4096u);
  EXPECT_EQ(got.maxTransferSize, 65536u);
  EXPECT_EQ(got.bufferCount, 3u);
  // Once open, the set takes nobody else.
  std::unique_ptr<ServerDeviceSet> second;
  // A second opener is not refused outright. It waits out its 100 ms and gets kDeviceTimeout.
  EXPECT_EQ(ServerDeviceSet::Open("", kName, {}, 100, &second), kDeviceTimeout);
}

TEST_F(DeviceSetTest, ServerFindsOnlyTheSetOfItsInstance) {
  Create("Sales");
  std::unique_ptr<ServerDeviceSet> server;
  // The set made for "Sales" is invisible to the default instance and to "Other", but "SALES"
  // finds it, so instance names match without regard to case.
  EXPECT_EQ(ServerDeviceSet::Open("", kName, {}, 100, &server), kDeviceTimeout);
  EXPECT_EQ(ServerDeviceSet::Open("Other", kName, {}, 100, &server), kDeviceTimeout);
  std::thread opener([&] {
    EXPECT_EQ(ServerDeviceSet::Open("SALES", kName, {}, 2000, &server), kDeviceOk);
  });
  DeviceConfig got;
  EXPECT_EQ(client_.GetConfiguration(2000, &got), kDeviceOk);
  opener.join();
}

// A socket address holds 107 bytes; neither the folder nor the name may push a set past it.
TEST_F(DeviceSetTest, ALongRuntimeFolderAndTheLongestNameStillMakeASet) {
  ::setenv("ARKWELL_RUNTIME_DIR", (dir_ + "/" + std::string(150, 'r')).c_str(), 1);
  std::string longest;
  // A runtime folder of over 150 characters plus 48-plus characters of four bytes each could never
  // fit raw in 107 bytes. Even so, the address fits and stays distinct from kName's.
  for (std::size_t i = 0; i < kMaxDeviceSetName; ++i) longest += "\xF0\x9F\x98\x80";  // 4 bytes each
  EXPECT_LE(DeviceSetAddress("SQLEXPRESS", longest).size(), 107u);
  EXPECT_NE(DeviceSetAddress("SQLEXPRESS", longest), DeviceSetAddress("SQLEXPRESS", kName));
  DeviceConfig wanted;
  wanted.deviceCount = 1;
  ASSERT_EQ(client_.CreateEx("SQLEXPRESS", longest, wanted), kDeviceOk);
  std::unique_ptr<ServerDeviceSet> server;
  std::thread opener([&] {
    EXPECT_EQ(ServerDeviceSet::Open("SQLEXPRESS", longest, {}, 2000, &server), kDeviceOk);
  });
  DeviceConfig got;
  EXPECT_EQ(client_.GetConfiguration(2000, &got), kDeviceOk);
  opener.join();
}

TEST_F(DeviceSetTest, SecondSetOfTheSameNameIsRefused) {
  Create();
  ClientDeviceSet other;
  DeviceConfig wanted;
  wanted.deviceCount = 1;
  // While the first client holds the name, a second CreateEx on the same instance and name gets
  // kDeviceExists.
  EXPECT_EQ(other.CreateEx("", kName, wanted), kDeviceExists);
}

TEST_F(DeviceSetTest, ClosingBeforeTheServerCameRemovesTheSet) {
  Create();
  DeviceConfig got;
  // With no server, a 50 ms wait times out. Close must then drop the listening socket so the name
  // can be created anew.
  EXPECT_EQ(client_.GetConfiguration(50, &got), kDeviceTimeout);
  client_.Close();
  EXPECT_FALSE(testing::SetIsListening("", kName));
  ClientDeviceSet again;  // the name is free again
  DeviceConfig wanted;
  wanted.deviceCount = 1;
  EXPECT_EQ(again.CreateEx("", kName, wanted), kDeviceOk);
}

// A peer speaking the protocol by hand, to send what a sound server never would.
class RawServer {
 public:
  // Connects straight to the set's socket and wraps it in a DeviceChannel, bypassing every check
  // ServerDeviceSet makes on its own side.
  explicit RawServer(const std::string& path) {
    UniqueFd fd;
    EXPECT_EQ(ConnectTo(path, &fd), kDeviceOk);
    channel_ = DeviceChannel(std::move(fd));
  }
  // Sends an Open message with the given memory fd attached, then waits up to 2000 ms for the
  // Accept record and returns its result. The open{} value-initialisation leaves every unset byte
  // zero, so the copied name needs no terminator of its own.
  DeviceResult Open(int areaFd) {
    OpenMessage open{};
    open.header = MakeHeader(MessageType::kOpen);
    open.deviceCount = 1;
    open.blockSize = 4096;
    open.maxTransferSize = 65536;
    open.bufferCount = 2;
    std::memcpy(open.setName, kName.data(), kName.size());
    EXPECT_TRUE(channel_.Send(&open, sizeof(open), areaFd));
    AcceptMessage accept{};
    std::size_t size = 0;
    EXPECT_EQ(channel_.Receive(&accept, sizeof(accept), &size, nullptr, Deadline(2000),
                               nullptr),
              ReceiveStatus::kRecord);
    return accept.result;
  }
  DeviceChannel channel_;
};

TEST_F(DeviceSetTest, RefusesABufferAreaThatCanShrink) {
  Create();
  DeviceConfig got;
  DeviceResult configured = kDeviceNotOpen;
  std::thread waiter([&] { configured = client_.GetConfiguration(300, &got); });
  // 2 * 65536 matches the two buffers of 65536 bytes that RawServer::Open announces. The size is
  // therefore right, and only the lack of seals makes the area one that could shrink. The client
  // refuses it, so its 300 ms wait ends in kDeviceTimeout.
  UniqueFd unsealed(::memfd_create("test", MFD_CLOEXEC));
  ASSERT_EQ(::ftruncate(unsealed.get(), 2 * 65536), 0);
  RawServer raw(DeviceSetAddress("", kName));
  EXPECT_NE(raw.Open(unsealed.get()), kDeviceOk);
  waiter.join();
  EXPECT_EQ(configured, kDeviceTimeout);
}

TEST_F(DeviceSetTest, CommandOutsideTheBufferAreaEndsTheSetAsAProtocolFault) {
  Create();
  DeviceConfig got;
  ClientDevice* device = nullptr;
  DeviceResult commandResult = kDeviceOk;
  // The client side runs on its own thread: it waits for the configuration, opens the device and
  // waits for a single command.
  std::thread serve([&] {
    ASSERT_EQ(client_.GetConfiguration(2000, &got), kDeviceOk);
    ASSERT_EQ(client_.OpenDevice(kName, &device), kDeviceOk);
    DeviceCommand command;
    commandResult = device->GetCommand(kWaitForever, &command);
  });
  SharedBufferArea area;
  // This area is accepted where the bare memfd above was refused.
  ASSERT_EQ(area.Create(2 * 65536), kDeviceOk);
  RawServer raw(DeviceSetAddress("", kName));
  ASSERT_EQ(raw.Open(area.fd()), kDeviceOk);
  // This record is built by hand so that the command lies outside the area the Open described,
  // which ServerDeviceSet would never send.
  const CommandMessage bad{MakeHeader(MessageType::kCommand), 1, kCommandWrite, 2, 16, 0};
  ASSERT_TRUE(raw.channel_.Send(&bad, sizeof(bad)));
  serve.join();
  // The client ends with kDeviceProtocol and sends an abort record back over the channel, which
  // the raw side reads next.
  EXPECT_EQ(commandResult, kDeviceProtocol);
  MessageHeader reply{};
  std::size_t size = 0;
  ASSERT_EQ(raw.channel_.Receive(&reply, sizeof(reply), &size, nullptr, Deadline(2000),
                                 nullptr),
            ReceiveStatus::kRecord);
  MessageType type;
  ASSERT_TRUE(ReadHeader(&reply, size, &type));
  EXPECT_EQ(type, MessageType::kAbort);
}

TEST_F(DeviceSetTest, ServerKeepsEveryBufferInFlight) {
  Create();
  std::vector<std::uint32_t> seen;  // first byte of each command's buffer, as served
  std::thread serve([&] {
    DeviceConfig got;
    ClientDevice* device = nullptr;
    ASSERT_EQ(client_.GetConfiguration(2000, &got), kDeviceOk);
    ASSERT_EQ(client_.OpenDevice(kName, &device), kDeviceOk);
    DeviceCommand command;
    while (device->GetCommand(kWaitForever, &command) == kDeviceOk) {
      // The first byte names the buffer served: 10, 11 and 12 for buffers 0 to 2. This shows that
      // each command reached the client with its own buffer.
      seen.push_back(command.buffer[0]);
      ASSERT_EQ(device->CompleteCommand(command, kCompletionSuccess, command.size, 0),
                kDeviceOk);
    }
  });
  std::unique_ptr<ServerDeviceSet> server;
  // Three buffers of 8192 bytes are opened and all three are submitted before any completion is
  // awaited. A fourth submit therefore finds no free buffer.
  ASSERT_EQ(ServerDeviceSet::Open("", kName, {4096, 8192, 3}, 2000, &server), kDeviceOk);
  std::uint32_t ids[3];
  for (std::uint32_t i = 0; i < 3; ++i) {
    server->Buffer(i)[0] = static_cast<std::uint8_t>(10 + i);
    ASSERT_EQ(server->Submit(kCommandWrite, i, 8192, &ids[i]), kDeviceOk);
  }
  EXPECT_EQ(server->Submit(kCommandWrite, 0, 8192, nullptr), kDeviceInvalid);  // all busy
  for (std::uint32_t id : ids) {
    DeviceCompletion completion;
    // Completions arrive in submission order, each carrying the id Submit returned and the full
    // 8192 bytes the client reported.
    ASSERT_EQ(server->WaitCompletion(&completion), kDeviceOk);
    EXPECT_EQ(completion.commandId, id);
    EXPECT_EQ(completion.bytesTransferred, 8192u);
  }
  // Close makes the client's GetCommand return something other than kDeviceOk. That ends the serve
  // loop and lets join return.
  server->Close();
  serve.join();
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{10, 11, 12}));
}

}  // namespace
}  // namespace vdevice
