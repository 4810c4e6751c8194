// Transaction manager requests (begin, save, commit, rollback, named, chained) against the
// real process, and the environment changes that carry the transaction's descriptor.
#include <gtest/gtest.h>

#include <algorithm>

#include "standin/tds/Protocol.h"
#include "standin/tds/Wire.h"
#include "standin/tds/tests/RawClient.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

using tds::testing::RawClient;
using tds::testing::RawToken;

constexpr uint16_t kBegin = 5, kCommit = 7, kRollback = 8, kSave = 9;

void Name(tds::WireWriter& w, const std::string& ascii) {
  w.U8(static_cast<uint8_t>(ascii.size() * 2));  // bytes, not characters
  w.Utf16(ascii);
}

std::string Request(uint16_t type, const std::string& name, bool begin_next = false, const std::string& next = "") {
  tds::WireWriter w;
  w.U32(4);  // ALL_HEADERS without headers
  w.U16(type);
  if (type == kBegin) w.U8(4);  // SERIALIZABLE
  Name(w, name);
  if (type == kCommit || type == kRollback) {
    w.U8(begin_next ? 1 : 0);
    if (begin_next) {
      w.U8(0);
      Name(w, next);
    }
  }
  return w.buffer();
}

struct Reply {
  std::vector<RawToken> tokens;
  // The descriptors of the transactions begun and ended, in order.
  std::vector<std::string> begun, ended;
  std::vector<int> errors;
  std::vector<std::string> infos;
};

Reply Read(RawClient& client) {
  Reply r;
  EXPECT_TRUE(client.ReadTokens(&r.tokens));
  for (const RawToken& t : r.tokens) {
    if (t.type == tds::kEnvChange && t.number == tds::kEnvBeginTransaction) r.begun.push_back(t.text);
    if (t.type == tds::kEnvChange && (t.number == tds::kEnvCommitTransaction || t.number == tds::kEnvRollbackTransaction))
      r.ended.push_back(t.text);
    if (t.type == tds::kError) r.errors.push_back(t.number);
    if (t.type == tds::kInfo && t.number == 0) r.infos.push_back(t.text);
  }
  return r;
}

Reply Send(RawClient& client, uint16_t type, const std::string& name, bool begin_next = false, const std::string& next = "") {
  client.SendMessage(tds::kTransactionManager, Request(type, name, begin_next, next));
  return Read(client);
}

Reply Batch(RawClient& client, const std::string& sql) {
  client.SendBatch(sql);
  return Read(client);
}

TEST(TransactionRequestTest, BeginSaveRollBackToTheSavepointCommitAndChain) {
  StandinServer server;
  server.Start();
  RawClient client(server.port());
  ASSERT_TRUE(client.Login(server.sa_password()));
  ASSERT_TRUE(Batch(client, "SET NOCOUNT ON CREATE TABLE #t (x int)").errors.empty());

  Reply begun = Send(client, kBegin, "outer work");
  ASSERT_TRUE(begun.errors.empty());
  ASSERT_EQ(begun.begun.size(), 1u);
  EXPECT_EQ(begun.begun[0].size(), 8u);
  EXPECT_TRUE(Batch(client, "INSERT INTO #t VALUES (1)").errors.empty());
  EXPECT_TRUE(Send(client, kSave, "before two").errors.empty());
  EXPECT_TRUE(Batch(client, "INSERT INTO #t VALUES (2)").errors.empty());
  Reply to_savepoint = Send(client, kRollback, "before two");
  EXPECT_TRUE(to_savepoint.errors.empty());
  EXPECT_TRUE(to_savepoint.ended.empty());  // the transaction goes on
  EXPECT_EQ(Batch(client, "PRINT CAST(@@TRANCOUNT AS varchar(5)) + ' ' + CAST((SELECT COUNT(*) FROM #t) AS varchar(5))").infos,
            std::vector<std::string>{"1 1"});

  // A commit that begins the next transaction at once ends one descriptor and starts another.
  Reply chained = Send(client, kCommit, "", true, "next");
  EXPECT_TRUE(chained.errors.empty());
  EXPECT_EQ(chained.ended, begun.begun);
  ASSERT_EQ(chained.begun.size(), 1u);
  EXPECT_NE(chained.begun[0], begun.begun[0]);
  Reply rolled_back = Send(client, kRollback, "");
  EXPECT_EQ(rolled_back.ended, chained.begun);
  EXPECT_EQ(Batch(client, "PRINT CAST(@@TRANCOUNT AS varchar(5)) + ' ' + CAST((SELECT COUNT(*) FROM #t) AS varchar(5))").infos,
            std::vector<std::string>{"0 1"});
}

TEST(TransactionRequestTest, NamesAreNamesWhateverTheyHoldAndErrorsAreReported) {
  StandinServer server;
  server.Start();
  RawClient client(server.port());
  ASSERT_TRUE(client.Login(server.sa_password()));
  EXPECT_EQ(Send(client, kSave, "nothing open").errors, std::vector<int>{628});
  const std::string odd = "a]b'c; PRINT 'x'";
  Reply begun = Send(client, kBegin, odd);
  EXPECT_TRUE(begun.errors.empty());
  EXPECT_TRUE(begun.infos.empty());
  EXPECT_EQ(begun.begun.size(), 1u);
  // Rolling back to the transaction's own name ends it.
  Reply ended = Send(client, kRollback, odd);
  EXPECT_TRUE(ended.errors.empty());
  EXPECT_EQ(ended.ended, begun.begun);
  EXPECT_EQ(Send(client, kRollback, "").errors, std::vector<int>{3903});
}

}  // namespace
}  // namespace standin::testing
