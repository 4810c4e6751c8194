// The description block: exact positions as written, reading back with either decimal
// mark, the name area's "*" rule, and values wider than their fields.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>
#include <cctype>

#include "jobs/model/BackupDescription.h"
#include "jobs/util/SystemHelpers.h"

namespace jobs {
namespace {

// Every field that has a position gets a value. The 17-digit LSNs fill 17 of their 30 places.
TBackupDescription Sample() {
  TBackupDescription d;
  d.StartTime = 45321.5123456789;
  d.BackupType = "L";
  d.BackupSetUUID = "{5E1D7A40-9C3B-4F2A-8D61-0B7C3E9F2A15}";
  d.FirstLSN = "25000000041600001";
  d.LastLSN = "25000000042400001";
  d.CheckpointLSN = "25000000038400037";
  d.DatabaseBackupLSN = "25000000038400037";
  d.DatabaseName = "Sales";
  d.ServerName = "DBHOST\\SQL2";
  return d;
}

// 1-based positions, as the layout is given.
std::string At(const std::string& text, size_t from, size_t to) { return text.substr(from - 1, to - from + 1); }

// Each value is right-aligned in its field: a 14-character time leaves 2 blanks in 16, the
// 38-character UUID leaves 12 in 50, and a 17-digit LSN leaves 13 in 30.
TEST(BackupDescriptionTest, FieldsStandAtTheirPositions) {
  const std::string text = FormatBackupDescription(Sample());
  ASSERT_EQ(text.size(), kDescriptionSize);
  EXPECT_EQ(At(text, 1, 3), "BHD");
  EXPECT_EQ(At(text, 4, 19), "  45321.51234568");
  EXPECT_EQ(At(text, 20, 20), "L");
  EXPECT_EQ(At(text, 21, 70), std::string(12, ' ') + "{5E1D7A40-9C3B-4F2A-8D61-0B7C3E9F2A15}");
  EXPECT_EQ(At(text, 71, 100), std::string(13, ' ') + "25000000041600001");
  EXPECT_EQ(At(text, 161, 190), std::string(13, ' ') + "25000000038400037");
  // "Sales*DBHOST\SQL2" is 17 characters, so 93 blanks fill the 110-place name area.
  EXPECT_EQ(At(text, 191, 300), "Sales*DBHOST\\SQL2" + std::string(93, ' '));
}

TEST(BackupDescriptionTest, ReadsBackWhatWasWritten) {
  TBackupDescription expected = Sample();
  const TBackupDescription read = ParseBackupDescription(FormatBackupDescription(expected));
  // Only 8 decimals are written, so the time is compared within 1e-8 and then copied over so the
  // whole struct can compare equal.
  EXPECT_NEAR(read.StartTime, expected.StartTime, 1e-8);
  expected.StartTime = read.StartTime;
  EXPECT_EQ(read, expected);

  // A backup that msdb held no row for.
  TBackupDescription bare;
  bare.StartTime = 45000.25;
  bare.BackupType = "D";
  bare.DatabaseName = "master";
  bare.ServerName = "H";
  const TBackupDescription readBare = ParseBackupDescription(FormatBackupDescription(bare));
  EXPECT_EQ(readBare, bare);
  EXPECT_EQ(readBare.BackupSetUUID, "");
  EXPECT_EQ(readBare.FirstLSN, "0");
}

TEST(BackupDescriptionTest, StartTimeIsWrittenWithAPointWhateverTheLocale) {
  const char* comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  // setlocale's returned pointer can be overwritten by the next call, so the name is copied first.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  bool switched = false;
  // The short-circuit stops at the first comma locale that exists. If none exists, the test runs
  // under the original locale.
  for (const char* name : comma) switched = switched || std::setlocale(LC_NUMERIC, name) != nullptr;
  const std::string text = FormatBackupDescription(Sample());
  // The locale is restored before the assertion, so a failure cannot leave other tests under a
  // comma locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(At(text, 4, 19), "  45321.51234568") << (switched ? "under a comma locale" : "");
}

TEST(BackupDescriptionTest, StartTimeReadsWithEitherMark) {
  std::string text = FormatBackupDescription(Sample());
  // Offset 3, length 16 is positions 4 to 19, the time field.
  text.replace(3, 16, "  45123,50000000");  // a block written where "," is the mark
  EXPECT_DOUBLE_EQ(ParseBackupDescription(text).StartTime, 45123.5);
  text.replace(3, 16, "        45123.75");
  EXPECT_DOUBLE_EQ(ParseBackupDescription(text).StartTime, 45123.75);
  text.replace(3, 16, "     not a time ");
  // A time field that is not a number, and a text with no block at all, both throw HelperError.
  EXPECT_THROW(ParseBackupDescription(text), HelperError);
  EXPECT_THROW(ParseBackupDescription(""), HelperError);  // a file without a description
}

TEST(BackupDescriptionTest, NameAreaSplitsAtTheFirstStar) {
  const struct {
    std::string area;  // positions 191 on
    std::string database, server;
  } cases[] = {
      {"Sales*DBHOST", "Sales", "DBHOST"},
      {"  Sales  *  DBHOST  ", "Sales", "DBHOST"},
      {"DBHOST only", "", "DBHOST only"},
      {"Sa*les*DBHOST", "Sa", "les*DBHOST"},
      {"*", "", ""},
      // Only positions 191-290 are read: what stands in 291-300 is lost.
      {std::string(90, 'd') + "*" + std::string(19, 's'), std::string(90, 'd'), std::string(9, 's')},
  };
  // Each area is put at position 191 and padded with blanks to the full size. Names are split at
  // the first star and trimmed on both sides.
  for (const auto& c : cases) {
    std::string text = FormatBackupDescription(Sample()).substr(0, 190) + c.area;
    text.resize(kDescriptionSize, ' ');
    const TBackupDescription read = ParseBackupDescription(text);
    EXPECT_EQ(read.DatabaseName, c.database) << c.area;
    EXPECT_EQ(read.ServerName, c.server) << c.area;
  }
}

TEST(BackupDescriptionTest, WideValuesAreCutToTheirFieldsAndNothingMoves) {
  TBackupDescription d = Sample();
  // The 60-character UUID is cut to 50, and the 35-digit FirstLSN to 30. LastLSN still stands at
  // positions 101 to 130, so nothing after a cut value moves.
  d.BackupSetUUID = std::string(60, 'u');
  d.FirstLSN = std::string(35, '7');
  d.DatabaseName = std::string(108, 'x');
  // After 108 x's and the star only one byte is left. Half of "é" is not written, and that place
  // stays a blank.
  d.ServerName = "\xC3\xA9\xC3\xA9";  // é é: the cut falls inside the first one
  const std::string text = FormatBackupDescription(d);
  ASSERT_EQ(text.size(), kDescriptionSize);
  EXPECT_EQ(At(text, 21, 70), std::string(50, 'u'));
  EXPECT_EQ(At(text, 71, 100), std::string(30, '7'));
  EXPECT_EQ(At(text, 101, 130), std::string(13, ' ') + "25000000042400001");
  EXPECT_EQ(At(text, 191, 300), std::string(108, 'x') + "* ");
}

TEST(BackupDescriptionTest, ShortTextReadsAsBlankFilled) {
  // The text is "BHD", 16 places of time and the type at position 20. Every later field reads as
  // empty.
  const TBackupDescription read = ParseBackupDescription("BHD      45000.5000I");
  EXPECT_DOUBLE_EQ(read.StartTime, 45000.5);
  EXPECT_EQ(read.BackupType, "I");
  EXPECT_EQ(read.BackupSetUUID, "");
  EXPECT_EQ(read.DatabaseBackupLSN, "");
  EXPECT_EQ(read.ServerName, "");
}

// The recovery forks follow the names behind a zero byte: this reader gets them back,
// a reader that ends the text at its first zero byte (every reader before them) gets
// every other field as before and no forks.
TEST(BackupDescriptionTest, ForksRideBehindTheNamesWhereTheyFit) {
  // Forks are kept only when both GUIDs are valid and fit after the names. One invalid GUID drops
  // both, and 60 name characters leave no room.
  struct Case {
    const char* Name;
    std::string First, Last, Database;
    bool Kept;  // the forks read back
  };
  const std::string a = "6F9619FF-8B86-D011-B42D-00C04FC964FF", b = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
  const std::vector<Case> cases{
      {"one fork", a, a, "Sales", true},
      {"a log that begins a fork", a, b, "Sales", true},
      {"braced, lower case", "{" + b + "}", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}", "Sales", true},
      {"names that leave no room", a, b, std::string(60, 'n'), false},
      {"no forks known", "", "", "Sales", false},
      {"no GUID", "not a guid", a, "Sales", false},
  };
  for (const Case& c : cases) {
    TBackupDescription d = Sample();
    d.DatabaseName = c.Database;
    d.FirstForkGUID = c.First;
    d.LastForkGUID = c.Last;
    const std::string text = FormatBackupDescription(d);
    ASSERT_EQ(text.size(), kDescriptionSize) << c.Name;
    const TBackupDescription read = ParseBackupDescription(text);
    EXPECT_EQ(read.DatabaseName, c.Database) << c.Name;
    EXPECT_EQ(read.ServerName, d.ServerName) << c.Name;
    // Read-back forks come without braces and in upper case, so the expected values are brought to
    // that form.
    const auto canonical = [](std::string g) {
      std::string out;
      for (char ch : g)
        if (ch != '{' && ch != '}') out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return out;
    };
    EXPECT_EQ(read.FirstForkGUID, c.Kept ? canonical(c.First) : "") << c.Name;
    EXPECT_EQ(read.LastForkGUID, c.Kept ? canonical(c.Last) : "") << c.Name;

    TBackupDescription withoutForks = read;
    withoutForks.FirstForkGUID = withoutForks.LastForkGUID = "";
    // Cutting at the first zero byte imitates an older reader. If there is no zero byte, npos
    // keeps the whole text, and every field but the forks must read the same.
    EXPECT_EQ(ParseBackupDescription(text.substr(0, text.find('\0'))), withoutForks) << c.Name;
  }
  // A block written before forks were recorded reads with none.
  const TBackupDescription old = ParseBackupDescription(FormatBackupDescription(Sample()));
  EXPECT_TRUE(old.FirstForkGUID.empty() && old.LastForkGUID.empty());
  EXPECT_EQ(old.ServerName, Sample().ServerName);
}

}  // namespace
}  // namespace jobs
