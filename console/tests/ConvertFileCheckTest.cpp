// The convert wizard's rules: a chosen file's header read locally, the set of files judged
// for the information panel, and the output folder's check.
#include "console/core/ConvertFileCheck.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/AKBFile.h"
#include "codec/tests/StreamFrame.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/util/tests/TempFolder.h"

namespace console {
namespace {

// Writes a one-file AKB backup whose header carries the description below, so the check has real
// header fields to read back. An empty password makes the plain file and a non-empty one the
// sealed file. The stream opens with the codec's backup stream start so that the body reads as a
// backup.
void WriteBackup(const std::string& Path, const std::string& Password = "") {
  jobs::TBackupDescription description;
  // A whole day number plus a half-day fraction; the check expects FBackupDate to come back as
  // exactly 46000.5.
  description.StartTime = 46000.5;
  // The check is expected to turn this letter into FBackupType 1.
  description.BackupType = "I";
  description.FirstLSN = "41000000012300001";
  description.LastLSN = "41000000012400001";
  description.CheckpointLSN = "41000000012300037";
  description.DatabaseBackupLSN = "41000000010000001";
  description.DatabaseName = "Sales";
  description.ServerName = "SQL07";
  codec::TAKBFile file(Path, codec::kOpenCreate, 0, 1, Password);
  file.SetDescription(jobs::FormatBackupDescription(description));
  const std::string data = codec::testing::BackupStreamStart() + "pages";
  file.Write(data.data(), static_cast<std::int64_t>(data.size()));
}

// Status codes as the cases pin them: 0 is readable, -102 is sealed with no password given, -103
// is a wrong password, -100 is a missing file and -1 is a file that is not a backup. Only the
// plain file reports encryption -1. Every other case, the missing and text files included, expects
// 1.
TEST(CheckConvertFile, ReadsTheHeaderLocallyAndTellsWhatKeepsAFileClosed) {
  TempFolder folder;
  WriteBackup(folder / "plain.akb");
  WriteBackup(folder / "sealed.akb", "Secret#1");
  // Any bytes that do not start a backup header lead to status -1, not -100, because the file
  // exists.
  std::ofstream(folder / "text.akb") << "no backup";
  const struct {
    std::string name, password;
    int status, encryption;
  } cases[] = {
      {"plain.akb", "", 0, -1},          {"sealed.akb", "", -102, 1},   {"sealed.akb", "wrong", -103, 1},
      {"sealed.akb", "Secret#1", 0, 1}, {"missing.akb", "", -100, 1}, {"text.akb", "", -1, 1},
  };
  for (const auto& c : cases) {
    jobs::TRestoreFileInfo file;
    CheckConvertFile(file, folder / c.name, c.password);
    // The file name and password are streamed into the failure message, so a failing row says
    // which case it was.
    EXPECT_EQ(file.FStatus, c.status) << c.name << " " << c.password;
    EXPECT_EQ(file.FEncryption, c.encryption) << c.name << " " << c.password;
    // The source path and password are stored back whatever the outcome, so the wizard keeps what
    // the user typed.
    EXPECT_EQ(file.FSourceFile, folder / c.name);
    EXPECT_EQ(file.FPassword, c.password);
    // Header fields are compared only for readable files; on a failure the check promises nothing
    // about them.
    if (c.status != 0) continue;
    EXPECT_EQ(file.FServerName, "SQL07");
    EXPECT_EQ(file.FDatabaseName, "Sales");
    EXPECT_DOUBLE_EQ(file.FBackupDate, 46000.5);
    EXPECT_EQ(file.FBackupType, 1);
    EXPECT_EQ(file.FFirstLSN, "41000000012300001");
    EXPECT_EQ(file.FLastLSN, "41000000012400001");
    EXPECT_EQ(file.FCheckpointLSN, "41000000012300037");
    EXPECT_EQ(file.FDatabaseBackupLSN, "41000000010000001");
  }
}

// One row of the list under test. The defaults mean a readable, ticked file, so most cases only
// have to name a path.
struct TFile {
  std::string source;
  int status = 0;
  bool selected = true;
};

TEST(ValidateConvertFiles, LocksComeFirstThenErrorsThenTheWarning) {
  using P = TFilesPicture;
  const struct {
    const char* what;
    std::vector<TFile> files;
    P picture;
    std::string text;
    bool valid, link;
  } cases[] = {
      {"nothing chosen", {}, P::None, "", false, false},
      {"one readable file", {{"/b/a.akb"}}, P::None, "", true, false},
      {"one readable, one missing",
       {{"/b/a.akb"}, {"/b/gone.akb", -100}},
       P::Warning,
       "The convert process may fail if required files have not previously been restored.",
       true,
       false},
      {"only a missing file", {{"/b/gone.akb", -100}}, P::Warning,
       "The convert process may fail if required files have not previously been restored.", false, false},
      {"an unchecked file only", {{"/b/a.akb", 0, false}}, P::Warning,
       "The convert process may fail if required files have not previously been restored.", false, false},
      {"the same file twice", {{"/b/a.akb"}, {"/b/a.akb"}}, P::Error, "a.akb is included more than once.", false,
       false},
      {"two sources, one output name",
       {{"/b/sales.akb"}, {"/c/sales.akb"}},
       P::Error,
       "/c/sales.akb and /b/sales.akb would both be converted to sales.bak.",
       false,
       false},
      {"one output name without extensions", {{"/b/sales"}, {"/b/sales.akb"}}, P::Error,
       "/b/sales.akb and /b/sales would both be converted to sales.bak.", false, false},
      {"a locked file hides the duplicate", {{"/b/a.akb", -102}, {"/b/a.akb", -103}}, P::Lock,
       "2 file needs to be decrypted to continue.", false, true},
  };
  for (const auto& c : cases) {
    jobs::TRestoreFileList list;
    for (const TFile& f : c.files) {
      jobs::TRestoreFileInfo& file = *list.Add();
      file.FSourceFile = f.source;
      file.FStatus = f.status;
      file.FSelected = f.selected;
    }
    const TConvertFilesState state = ValidateConvertFiles(list);
    EXPECT_EQ(state.Picture, c.picture) << c.what;
    EXPECT_EQ(state.Text, c.text) << c.what;
    EXPECT_EQ(state.Valid, c.valid) << c.what;
    EXPECT_EQ(state.PasswordLinkVisible, c.link) << c.what;
    // The panel shows exactly when there is a picture, so no case needs its own column for it.
    EXPECT_EQ(state.PanelVisible, c.picture != P::None) << c.what;
  }
}

// The invalid-character paths do not exist either, yet they get the character message, so
// characters are checked before existence. A trailing slash on an existing folder is accepted.
TEST(OutputFolderProblem, AnEmptyMissingOrForbiddenFolderIsNamed) {
  const std::string folder = ::testing::TempDir();
  EXPECT_EQ(OutputFolderProblem(""), "The Output Folder is empty.");
  EXPECT_EQ(OutputFolderProblem(folder), "");
  EXPECT_EQ(OutputFolderProblem(folder + "/"), "");
  EXPECT_EQ(OutputFolderProblem(folder + "/not-made-yet"), "The Output Folder does not exist.");
  for (const char* bad : {"/out/*", "/out?", "/o\"ut", "/o<u>t", "/o|t"})
    EXPECT_EQ(OutputFolderProblem(bad), "The Output Folder contains invalid characters, such as : \\ / : * ? \" < > |")
        << bad;
}

TEST(ConvertSummary, NamesEveryFileTheFolderAndBothOptions) {
  jobs::TRestoreFileList list;
  list.Add()->FSourceFile = "/b/sales_full.akb";
  list.Add()->FSourceFile = "/b/sales_log.akb";
  // The two flags map in order to the overwrite line (false gives No) and the continue-on-error
  // line (true gives Yes).
  const std::vector<TSummaryLine> lines = ConvertSummary(list, "/out", false, true);
  std::vector<std::pair<std::string, bool>> got;
  // Pairs are compared so that a line with the right text but the wrong heading flag still fails.
  for (const TSummaryLine& line : lines) got.emplace_back(line.Text, line.Heading);
  // All source files share one line, joined by a newline and a tab. Empty lines separate the
  // sections.
  const std::vector<std::pair<std::string, bool>> want = {
      {"Source Files", true},
      {"/b/sales_full.akb\n\t/b/sales_log.akb", false},
      {"", false},
      {"Output Settings", true},
      {"Output folder\t/out", false},
      {"", false},
      {"Overwrite an existing MTF file of the same name\t\tNo", false},
      {"Continue script on error\t\t\t\tYes", false},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace console
