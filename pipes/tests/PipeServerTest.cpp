#include "pipes/PipeServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "pipes/Messages.h"
#include "pipes/PipeClient.h"
#include "pipes/PipeError.h"
#include "pipes/tests/support/PipeTestFolder.h"
#include "platform/PipeConnection.h"

namespace {

using namespace std::chrono_literals;
using namespace pipes;

// Records a server handed on, for the test thread to look at.
struct Handed {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<TPipeRecord> records;
  std::vector<TPipeRecord> Take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(records, {});
  }
  // The records handed on up to one whose text is `last` (which is handed on only after
  // its acknowledgement, so the sender cannot know when); waits for it at most 2 s.
  std::vector<TPipeRecord> TakeThrough(const std::string& last) {
    std::unique_lock<std::mutex> guard(lock);
    arrived.wait_for(guard, 2s, [&] { return !records.empty() && RecordText(records.back()) == last; });
    return std::exchange(records, {});
  }
  TPipeServer::RecordHandler Handler() {
    return [this](const TPipeRecord& rec, const platform::PipePeer&) {
      std::lock_guard<std::mutex> guard(lock);
      records.push_back(rec);
      arrived.notify_all();
    };
  }
};

// The wire form of a record: `count` bytes of a header with `kind` and `dataLength`,
// followed by `text`.
std::vector<uint8_t> Wire(uint8_t kind, int32_t dataLength, const std::string& text, size_t count) {
  TPipeRecord rec;
  rec.Kind = kind;
  rec.DataLength = dataLength;
  std::memcpy(rec.Data, text.data(), text.size());
  rec.Size = static_cast<int32_t>(count);
  std::vector<uint8_t> bytes(count, 'z');  // beyond a whole record: filler
  EncodeRecord(rec, std::min<size_t>(count, PipeRecordSize), bytes.data());
  return bytes;
}

// Sends raw bytes as one record and returns the number of bytes of the answer
// (0: closed without answer).
long RawExchange(const std::string& pipe, const std::vector<uint8_t>& bytes) {
  platform::PipeConnection connection;
  EXPECT_EQ(platform::PipeConnection::Connect(pipe, 1s, &connection),
            platform::PipeConnection::ConnectResult::kReady);
  if (bytes.empty()) return 0;  // leaves without writing
  EXPECT_TRUE(connection.Send(bytes.data(), bytes.size(), 1s));
  uint8_t reply[PipeRecordSize + 1];
  return connection.Receive(reply, sizeof reply, 2s);
}

using PipeServer = test_support::PipeTestFolder;

TEST_F(PipeServer, EachKindOfRecordIsAnsweredOrDroppedAsItShould) {
  Handed handed;
  TPipeServer server(".", "records", platform::PipeAccess(), handed.Handler());
  EXPECT_EQ(server.PipePath(), "\\\\.\\pipe\\records");
  const std::string longest(8046, 'x');
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool acknowledged;
    bool handedOn;
    int32_t size;          // of the record handed on
    std::string text;      // of the record handed on
  } cases[] = {
      {"8046 characters", Wire(pkData, 8046, longest, 12 + 8046), true, true, 8058, longest},
      {"kind 2", Wire(2, 3, "abc", 15), true, false, 0, ""},
      {"shorter than a header", Wire(pkData, 3, "", 11), false, false, 0, ""},
      {"connect and leave", {}, false, false, 0, ""},
      {"negative DataLength", Wire(pkData, -5, "abc", 15), true, true, 15, ""},
      {"DataLength beyond the bytes", Wire(pkData, 500, "abcdefghij", 22), true, true, 22, "abcdefghij"},
      {"longer than a record", Wire(pkData, 3, "abc", PipeRecordSize + 10), true, true, PipeRecordSize, "abc"},
  };
  for (const auto& c : cases) {
    const long answer = RawExchange("records", c.bytes);
    EXPECT_EQ(answer, c.acknowledged ? PipeRecordSize : 0) << c.what;
    // One connection at a time: once this is answered the case before is finished.
    EXPECT_EQ(TPipeClient(".", "records").Transact("sentinel"), PipeAckToken);
    const auto records = handed.TakeThrough("sentinel");
    ASSERT_EQ(records.size(), c.handedOn ? 2u : 1u) << c.what;
    EXPECT_EQ(RecordText(records.back()), "sentinel");
    if (!c.handedOn) continue;
    EXPECT_EQ(records[0].Size, c.size) << c.what;
    EXPECT_EQ(RecordText(records[0]), c.text) << c.what;
  }
}

TEST_F(PipeServer, AStopRecordFromACallerIsDroppedAndTheServerGoesOn) {
  Handed handed;
  TPipeServer server("", "stop", platform::PipeAccess(), handed.Handler());
  TPipeRecord stop;
  stop.Kind = pkStop;
  TPipeRecord reply;
  std::memset(reply.Data, 'S', sizeof reply.Data);
  reply.DataLength = 4;
  TPipeClient(".", "stop").SendRecord(stop, reply);
  EXPECT_EQ(reply.DataLength, 0);
  EXPECT_EQ(RecordText(reply), "");
  EXPECT_EQ(TPipeClient(".", "stop").Transact("still served"), PipeAckToken);
  const auto records = handed.TakeThrough("still served");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(RecordText(records[0]), "still served");
  server.ClosePipe();  // its own process ends it
  platform::PipeConnection connection;
  EXPECT_EQ(platform::PipeConnection::Connect("stop", 200ms, &connection),
            platform::PipeConnection::ConnectResult::kNoInstance);
}

TEST_F(PipeServer, OneServerPerNameAndCreationFailures) {
  {
    TPipeServer first(".", "arkwell\\Hx4nLw8Jv2_", platform::PipeAccess(), nullptr);
    try {
      TPipeServer second(".", "arkwell\\Hx4nLw8Jv2_", platform::PipeAccess(), nullptr);
      ADD_FAILURE() << "a second server opened";
    } catch (const EPipeError& error) {
      EXPECT_STREQ(error.what(), messages::kPipeExistsAlready);
    }
  }
  TPipeServer again(".", "arkwell\\Hx4nLw8Jv2_", platform::PipeAccess(), nullptr);
  for (const auto& [server, name] : {std::pair{".", "bad\\..\\name"}, std::pair{"OTHERHOST", "fine"}}) {
    try {
      TPipeServer failed(server, name, platform::PipeAccess(), nullptr);
      ADD_FAILURE() << name;
    } catch (const EPipeError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(messages::kCouldNotCreatePipe, 0), 0u) << error.what();
    }
  }
}

TEST_F(PipeServer, AHandlerFailureIsDroppedAfterTheAcknowledgement) {
  int calls = 0;
  TPipeServer server(".", "throws", platform::PipeAccess(), [&](const TPipeRecord&, const platform::PipePeer&) {
    ++calls;
    throw std::runtime_error("owner failed");
  });
  EXPECT_EQ(TPipeClient(".", "throws").Transact("one"), PipeAckToken);
  EXPECT_EQ(TPipeClient(".", "throws").Transact("two"), PipeAckToken);
  server.ClosePipe();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/throws"));
}

TEST_F(PipeServer, NothingIsHandedOnWhenTheAcknowledgementCannotBeWritten) {
  Handed handed;
  TPipeServer server(".", "arkwell\\noack", platform::PipeAccess(), handed.Handler());
  // A caller that can no longer read: the server's acknowledgement cannot be written.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (dir_ + "/arkwell/noack").c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  char ready = 0;
  ASSERT_EQ(::recv(fd, &ready, 1, 0), 1);
  ASSERT_EQ(::shutdown(fd, SHUT_RD), 0);
  const auto bytes = Wire(pkData, 4, "lost", 16);
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), 16);
  EXPECT_EQ(TPipeClient(".", "arkwell\\noack").Transact("sentinel"), PipeAckToken);
  ::close(fd);
  const auto records = handed.TakeThrough("sentinel");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(RecordText(records[0]), "sentinel");
}

TEST_F(PipeServer, ACallerThatGaveUpWhileQueuedIsNeitherAnsweredNorHandedOn) {
  Handed handed;
  std::mutex gate;
  std::unique_lock<std::mutex> closed(gate);
  TPipeServer server(".", "gaveup", platform::PipeAccess(),
                     [&](const TPipeRecord& rec, const platform::PipePeer& sender) {
    if (RecordText(rec) == "busy") std::lock_guard<std::mutex> wait(gate);
    handed.Handler()(rec, sender);
  });
  EXPECT_EQ(TPipeClient(".", "gaveup").Transact("busy"), PipeAckToken);
  // Queued behind the busy handler with its record, then gone: the server reads that
  // record with the connection, but can no longer give the caller its turn.
  platform::PipeConnection queued;
  const auto bytes = Wire(pkData, 4, "lost", 16);
  ASSERT_EQ(platform::PipeConnection::Start("gaveup", 1s, &queued, nullptr, bytes.data(), bytes.size()),
            platform::PipeConnection::ConnectResult::kReady);
  queued.Close();
  closed.unlock();
  EXPECT_EQ(TPipeClient(".", "gaveup").Transact("sentinel"), PipeAckToken);
  const auto records = handed.TakeThrough("sentinel");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(RecordText(records[0]), "busy");
  EXPECT_EQ(RecordText(records[1]), "sentinel");
}

TEST_F(PipeServer, ClientRefusesWhatCannotBeSent) {
  try {
    TPipeClient(".", "any").Transact(std::string(PipeDataSize + 1, 'x'));
    ADD_FAILURE();
  } catch (const EPipeError& error) {
    EXPECT_STREQ(error.what(), messages::kTextTooLong);
  }
  // A name no socket can carry says why after the usual text; a path too long names itself.
  const std::string tooLong = "arkwell\\" + std::string(120, 'x');
  const struct {
    const char* server;
    std::string name;
    std::string after;
  } cases[] = {{"OTHERHOST", "any", ""}, {".", "..\\x", " pipe name is empty"}, {".", tooLong, " socket path is longer than the 107 bytes"}};
  for (const auto& c : cases) {
    try {
      TPipeClient(c.server, c.name).Transact("x");
      ADD_FAILURE() << c.name;
    } catch (const EPipeError& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind(messages::kPipeDoesNotExist + c.after, 0), 0u) << text;
      if (c.name == tooLong) {
        EXPECT_NE(text.find(dir_ + "/arkwell/xxx"), std::string::npos) << text;
      }
    }
  }
}

}  // namespace
