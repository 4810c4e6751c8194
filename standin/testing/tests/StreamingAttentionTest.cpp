// How the real process streams a response and answers an attention, seen packet by packet
// from a bare TDS client: what must reach the client while the batch still runs does, and
// a cancel acts inside the running statement.
#include <gtest/gtest.h>

#include <algorithm>

#include "standin/tds/Protocol.h"
#include "standin/tds/tests/RawClient.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

using tds::testing::RawClient;
using tds::testing::RawToken;

class StreamingAttentionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new StandinServer();
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static StandinServer* server_;
};

StandinServer* StreamingAttentionTest::server_ = nullptr;

bool IsInfo(const RawToken& t, int number, const std::string& text) {
  return t.type == tds::kInfo && t.number == number && t.text == text;
}

std::string Packet(uint8_t type, uint8_t status, const std::string& body) {
  const size_t length = body.size() + tds::kHeaderSize;
  std::string packet;
  packet += static_cast<char>(type);
  packet += static_cast<char>(status);
  packet += static_cast<char>(length >> 8);
  packet += static_cast<char>(length & 0xFF);
  packet.append(4, '\0');
  return packet + body;
}

// The attention's answer: the response ends with a DONE that carries the attention flag.
void ExpectAttentionAcknowledged(RawClient& client) {
  std::vector<RawToken> tokens;
  ASSERT_TRUE(client.ReadUntil([](const RawToken& t) { return t.type == tds::kDone && (t.status & tds::kDoneAttention); },
                               &tokens, 20000));
}

// The batch waits an hour after the message: the message, and the result before it, can
// only have come while the batch runs; the cancel then ends the wait, and the connection
// serves the next batch.
TEST_F(StreamingAttentionTest, AMessageWithNowaitArrivesAtOnceAndACancelEndsTheWaitAfterIt) {
  RawClient client(server_->port());
  ASSERT_TRUE(client.Login(server_->sa_password()));
  client.SendBatch("PRINT 'before'\nRAISERROR('waiting', 0, 1) WITH NOWAIT\nWAITFOR DELAY '01:00:00'\nPRINT 'never'");
  std::vector<RawToken> tokens;
  ASSERT_TRUE(client.ReadUntil([](const RawToken& t) { return IsInfo(t, 50000, "waiting"); }, &tokens, 20000));
  EXPECT_TRUE(IsInfo(tokens.front(), 0, "before"));
  client.SendMessage(tds::kAttention, "");
  ExpectAttentionAcknowledged(client);

  client.SendBatch("PRINT 'still served'");
  ASSERT_TRUE(client.ReadTokens(&tokens, 20000));
  EXPECT_TRUE(std::any_of(tokens.begin(), tokens.end(), [](const RawToken& t) { return IsInfo(t, 0, "still served"); }));
}

// Output held back when the attention comes still goes first, as a response ended by a
// DONE of its own; the acknowledgement is the next message, the one a client that sent
// the attention reads as the request's end.
TEST_F(StreamingAttentionTest, HeldBackOutputEndsItsOwnResponseBeforeTheAcknowledgement) {
  RawClient client(server_->port());
  ASSERT_TRUE(client.Login(server_->sa_password()));
  client.SendBatch("PRINT 'held back'\nWAITFOR DELAY '01:00:00'\nPRINT 'never'");
  // Another session sees the batch wait: the PRINT ran and nothing has been sent yet.
  RawClient watcher(server_->port());
  ASSERT_TRUE(watcher.Login(server_->sa_password()));
  std::vector<RawToken> tokens;
  bool waiting = false;
  for (int tries = 0; tries < 5000 && !waiting; ++tries) {
    watcher.SendBatch("IF EXISTS (SELECT 1 FROM sys.dm_exec_requests WHERE wait_type = 'WAITFOR') PRINT 'waiting'");
    ASSERT_TRUE(watcher.ReadTokens(&tokens, 20000));
    waiting = std::any_of(tokens.begin(), tokens.end(), [](const RawToken& t) { return IsInfo(t, 0, "waiting"); });
  }
  ASSERT_TRUE(waiting);
  client.SendMessage(tds::kAttention, "");
  ASSERT_TRUE(client.ReadTokens(&tokens, 20000));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_TRUE(IsInfo(tokens[0], 0, "held back"));
  EXPECT_EQ(tokens[1].type, tds::kDone);
  EXPECT_FALSE(tokens[1].status & (tds::kDoneAttention | tds::kDoneMore));
  ASSERT_TRUE(client.ReadTokens(&tokens, 20000));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].status & tds::kDoneAttention);
}

// Each step of WITH STATS is sent as the backup passes it, before the statement ends.
TEST_F(StreamingAttentionTest, BackupProgressArrivesAsItHappens) {
  RawClient client(server_->port());
  ASSERT_TRUE(client.Login(server_->sa_password()));
  std::vector<RawToken> tokens;
  client.SendBatch("CREATE DATABASE Progress");
  ASSERT_TRUE(client.ReadTokens(&tokens, 20000));
  const std::string file = server_->data_dir() + "/progress.bak";
  client.SendBatch("BACKUP DATABASE Progress TO DISK = '" + file + "' WITH INIT, STATS = 50\nWAITFOR DELAY '01:00:00'");
  ASSERT_TRUE(client.ReadUntil([](const RawToken& t) { return IsInfo(t, 3211, "100 percent processed."); }, &tokens,
                               20000));
  EXPECT_TRUE(std::any_of(tokens.begin(), tokens.end(), [](const RawToken& t) { return IsInfo(t, 3211, "50 percent processed."); }));
  client.SendMessage(tds::kAttention, "");
  ExpectAttentionAcknowledged(client);
}

// A request the client gives up with the ignore bit is not run and gets one DONE.
TEST_F(StreamingAttentionTest, AnIgnoredRequestIsAnsweredWithOneDoneAndNotRun) {
  RawClient client(server_->port());
  ASSERT_TRUE(client.Login(server_->sa_password()));
  const std::string payload = RawClient::BatchPayload("CREATE TABLE tempdb..ignored_request (x int)");
  // The first packet without end of message, the last with end of message and the ignore bit.
  client.SendRaw(Packet(tds::kSqlBatch, 0, payload.substr(0, 20)) +
                 Packet(tds::kSqlBatch, static_cast<uint8_t>(tds::kEndOfMessage | tds::kIgnore), payload.substr(20)));
  std::vector<RawToken> tokens;
  ASSERT_TRUE(client.ReadTokens(&tokens, 20000));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].type, tds::kDone);

  client.SendBatch("IF OBJECT_ID('tempdb..ignored_request') IS NULL PRINT 'not run' ELSE PRINT 'ran'");
  ASSERT_TRUE(client.ReadTokens(&tokens, 20000));
  EXPECT_TRUE(std::any_of(tokens.begin(), tokens.end(), [](const RawToken& t) { return IsInfo(t, 0, "not run"); }));
}

}  // namespace
}  // namespace standin::testing
