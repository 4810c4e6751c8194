// The front end's wire behaviour seen from a bare socket: login, tokens and their
// flags, attention, and input that breaks the protocol.
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "standin/tds/Protocol.h"
#include "standin/tds/TypeCodec.h"
#include "standin/tds/Wire.h"
#include "standin/tds/tests/RawClient.h"
#include "standin/tds/tests/integration/Fixture.h"

namespace standin::tds::testing {
namespace {

// Returns the first token of the given type. The pointer is valid only while the vector stays
// unchanged.
const RawToken* Find(const std::vector<RawToken>& tokens, uint8_t type) {
  for (const RawToken& t : tokens) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

using WireBehaviourTest = FrontEndTest;

// An RPC by well-known id with positional parameters.
std::string RpcPayload(uint16_t procedure, const std::vector<std::pair<sql::ColumnInfo, sql::Value>>& parameters) {
  WireWriter w;
  // The total length of ALL_HEADERS includes its own four bytes, so 4 means the section is empty.
  w.U32(4);  // ALL_HEADERS without headers
  // 0xFFFF in place of a name length means a procedure id follows rather than a name.
  w.U16(0xFFFF);
  w.U16(procedure);
  w.U16(0);
  for (const auto& [type, value] : parameters) {
    // Each parameter starts with a zero-length name byte and then a status byte of 0, meaning
    // input only.
    w.U8(0);  // unnamed
    w.U8(0);
    WriteTypeInfo(w, type);
    WriteValue(w, type, value);
  }
  return w.buffer();
}

TEST_F(WireBehaviourTest, AResetReleasesTheConnectionsPreparedStatements) {
  sql::ColumnInfo int_type;
  int_type.type = sql::SqlType::Int;
  sql::ColumnInfo text_type;
  text_type.type = sql::SqlType::NVarChar;
  text_type.size = 4000;
  // sp_prepare's positional parameters are an output handle sent as NULL, an empty parameter
  // declaration, the statement text, and an integer 1.
  const std::string prepare = RpcPayload(kSpPrepare, {{int_type, sql::Value::Null()},
                                                      {text_type, sql::Value::Text("")},
                                                      {text_type, sql::Value::Text("PRINT 'ran'")},
                                                      {int_type, sql::Value::Int(1)}});
  const std::string execute = RpcPayload(kSpExecute, {{int_type, sql::Value::Int(1)}});  // a connection's first handle
  auto handle_missing = [](const std::vector<RawToken>& tokens) {
    const RawToken* error = Find(tokens, kError);
    return error && error->number == 8179;
  };
  // Each flag gets a fresh connection, so handle 1 is that connection's first prepared statement
  // again.
  for (uint8_t flag : {kResetConnection, kResetConnectionSkipTran}) {
    SCOPED_TRACE(static_cast<int>(flag));
    RawClient c(port_);
    ASSERT_TRUE(c.Login(kFakePassword));
    std::vector<RawToken> tokens;
    c.SendMessage(kRpc, prepare);
    ASSERT_TRUE(c.ReadTokens(&tokens));
    c.SendMessage(kRpc, execute);
    ASSERT_TRUE(c.ReadTokens(&tokens));
    // Without a reset the handle is still known, so executing it must not produce the
    // missing-handle error.
    EXPECT_FALSE(handle_missing(tokens));
    c.SendMessage(kRpc, execute, 4088, flag);
    ASSERT_TRUE(c.ReadTokens(&tokens));
    // The same execute sent with the reset flag must find the handle released.
    EXPECT_TRUE(handle_missing(tokens));
  }
}

TEST_F(WireBehaviourTest, LoginAnswersWithEnvironmentAndRefusesAWrongPassword) {
  RawClient good(port_);
  ASSERT_TRUE(good.Login(kFakePassword));

  RawClient bad(port_);
  bad.SendMessage(kLogin7, RawClient::Login7("sa", "wrong", 0x74000004));
  std::vector<RawToken> tokens;
  ASSERT_TRUE(bad.ReadTokens(&tokens));
  const RawToken* error = Find(tokens, kError);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->number, 18456);
  EXPECT_EQ(error->text, "Login failed for user 'sa'.");
  ASSERT_NE(Find(tokens, kDone), nullptr);
  // The failed login still ends with a DONE carrying the error bit, and then the server closes the
  // connection.
  EXPECT_TRUE(Find(tokens, kDone)->status & kDoneError);
  EXPECT_TRUE(bad.WaitClosed());
}

TEST_F(WireBehaviourTest, LoginReportsDatabaseLanguageAndPacketSize) {
  RawClient c(port_);
  c.SendMessage(kLogin7, RawClient::Login7("sa", kFakePassword, 0x74000004));
  std::vector<RawToken> tokens;
  ASSERT_TRUE(c.ReadTokens(&tokens));
  std::map<int, std::string> env;
  for (const RawToken& t : tokens) {
    // Environment changes are keyed by their type, so a later change of the same type overwrites
    // an earlier one.
    if (t.type == kEnvChange) env[t.number] = t.text;
  }
  EXPECT_EQ(env[kEnvDatabase], "master");
  EXPECT_EQ(env[kEnvLanguage], "us_english");
  EXPECT_EQ(env[kEnvPacketSize], "4096");
  EXPECT_TRUE(env.count(kEnvCollation));
  EXPECT_NE(Find(tokens, kLoginAck), nullptr);
}

// A login7 message that asks for `language` and says whether the client is an ODBC one.
std::string LoginWithLanguage(const std::string& language, bool odbc) {
  std::string payload = RawClient::Login7("sa", kFakePassword, 0x74000004);
  constexpr size_t kOptionFlags2 = 25, kLanguageField = 64;
  // Sets the byte that makes the engine record the login as coming from an ODBC client.
  if (odbc) payload[kOptionFlags2] = 0x02;
  const std::string language16 = Utf8ToUtf16(language);
  const size_t at = payload.size();
  // The language is appended at the end, after every other variable field, so no offset already in
  // the login has to move.
  payload += language16;
  WireWriter field;
  field.U16(static_cast<uint16_t>(at));
  // The field holds the text's offset and its length in characters. "British" is 14 bytes of
  // UTF-16, so the count is 7.
  field.U16(static_cast<uint16_t>(language16.size() / 2));
  payload.replace(kLanguageField, 4, field.buffer());
  WireWriter total;
  total.U32(static_cast<uint32_t>(payload.size()));
  // The payload grew, so the total length in its first four bytes is written again.
  payload.replace(0, 4, total.buffer());
  return payload;
}

TEST_F(WireBehaviourTest, TheLoginsLanguageAndSetLanguageReachTheClientAsEnvironmentChanges) {
  RawClient c(port_);
  c.SendMessage(kLogin7, LoginWithLanguage("British", true));
  std::vector<RawToken> tokens;
  ASSERT_TRUE(c.ReadTokens(&tokens));
  std::map<int, std::string> env;
  std::string note;
  for (const RawToken& t : tokens) {
    if (t.type == kEnvChange) env[t.number] = t.text;
    // The change of language also comes as a message with number 5703 and its own text.
    if (t.number == 5703) note = t.text;
  }
  EXPECT_EQ(env[kEnvLanguage], "British");
  EXPECT_EQ(note, "Changed language setting to British.");
  ASSERT_FALSE(engine_.logins().empty());
  EXPECT_EQ(engine_.logins().back().language, "British");
  EXPECT_TRUE(engine_.logins().back().odbc);

  c.SendBatch("LANGUAGE us_english");
  ASSERT_TRUE(c.ReadTokens(&tokens));
  const RawToken* change = Find(tokens, kEnvChange);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->number, kEnvLanguage);
  EXPECT_EQ(change->text, "us_english");

  RawClient plain(port_);
  ASSERT_TRUE(plain.Login(kFakePassword));
  // A normal login sends no language and leaves the ODBC flag clear, so both reset for the next
  // login the engine records.
  EXPECT_FALSE(engine_.logins().back().odbc);
  EXPECT_EQ(engine_.logins().back().language, "");
}

TEST_F(WireBehaviourTest, DoneTokensCarryErrorTransactionAndTheLastOneHasNoMore) {
  RawClient c(port_);
  ASSERT_TRUE(c.Login(kFakePassword));
  std::vector<RawToken> tokens;

  c.SendBatch("ERROR");
  ASSERT_TRUE(c.ReadTokens(&tokens));
  // An error answers with exactly two tokens, and the last DONE has only the error bit.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].number, 208);
  EXPECT_EQ(tokens[1].type, kDone);
  EXPECT_EQ(tokens[1].status, kDoneError);  // final: no MORE

  c.SendBatch("BEGIN TRANSACTION");
  ASSERT_TRUE(c.ReadTokens(&tokens));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].type, kEnvChange);
  EXPECT_EQ(tokens[0].number, kEnvBeginTransaction);
  // While a transaction is open, the DONE says so, and the transaction's start arrives as an
  // environment change.
  EXPECT_EQ(tokens[1].status, kDoneInTransaction);

  c.SendBatch("ROLLBACK TRANSACTION");
  ASSERT_TRUE(c.ReadTokens(&tokens));
  EXPECT_EQ(tokens[0].number, kEnvRollbackTransaction);
  EXPECT_EQ(tokens[1].status, kDoneFinal);

  c.SendBatch("USE tempdb");
  ASSERT_TRUE(c.ReadTokens(&tokens));
  EXPECT_EQ(tokens[0].number, kEnvDatabase);
  EXPECT_EQ(tokens[0].text, "tempdb");
}

TEST_F(WireBehaviourTest, AttentionCancelsARunningBatchAndIsAcknowledgedWhenIdle) {
  RawClient c(port_);
  ASSERT_TRUE(c.Login(kFakePassword));
  auto start = std::chrono::steady_clock::now();
  c.SendBatch("SLEEP 20000");
  // The pause lets the batch reach the engine, so the attention cancels work already running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  c.SendMessage(kAttention, "");
  // The batch's response ends first, with a DONE of its own; the acknowledgement is the
  // next message.
  std::vector<RawToken> tokens;
  ASSERT_TRUE(c.ReadTokens(&tokens));
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.back().type, kDone);
  // The batch's own DONE has neither the attention bit nor the more bit, so the client sees its
  // response as finished before the acknowledgement.
  EXPECT_FALSE(tokens.back().status & (kDoneAttention | kDoneMore));
  ASSERT_TRUE(c.ReadTokens(&tokens));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].status & kDoneAttention);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The engine must have been asked to cancel, which shows the batch was stopped and not simply
  // left to finish.
  EXPECT_GE(engine_.cancels(), 1);

  c.SendMessage(kAttention, "");  // nothing runs: acknowledged at once
  ASSERT_TRUE(c.ReadTokens(&tokens));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].status & kDoneAttention);

  c.SendBatch("PRINT still here");
  ASSERT_TRUE(c.ReadTokens(&tokens));
  EXPECT_EQ(tokens[0].text, "still here");
}

// Builds an 8-byte packet header with a chosen length that need not match the bytes sent, so
// callers can announce more or less than they write.
std::string Header(uint8_t type, uint8_t status, size_t length) {
  std::string h;
  h += static_cast<char>(type);
  h += static_cast<char>(status);
  h += static_cast<char>(length >> 8);
  h += static_cast<char>(length & 0xFF);
  h.append(4, '\0');
  return h;
}

// Each case logs in (or not), sends something broken, and must get an error or a closed
// connection; afterwards the server still serves a new client.
TEST_F(WireBehaviourTest, BrokenInputGetsAnErrorOrACloseAndOthersAreStillServed) {
  struct Case {
    const char* what;
    bool login_first;
    std::function<void(RawClient&)> send;
  };
  std::string login = RawClient::Login7("sa", kFakePassword, 0x74000004);
  std::string lying_login = login;
  // Read as a little-endian 16-bit offset these bytes give 32624, which lies outside the login
  // sent.
  lying_login[36] = '\x70';  // host name offset far past the end
  lying_login[37] = '\x7F';
  std::string short_headers = RawClient::BatchPayload("PRINT x");
  // This byte is the low byte of the ALL_HEADERS total length, so the section now claims more
  // bytes than the message has.
  short_headers[0] = '\x7F';  // ALL_HEADERS longer than the message
  WireWriter rpc;
  rpc.U32(4);  // ALL_HEADERS without headers
  rpc.U16(0xFFFF);
  rpc.U16(kSpExecuteSql);
  rpc.U16(0);
  rpc.U8(0);  // unnamed parameter
  rpc.U8(0);
  // An NVARCHAR parameter declares a maximum length of 8000 and a five-byte collation of zeros.
  rpc.U8(kNVarChar);
  rpc.U16(8000);
  rpc.Bytes(std::string(5, '\0'));
  rpc.U16(6000);  // value length beyond the message
  rpc.Bytes("ab");
  const Case cases[] = {
      {"packet length below the header", false, [](RawClient& c) { c.SendRaw(Header(kPreLogin, 1, 3)); }},
      {"login with a field beyond the message", false, [&](RawClient& c) { c.SendMessage(kLogin7, lying_login); }},
      {"login cut short", false, [&](RawClient& c) { c.SendMessage(kLogin7, login.substr(0, 50)); }},
      {"a batch before login", false, [](RawClient& c) { c.SendBatch("PRINT x"); }},
      {"ALL_HEADERS that lie", true, [&](RawClient& c) { c.SendMessage(kSqlBatch, short_headers); }},
      {"RPC parameter that lies", true, [&](RawClient& c) { c.SendMessage(kRpc, rpc.buffer()); }},
      {"odd-length batch text", true, [](RawClient& c) { c.SendMessage(kSqlBatch, RawClient::BatchPayload("x") + "y"); }},
      {"unknown packet type", true, [](RawClient& c) { c.SendMessage(0x55, "zz"); }},
      {"message over the limit", true, [](RawClient& c) { c.SendMessage(kSqlBatch, std::string(33u << 20, 'a')); }},
      {"packets of mixed types", true, [](RawClient& c) {
         // The first packet announces 8 header bytes plus "ab" and has status 0, so the message
         // stays open when an RPC packet arrives.
         c.SendRaw(Header(kSqlBatch, 0, 10) + "ab" + Header(kRpc, 1, 10) + "cd");
       }},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    if (c.login_first) {
      ASSERT_TRUE(client.Login(kFakePassword)) << c.what;
    }
    c.send(client);
    std::vector<RawToken> tokens;
    // A case passes either with an error token or with the connection closed. The server is not
    // required to pick one.
    bool answered = client.ReadTokens(&tokens, 3000);
    bool error = answered && Find(tokens, kError) != nullptr;
    EXPECT_TRUE(error || client.WaitClosed(3000)) << c.what;

    // A new client after every case shows that bad input on one connection leaves the server
    // serving others.
    RawClient next(port_);
    ASSERT_TRUE(next.Login(kFakePassword)) << "after " << c.what;
    next.SendBatch("PRINT alive");
    ASSERT_TRUE(next.ReadTokens(&tokens)) << "after " << c.what;
    EXPECT_EQ(tokens[0].text, "alive") << "after " << c.what;
  }
}

TEST_F(WireBehaviourTest, AClientThatLeavesMidBatchOrMidMessageHarmsNoOne) {
  {
    RawClient leaves(port_);
    ASSERT_TRUE(leaves.Login(kFakePassword));
    leaves.SendBatch("SLEEP 20000");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    RawClient leaves(port_);
    ASSERT_TRUE(leaves.Login(kFakePassword));
    // The header announces 1000 bytes but only 13 follow before the socket closes, so the server
    // is left holding half a packet.
    leaves.SendRaw(Header(kSqlBatch, 1, 1000) + "only a little");
  }
  // Polls for up to two seconds, 100 times 20 ms, since the server notices the closed socket only
  // after some delay.
  for (int i = 0; i < 100 && engine_.cancels() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(engine_.cancels(), 1);  // the running batch was told to stop
  RawClient next(port_);
  ASSERT_TRUE(next.Login(kFakePassword));
}

TEST_F(WireBehaviourTest, AClientThatNeverLogsInIsDisconnected) {
  RawClient silent(port_);
  RawClient half(port_);
  // One client sends nothing and the other only part of a login. The fixture's 500 ms login
  // timeout must close both within the three seconds allowed.
  half.SendRaw(Header(kLogin7, 1, 200) + "part of a login");
  EXPECT_TRUE(silent.WaitClosed(3000));
  EXPECT_TRUE(half.WaitClosed(3000));
}

TEST_F(WireBehaviourTest, StopEndsConnectionsThatAreInTheMiddleOfABatch) {
  RawClient c(port_);
  ASSERT_TRUE(c.Login(kFakePassword));
  c.SendBatch("SLEEP 20000");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = std::chrono::steady_clock::now();
  server_->Stop();
  // Stop must not wait for the running 20-second batch, and it must close that client's
  // connection.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(c.WaitClosed());
}

}  // namespace
}  // namespace standin::tds::testing
