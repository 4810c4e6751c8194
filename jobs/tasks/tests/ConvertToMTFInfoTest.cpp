// Conversion of ".akb" files written here by the codec: the bytes that went in come out,
// the rows follow the continue and cancel rules, and no failure (wrong password, a name
// that is taken, a write limit) leaves a file behind under the output name or beside it.
#include "jobs/tasks/ConvertToMTFInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "codec/AKBFile.h"
#include "codec/tests/StreamFrame.h"
#include "jobs/model/JobTexts.h"
#include "jobs/tasks/TaskTexts.h"
#include "jobs/util/tests/TempFolder.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;

// A backup's plain data: its header, then Pages.
std::string Backup(const std::string& Pages) { return codec::testing::BackupStreamStart() + Pages; }

// A backup's plain data: its header, then Size bytes that neither repeat nor compress.
std::string SampleStream(std::size_t Size) {
  std::string data(Size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& c : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return Backup(data);
}

void WriteAkb(const std::string& Path, const std::string& Data, int KeyType = -1, const std::string& Password = "") {
  codec::TAKBFile file(Path, codec::kOpenCreate, 1, KeyType, Password);
  file.Write(Data.data(), static_cast<std::int64_t>(Data.size()));
}

std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TRow {
  TProgressState State;
  std::string Text;
};

// The last report of every row, by row.
std::map<int, TRow> RunRows(TConvertToMTFInfo& Task, std::function<void(int, TProgressState)> OnReport = {}) {
  std::map<int, TRow> rows;
  TConvertToMTFThread worker(Task);
  worker.SetOnProgress([&](const void*, int Step, TProgressState State, const std::string& Text) {
    rows[Step] = {State, Text};
    if (OnReport) OnReport(Step, State);
  });
  worker.Execute();
  return rows;
}

class ConvertToMTF : public ::testing::Test {
 protected:
  void AddFile(const std::string& Source, const std::string& Password = "", int KeyType = -1) {
    TRestoreFileInfo& file = *FTask.FFiles.Add();
    file.FSourceFile = Source;
    file.FPassword = Password;
    file.FEncryption = KeyType;
    file.FUndoFile = FOut.path().string();
  }
  std::string Out(const std::string& Name) const { return FOut / Name; }

  TempFolder FIn;
  TempFolder FOut;
  TConvertToMTFInfo FTask;
};

TEST(ConvertOutputName, TheSourceNameWithBakGoesIntoTheFolder) {
  const struct {
    const char *source, *folder, *output;
  } cases[] = {
      {"/backups/sales_full.akb", "/out", "/out/sales_full.bak"},
      {"/backups/sales_full.akb", "/out/", "/out/sales_full.bak"},
      {"/backups/no-extension", "/out", "/out/no-extension.bak"},
      {"/back.ups/sales.full.akb", "/out", "/out/sales.full.bak"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertOutputName(c.source, c.folder), c.output) << c.source;
}

TEST_F(ConvertToMTF, PlainAndEncryptedFilesGiveTheBytesThatWentIn) {
  const std::string data = SampleStream(1300 * 1024);
  WriteAkb(FIn / "plain.akb", data);
  WriteAkb(FIn / "sealed.akb", data, 1, "Secret#1");
  WriteAkb(FIn / "sealed128.akb", data, 0, "Secret#1");
  AddFile(FIn / "plain.akb");
  AddFile(FIn / "sealed.akb", "Secret#1", 1);
  AddFile(FIn / "sealed128.akb", "Secret#1", 0);

  const mode_t umaskBefore = ::umask(027);
  const std::map<int, TRow> rows = RunRows(FTask);
  ::umask(umaskBefore);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& [step, row] : rows) EXPECT_EQ(row.State, psSuccessful) << step << ": " << row.Text;
  EXPECT_NE(rows.at(0).Text.find(FIn / "plain.akb" + " to " + Out("plain.bak")), std::string::npos) << rows.at(0).Text;
  for (const char* name : {"plain.bak", "sealed.bak", "sealed128.bak"}) EXPECT_EQ(Content(Out(name)), data) << name;
  EXPECT_EQ(Names(FOut.path()), (std::vector<std::string>{"plain.bak", "sealed.bak", "sealed128.bak"}));
  // As the user's umask allows, so that a server running as another account may read it.
  for (const char* name : {"plain.bak", "sealed.bak"})
    EXPECT_EQ(fs::status(Out(name)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << name;
}

TEST_F(ConvertToMTF, AFailureLeavesNothingUnderTheOutputNameOrBesideIt) {
  WriteAkb(FIn / "sealed.akb", SampleStream(4096), 1, "Secret#1");
  WriteAkb(FIn / "no-backup.akb", std::string(4096, 'x'));  // whole, but its data is no backup
  std::ofstream(FIn / "text.akb") << "not a backup";
  const struct {
    std::string source, password;
  } cases[] = {{FIn / "sealed.akb", "wrong"}, {FIn / "sealed.akb", ""}, {FIn / "no-backup.akb", ""},
               {FIn / "text.akb", ""},        {FIn / "gone.akb", ""}};
  for (const auto& c : cases) {
    EXPECT_ANY_THROW(ConvertFile(c.source, Out("x.bak"), 1, c.password, false)) << c.source << " " << c.password;
    EXPECT_TRUE(fs::is_empty(FOut.path())) << c.source;
  }
}

TEST_F(ConvertToMTF, AnExistingOutputIsReplacedOnlyWhenAsked) {
  const std::string data = SampleStream(5000);
  WriteAkb(FIn / "sales.akb", data);
  std::ofstream(Out("sales.bak")) << "older";
  AddFile(FIn / "sales.akb");

  const TRow refused = RunRows(FTask).at(0);
  EXPECT_EQ(refused.State, psFailed);
  EXPECT_EQ(refused.Text, std::string(texts::kStepFailed) + "\r\n\r\n" +
                              "The file exists. Will not overwrite. File name: (" + Out("sales.bak") + ")");
  EXPECT_EQ(Content(Out("sales.bak")), "older");
  // The name taken after the check, by a link or by anything else, is never replaced either.
  fs::remove(Out("sales.bak"));
  fs::create_symlink(FIn / "elsewhere", Out("sales.bak"));
  EXPECT_ANY_THROW(ConvertFile(FIn / "sales.akb", Out("sales.bak"), -1, "", false));
  EXPECT_FALSE(fs::exists(FIn / "elsewhere"));
  EXPECT_EQ(Names(FOut.path()), std::vector<std::string>{"sales.bak"});

  FTask.FOverwrite = true;
  EXPECT_EQ(RunRows(FTask).at(0).State, psSuccessful);
  EXPECT_FALSE(fs::is_symlink(Out("sales.bak")));
  EXPECT_EQ(Content(Out("sales.bak")), data);

  // A backup file that already carries the output's name is never replaced by its own data.
  WriteAkb(Out("named.bak"), data);
  const std::string before = Content(Out("named.bak"));
  EXPECT_ANY_THROW(ConvertFile(Out("named.bak"), Out("named.bak"), -1, "", true));
  EXPECT_EQ(Content(Out("named.bak")), before);
}

TEST_F(ConvertToMTF, AFailedFileEndsTheRunUnlessTheRunContinuesOnError) {
  WriteAkb(FIn / "one.akb", Backup("first"));
  WriteAkb(FIn / "three.akb", Backup("third"));
  AddFile(FIn / "one.akb");
  AddFile(FIn / "missing.akb");
  AddFile(FIn / "three.akb");

  std::map<int, TRow> rows = RunRows(FTask);
  EXPECT_EQ(rows.at(0).State, psSuccessful);
  EXPECT_EQ(rows.at(1).State, psFailed);
  EXPECT_EQ(rows.count(2), 0u) << "the third row stays pending";
  EXPECT_FALSE(fs::exists(Out("three.bak")));

  fs::remove(Out("one.bak"));
  FTask.FContinueOnError = true;
  rows = RunRows(FTask);
  EXPECT_EQ(rows.at(1).State, psFailed);
  EXPECT_EQ(rows.at(2).State, psSuccessful);
  EXPECT_EQ(Content(Out("three.bak")), Backup("third"));
}

TEST_F(ConvertToMTF, CancelStopsTheFileBeingConvertedAndConvertsNoOther) {
  for (const char* name : {"one.akb", "two.akb", "three.akb"}) WriteAkb(FIn / name, Backup(name));
  for (const char* name : {"one.akb", "two.akb", "three.akb"}) AddFile(FIn / name);

  // Canceled while the first file is under way: it stops before its data is written.
  const std::map<int, TRow> rows = RunRows(FTask, [this](int Step, TProgressState State) {
    if (Step == 0 && State == psInProgress) FTask.Cancel();
  });
  for (int step : {0, 1, 2}) {
    EXPECT_EQ(rows.at(step).State, psCanceled) << step;
    EXPECT_EQ(rows.at(step).Text, "Operation was canceled.") << step;
  }
  EXPECT_TRUE(fs::is_empty(FOut.path()));

  // canceled before the run: nothing is written at all
  for (const auto& [step, row] : RunRows(FTask)) EXPECT_EQ(row.State, psCanceled) << step;
  EXPECT_TRUE(fs::is_empty(FOut.path()));
}

// A process whose files may not grow beyond a limit, as on a full disk: the short write
// fails the conversion and removes what it wrote.
TEST_F(ConvertToMTF, AWriteLimitFailsTheConversionAndLeavesNoOutput) {
  WriteAkb(FIn / "large.akb", SampleStream(600 * 1024));
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the process
    const rlimit limit{150000, 150000};  // inside a block: the write comes up short
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      ConvertFile(FIn / "large.akb", Out("large.bak"), -1, "", false);
    } catch (const std::exception& error) {
      ::_exit(std::string(error.what()).find(texts::kOutputShortWrite) == 0 ? 1 : 2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: converted despite the limit; 2: another error";
  EXPECT_TRUE(fs::is_empty(FOut.path()));
}

}  // namespace
}  // namespace jobs
