// Parameter 1: the command text of every accepted type, NULL and other types, and values
// too long for the buffer; and the call's early exits.
#include <gtest/gtest.h>

#include "xproc/AgentClient.h"
#include "xproc/BackupCommand.h"
#include "xproc/CommandText.h"
#include "xproc/Messages.h"
#include "xproc/tests/SrvCall.h"

namespace xproc {
namespace {

using test::Param;
using test::SqlType;
using test::SrvCall;
using test::Value;

// Builds the long multi-byte inputs below by concatenating `unit` `count` times; a count of 0
// gives an empty string.
std::string Repeat(const std::string& unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// Each case gives ReadCommandText a call whose only parameter is the case's value and expects
// status Ok with exactly the case's text. Types outside the character and binary families, such as
// int and datetime, and NULL values also return Ok but leave the text empty.
TEST(CommandTextTest, AcceptedTypesGiveTheirTextAndOthersNothing) {
  struct Case {
    const char* name;
    test::RpcParameter param;
    std::string text;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes in UTF-8, two in UTF-16
  // The last two cases sit exactly at the limit: 8000 single-byte characters, and 4000 two-byte
  // characters, which take 8000 bytes both as UTF-16 and as UTF-8, so both must still be accepted.
  const std::vector<Case> cases{
      {"varchar", Param(SqlType::VarChar, 8000, Value::Text("GetVersion")), "GetVersion"},
      {"char", Param(SqlType::Char, 12, Value::Text("GetVersion")), "GetVersion"},
      {"nvarchar converted", Param(SqlType::NVarChar, 100, Value::Text("Echo h\xC3\xA9 " + euro)),
       "Echo h\xC3\xA9 " + euro},
      {"nchar converted", Param(SqlType::NChar, 4, Value::Text("ab")), "ab"},
      {"varbinary byte for byte", Param(SqlType::VarBinary, 10, Value::Binary("Get\x01")), "Get\x01"},
      {"binary byte for byte", Param(SqlType::Binary, 3, Value::Binary("xyz")), "xyz"},
      {"NULL", Param(SqlType::VarChar, 8000, Value::Null()), ""},
      {"empty", Param(SqlType::VarChar, 8000, Value::Text("")), ""},
      {"int", Param(SqlType::Int, 4, Value::Int(5)), ""},
      {"datetime", Param(SqlType::DateTime, 8, Value::Text("2008-01-15 00:00:00.000")), ""},
      {"8000 bytes", Param(SqlType::VarChar, standin::sql::kMaxSize, Value::Text(std::string(8000, 'x'))),
       std::string(8000, 'x')},
      {"4000 two-byte characters", Param(SqlType::NVarChar, 4000, Value::Text(Repeat("\xC3\xA9", 4000))),
       Repeat("\xC3\xA9", 4000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SrvCall call({c.param});
    // Seeding the output with "left over" shows that ReadCommandText replaces the caller's string
    // even when the result is empty.
    std::string text = "left over";
    EXPECT_EQ(ReadCommandText(&call.proc, text), TCommandTextStatus::Ok);
    EXPECT_EQ(text, c.text);
  }
}

// Each value passes the limit in a different way: 8001 bytes of varchar, 20000 bytes of varbinary,
// and 4001 UTF-16 characters (8002 bytes). The last value fits as UTF-16 and overflows only after
// conversion. Every case must give TooLong.
TEST(CommandTextTest, ValuesBeyondTheBufferAreRefusedNotCopied) {
  const std::vector<test::RpcParameter> cases{
      Param(SqlType::VarChar, standin::sql::kMaxSize, Value::Text(std::string(8001, 'x'))),
      Param(SqlType::VarBinary, standin::sql::kMaxSize, Value::Binary(std::string(20000, 'x'))),
      Param(SqlType::NVarChar, standin::sql::kMaxSize, Value::Text(std::string(4001, 'x'))),
      // 6000 bytes as UTF-16, 9000 as UTF-8: no longer one message of the pipes.
      Param(SqlType::NVarChar, 4000, Value::Text(Repeat("\xE2\x82\xAC", 3000))),
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    SrvCall call({cases[i]});
    // Starts empty so the check below shows that a refused value writes nothing, not even a
    // prefix.
    std::string text;
    EXPECT_EQ(ReadCommandText(&call.proc, text), TCommandTextStatus::TooLong);
    EXPECT_EQ(text, "");
  }
}

// Utf16LeToUtf8 reads little-endian units. A high surrogate followed by a low one becomes one
// four-byte UTF-8 sequence. A high surrogate followed by another unit becomes a replacement
// character, and the following unit is still decoded. A trailing odd byte becomes a replacement
// character at the end.
TEST(CommandTextTest, Utf16SurrogatePairsJoinAndBrokenUnitsAreReplaced) {
  const std::string pair("\x3D\xD8\x00\xDE", 4);   // U+1F600
  const std::string lone("\x3D\xD8" "A\x00", 4);   // a high surrogate followed by "A"
  const std::string odd("A\x00" "B", 3);
  EXPECT_EQ(Utf16LeToUtf8(pair), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16LeToUtf8(lone), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(Utf16LeToUtf8(odd), "A\xEF\xBF\xBD");
}

// A client whose service manager must never be asked: the calls below end before.
class UnusedServices : public platform::ServiceControl {
 public:
  // Every member records a test failure without stopping the test, so any call into the service
  // manager is reported. QueryState still has to return something, and the NotInstalled value only
  // satisfies the signature.
  void Install(const platform::ServiceDefinition&) override { ADD_FAILURE(); }
  void Uninstall(const std::string&) override { ADD_FAILURE(); }
  void Start(const std::string&) override { ADD_FAILURE(); }
  void Stop(const std::string&) override { ADD_FAILURE(); }
  platform::ServiceState QueryState(const std::string&) override {
    ADD_FAILURE();
    return platform::ServiceState::NotInstalled;
  }
};

// With no parameters RunBackupCommand returns XP_NOERROR and the sink records no events at all.
TEST(CommandTextTest, ACallWithoutParametersSendsNothing) {
  UnusedServices services;
  TAgentClient client(services);
  SrvCall call({});
  EXPECT_EQ(RunBackupCommand(&call.proc, client), XP_NOERROR);
  EXPECT_TRUE(call.sink.events.empty());
}

// A 9000-byte command is refused before the client is used. The call yields exactly one message at
// severity 16 and state 1, no result set, and one done marked as an error.
TEST(CommandTextTest, ATooLongCommandIsAnErrorMessageAndNoResultSet) {
  UnusedServices services;
  TAgentClient client(services);
  SrvCall call({Param(SqlType::VarChar, standin::sql::kMaxSize, Value::Text(std::string(9000, 'x'))),
                test::CodeOutput()});
  EXPECT_EQ(RunBackupCommand(&call.proc, client), XP_ERROR);
  ASSERT_EQ(call.sink.messages.size(), 1u);
  EXPECT_EQ(call.sink.messages[0].number, msg::kErrorNumber);
  EXPECT_EQ(call.sink.messages[0].severity, 16);
  EXPECT_EQ(call.sink.messages[0].state, 1);
  EXPECT_EQ(call.sink.messages[0].text, msg::kCommandTooLong);
  EXPECT_TRUE(call.sink.sets.empty());
  ASSERT_EQ(call.sink.dones.size(), 1u);
  EXPECT_TRUE(call.sink.dones[0].error);
  // Finish ends the call so the output values can be read; index 1 is the second parameter, the
  // CodeOutput.
  call.proc.Finish();
  EXPECT_TRUE(call.proc.output_values()[1]->is_null());  // the code output was not set
}

// ReadCommandText reports InfoFailed for an int parameter holding text, and RunBackupCommand turns
// that into XP_ERROR. It sends the separate parameter-info error number and message, again without
// a result set.
TEST(CommandTextTest, AParameterWhoseInformationCannotBeReadIsError20004) {
  UnusedServices services;
  TAgentClient client(services);
  // The stand-in cannot describe a value that does not match its own type.
  SrvCall call({Param(SqlType::Int, 4, Value::Text("not a number"))});
  std::string text;
  ASSERT_EQ(ReadCommandText(&call.proc, text), TCommandTextStatus::InfoFailed);
  EXPECT_EQ(RunBackupCommand(&call.proc, client), XP_ERROR);
  ASSERT_EQ(call.sink.messages.size(), 1u);
  EXPECT_EQ(call.sink.messages[0].number, msg::kParamInfoErrorNumber);
  EXPECT_EQ(call.sink.messages[0].text, msg::kParamInfoFailed);
  EXPECT_TRUE(call.sink.sets.empty());
}

}  // namespace
}  // namespace xproc
