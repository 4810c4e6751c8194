// The loader and the srv_* calls, driven through the test procedure library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ods/srv.h"
#include "standin/ods/ExtendedProcLoader.h"
#include "standin/ods/tests/RecordingSink.h"

namespace standin::ods {
namespace {

using sql::ColumnInfo;
using sql::RpcParameter;
using sql::SqlType;
using sql::Value;
using test::RecordingSink;

// A bare library name that the loader resolves in XP_TEST_DIR.
constexpr const char* kLibrary = "libxp_odstest.so";

RpcParameter Param(SqlType type, int size, Value value, bool output = false) {
  RpcParameter p;
  p.type.type = type;
  p.type.size = size;
  p.value = std::move(value);
  p.output = output;
  return p;
}

class ExtendedProcTest : public ::testing::Test {
 protected:
  // Each call runs as login "sa" with sysadmin set and no cancel flag; the procedure name doubles
  // as the function name looked up in the library.
  ExtendedProcOutcome Call(const std::string& function, const std::vector<RpcParameter>& params,
                           const std::string& library = kLibrary) {
    return loader_.Call(library, function, CallContext{function, "MSSQLSERVER", "sa", true}, params, sink_);
  }
  ExtendedProcLoader loader_{XP_TEST_DIR};
  RecordingSink sink_;
};

// xp_params sends one row per parameter. The row holds the number, ODS type, maximal length,
// actual length, null flag, status and bytes of that parameter, as the srv_* calls report them.
TEST_F(ExtendedProcTest, ParametersAreSeenWithTheirOdsTypesLengthsAndBytes) {
  std::vector<RpcParameter> params{
      Param(SqlType::VarChar, 8000, Value::Text("backup \"AB\"")),
      Param(SqlType::Int, 4, Value::Int(-2), true),
      Param(SqlType::NVarChar, 10, Value::Text("h\xC3\xA9")),  // "hé"
      Param(SqlType::VarBinary, 16, Value::Binary(std::string("\x00\xFF", 2))),
      Param(SqlType::VarChar, 8000, Value::Null(), true),
      Param(SqlType::VarChar, 8000, Value::Text("")),
  };
  auto outcome = Call("xp_params", params);
  ASSERT_TRUE(outcome.ran);
  EXPECT_EQ(outcome.return_status, XP_NOERROR);
  ASSERT_EQ(sink_.sets.size(), 1u);
  const auto& rows = sink_.sets[0].rows;
  ASSERT_EQ(rows.size(), params.size());
  struct Expected { int type; int max_len; int actual; bool null; int status; std::string bytes; };
  // Int -2 arrives as four little-endian bytes. NVarChar of size 10 has a maximal length of 20
  // bytes, and "hé" arrives as 4 bytes of UTF-16LE. The NULL and the empty text both have length 0
  // and differ only in the null flag.
  std::vector<Expected> expected{
      {SRVBIGVARCHAR, 8000, 11, false, 0, "backup \"AB\""},
      {SRVINTN, 4, 4, false, SRV_PARAMRETURN, std::string("\xFE\xFF\xFF\xFF", 4)},
      {SRVNVARCHAR, 20, 4, false, 0, std::string("h\0\xE9\0", 4)},
      {SRVBIGVARBINARY, 16, 2, false, 0, std::string("\x00\xFF", 2)},
      {SRVBIGVARCHAR, 8000, 0, true, SRV_PARAMRETURN, ""},
      {SRVBIGVARCHAR, 8000, 0, false, 0, ""},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][0].i, static_cast<int64_t>(i + 1));
    EXPECT_EQ(rows[i][1].i, expected[i].type);
    EXPECT_EQ(rows[i][2].i, expected[i].max_len);
    EXPECT_EQ(rows[i][3].i, expected[i].actual);
    EXPECT_EQ(rows[i][4].i, expected[i].null ? 1 : 0);
    EXPECT_EQ(rows[i][5].i, expected[i].status);
    // Zero-length data cannot be told from NULL in a row column: both arrive as NULL.
    if (expected[i].actual == 0) EXPECT_TRUE(rows[i][6].is_null());
    else EXPECT_EQ(rows[i][6].s, expected[i].bytes);
  }
  // The done counts the six rows sent.
  EXPECT_EQ(sink_.dones.size(), 1u);
  EXPECT_TRUE(sink_.dones[0].has_count);
  EXPECT_EQ(sink_.dones[0].count, 6);
  EXPECT_TRUE(sink_.dones[0].in_procedure);
}

TEST_F(ExtendedProcTest, CommandRowMessageAndOutputParametersReachTheCaller) {
  std::vector<RpcParameter> params{
      Param(SqlType::VarChar, 8000, Value::Text("GetVersion")),
      Param(SqlType::Int, 4, Value::Int(0), true),
      Param(SqlType::VarChar, 8000, Value::Text("old"), true),
  };
  params[1].name = "@returncode";
  params[2].name = "@returninfo";
  // xp_command echoes the server name and the command into its row and into the output parameters.
  // The expected events show the message arriving while the set is still open.
  auto outcome = Call("xp_command", params);
  ASSERT_TRUE(outcome.ran);
  ASSERT_EQ(sink_.sets.size(), 1u);
  ASSERT_EQ(sink_.sets[0].columns.size(), 2u);
  EXPECT_EQ(sink_.sets[0].columns[0].name, "ReturnCode");
  EXPECT_EQ(sink_.sets[0].columns[0].type, SqlType::Int);
  EXPECT_EQ(sink_.sets[0].columns[1].type, SqlType::VarChar);
  EXPECT_EQ(sink_.sets[0].columns[1].size, 8000);
  ASSERT_EQ(sink_.sets[0].rows.size(), 1u);
  EXPECT_EQ(sink_.sets[0].rows[0][0].i, 7);
  EXPECT_EQ(sink_.sets[0].rows[0][1].s, "MSSQLSERVER|GetVersion");
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].text, "command done");
  EXPECT_EQ(sink_.messages[0].procedure, "xp_command");
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"begin", "row", "message", "end", "done"}));

  ASSERT_EQ(outcome.outputs.size(), 3u);
  // Parameter 1 was not passed for output, so it has no output value.
  EXPECT_FALSE(outcome.outputs[0].has_value());
  EXPECT_EQ(outcome.outputs[1]->i, 7);
  EXPECT_EQ(outcome.outputs[2]->s, "MSSQLSERVER|GetVersion");
  // Only the two output parameters are reported to the client, under their names.
  ReportOutputParameters(params, outcome, sink_);
  ASSERT_EQ(sink_.outputs.size(), 2u);
  EXPECT_EQ(sink_.outputs[0].first, "@returncode");
}

TEST_F(ExtendedProcTest, NoParametersAndUnsetOutputs) {
  // With no parameters the procedure sends nothing at all, not even a done.
  auto none = Call("xp_command", {});
  EXPECT_TRUE(none.ran);
  EXPECT_TRUE(sink_.events.empty());

  // A NULL command is an empty text; parameter 3 not passed for output stays untouched.
  std::vector<RpcParameter> params{Param(SqlType::VarChar, 100, Value::Null()),
                                   Param(SqlType::Int, 4, Value::Int(5), true),
                                   Param(SqlType::VarChar, 10, Value::Text("keep"))};
  auto outcome = Call("xp_command", params);
  ASSERT_TRUE(outcome.ran);
  EXPECT_EQ(sink_.sets.at(0).rows.at(0)[1].s, "MSSQLSERVER|");
  EXPECT_EQ(outcome.outputs[1]->i, 7);
  EXPECT_FALSE(outcome.outputs[2].has_value());

  // An output the procedure never sets comes back with the value it came in with.
  auto untouched = Call("xp_params", {Param(SqlType::Int, 4, Value::Int(5), true)});
  EXPECT_EQ(untouched.outputs.at(0)->i, 5);
}

// xp_fail returns XP_ERROR after one error message. The message text is cut to the length the
// procedure passed, and its done carries the error flag but no count.
TEST_F(ExtendedProcTest, ErrorsAndDoneFlagsOfAFailingProcedure) {
  auto outcome = Call("xp_fail", {});
  ASSERT_TRUE(outcome.ran);
  EXPECT_EQ(outcome.return_status, XP_ERROR);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].number, 20003);
  EXPECT_EQ(sink_.messages[0].severity, 16);
  EXPECT_EQ(sink_.messages[0].text, "it faile");  // msglen 8
  ASSERT_EQ(sink_.dones.size(), 1u);
  EXPECT_TRUE(sink_.dones[0].error);
  EXPECT_FALSE(sink_.dones[0].has_count);
}

// xp_shapes sends rows that exercise conversion, cutting and zero-terminated text, and returns
// without srv_senddone; Finish must still end the set and send a done with count 2.
TEST_F(ExtendedProcTest, ColumnsConvertCutAndCloseWithoutSendDone) {
  auto outcome = Call("xp_shapes", {});
  ASSERT_TRUE(outcome.ran);
  EXPECT_EQ(outcome.return_status, XP_NOERROR);
  ASSERT_EQ(sink_.sets.size(), 1u);
  const auto& set = sink_.sets[0];
  EXPECT_TRUE(set.ended);
  ASSERT_EQ(set.rows.size(), 2u);
  EXPECT_EQ(set.rows[0][0].s, "42");
  EXPECT_EQ(set.rows[0][1].i, 1234);
  EXPECT_EQ(set.rows[0][2].s, "zero-terminated");
  EXPECT_EQ(set.rows[0][3].s, "abcd");
  EXPECT_EQ(set.rows[0][4].s, "2000-01-01 01:00:00.500");
  EXPECT_EQ(set.rows[0][5].i, 42);
  // NULL is allowed in column 5 because that column was described as nullable.
  EXPECT_TRUE(set.rows[1][5].is_null());
  EXPECT_EQ(set.rows[1][1].i, 1234);
  EXPECT_FALSE(set.columns[1].nullable);
  EXPECT_TRUE(set.columns[5].nullable);
  ASSERT_EQ(sink_.dones.size(), 1u);
  EXPECT_EQ(sink_.dones[0].count, 2);
}

// Calls that cannot run send one severity 16 message instead. A missing library gives 17750, a
// missing function gives 17751, and a relative path reaching outside the folder is refused like a
// missing library.
TEST_F(ExtendedProcTest, MissingLibraryOrFunctionIsReportedNotRun) {
  struct Case { std::string library, function; int number; };
  for (const Case& c : {Case{"libnothere.so", "xp_params", 17750}, Case{kLibrary, "xp_absent", 17751},
                        Case{"../tests/libxp_odstest.so", "xp_params", 17750}}) {
    SCOPED_TRACE(c.library + " " + c.function);
    RecordingSink sink;
    auto outcome = loader_.Call(c.library, c.function, CallContext{c.function, "X", "sa", true}, {}, sink);
    EXPECT_FALSE(outcome.ran);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].number, c.number);
    EXPECT_EQ(sink.messages[0].severity, 16);
  }
}

// Its code would run as the server: a library in a folder any account may write is not
// loaded, and the error names that folder; the same file in the folder made private loads.
TEST_F(ExtendedProcTest, ALibraryOthersMayChangeIsNotLoaded) {
  // The loader's own folder is /nonexistent, so only the absolute path of the copy can be found.
  char folderName[] = "/tmp/arkwell-xp-XXXXXX";
  ASSERT_NE(::mkdtemp(folderName), nullptr);
  const std::string folder = folderName;
  const std::string copy = folder + "/" + kLibrary;
  std::filesystem::copy_file(std::string(XP_TEST_DIR) + "/" + kLibrary, copy);
  ::chmod(folder.c_str(), 0777);
  RecordingSink sink;
  ExtendedProcLoader loader{"/nonexistent"};
  EXPECT_FALSE(loader.Call(copy, "xp_fail", CallContext{"xp_fail", "X", "sa", true}, {}, sink).ran);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].number, 17750);
  EXPECT_NE(sink.messages[0].text.find(folder + " may be written by other accounts"), std::string::npos)
      << sink.messages[0].text;

  ::chmod(folder.c_str(), 0700);
  // After the folder is made private, the same loader and the same sink load and run the
  // procedure.
  EXPECT_TRUE(loader.Call(copy, "xp_fail", CallContext{"xp_fail", "X", "sa", true}, {}, sink).ran);
  std::filesystem::remove_all(folder);
}

TEST_F(ExtendedProcTest, WindowsLibraryNameFindsItsSharedObject) {
  // A Windows library name is mapped to the shared object in the test folder.
  auto outcome = Call("xp_fail", {}, "xp_odstest.dll");
  EXPECT_TRUE(outcome.ran);
}

// The session's cancel reaches a running procedure, which asks for it; without a flag a
// call is never told to stop.
TEST_F(ExtendedProcTest, ARunningProcedureSeesTheSessionsCancel) {
  std::atomic<bool> cancel{false};
  RecordingSink sink;
  int status = -1;
  // The flag may be set before or after the procedure starts; either way the call must end, report
  // XP_NOERROR and send "stopped".
  std::thread call([&] {
    CallContext context{"xp_until_attention", "", "sa", true, &cancel};
    status = loader_.Call(kLibrary, "xp_until_attention", context, {}, sink).return_status;
  });
  cancel = true;
  call.join();
  EXPECT_EQ(status, XP_NOERROR);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].text, "stopped");
  // A null handle never reports a cancel.
  EXPECT_EQ(srv_got_attention(nullptr), FALSE);
}

TEST_F(ExtendedProcTest, CallsInDifferentSessionsRunAtTheSameTime) {
  int first = -1, second = -1;
  // Two calls of the same procedure on two threads, each with its own sink; both must return
  // XP_NOERROR.
  std::thread other([&] {
    RecordingSink sink;
    first = loader_.Call(kLibrary, "xp_rendezvous", CallContext{"xp_rendezvous", "", "sa", true}, {}, sink).return_status;
  });
  RecordingSink sink;
  second = loader_.Call(kLibrary, "xp_rendezvous", CallContext{"xp_rendezvous", "", "sa", true}, {}, sink).return_status;
  other.join();
  EXPECT_EQ(first, XP_NOERROR);
  EXPECT_EQ(second, XP_NOERROR);
}

}  // namespace
}  // namespace standin::ods
