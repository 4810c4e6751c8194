/*
 * Exercises the helpers in SystemHelpers through their visible results: decimal parsing with
 * either mark, file-name templates and checks, e-mail shape, size and date texts, block copies and
 * moves, key-store lookups and machine facts. Each test builds its own inputs. The file tests work
 * in a TempDir named after the process id. The key-store test points ARKWELL_REGISTRY_DIR at such
 * a folder before it opens any key. Tests that set TZ, XDG_DOCUMENTS_DIR or ARKWELL_REGISTRY_DIR
 * unset them at the end, so later tests in the same process see the environment as before.
 */
#include "jobs/util/SystemHelpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/KeyStore.h"
#include "platform/Version.h"

using jobs::HelperError;

namespace {

// The folder sits under the system temp directory and is named by the process id, so two TempDir
// objects alive at once in one process would share one path. The constructor first removes
// anything left from an earlier run that had the same id.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("arkwell-helpers-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Joins a name under the folder and returns it as a string, the form the helpers take.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Reads the whole file in binary mode. For a missing file the stream fails and the iterator range
// is empty, so the result is an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary ofstream truncates any existing file and is flushed and closed at the end of the
// statement, before the next line reads the file.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(StrToFloatAnyDecimal, EitherDecimalMarkGivesTheSameValue) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"45321.5", 45321.5}, {"45321,5", 45321.5}, {" 12 ", 12},      {"-1,25", -1.25},
               {"+0.5", 0.5},        {"1,5E3", 1500},      {"-15", -15},      {",5", 0.5},
               {"7.", 7},            {"1e-2", 0.01}};
  // The text is printed on failure, so the case that failed is visible. The cases cover
  // surrounding spaces, signs, an exponent and a missing whole or fraction part.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(jobs::StrToFloatAnyDecimal(c.text), c.value) << c.text;
}

TEST(StrToFloatAnyDecimal, BadInputIsRejected) {
  // Mixed thousands and decimal marks, repeated marks, bare signs or marks, incomplete exponents,
  // inf, nan, hex, inner spaces, a doubled sign and an overflowing exponent must all throw.
  for (const char* text : {"", "   ", "abc", "1.234,5", "1,234.5", "1.2.3", "12a", "-", ".", "1e", "1e+", "inf", "nan",
                           "0x10", "1 2", "--1", "1e999"}) {
    try {
      jobs::StrToFloatAnyDecimal(text);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const HelperError& e) {
      // The message is the fixed prefix followed by the exact input, spaces included.
      EXPECT_EQ(std::string(e.what()), std::string("not a number: ") + text);
    }
  }
}

TEST(ExpandFileNameTemplate, TokensAreReplacedInAnyCase) {
  // Tokens match regardless of case and may repeat. The server "." becomes "(local)" and a
  // backslash in a server name becomes a dash. Empty type and datetime values leave their places
  // empty, and a negative number keeps its sign.
  EXPECT_EQ(jobs::ExpandFileNameTemplate("<SERVER>_<num>", ".", "", "", "", 3), "(local)_3");
  EXPECT_EQ(jobs::ExpandFileNameTemplate("<server>_<type>_<database>_<datetime>", "HOST\\SQL2019", "D", "Sales",
                                         "20240131-1200", 0),
            "HOST-SQL2019_D_Sales_20240131-1200");
  EXPECT_EQ(jobs::ExpandFileNameTemplate("<Database><DATABASE>-<Num>", "s", "", "db", "", -1), "dbdb--1");
}

TEST(ExpandFileNameTemplate, NoTokenCanPutAFolderIntoTheName) {
  const struct {
    const char* database;
    const char* expected;
  } cases[] = {
      {"../../etc/passwd", "x_------etc-passwd"}, {"..", "x_--"},          {"a/b", "x_a-b"},
      {"a\\b", "x_a-b"},                          {"<server>", "x_-server-"}, {"a:b*c?d\"e<f>g|h", "x_a-b-c-d-e-f-g-h"},
      {"v1.2", "x_v1.2"},
  };
  // Each unsafe value is tried in three token places. Separators and reserved characters become
  // dashes, so "../../etc/passwd" gives six dashes before etc. ".." alone becomes two dashes,
  // while the dot in v1.2 stays.
  for (const auto& c : cases) {
    EXPECT_EQ(jobs::ExpandFileNameTemplate("x_<database>", "srv", "", c.database, "", 0), c.expected) << c.database;
    EXPECT_EQ(jobs::ExpandFileNameTemplate("x_<type>", "srv", c.database, "", "", 0), c.expected) << c.database;
    EXPECT_EQ(jobs::ExpandFileNameTemplate("x_<datetime>", "srv", "", "", c.database, 0), c.expected) << c.database;
  }
  // The server value is cleaned the same way: "../srv" becomes three dashes and srv.
  EXPECT_EQ(jobs::ExpandFileNameTemplate("<server>", "../srv", "", "", "", 0), "---srv");
}

TEST(FileNames, InvalidNamesAndTemplates) {
  // An empty name, or a name with any one of the reserved characters, is invalid. An ordinary name
  // with an underscore and a dot passes.
  for (const char* bad : {"", "a/b", "a\\b", "a:b", "a?b", "a>b", "a*b", "a<b", "a|b", "a\"b"})
    EXPECT_TRUE(jobs::IsInvalidFileName(bad)) << bad;
  EXPECT_FALSE(jobs::IsInvalidFileName("backup_2024.akb"));

  const struct {
    const char* pathTemplate;
    bool invalid;
  } templates[] = {
      {"<server>_<type>_<database>_<datetime>", false},
      {"C:\\Backups\\<database>", true},  // "\" is no folder separator here
      {"C:<database>", false},            // the drive part is not judged
      {"/srv/backups/<database>", false},
      {"<database>?", true},
      {"", true},
      {"<num>", false},
  };
  // The forward slash is the only folder separator in a template. An empty template is invalid,
  // and a bare token is valid.
  for (const auto& t : templates) EXPECT_EQ(jobs::IsInvalidPathTemplate(t.pathTemplate), t.invalid) << t.pathTemplate;
}

TEST(FileNames, DrivesAndTrailingSeparators) {
  // A drive letter, or a UNC server and share, is replaced by one dash. A POSIX path has neither
  // and comes back unchanged.
  EXPECT_EQ(jobs::ReplaceDrive("C:\\Backups\\x.akb"), "-\\Backups\\x.akb");
  EXPECT_EQ(jobs::ReplaceDrive("\\\\server\\share\\x.akb"), "-\\x.akb");
  EXPECT_EQ(jobs::ReplaceDrive("/srv/x.akb"), "/srv/x.akb");
  // AddTrailingBackslash leaves an empty path empty and adds the forward slash only when it is
  // missing.
  EXPECT_EQ(jobs::AddTrailingBackslash(""), "");
  EXPECT_EQ(jobs::AddTrailingBackslash("/srv"), "/srv/");
  EXPECT_EQ(jobs::AddTrailingBackslash("/srv/"), "/srv/");
  // EnsureTrailingBackslash turns an empty path into the root "/".
  EXPECT_EQ(jobs::EnsureTrailingBackslash(""), "/");
  EXPECT_EQ(jobs::EnsureTrailingBackslash("/srv"), "/srv/");
  EXPECT_EQ(jobs::GetDefaultRootPath(), "/");
}

TEST(Email, AddressShape) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"a@b.c", true},   {"ops@example.com", true}, {"@b.c", false}, {"ab.c", false}, {"a@.c", false},
               {"a@bc.", false},  {"a@bc", false},           {"", false},     {"a@b", false},  {"a@b.c.", true},
               {"a@@b.c", true}, {"a@b..", true}};
  for (const auto& c : cases) EXPECT_EQ(jobs::IsValidEmailAddress(c.text), c.valid) << c.text;
}

TEST(Numbers, SizesRepeatsAndLocaleTexts) {
  // Sizes are given in kilobytes. Zero gives an empty text, and up to 1024 KB the unit stays KB.
  // Above 1024 it switches to the next unit, so 1048576 KB is still 1024.00 MB, while 2621440 KB
  // is 2.50 GB.
  EXPECT_EQ(jobs::FormatSizeKB(0), "");
  EXPECT_EQ(jobs::FormatSizeKB(1024), "1024.00 KB");
  EXPECT_EQ(jobs::FormatSizeKB(1025), "1.00 MB");
  EXPECT_EQ(jobs::FormatSizeKB(1048576), "1024.00 MB");
  EXPECT_EQ(jobs::FormatSizeKB(1048576 * 2.5), "2.50 GB");
  // A zero or negative count gives an empty string.
  EXPECT_EQ(jobs::RepeatString("ab", 3), "ababab");
  EXPECT_EQ(jobs::RepeatString("ab", 0), "");
  EXPECT_EQ(jobs::RepeatString("ab", -2), "");
  // Only the decimal-separator item gives a value here. An unknown item number gives an empty
  // text.
  EXPECT_EQ(jobs::GetLocaleString(jobs::LOCALE_SDECIMAL), ".");
  EXPECT_EQ(jobs::GetLocaleString(12345), "");
}

TEST(Dates, AgentIntegersAndDayNumbers) {
  // Day numbers count from 1899-12-30 as day 0, so 2000-01-01 is 36526 and 2024-02-29 is 45351.
  // The integer 0 also maps to 0 and does not throw.
  EXPECT_DOUBLE_EQ(jobs::YYYYMMDDToDate(18991230), 0);
  EXPECT_DOUBLE_EQ(jobs::YYYYMMDDToDate(20000101), 36526);
  EXPECT_DOUBLE_EQ(jobs::YYYYMMDDToDate(20240229), 45351);
  EXPECT_DOUBLE_EQ(jobs::YYYYMMDDToDate(0), 0);
  // Times are fractions of a day: 120000 is noon, 0.5, and 235959 is 86399 of 86400 seconds.
  EXPECT_DOUBLE_EQ(jobs::HHMMSSToTime(120000), 0.5);
  EXPECT_DOUBLE_EQ(jobs::HHMMSSToTime(0), 0);
  EXPECT_NEAR(jobs::HHMMSSToTime(235959), 86399.0 / 86400, 1e-12);
  // Month 13, 30 February, day or month 0, too few digits, a negative value and day 32 all throw.
  for (int bad : {20231301, 20230230, 20230100, 20230001, 99, -20230101, 20230132})
    EXPECT_THROW(jobs::YYYYMMDDToDate(bad), HelperError) << bad;
  // Hour 24, minute 60, second 60, a negative value and seven digits all throw.
  for (int bad : {240000, 126000, 120060, -1, 1000000}) EXPECT_THROW(jobs::HHMMSSToTime(bad), HelperError) << bad;

  // The second argument picks the unit: 1 days, 7 hours, 2 weeks, 3 months of 30 days, and 0 hours
  // as well. The tolerance of 1e-4 day, about 8.6 seconds, covers the time between the calls to
  // Now.
  const double now = jobs::Now();
  EXPECT_NEAR(jobs::GetAgeCutoff(2, 1), now - 2, 1e-4);
  EXPECT_NEAR(jobs::GetAgeCutoff(2, 7), now - 2.0 / 24, 1e-4);
  EXPECT_NEAR(jobs::GetAgeCutoff(1, 2), now - 7, 1e-4);
  EXPECT_NEAR(jobs::GetAgeCutoff(1, 3), now - 30, 1e-4);
  EXPECT_NEAR(jobs::GetAgeCutoff(3, 0), now - 3.0 / 24, 1e-4);

  // A zero date gives the default text. A whole day number prints only the date, and a fraction
  // adds the time, so 0.75 of a day shows 18:00:00.
  EXPECT_EQ(jobs::DateTimeToStrDef("Unknown", 0), "Unknown");
  EXPECT_EQ(jobs::DateTimeToStrDef("Unknown", 36526), "2000-01-01");  // no locale chosen: ISO 8601
  EXPECT_EQ(jobs::DateTimeToStrDef("Unknown", 36526.75), "2000-01-01 18:00:00");
}

TEST(Dates, FileTimesAreLocalDayNumbers) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 946728000 seconds after 1970 is day 36526 plus half a day. Under EST5 the local day number is
  // five hours earlier. tzset after each setenv makes the C library read the new TZ.
  const auto noon2000 = std::chrono::system_clock::from_time_t(946728000);  // 2000-01-01 12:00 UTC
  EXPECT_DOUBLE_EQ(jobs::FileTimeToLocalDateTime(noon2000), 36526.5);
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  EXPECT_DOUBLE_EQ(jobs::FileTimeToLocalDateTime(noon2000), 36526.5 - 5.0 / 24);
  ::unsetenv("TZ");
  ::tzset();
}

TEST(Files, CopyAndMoveKeepEveryByte) {
  TempDir dir;
  // Three whole 40960-byte blocks plus a 17-byte tail, with a varying pattern, so a lost, repeated
  // or misplaced block changes the result. The longer old target content must not survive past the
  // new end.
  std::string bytes(40960 * 3 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  WriteAll(dir / "src", bytes);
  WriteAll(dir / "dest", "old and longer content that must go");
  jobs::CopyFileByBlocks(dir / "src", dir / "dest");
  EXPECT_EQ(ReadAll(dir / "dest"), bytes);
  // The move must leave the same bytes under the new name and remove the old name.
  jobs::MoveFileByBlocks(dir / "dest", dir / "moved");
  EXPECT_EQ(ReadAll(dir / "moved"), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "dest"));
  // An empty source must still produce an empty copy.
  WriteAll(dir / "empty", "");
  jobs::CopyFileByBlocks(dir / "empty", dir / "empty-copy");
  EXPECT_EQ(ReadAll(dir / "empty-copy"), "");

  EXPECT_EQ(jobs::GetFileSize64(dir / "moved"), static_cast<std::int64_t>(bytes.size()));
  // A missing file reports size 0 and is not in use.
  EXPECT_EQ(jobs::GetFileSize64(dir / "missing"), 0);
  EXPECT_FALSE(jobs::IsFileInUse(dir / "missing"));
  EXPECT_FALSE(jobs::IsFileInUse(dir / "moved"));
}

TEST(Files, FailedCopiesLeaveNoPartialTargetAndMovesKeepTheSource) {
  TempDir dir;
  WriteAll(dir / "src", std::string(200000, 'x'));
  // A missing source, a target in a missing folder, a file onto itself (also through a link).
  EXPECT_THROW(jobs::CopyFileByBlocks(dir / "missing", dir / "t1"), std::exception);
  // The failed copy must leave no target file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "t1"));
  EXPECT_THROW(jobs::MoveFileByBlocks(dir / "src", dir / "no/such/folder/t"), std::exception);
  // The move into a missing folder fails and the source keeps all its bytes.
  EXPECT_EQ(ReadAll(dir / "src").size(), 200000u);
  // The link points at the source, so copying onto it is copying the file onto itself. That must
  // throw HelperError, and the source keeps its size.
  std::filesystem::create_symlink(dir / "src", dir / "link");
  EXPECT_THROW(jobs::CopyFileByBlocks(dir / "src", dir / "link"), HelperError);
  EXPECT_THROW(jobs::MoveFileByBlocks(dir / "src", dir / "src"), HelperError);
  EXPECT_EQ(ReadAll(dir / "src").size(), 200000u);

  // A short write (the file size limit stands in for a full disk), in a child process.
  const pid_t child = ::fork();
  // Only the child runs this branch, so the 100000-byte file size limit binds that process alone.
  // SIGXFSZ is ignored, so the write comes back short instead of ending the process.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Exit 0 means the move failed with "short write" in the message, 1 means it succeeded, and 2
    // means some other failure. _exit skips gtest teardown in the child.
    int code = 0;
    try {
      jobs::MoveFileByBlocks(dir / "src", dir / "short");
      code = 1;
    } catch (const std::exception& e) {
      code = std::string(e.what()).find("short write") != std::string::npos ? 0 : 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // After the failed move the partial target is gone and the source is whole.
  EXPECT_FALSE(std::filesystem::exists(dir / "short"));
  EXPECT_EQ(ReadAll(dir / "src").size(), 200000u);
}

TEST(Registry, InstanceFoldersAndUserSettings) {
  TempDir dir;
  ::setenv("ARKWELL_REGISTRY_DIR", dir.Path().c_str(), 1);
  const auto machine = platform::KeyStore::Machine();
  std::string value = "unchanged";
  // A failed read returns false and leaves the output value untouched.
  EXPECT_FALSE(jobs::ReadRegistryString(machine, "SOFTWARE\\Nothing", "x", value));
  EXPECT_EQ(value, "unchanged");

  // With no keys the default is /Backup. The general Setup key gives SQLPath plus /Backup, and an
  // instance-specific Setup key takes precedence. Once the instance names map to a folder with a
  // BackupDirectory value, that value wins.
  EXPECT_EQ(jobs::DefaultBackupDirectory(""), "/Backup");
  machine.OpenKey("SOFTWARE\\Microsoft\\MSSQLServer\\Setup", true)->WriteString("SQLPath", "/var/opt/old");
  EXPECT_EQ(jobs::DefaultBackupDirectory("OTHER"), "/var/opt/old/Backup");
  machine.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\OTHER\\Setup", true)->WriteString("SQLPath", "/var/opt/other");
  EXPECT_EQ(jobs::DefaultBackupDirectory("OTHER"), "/var/opt/other/Backup");
  auto names = machine.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL", true);
  names->WriteString("MSSQLSERVER", "MSSQL16.MSSQLSERVER");
  names->WriteString("OTHER", "MSSQL16.OTHER");
  machine.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\MSSQLServer", true)
      ->WriteString("BackupDirectory", "/var/opt/mssql/backup");
  EXPECT_EQ(jobs::DefaultBackupDirectory(""), "/var/opt/mssql/backup");
  EXPECT_EQ(jobs::DefaultBackupDirectory("other"), "");  // named, but without a backup folder value
  // Key paths and value names match regardless of case.
  EXPECT_TRUE(jobs::ReadRegistryString(machine, "software\\microsoft\\microsoft sql server\\instance names\\sql", "mssqlserver", value));
  EXPECT_EQ(value, "MSSQL16.MSSQLSERVER");

  // A missing user setting reads as empty, and the settings key exists afterwards. An integer
  // value under a setting name makes the string read throw KeyStoreError.
  EXPECT_EQ(jobs::ReadUserSetting("Wizard", "LastFolder"), "");
  EXPECT_TRUE(platform::KeyStore::User().KeyExists("Software\\Norvale Software\\Arkwell Manager\\Wizard"));
  platform::KeyStore::User().OpenKey("Software\\Norvale Software\\Arkwell Manager\\Wizard", false)->WriteInteger("N", 1);
  EXPECT_THROW(jobs::ReadUserSetting("Wizard", "N"), platform::KeyStoreError);
  ::unsetenv("ARKWELL_REGISTRY_DIR");
}

TEST(Machine, NameGuidVersionAndFolders) {
  const std::string name = jobs::GetLocalComputerName();
  EXPECT_FALSE(name.empty());
  // The computer name is non-empty with no lowercase letters. The GUID text is 38 characters, the
  // braced form, and two calls differ.
  for (char c : name) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
  EXPECT_EQ(jobs::CreateGUIDString().size(), 38u);
  EXPECT_NE(jobs::CreateGUIDString(), jobs::CreateGUIDString());
  // true gives the full version, false only the part before the first dot.
  EXPECT_EQ(jobs::GetProgramVersion(true), platform::ProgramVersion());
  EXPECT_EQ(jobs::GetProgramVersion(false), platform::ProgramVersion().substr(0, platform::ProgramVersion().find('.')));
  ::setenv("XDG_DOCUMENTS_DIR", "/home/u/Docs", 1);
  // Id 5 follows XDG_DOCUMENTS_DIR, 35 gives /var/lib, and an unknown id gives an empty path.
  EXPECT_EQ(jobs::GetSpecialFolderPath(5), "/home/u/Docs");
  EXPECT_EQ(jobs::GetSpecialFolderPath(35), "/var/lib");
  EXPECT_EQ(jobs::GetSpecialFolderPath(9999), "");
  ::unsetenv("XDG_DOCUMENTS_DIR");
}
