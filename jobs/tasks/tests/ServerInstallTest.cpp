/*
 * Checks the text that uploads a file through an ADODB.Stream batch and the command line that
 * starts the setup. BuildUploadBatch writes the bytes as lowercase hex in Write calls whose piece
 * size depends on the server version string, and each step runs only while @hr is still 0.
 * ShellQuote and SetupCommandLine wrap every word in single quotes.
 */
#include "jobs/tasks/ServerInstall.h"

#include <gtest/gtest.h>

#include <sstream>

namespace jobs {
namespace {

// Counts the lines of Batch that begin with Start; rfind at position 0 is a prefix test.
int CountLines(const std::string& Batch, const std::string& Start) {
  std::istringstream lines(Batch);
  int count = 0;
  for (std::string line; std::getline(lines, line);) count += line.rfind(Start, 0) == 0;
  return count;
}

const std::string kWrite = "if @hr = 0 exec @hr = sp_OAMethod @stream, 'Write', null, 0x";

TEST(UploadBatch, ChunksFollowTheServerVersionAndEveryWriteKeepsItsResult) {
  const std::string setup(2097152, '\x5a');
  const std::string batch2000 = BuildUploadBatch("8.00.2039", setup, "/srv/s");
  // Version 8.00 cuts the data into 100-byte pieces: 2097152 / 100 = 20971.52, so there are 20972
  // Writes.
  EXPECT_EQ(CountLines(batch2000, kWrite), 20972);
  EXPECT_EQ(CountLines(batch2000, "if @hr = 0 exec sp_OAMethod"), 0);  // no Write drops its result
  EXPECT_EQ(CountLines(BuildUploadBatch("9.00.1399", setup, "/srv/s"), kWrite), 1);
  // One Write for 2097152 bytes and two for 10000001 bytes put the later versions' piece size
  // between 5000001 and 10000000 bytes.
  EXPECT_EQ(CountLines(BuildUploadBatch("10.50", std::string(10000001, 'x'), "/srv/s"), kWrite), 2);
}

TEST(UploadBatch, TheWholeBatchForASmallFile) {
  EXPECT_EQ(BuildUploadBatch("8.0", std::string("\x01\xAB", 2), "/srv/it's"),
            "DECLARE @hr INT\n"
            "DECLARE @stream INT\n"
            "exec @hr = sp_OACreate 'ADODB.Stream', @stream out\n"
            "if @hr = 0 exec @hr = sp_OAMethod @stream, 'Open'\n"
            "if @hr = 0 exec @hr = sp_OASetProperty @stream, 'Type', 1\n"
            "if @hr = 0 exec @hr = sp_OAMethod @stream, 'Write', null, 0x01ab\n"
            "if @hr = 0 exec @hr = sp_OAMethod @stream, 'SaveToFile', null, '/srv/it''s', 2\n"
            "exec sp_OADestroy @stream\n"
            "select @hr as result\n");
  const unsigned char bytes[] = {0x00, 0x0f, 0xf0, 0xff};
  EXPECT_EQ(BytesToLowerHex(bytes, 4), "000ff0ff");
}

TEST(SetupSwitchQuoting, EveryWordReachesTheShellAsOneLiteralWord) {
  struct Case {
    std::string value;
    std::string word;
  };
  const std::vector<Case> cases = {
      {"plain", "'plain'"},
      {"", "''"},
      {"o'brien", "'o'\\''brien'"},
      {"a b; rm -rf /", "'a b; rm -rf /'"},
      {"$(id) `id` \"x\" \\", "'$(id) `id` \"x\" \\'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellQuote(c.value), c.word) << c.value;
  // Each switch and its value join into one quoted word, the third argument follows /PASSWORDS in
  // one word, and the two fixed switches stay unquoted.
  EXPECT_EQ(SetupCommandLine("/d/arkwellserver_setup", {{"/INENAME", "E2E"}, {"/SVCUSER", "x'; id #"}}, "/d/pw"),
            "'/d/arkwellserver_setup' /VERYSILENT /SUPPRESSMSGBOXES '/INENAMEE2E' '/SVCUSERx'\\''; id #' "
            "'/PASSWORDS/d/pw'");
}

}  // namespace
}  // namespace jobs
