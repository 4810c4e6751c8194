/*
 * Drives AutomationObjects the way the sp_OA procedures would: it creates ADODB.Stream objects by
 * token, opens them, writes binary data and saves it to files in a fresh temporary directory for
 * each test. The tests cover a multi-megabyte upload saved over an existing file and the save
 * option that refuses to overwrite. They also step one stream through its states to reach a table
 * of error codes, and check that tokens are not shared between two AutomationObjects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "standin/automation/Messages.h"
#include "standin/automation/OleAutomation.h"

namespace standin::automation {
namespace {

namespace m = messages;
using sql::Value;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OleAutomationTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the buffer itself, so pattern holds the new directory's path
  // afterwards.
  void SetUp() override {
    char pattern[] = "/tmp/oletestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Open must come before Write, and Type 1 makes the stream binary; a stream left at its default
  // type refuses binary writes with kAdoIllegalOperation. EXPECT rather than ASSERT lets the
  // helper return its token even when a step fails.
  int32_t OpenBinaryStream() {
    int32_t token = 0;
    EXPECT_EQ(objects_.Create("ADODB.Stream", &token), m::kOk);
    EXPECT_EQ(objects_.CallMethod(token, "Open", {}, nullptr), m::kOk);
    EXPECT_EQ(objects_.SetProperty(token, "Type", Value::Int(1)), m::kOk);
    return token;
  }

  std::string dir_;
  AutomationObjects objects_;
};

TEST_F(OleAutomationTest, UploadOfSeveralMegabytesArrivesByteForByte) {
  // A fixed seed keeps the bytes the same on every run.
  std::mt19937 random(7);
  std::string file(3 * 1024 * 1024 + 123, '\0');
  for (auto& c : file) c = static_cast<char>(random());
  std::string path = dir_ + "/arkwellserver_setup";
  std::ofstream(path) << "an older file";

  int32_t stream = OpenBinaryStream();
  // 3 * 1024 * 1024 + 123 = 3,145,851 bytes go in four writes: three of 1,000,000 and a last one
  // of 145,851, where substr stops at the end of the string.
  constexpr size_t kChunk = 1000000;
  for (size_t at = 0; at < file.size(); at += kChunk)
    ASSERT_EQ(objects_.CallMethod(stream, "Write", {Value::Binary(file.substr(at, kChunk))}, nullptr), m::kOk);
  Value size;
  ASSERT_EQ(objects_.GetProperty(stream, "Size", &size), m::kOk);
  EXPECT_EQ(size.i, static_cast<int64_t>(file.size()));
  // Option 2 overwrites the older file written above; without it the save would fail, as the next
  // test shows.
  ASSERT_EQ(objects_.CallMethod(stream, "SaveToFile", {Value::Text(path), Value::Int(2)}, nullptr), m::kOk);
  EXPECT_EQ(objects_.Destroy(stream), m::kOk);

  EXPECT_EQ(ReadFile(path), file);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
}

TEST_F(OleAutomationTest, SaveWithoutOverwriteLeavesAnExistingFile) {
  std::string path = dir_ + "/kept";
  std::ofstream(path) << "original";
  int32_t stream = OpenBinaryStream();
  ASSERT_EQ(objects_.CallMethod(stream, "Write", {Value::Binary("new")}, nullptr), m::kOk);
  // With no option argument the save refuses an existing target and returns kAdoWriteFile with the
  // stream's own source recorded, while the file keeps its text.
  EXPECT_EQ(objects_.CallMethod(stream, "SaveToFile", {Value::Text(path)}, nullptr), m::kAdoWriteFile);
  EXPECT_EQ(objects_.last_error().description, m::kAdoWriteFileText);
  EXPECT_EQ(objects_.last_error().source, m::kStreamSource);
  EXPECT_EQ(ReadFile(path), "original");
  EXPECT_EQ(objects_.CallMethod(stream, "SaveToFile", {Value::Text(dir_ + "/fresh"), Value::Int(1)}, nullptr), m::kOk);
  EXPECT_EQ(ReadFile(dir_ + "/fresh"), "new");
  // A missing directory fails even with the overwrite option.
  EXPECT_EQ(objects_.CallMethod(stream, "SaveToFile", {Value::Text(dir_ + "/no/such/dir"), Value::Int(2)}, nullptr),
            m::kAdoWriteFile);
}

TEST_F(OleAutomationTest, ErrorsOfTheStreamAndOfTheProcedures) {
  int32_t token = 0;
  EXPECT_EQ(objects_.Create("Scripting.FileSystemObject", &token), m::kInvalidClassString);
  ASSERT_EQ(objects_.Create("adodb.stream", &token), m::kOk);
  struct Case { const char* what; std::function<int32_t()> call; int32_t expected; };
  // The cases run in order on one token, and each relies on the state the one before left. The
  // stream starts closed and, once opened, is text-typed. Names of methods and properties match
  // without regard to case, Type cannot change once data is written, and destroy makes the token
  // unknown.
  std::vector<Case> cases{
      {"write while closed", [&] { return objects_.CallMethod(token, "Write", {Value::Binary("x")}, nullptr); }, m::kAdoObjectClosed},
      {"open", [&] { return objects_.CallMethod(token, "Open", {}, nullptr); }, m::kOk},
      {"open twice", [&] { return objects_.CallMethod(token, "Open", {}, nullptr); }, m::kAdoObjectOpen},
      {"write on a text stream", [&] { return objects_.CallMethod(token, "Write", {Value::Binary("x")}, nullptr); }, m::kAdoIllegalOperation},
      {"type out of range", [&] { return objects_.SetProperty(token, "Type", Value::Int(3)); }, m::kAdoInvalidArgument},
      {"type binary", [&] { return objects_.SetProperty(token, "type", Value::Int(1)); }, m::kOk},
      {"write text data", [&] { return objects_.CallMethod(token, "Write", {Value::Text("x")}, nullptr); }, m::kAdoInvalidArgument},
      {"write without data", [&] { return objects_.CallMethod(token, "Write", {}, nullptr); }, m::kBadParamCount},
      {"write", [&] { return objects_.CallMethod(token, "write", {Value::Binary("xy")}, nullptr); }, m::kOk},
      {"type after data", [&] { return objects_.SetProperty(token, "Type", Value::Int(2)); }, m::kAdoIllegalOperation},
      {"save option out of range", [&] { return objects_.CallMethod(token, "SaveToFile", {Value::Text(dir_ + "/f"), Value::Int(3)}, nullptr); }, m::kAdoInvalidArgument},
      {"unknown method", [&] { return objects_.CallMethod(token, "Flush2", {}, nullptr); }, m::kUnknownName},
      {"unknown property", [&] { Value v; return objects_.GetProperty(token, "Charset2", &v); }, m::kUnknownName},
      {"close", [&] { return objects_.CallMethod(token, "Close", {}, nullptr); }, m::kOk},
      {"close twice", [&] { return objects_.CallMethod(token, "Close", {}, nullptr); }, m::kAdoObjectClosed},
      {"destroy", [&] { return objects_.Destroy(token); }, m::kOk},
      {"use after destroy", [&] { return objects_.CallMethod(token, "Open", {}, nullptr); }, m::kInvalidHandle},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
}

TEST_F(OleAutomationTest, TokensBelongToTheirSession) {
  int32_t token = OpenBinaryStream();
  AutomationObjects other_session;
  // other_session has no objects, so the token from objects_ is unknown there, while it still
  // works in its own session.
  EXPECT_EQ(other_session.CallMethod(token, "Close", {}, nullptr), m::kInvalidHandle);
  EXPECT_EQ(objects_.CallMethod(token, "Close", {}, nullptr), m::kOk);
}

}  // namespace
}  // namespace standin::automation
