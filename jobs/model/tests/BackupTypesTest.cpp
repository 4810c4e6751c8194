// Backup type letters and names, file-name normalising, device result texts and the
// reasons a database is left out of a backup.
#include <gtest/gtest.h>

#include <string>

#include "jobs/model/BackupTypes.h"

namespace jobs {
namespace {

// Only the four exact upper-case letters map to their own type; lower case, empty, doubled and
// space-led letters all fall back to btFileGroup, so the match is on the whole string and on case.
TEST(BackupTypesTest, LettersAreExactAndEverythingElseIsAFileGroup) {
  const struct {
    const char* letter;
    TBackupType type;
  } cases[] = {{"D", btFull}, {"I", btDifferential}, {"L", btLog}, {"F", btFileGroup},
               {"d", btFileGroup}, {"", btFileGroup}, {"DD", btFileGroup}, {" D", btFileGroup}};
  // The letter is quoted in the failure message so that empty and space-led inputs stay visible.
  for (const auto& c : cases) EXPECT_EQ(BackupTypeFromLetter(c.letter), c.type) << '"' << c.letter << '"';
}

// style picks the names column: 0 the long text, 1 the short, 2 the title, 3 the letter; types
// outside 0..2, such as -1 and 7, read as filegroup.
TEST(BackupTypesTest, NamesByStyle) {
  const struct {
    int type;
    const char* names[4];
  } cases[] = {
      {0, {"full database", "full", "Full", "D"}},
      {1, {"differential database", "diff", "Differential", "I"}},
      {2, {"transaction log", "log", "Transaction Log", "L"}},
      {3, {"filegroup", "file", "Filegroup", "F"}},
      {-1, {"filegroup", "file", "Filegroup", "F"}},
      {7, {"filegroup", "file", "Filegroup", "F"}},
  };
  for (const auto& c : cases) {
    for (int style = 0; style < 4; ++style) {
      // Starting from "unchanged" shows that a valid style replaces the text rather than adding to
      // it.
      std::string text = "unchanged";
      BackupTypeToText(c.type, style, text);
      EXPECT_EQ(text, c.names[style]) << c.type << " style " << style;
    }
  }
  // An out-of-range style leaves the output untouched instead of writing a default.
  for (int style : {-1, 4, 7}) {
    std::string text = "unchanged";
    BackupTypeToText(0, style, text);
    EXPECT_EQ(text, "unchanged") << style;
  }
}

// A leading backslash is removed and ".akb" is added only when the last path part has no dot; a
// path that began with a backslash is cut to 1000 characters, e.g. backslash, 1200 'a', ".akb"
// gives 1000 'a' with the extension lost.
TEST(BackupTypesTest, NormalizeBackupFileName) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\\db.bak", "db.bak"},
      {"backup", "backup.akb"},
      {"\\sub\\x", "sub\\x.akb"},
      {"db.", "db."},                         // a trailing dot is an extension
      {"/srv/a.b/db", "/srv/a.b/db.akb"},     // a dot in a folder is none
      {"a.b\\c", "a.b\\c.akb"},
      {"x:y", "x:y.akb"},
      {"/srv/backup/db.akb", "/srv/backup/db.akb"},  // absolute paths keep their root
      {"", ".akb"},
      {"\\" + std::string(1200, 'a') + ".akb", std::string(1000, 'a')},
      {std::string(1200, 'a'), std::string(1200, 'a') + ".akb"},  // no cut without "\"
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeBackupFileName(c.in), c.out) << c.in.substr(0, 40);
  // The cut counts characters and never splits one.
  std::string wide;
  // Each piece is two bytes for one character, so 1001 characters take 2002 bytes.
  for (int i = 0; i < 1001; ++i) wide += "\xC3\xA9";  // é
  // The result is the first 2000 bytes, i.e. 1000 whole characters, so the limit counts
  // characters, not bytes.
  EXPECT_EQ(NormalizeBackupFileName("\\" + wide + ".akb"), wide.substr(0, 2000));
}

// Codes -1 to -4, -1001 and -1002 have their own texts; any other code, including 0 and -1000,
// gets the fallback text.
TEST(BackupTypesTest, DeviceResultTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {-1, "SQLVDI.DLL not registered or interface id (IID) error."},
      {-2, "VDS Create fails."},
      {-3, "VDS Getconfig fails."},
      {-4, "VDS OpenDevice fails."},
      {-1001, "GetCommand timed out."},
      {-1002, "Operation was aborted."},
      {-1000, "Unknown Tapster error."},
      {0, "Unknown Tapster error."},
      {-5, "Unknown Tapster error."},
  };
  for (const auto& c : cases) EXPECT_EQ(VirtualDeviceErrorText(c.code), c.text) << c.code;
}

// Each case lists which optional types are asked for; the expected reason is the first check that
// applies, so suspect beats emergency and simple recovery, and emergency beats read-only.
TEST(BackupTypesTest, ExclusionReasonIsTheFirstThatApplies) {
  TDatabaseProperties healthy;
  // A nonzero LastFullBackup with RecoveryModel 2 passes every check, so each case changes only
  // what its label names.
  healthy.LastFullBackup = 45000;
  healthy.RecoveryModel = 2;
  // Copies healthy and applies one change, so no case depends on another.
  const auto with = [&](auto change) {
    TDatabaseProperties db = healthy;
    change(db);
    return db;
  };
  const struct {
    const char* label;
    TDatabaseProperties db;
    bool diff, log, fileGroup;
    std::string reason;
  } cases[] = {
      {"healthy, every type", healthy, true, true, true, ""},
      {"suspect in simple recovery",
       with([](auto& d) { d.IsSuspect = true; d.RecoveryModel = 1; d.IsEmergency = true; }), true, true, true,
       "it is suspect"},
      {"emergency", with([](auto& d) { d.IsEmergency = true; d.IsReadOnly = true; }), false, false, false,
       "it is emergency"},
      {"recovering", with([](auto& d) { d.IsRecovering = true; }), false, false, false,
       "it is currently restoring"},
      {"read-only", with([](auto& d) { d.IsReadOnly = true; }), false, false, false,
       "it is in Standby/Read only"},
      {"no full, differential", with([](auto& d) { d.LastFullBackup = 0; }), true, true, false,
       "it has not previously had a full backup and performing \r\na differential backup requires a "
       "database to have previously had a full backup"},
      {"no full, log", with([](auto& d) { d.LastFullBackup = 0; d.RecoveryModel = 1; }), false, true, false,
       "it has not previously had a full backup and performing \r\nlog backup requires a database to have "
       "previously had a full backup"},
      {"no full, full only", with([](auto& d) { d.LastFullBackup = 0; }), false, false, true, ""},
      {"simple, log", with([](auto& d) { d.RecoveryModel = 1; }), true, true, false,
       "it is in simple recovery mode and performing a transaction \r\nlog backup requires a database to be in "
       "Full or Bulk-Logged recovery mode"},
      {"simple, file group", with([](auto& d) { d.RecoveryModel = 1; }), false, false, true,
       "it is in simple recovery mode"},
      {"simple, differential", with([](auto& d) { d.RecoveryModel = 1; }), true, false, false,
       "it is in simple recovery mode"},
      {"simple, full only", with([](auto& d) { d.RecoveryModel = 1; }), false, false, false, ""},
      {"bulk-logged, log", with([](auto& d) { d.RecoveryModel = 4; }), false, true, false, ""},
  };
  for (const auto& c : cases) {
    // A missing full backup matters only when a differential or log backup is asked for; simple
    // recovery gives the long log text for log, and the short text for differential or file group.
    EXPECT_EQ(GetBackupExclusionReason(c.db, true, c.diff, c.log, c.fileGroup), c.reason) << c.label;
    // The Full flag changes nothing.
    EXPECT_EQ(GetBackupExclusionReason(c.db, false, c.diff, c.log, c.fileGroup), c.reason) << c.label;
  }
}

}  // namespace
}  // namespace jobs
