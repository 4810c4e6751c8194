/*
 * Tests ApplyUpdate, RollbackUpdate and RollbackUpdateFile on a real program folder in a temporary
 * folder: a full swap, a move failing at a chosen point, lists refused for naming a folder or a
 * path outside, journals left by a crash, and the rollback of created folders. FailingMoves makes
 * a single destination fail and passes every other call to the disk. The fixture writes files and
 * lists under its folder and reads them back, an absent file reading as "<missing>".
 */
#include "updater/UpdateSwap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempFolder.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// The disk, except that moving to `failTarget` fails with `failure`.
class FailingMoves : public FileMoves {
 public:
  FailingMoves(std::string failTarget, std::errc failure) : target_(std::move(failTarget)), failure_(failure) {}
  std::error_code Move(const std::string& from, const std::string& to) override {
    // Move and Link both test the destination, so one target fails whether the step is the link
    // that gives an old file its ".~bf" name or the rename of a ".~up" file over the path.
    if (to == target_) return std::make_error_code(failure_);
    return DiskFileMoves().Move(from, to);
  }
  std::error_code Link(const std::string& existing, const std::string& to) override {
    if (to == target_) return std::make_error_code(failure_);
    return DiskFileMoves().Link(existing, to);
  }
  bool Exists(const std::string& path) override { return DiskFileMoves().Exists(path); }
  bool IsFolder(const std::string& path) override { return DiskFileMoves().IsFolder(path); }
  void Remove(const std::string& path) override { DiskFileMoves().Remove(path); }
  void RemoveEmptyFolder(const std::string& path) override { DiskFileMoves().RemoveEmptyFolder(path); }
  void SyncFolder(const std::string& folder) override { DiskFileMoves().SyncFolder(folder); }

 private:
  std::string target_;
  std::errc failure_;
};

class UpdateSwapTest : public ::testing::Test {
 protected:
  // Creates the program folder inside the temporary folder; each test fills it itself.
  UpdateSwapTest() { fs::create_directories(folder_); }

  std::string P(const std::string& name) const { return folder_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const {
    fs::create_directories(fs::path(P(name)).parent_path());
    std::ofstream(P(name)) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(P(name));
    std::stringstream text;
    text << in.rdbuf();
    // An absent file reads as "<missing>", so one EXPECT_EQ checks both content and absence.
    return in ? text.str() : "<missing>";
  }
  bool Exists(const std::string& name) const { return fs::exists(P(name)); }
  std::string ListFile() const { return P(kListFileName); }
  void WriteList(const UpdateList& list) const { SaveUpdateList(ListFile(), list); }

  // Three files: "a" and "c" replace old ones, "sub/b" is new in a created folder.
  UpdateList PrepareThree() const {
    Write("a", "old a");
    Write("a.~up", "new a");
    Write("sub/b.~up", "new b");
    Write("c", "old c");
    Write("c.~up", "new c");
    // The folder entry "1" for "sub/" marks a folder the update creates, and "sub/b" has no old
    // file, so its swap adds a file there.
    const UpdateList list{{"1", P("sub/")}, {"0", P("a")}, {"0", P("sub/b")}, {"0", P("c")}};
    WriteList(list);
    return list;
  }

  platform::testing::TempFolder temp_;
  std::string folder_ = temp_ / "program";
};

TEST_F(UpdateSwapTest, SwapsEveryFileInAndLeavesNoListAndNoBackups) {
  PrepareThree();
  // Listed below with no ".~up" file, so the walk skips it: its content stays and it gets no
  // ".~bf" copy, yet the result is still Applied.
  Write("untouched", "keep");  // listed without a ".~up" file
  auto list = *LoadUpdateList(ListFile());
  list.push_back({"0", P("untouched")});
  WriteList(list);

  EXPECT_EQ(ApplyUpdate(ListFile(), folder_), ApplyResult::Applied);

  EXPECT_EQ(Read("a"), "new a");
  EXPECT_EQ(Read("sub/b"), "new b");
  EXPECT_EQ(Read("c"), "new c");
  EXPECT_EQ(Read("untouched"), "keep");
  // After a complete swap no ".~bf" copy, no ".~up" file and no list is left.
  for (const char* name : {"a.~bf", "sub/b.~bf", "c.~bf", "untouched.~bf", "a.~up", kListFileName})
    EXPECT_FALSE(Exists(name)) << name;
}

TEST_F(UpdateSwapTest, AFailedMoveMidwayRestoresEveryFileAndRemovesTheNewOnes) {
  // One of three swaps fails, bringing its new file in or keeping its old file aside; in
  // the last case the new file "sub/b" in its new folder is in already.
  struct Case {
    const char* what;
    // The destination whose link or move fails; with the order `second`, `third` it fixes where in
    // the walk the failure comes.
    const char* failingTarget;
    const char* second;
    const char* third;
  } cases[] = {{"new file in", "sub/b", "sub/b", "c"},
               {"old file aside", "c.~bf", "c", "sub/b"},
               {"after a new file is in", "c", "sub/b", "c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    PrepareThree();
    // "a" is swapped first in every case; case one fails the rename into "sub/b", case two fails
    // keeping "c" aside as "c.~bf", and case three fails the rename into "c" after "sub/b" is in.
    WriteList({{"1", P("sub/")}, {"0", P("a")}, {"0", P(c.second)}, {"0", P(c.third)}});
    FailingMoves moves(P(c.failingTarget), std::errc::permission_denied);

    // Every case must end RolledBack, with "a", already swapped, moved back from its ".~bf" copy.
    EXPECT_EQ(ApplyUpdate(ListFile(), folder_, moves), ApplyResult::RolledBack);

    EXPECT_EQ(Read("a"), "old a");
    EXPECT_EQ(Read("c"), "old c");
    EXPECT_FALSE(Exists("sub")) << "the created folder and its new file are removed";
    for (const char* name : {"a.~up", "a.~bf", "c.~up", "c.~bf", kListFileName}) EXPECT_FALSE(Exists(name)) << name;
  }
}

TEST_F(UpdateSwapTest, AFileEntryThatNamesAFolderRefusesTheListAndKeepsTheFolder) {
  Write("help/index.html", "old help");
  Write("help.~up", "a file in the folder's place");
  Write("a", "old a");
  Write("a.~up", "new a");
  // The folder entry comes after "a", yet "a" stays old: the list is refused before any swap, and
  // the ".~up" files of both entries are removed.
  WriteList({{"0", P("a")}, {"0", P("help")}});

  EXPECT_EQ(ApplyUpdate(ListFile(), folder_), ApplyResult::Refused);

  EXPECT_EQ(Read("help/index.html"), "old help");
  EXPECT_EQ(Read("a"), "old a");
  for (const char* name : {"help.~bf", "help.~up", "a.~up", "a.~bf", kListFileName}) EXPECT_FALSE(Exists(name)) << name;
}

TEST_F(UpdateSwapTest, ARefusedListTouchesNothingOutsideTheFolder) {
  Write("a", "old a");
  Write("a.~up", "new a");
  const std::string outside = temp_ / "outside";
  std::ofstream(outside) << "old outside";
  std::ofstream(outside + ".~up") << "planted";
  // A link inside that leads to a folder outside, named as a folder ("lnk/" + ".~up").
  const std::string elsewhere = temp_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere + "/.~up") << "theirs";
  std::ofstream(elsewhere + "/.~bf") << "theirs";
  fs::create_directory_symlink(elsewhere, P("lnk"));
  // Four entries: one inside, an absolute path outside, one that climbs out by "..", and "lnk/",
  // which names a folder through the link.
  WriteList({{"0", P("a")}, {"0", outside}, {"0", P("../outside")}, {"0", P("lnk/")}});

  EXPECT_EQ(ApplyUpdate(ListFile(), folder_), ApplyResult::Refused);

  // Removing the ".~up" files of a refused list must not follow "lnk": the files in the folder it
  // leads to stay.
  EXPECT_TRUE(fs::exists(elsewhere + "/.~up"));
  EXPECT_TRUE(fs::exists(elsewhere + "/.~bf"));

  EXPECT_EQ(Read("a"), "old a");
  EXPECT_FALSE(Exists("a.~up"));
  EXPECT_FALSE(Exists(kListFileName));
  // The planted ".~up" file outside stays, though "a.~up" inside was removed, and the old file
  // outside keeps its content.
  EXPECT_TRUE(fs::exists(outside + ".~up"));
  std::ifstream in(outside);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "old outside");
}

TEST_F(UpdateSwapTest, AJournalLeftByACrashCanBeCompletedOrUndone) {
  // The crash came after "a" was swapped and while "sub/b" was between its link and its
  // rename.
  const auto crashState = [&] {
    fs::remove_all(folder_);
    Write("a", "new a");
    Write("a.~bf", "old a");
    Write("sub/b", "old b");
    // A hard link, as the swap makes it: "sub/b.~bf" is a second name of the old file, and the
    // rename of "sub/b.~up" over "sub/b" is not yet done.
    fs::create_hard_link(P("sub/b"), P("sub/b.~bf"));
    Write("sub/b.~up", "new b");
    Write("c", "old c");
    Write("c.~up", "new c");
    WriteList({{"0", P("a")}, {"0", P("sub/b")}, {"0", P("c")}});
  };

  crashState();
  // Completing: "a", already in, is kept, "sub/b" and "c" are swapped, and the copies and the list
  // are removed.
  EXPECT_EQ(ApplyUpdate(ListFile(), folder_), ApplyResult::Applied);
  EXPECT_EQ(Read("a") + "|" + Read("sub/b") + "|" + Read("c"), "new a|new b|new c");
  EXPECT_FALSE(Exists("a.~bf") || Exists("sub/b.~bf") || Exists(kListFileName));

  crashState();
  // Undoing the same state: "a" and "sub/b" come back from their ".~bf" copies and every ".~up"
  // file is removed, but the list stays.
  RollbackUpdateFile(ListFile(), folder_);
  EXPECT_EQ(Read("a") + "|" + Read("sub/b") + "|" + Read("c"), "old a|old b|old c");
  EXPECT_FALSE(Exists("sub/b.~up") || Exists("c.~up") || Exists("a.~bf") || Exists("sub/b.~bf"));
  EXPECT_TRUE(Exists(kListFileName)) << "a rollback of a leftover list keeps the list";

  // Once the list is marked as swapped, the update is only completed.
  fs::remove_all(folder_);
  Write("a", "new a");
  Write("a.~bf", "old a");
  Write("n", "new n");
  // The swapped mark turns RollbackUpdateFile into completing: "a" stays new, the added file "n"
  // ("2") stays, and "a.~bf" and the list are removed.
  WriteList({{"0", P("a")}, {"2", P("n")}, {kSwappedMark, ""}});
  RollbackUpdateFile(ListFile(), folder_);
  EXPECT_EQ(Read("a") + "|" + Read("n"), "new a|new n");
  EXPECT_FALSE(Exists("a.~bf") || Exists(kListFileName));
}

TEST_F(UpdateSwapTest, NoListOrAnEmptyListChangesNothing) {
  EXPECT_EQ(ApplyUpdate(ListFile(), folder_), ApplyResult::NoList);
  // A list of one empty line parses to no entries, so the result is Empty and the file is removed.
  Write(kListFileName, "\n");
  EXPECT_EQ(ApplyUpdate(ListFile(), folder_), ApplyResult::Empty);
  EXPECT_FALSE(Exists(kListFileName));
}

TEST_F(UpdateSwapTest, RollbackRemovesNestedCreatedFoldersButKeepsFoldersWithOtherFiles) {
  Write("new/deeper/x.~up", "new x");
  Write("kept/y.~up", "new y");
  Write("kept/other", "someone else's");
  // The folders are listed before the files; CleanupOrder still removes "x.~up" before
  // "new/deeper/" and that before "new/", while "kept" holds an unlisted file and so stays.
  RollbackUpdate({{"1", P("new/")}, {"1", P("new/deeper/")}, {"1", P("kept/")},
                  {"0", P("new/deeper/x")}, {"0", P("kept/y")}});
  EXPECT_FALSE(Exists("new"));
  EXPECT_EQ(Read("kept/other"), "someone else's");
  EXPECT_FALSE(Exists("kept/y.~up"));
}

}  // namespace
}  // namespace updater
