// Runs each script of cases/ through the ODBC driver, through tsql and through tedious,
// each client on a server of its own, and compares each with the script's .expected text.
// ARKWELL_CONFORMANCE_WRITE=1 writes the ODBC output as the new expected text instead,
// for review before it is committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin/conformance/ScriptRunner.h"
#include "standin/testing/StandinServer.h"

namespace standin::conformance {
namespace {

// A missing file gives an empty string rather than an error; the check on `expected` below relies
// on that.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted so that the instantiated cases and their order on each server stay the same from run to
// run.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(CONFORMANCE_CASES))
    if (entry.path().extension() == ".sql") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ConformanceTest : public ::testing::TestWithParam<std::string> {
 protected:
  // One server per client, started once for all scripts. Whatever a script leaves on a server is
  // still there for the scripts after it on that client.
  static void SetUpTestSuite() {
    odbc_server_ = new testing::StandinServer();
    tsql_server_ = new testing::StandinServer();
    tedious_server_ = new testing::StandinServer();
    odbc_server_->Start();
    tsql_server_->Start();
    tedious_server_->Start();
  }
  static void TearDownTestSuite() {
    delete odbc_server_;
    delete tsql_server_;
    delete tedious_server_;
    odbc_server_ = tsql_server_ = tedious_server_ = nullptr;
  }
  static std::filesystem::path CasePath(const std::string& extension) {
    return std::filesystem::path(CONFORMANCE_CASES) / (GetParam() + extension);
  }
  static testing::StandinServer* odbc_server_;
  static testing::StandinServer* tsql_server_;
  static testing::StandinServer* tedious_server_;
};

testing::StandinServer* ConformanceTest::odbc_server_ = nullptr;
testing::StandinServer* ConformanceTest::tsql_server_ = nullptr;
testing::StandinServer* ConformanceTest::tedious_server_ = nullptr;

// ODBC runs first because its output is what write mode stores. Write mode skips the test before
// any comparison, so tsql and tedious are not run then.
TEST_P(ConformanceTest, EveryClientShowsTheExpectedOutput) {
  std::string script = ReadFile(CasePath(".sql"));
  std::string odbc = RunThroughOdbc(*odbc_server_, script);
  const char* write = std::getenv("ARKWELL_CONFORMANCE_WRITE");
  if (write && std::string(write) == "1") {
    std::ofstream(CasePath(".expected")) << odbc;
    GTEST_SKIP() << "wrote " << CasePath(".expected");
  }
  std::string expected = ReadFile(CasePath(".expected"));
  // An empty expected text fails the test, which catches a case that has no .expected file.
  ASSERT_FALSE(expected.empty()) << "no expected output beside " << CasePath(".sql");
  std::string diff = LineDiff(expected, odbc);
  EXPECT_TRUE(diff.empty()) << "ODBC output differs (- expected, + actual):\n" << diff;
  const std::vector<std::string> batches = SplitBatches(script);
  // tsql has no way to cancel and no cursor calls, so a script with any cancel or fetch batch
  // skips it.
  const bool cancels = std::any_of(batches.begin(), batches.end(), [](const std::string& b) { return CancelAfter(b) > 0 || CancelAfterRows(b) > 0; });
  const bool fetches = std::any_of(batches.begin(), batches.end(), [](const std::string& b) { return FetchBatchOf(b).has_value(); });
  // tsql writes date, time, datetime2 and datetimeoffset values in its locale's date
  // format, without their digits: a script showing them says so and skips tsql.
  const bool without_tsql = script.find("-- without tsql:") != std::string::npos;
  if (!cancels && !fetches && !without_tsql) {
    std::string tsql = RunThroughTsql(*tsql_server_, script);
    // tsql is compared against the expected text with the "(N rows affected)" lines removed, since
    // tsql does not print them.
    diff = LineDiff(WithoutRowCounts(expected), tsql);
    EXPECT_TRUE(diff.empty()) << "tsql output differs (- expected, + actual):\n" << diff;
  }
  // tedious is compared with the full expected text in every case.
  std::string tedious =
      RunThroughTedious(*tedious_server_, script, TediousClient{CONFORMANCE_TEDIOUS_SCRIPT, CONFORMANCE_NODE_MODULES});
  diff = LineDiff(expected, tedious);
  EXPECT_TRUE(diff.empty()) << "tedious output differs (- expected, + actual):\n" << diff;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ConformanceTest, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           // Non-alphanumeric characters become '_' so each script name forms a
                           // valid test name; for example, cursor-fetch becomes cursor_fetch.
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace standin::conformance
