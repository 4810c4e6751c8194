// The reset-connection flags of a request's first packet, against the real process.
#include <gtest/gtest.h>

#include <algorithm>

#include "standin/tds/Protocol.h"
#include "standin/tds/tests/RawClient.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

using tds::testing::RawClient;
using tds::testing::RawToken;

std::vector<std::string> Infos(const std::vector<RawToken>& tokens) {
  std::vector<std::string> texts;
  for (const RawToken& t : tokens)
    if (t.type == tds::kInfo && t.number == 0) texts.push_back(t.text);
  return texts;
}

bool HasEnvChange(const std::vector<RawToken>& tokens, int type, const std::string& value = "") {
  return std::any_of(tokens.begin(), tokens.end(), [&](const RawToken& t) {
    return t.type == tds::kEnvChange && t.number == type && (value.empty() || t.text == value);
  });
}

// Reports the session state that a reset changes, as PRINT texts.
constexpr const char* kProbe =
    "IF @@TRANCOUNT > 0 PRINT 'in transaction' ELSE PRINT 'no transaction'\n"
    "PRINT DB_NAME()\n"
    "IF OBJECT_ID('tempdb..#kept') IS NULL PRINT 'no temp table' ELSE PRINT 'temp table'\n"
    "CREATE TABLE #counted (x int)\n"
    "INSERT INTO #counted VALUES (1)\n";

// The DONE of the probe's INSERT carries a count unless NOCOUNT is on.
bool InsertCounted(const std::vector<RawToken>& tokens) {
  return std::any_of(tokens.begin(), tokens.end(), [](const RawToken& t) {
    return t.type == tds::kDone && (t.status & tds::kDoneCount) && t.count == 1;
  });
}

TEST(ResetConnectionTest, TheFlagsResetTheSessionBeforeTheRequestRuns) {
  StandinServer server;
  server.Start();
  struct Case {
    uint8_t flag;
    std::vector<std::string> infos;
    bool counted;
  } cases[] = {
      {0, {"in transaction", "tempdb", "temp table"}, false},
      {tds::kResetConnection, {"no transaction", "master", "no temp table"}, true},
      {tds::kResetConnectionSkipTran, {"in transaction", "master", "no temp table"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    RawClient client(server.port());
    ASSERT_TRUE(client.Login(server.sa_password()));
    std::vector<RawToken> tokens;
    client.SendBatch("USE tempdb\nCREATE TABLE #kept (x int)\nSET NOCOUNT ON\nBEGIN TRANSACTION");
    ASSERT_TRUE(client.ReadTokens(&tokens));
    // Long enough for several packets: the flag rides on the first one only.
    client.SendBatch(std::string(kProbe) + "-- " + std::string(6000, 'x') + "\n", c.flag);
    ASSERT_TRUE(client.ReadTokens(&tokens));
    EXPECT_EQ(Infos(tokens), c.infos);
    EXPECT_EQ(InsertCounted(tokens), c.counted);
    EXPECT_EQ(HasEnvChange(tokens, tds::kEnvResetAck), c.flag != 0);
    EXPECT_EQ(HasEnvChange(tokens, tds::kEnvDatabase, "master"), c.flag != 0);
    EXPECT_EQ(HasEnvChange(tokens, tds::kEnvRollbackTransaction), c.flag == tds::kResetConnection);
  }
}

}  // namespace
}  // namespace standin::testing
