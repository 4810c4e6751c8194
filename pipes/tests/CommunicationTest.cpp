#include "pipes/Communication.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "pipes/Messages.h"
#include "pipes/PipeClient.h"
#include "pipes/PipeError.h"
#include "pipes/tests/support/PipeTestFolder.h"
#include "pipes/tests/support/TestPattern.h"
#include "platform/PipeListener.h"

namespace {

using namespace std::chrono_literals;
using namespace pipes;

const std::string kReplyPipe = "CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";

// A peer that keeps the text of every record it acknowledges.
class RecordingPeer {
 public:
  explicit RecordingPeer(const std::string& name)
      : server_(".", name, platform::PipeAccess(), [this](const TPipeRecord& rec, const platform::PipePeer&) {
          std::lock_guard<std::mutex> guard(lock_);
          texts_.push_back(RecordText(rec));
          arrived_.notify_all();
        }) {}
  // The texts received once there are `count` of them (waits at most 2 s).
  std::vector<std::string> Texts(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait_for(guard, 2s, [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> texts_;
  TPipeServer server_;
};

// A peer that reads records and answers the first `acknowledged` of them with the
// token and every later one with something else.
class GrudgingPeer {
 public:
  GrudgingPeer(const std::string& name, int acknowledged) : acknowledged_(acknowledged) {
    EXPECT_EQ(platform::PipeListener::Open(name, platform::PipeAccess(), &listener_),
              platform::PipeListener::OpenResult::kOpened);
    thread_ = std::thread([this] { Serve(); });
  }
  ~GrudgingPeer() {
    listener_->Wake();
    thread_.join();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
  }

 private:
  void Serve() {
    while (auto connection = listener_->Accept()) {
      uint8_t bytes[PipeRecordSize];
      const long got = connection->Receive(bytes, sizeof bytes, 2s);
      if (got < PipeHeaderSize) continue;
      TPipeRecord rec;
      DecodeRecord(bytes, static_cast<size_t>(got), rec);
      TPipeRecord answer;
      {
        std::lock_guard<std::mutex> guard(lock_);
        texts_.push_back(RecordText(rec));
        FillDataRecord(answer, static_cast<int>(texts_.size()) <= acknowledged_ ? PipeAckToken : "busy");
      }
      EncodeRecord(answer, PipeRecordSize, bytes);
      connection->Send(bytes, PipeRecordSize, 1s);
    }
  }

  int acknowledged_;
  std::unique_ptr<platform::PipeListener> listener_;
  std::mutex lock_;
  std::vector<std::string> texts_;
  std::thread thread_;
};

using Communication = test_support::PipeTestFolder;

TEST_F(Communication, TextsAreCutIntoAcknowledgedPieces) {
  RecordingPeer peer("peer");
  TCommunication sender;
  sender.SetPipeName(kReplyPipe);
  const struct {
    size_t length;
    std::vector<size_t> pieces;
  } cases[] = {{0, {0}}, {1, {1}}, {8000, {8000}}, {8001, {8000, 1}}, {16000, {8000, 8000}},
               {16001, {8000, 8000, 1}}};
  size_t seen = 0;
  for (const auto& c : cases) {
    const std::string text = test_support::Pattern(c.length);
    ASSERT_TRUE(sender.Send("peer", mkXml, -1, text)) << c.length;
    const auto texts = peer.Texts(seen + c.pieces.size());
    ASSERT_EQ(texts.size(), seen + c.pieces.size()) << c.length;
    std::string joined;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string& piece = texts[seen + i];
      const bool last = i + 1 == c.pieces.size();
      EXPECT_EQ(piece.substr(0, 46), kReplyPipe + "  -12" + (last ? "1" : "0")) << c.length;
      EXPECT_EQ(piece.size(), 46 + c.pieces[i]) << c.length;
      joined += piece.substr(46);
    }
    EXPECT_TRUE(joined == text) << c.length;
    seen = texts.size();
  }
  // An empty text with code 0 from a short name: exactly the 46-character header.
  TCommunication agent;
  agent.SetPipeName("arkwell\\Hx4nLw8Jv2_");
  ASSERT_TRUE(agent.Send("peer", mkText, 0, ""));
  EXPECT_EQ(peer.Texts(seen + 1).back(), std::string(21, ' ') + "arkwell\\Hx4nLw8Jv2_" + "   011");
}

TEST_F(Communication, EndpointsExchangeCompleteMessages) {
  TCommunication receiver;
  std::atomic<int> seen{0};
  receiver.SetOnReceive([&](TDataInfo& message) {
    ++seen;
    if (message.FData == "raise") throw std::runtime_error("owner failed");
  });
  receiver.Listen("arkwell\\Hx4nLw8Jv2_SQL", platform::PipeAccess());
  EXPECT_EQ(receiver.PipeName(), "arkwell\\Hx4nLw8Jv2_SQL");

  TCommunication sender;
  sender.Listen(kReplyPipe, platform::PipeAccess());
  ASSERT_TRUE(sender.Send("arkwell\\Hx4nLw8Jv2_SQL", mkCommand, 0, "MakeDir \"/srv/b\""));
  ASSERT_TRUE(sender.Send("arkwell\\Hx4nLw8Jv2_SQL", mkCommand, -3, "raise"));
  // Acknowledged by the pipe, then dropped: not a message (its code is not a number).
  EXPECT_EQ(TPipeClient(".", "arkwell\\Hx4nLw8Jv2_SQL").Transact(std::string(40, ' ') + "  x1" "11"),
            PipeAckToken);
  ASSERT_TRUE(sender.Send("arkwell\\Hx4nLw8Jv2_SQL", mkCommand, 0, "after"));
  for (int i = 0; i < 2000 && seen < 3; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(seen.load(), 3);

  auto received = receiver.Received();
  ASSERT_EQ(received->Count(), 3u);
  const TDataInfo& command = *received->Items(0);
  EXPECT_EQ(command.FSender, kReplyPipe);
  EXPECT_EQ(command.FCommand, ciMakeDir);
  EXPECT_EQ(command.FParams[1], "/srv/b");
  EXPECT_EQ(received->Items(1)->FCode, -3);  // kept although its handler raised
  EXPECT_EQ(received->Items(2)->FData, "after");
}

// A reply is taken only when it carries the id of a command the endpoint sent: a message
// that answers nothing, or another command, is acknowledged and dropped.
TEST_F(Communication, AReplyIsTakenOnlyWithTheIdOfACommandSentFromThere) {
  TCommunication agent;
  std::mutex lock;
  std::vector<TDataInfo> requests;
  agent.SetOnReceive([&](TDataInfo& message) {
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(message);
  });
  agent.Listen("arkwell\\Hx4nLw8Jv2_IDS", platform::PipeAccess());
  TCommunication caller;
  caller.Listen(kReplyPipe, platform::PipeAccess());
  for (const char* command : {"GetVersion", "TestDir"}) ASSERT_TRUE(caller.Send("arkwell\\Hx4nLw8Jv2_IDS", mkCommand, 0, command));
  for (int i = 0; i < 2000 && agent.Received()->Count() < 2; ++i) std::this_thread::sleep_for(1ms);
  std::vector<TDataInfo> taken;
  {
    std::lock_guard<std::mutex> guard(lock);
    taken = requests;
  }
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].FCommandId.size(), CommandIdWidth);
  EXPECT_NE(taken[0].FCommandId, taken[1].FCommandId);
  EXPECT_EQ(taken[0].FPeer.pid, ::getpid());

  TDataInfo stray;
  stray.FKind = mkText;
  stray.FData = "no id";
  ASSERT_TRUE(agent.SendMessage(kReplyPipe, stray));
  stray.FData = "another command's";
  stray.FCommandId = NewCommandId();
  ASSERT_TRUE(agent.SendMessage(kReplyPipe, stray));
  ASSERT_TRUE(agent.Reply(taken[1], mkText, 0, "second"));
  ASSERT_TRUE(agent.Reply(taken[0], mkText, 0, "first"));
  for (int i = 0; i < 2000 && caller.Received()->Count() < 2; ++i) std::this_thread::sleep_for(1ms);
  auto received = caller.Received();
  ASSERT_EQ(received->Count(), 2u);
  EXPECT_EQ(received->Items(0)->FData, "second");
  EXPECT_EQ(received->Items(1)->FData, "first");
  EXPECT_EQ(received->Items(1)->FCommandId, taken[0].FCommandId);

  TDataInfo unknown = taken[0];
  unknown.FPeer = platform::PipePeer();  // a sender the kernel did not name gets no answer
  EXPECT_THROW(agent.Reply(unknown, mkText, 0, "nobody's"), EPipeError);
  unknown.FPeer = taken[0].FPeer;
  unknown.FPeer.pid = ::getppid();  // nor one whose process does not serve the pipe
  EXPECT_THROW(agent.Reply(unknown, mkText, 0, "another process's"), EPipeError);
}

// A pipe without a thread serves only while its owner waits in ServeFor, on the owner's
// thread: the pieces of a reply are taken there as they come, and a caller that arrives
// before the owner waits is queued, not turned away.
TEST_F(Communication, AnOwnerServesItsPipeWhileItWaits) {
  {
    TCommunication endpoint;
    std::thread::id handledOn;
    endpoint.SetOnReceive([&](TDataInfo&) { handledOn = std::this_thread::get_id(); });
    endpoint.ListenWithoutThread(kReplyPipe, platform::PipeAccess());
    EXPECT_FALSE(endpoint.ServeFor(20ms));  // nobody called

    // The reply answers a command the endpoint sent.
    TCommunication sender;
    sender.SetPeerAccess(platform::PipeAccess());
    sender.Listen("arkwell\\Hx4nLw8Jv2_SQL", platform::PipeAccess());
    ASSERT_TRUE(endpoint.Send("arkwell\\Hx4nLw8Jv2_SQL", mkCommand, 0, "GetVersion"));
    for (int i = 0; i < 2000 && sender.Received()->Count() < 1; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sender.Received()->Count(), 1u);
    const TDataInfo request = *sender.Received()->Items(0);
    std::atomic<bool> delivered{false};
    std::thread agent([&] { delivered = sender.Reply(request, mkText, 7, std::string(9000, 'r')); });  // two pieces
    int served = 0;
    while (served < 2 && endpoint.ServeFor(10s)) ++served;
    agent.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    auto received = endpoint.Received();
    ASSERT_EQ(received->Count(), 2u);
    EXPECT_EQ(received->Items(0)->FCode, 7);
    EXPECT_TRUE(received->Items(1)->FLast);
  }
  platform::PipeConnection connection;
  EXPECT_EQ(platform::PipeConnection::Connect(kReplyPipe, 100ms, &connection),
            platform::PipeConnection::ConnectResult::kNoInstance);  // gone with its owner
}

TEST_F(Communication, SendersOnSeveralThreadsShareOneEndpoint) {
  constexpr int kThreads = 8;
  TCommunication receiver;
  receiver.Listen("shared", platform::PipeAccess());
  TCommunication sender;
  sender.SetPipeName(kReplyPipe);
  std::vector<std::thread> threads;
  std::atomic<int> delivered{0};
  for (int code = 0; code < kThreads; ++code) {
    threads.emplace_back([&, code] {
      const std::string text = std::string(MessageChunkSize, static_cast<char>('a' + code)) + "end";
      if (sender.Send("shared", mkCommand, code, text)) ++delivered;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(delivered.load(), kThreads);
  for (int i = 0; i < 2000 && receiver.Received()->Count() < 2 * kThreads; ++i)
    std::this_thread::sleep_for(1ms);

  // Each sender's pieces arrive in order; pieces of different senders may interleave.
  std::vector<std::string> joined(kThreads);
  std::vector<bool> ended(kThreads, false);
  auto received = receiver.Received();
  ASSERT_EQ(received->Count(), static_cast<size_t>(2 * kThreads));
  for (size_t i = 0; i < received->Count(); ++i) {
    const TDataInfo& piece = *received->Items(i);
    ASSERT_TRUE(piece.FCode >= 0 && piece.FCode < kThreads);
    EXPECT_FALSE(ended[piece.FCode]) << "a piece after the last of " << piece.FCode;
    joined[piece.FCode] += piece.FData;
    ended[piece.FCode] = piece.FLast;
  }
  for (int code = 0; code < kThreads; ++code)
    EXPECT_TRUE(joined[code] == std::string(MessageChunkSize, static_cast<char>('a' + code)) + "end") << code;
}

size_t OpenSockets() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().rfind("socket:", 0) == 0) ++count;
  }
  return count;
}

// After an answered message the connection stays open and carries the next ones to that
// pipe. When the peer closed it (its endpoint ended; another serves the name now), the
// next message goes on a new connection at once, and arrives once.
TEST_F(Communication, AKeptConnectionCarriesTheNextMessagesAndOneThePeerClosedIsReplacedAtOnce) {
  TCommunication sender;
  sender.SetPipeName(kReplyPipe);
  const size_t before = OpenSockets();
  {
    TCommunication receiver;
    receiver.Listen("arkwell\\Hx4nLw8Jv2_KEPT", platform::PipeAccess());
    const size_t listening = OpenSockets();
    ASSERT_TRUE(sender.Send("arkwell\\Hx4nLw8Jv2_KEPT", mkCommand, 0, "one"));
    EXPECT_EQ(OpenSockets(), listening + 2);  // both ends of the kept connection
    for (const char* text : {"two", "three", "four"}) ASSERT_TRUE(sender.Send("arkwell\\Hx4nLw8Jv2_KEPT", mkCommand, 0, text));
    EXPECT_EQ(OpenSockets(), listening + 2);
    for (int i = 0; i < 2000 && receiver.Received()->Count() < 4; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(receiver.Received()->Count(), 4u);
  }
  EXPECT_EQ(OpenSockets(), before + 1);  // the sender's end, closed by the peer
  TCommunication restarted;
  restarted.Listen("arkwell\\Hx4nLw8Jv2_KEPT", platform::PipeAccess());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sender.Send("arkwell\\Hx4nLw8Jv2_KEPT", mkCommand, 0, "five"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, TCommunication::kAttemptPause);  // no failed attempt
  // A message sent after it is answered after it: a second copy of "five" would come first.
  ASSERT_TRUE(sender.Send("arkwell\\Hx4nLw8Jv2_KEPT", mkCommand, 0, "six"));
  for (int i = 0; i < 2000 && restarted.Received()->Count() < 2; ++i) std::this_thread::sleep_for(1ms);
  auto received = restarted.Received();
  ASSERT_EQ(received->Count(), 2u);
  EXPECT_EQ(received->Items(0)->FData, "five");
  EXPECT_EQ(received->Items(1)->FData, "six");
}

TEST_F(Communication, APeerThatNeverAcknowledgesGetsTwentyAttempts) {
  GrudgingPeer peer("grudging", 0);
  TCommunication sender;
  sender.SetPipeName(kReplyPipe);
  TDataInfo message;
  message.FKind = mkText;
  message.FData = "hello";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sender.SendMessage("grudging", message));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20 * TCommunication::kAttemptPause);
  const auto texts = peer.Texts();
  ASSERT_EQ(texts.size(), 20u);
  for (const auto& text : texts) EXPECT_EQ(text, kReplyPipe + "   011hello");
}

TEST_F(Communication, SendStopsAtTheFirstPieceNotAcknowledged) {
  GrudgingPeer peer("holey", 1);
  TCommunication sender;
  sender.SetPipeName(kReplyPipe);
  const std::string text = test_support::Pattern(3 * MessageChunkSize);
  EXPECT_FALSE(sender.Send("holey", mkXml, 0, text));
  const auto texts = peer.Texts();
  ASSERT_EQ(texts.size(), 21u);  // the first piece once, the second twenty times
  EXPECT_TRUE(texts[0].substr(46) == text.substr(0, MessageChunkSize));
  for (size_t i = 1; i < texts.size(); ++i)
    EXPECT_TRUE(texts[i].substr(46) == text.substr(MessageChunkSize, MessageChunkSize));
}

TEST_F(Communication, FieldsThatWouldShiftTheLayoutAreRefusedUnsent) {
  RecordingPeer peer("strict");
  const struct {
    std::string sender;
    int code;
    const char* error;
  } cases[] = {
      {std::string(41, 'n'), 0, messages::kSenderTooLong},
      {"ok", 10000, messages::kCodeOutOfRange},
      {"ok", -1000, messages::kCodeOutOfRange},
  };
  for (const auto& c : cases) {
    TCommunication sender;
    sender.SetPipeName(c.sender);
    try {
      sender.Send("strict", mkText, c.code, "x");
      ADD_FAILURE() << c.error;
    } catch (const EPipeError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  TCommunication fits;
  fits.SetPipeName(std::string(40, 'n'));
  EXPECT_TRUE(fits.Send("strict", mkText, -999, "x"));
  EXPECT_EQ(peer.Texts(1).size(), 1u);
}

}  // namespace
