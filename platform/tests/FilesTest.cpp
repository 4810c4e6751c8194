// Claimed files and renames that never replace: what keeps two writers of one backup
// file name apart, also across processes; new files that never go through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "platform/tests/TempFolder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Whole file as bytes; empty when the file cannot be opened.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Owner read and write only, the exact mode a new private file must show with umask cleared.
constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;

// What a claim of `path` gives in another process: 1 taken, 0 refused.
int ClaimInChild(const std::string& path) {
  // The claim is tried in a forked child so the parent's claim belongs to another process; -1 when
  // the child did not exit normally.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(ClaimedFile::Claim(path, 0600) ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Files, AClaimedFileIsTakenUntilItsWriterEnds) {
  testing::TempFolder folder;
  const std::string path = folder / "x.akb.partial";
  // umask is cleared so the mode check sees exactly the mode the claim asked for.
  const mode_t umask = ::umask(0);
  std::optional<ClaimedFile> claim = ClaimedFile::Claim(path, 0600);
  ::umask(umask);
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // While the claim is held, another process is refused and the file is not removed as abandoned.
  EXPECT_EQ(ClaimInChild(path), 0);
  EXPECT_FALSE(RemoveAbandonedFile(path));

  claim.reset();  // the writer is gone, as after kill -9
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(ClaimInChild(path), 1);  // a left file is taken over
  EXPECT_TRUE(RemoveAbandonedFile(path));
  EXPECT_FALSE(fs::exists(path));
}

// A claim or a removal at a name that is a symbolic link fails, and both the link and its target's
// four bytes stay.
TEST(Files, NeitherAClaimNorARemovalGoesThroughALink) {
  testing::TempFolder folder;
  std::ofstream(folder / "target") << "kept";
  fs::create_symlink(folder / "target", folder / "link");
  EXPECT_FALSE(ClaimedFile::Claim(folder / "link", 0600).has_value());
  EXPECT_FALSE(RemoveAbandonedFile(folder / "link"));
  EXPECT_TRUE(fs::is_symlink(folder / "link"));
  EXPECT_EQ(fs::file_size(folder / "target"), 4u);
}

// The rename fails when the target exists and leaves both files; to a free name it moves the file.
TEST(Files, ARenameWithoutReplacingLeavesAnExistingFile) {
  testing::TempFolder folder;
  std::ofstream(folder / "new") << "new";
  std::ofstream(folder / "old") << "older";
  EXPECT_FALSE(RenameWithoutReplacing(folder / "new", folder / "old"));
  EXPECT_EQ(fs::file_size(folder / "old"), 5u);
  EXPECT_TRUE(fs::exists(folder / "new"));
  EXPECT_TRUE(RenameWithoutReplacing(folder / "new", folder / "free"));
  EXPECT_FALSE(fs::exists(folder / "new"));
  EXPECT_EQ(fs::file_size(folder / "free"), 3u);
}

TEST(Files, ATemporaryFileBesideAPathIsNewAndPrivateAndARenameReplacesTheTarget) {
  testing::TempFolder folder;
  const std::string target = folder / "out.bak";
  std::ofstream(target) << "older";
  // Two temporaries beside one target get different names in the target's folder, each owner-only.
  File first = File::CreateTemporaryBeside(target, 0600);
  File second = File::CreateTemporaryBeside(target, 0600);
  EXPECT_NE(first.Path(), second.Path());
  EXPECT_EQ(FolderOf(first.Path()), FolderOf(target));
  EXPECT_EQ(fs::status(first.Path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(first.Write("new", 3), 3u);
  first.Close();
  // RenameReplacing puts the new file over the existing target, whose size becomes the three
  // written bytes.
  RenameReplacing(first.Path(), target);
  EXPECT_EQ(fs::file_size(target), 3u);
  EXPECT_FALSE(fs::exists(first.Path()));
  // Creating in a missing folder throws FileError whose text gives the path and the system's error
  // text.
  const std::string in_missing_folder = folder / "missing/out.bak";
  try {
    File::CreateTemporaryBeside(in_missing_folder, 0600);
    ADD_FAILURE() << "a file in a missing folder was created";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create " + in_missing_folder + ": No such file or directory");
  }
}

TEST(Files, ANewFileIsExactlyPrivateAndNeverWrittenThroughALink) {
  testing::TempFolder folder;
  std::ofstream(folder / "victim") << "not to be written";
  // A link at the new name to another file: afterwards the name holds a regular file with the
  // data, and the victim keeps its text.
  fs::create_symlink(folder / "victim", folder / "new.~up");
  const mode_t umask = ::umask(0);
  {
    File written = File::CreateForWriting(folder / "new.~up", 0600);
    EXPECT_EQ(written.Write("data", 4), 4u);
    EXPECT_FALSE(fs::is_symlink(folder / "new.~up"));  // there while it is written
  }
  ::umask(umask);
  EXPECT_EQ(Content(folder / "new.~up"), "data");
  EXPECT_EQ(fs::status(folder / "new.~up").permissions(), kPrivate);
  EXPECT_EQ(Content(folder / "victim"), "not to be written");
}

TEST(Files, ANewFileTakesItsNameOnlyWhenCompleteAndNeverThroughALink) {
  testing::TempFolder folder;
  std::ofstream(folder / "victim") << "not to be written";
  fs::create_symlink(folder / "victim", folder / "copy.akb");
  const mode_t umask = ::umask(0);
  {
    // While it is written the name still shows the link; Close puts the written file at the name,
    // replacing the link.
    File written = File::CreateForPlacing(folder / "copy.akb", 0600);
    EXPECT_EQ(written.Write("backup", 6), 6u);
    EXPECT_TRUE(fs::is_symlink(folder / "copy.akb"));  // nothing has the name until it is complete
    written.Close();
  }
  ::umask(umask);
  EXPECT_FALSE(fs::is_symlink(folder / "copy.akb"));
  EXPECT_EQ(Content(folder / "copy.akb"), "backup");
  EXPECT_EQ(fs::status(folder / "copy.akb").permissions(), kPrivate);
  EXPECT_EQ(Content(folder / "victim"), "not to be written");

  // Destroyed before it is complete, the new file goes and the name keeps its file.
  {
    // The default mode is used here; destroyed without Close, the half-written file must leave
    // nothing behind.
    File abandoned = File::CreateForPlacing(folder / "copy.akb");
    abandoned.Write("half", 4);
  }
  EXPECT_EQ(Content(folder / "copy.akb"), "backup");
  // Two entries, the victim and copy.akb, so no partial file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

TEST(Files, AClaimedFileIsWrittenAndNamedThroughItsDescriptorWhateverItsNameBecomes) {
  testing::TempFolder folder;
  std::ofstream(folder / "victim") << "not to be written";
  std::optional<ClaimedFile> claim = ClaimedFile::Claim(folder / "x.akb.partial", 0600);
  ASSERT_TRUE(claim.has_value());
  // Someone who may write the folder swaps the name for a link.
  fs::rename(folder / "x.akb.partial", folder / "moved");
  fs::create_symlink(folder / "victim", folder / "x.akb.partial");
  // Writing through the descriptor reaches the claimed file, now named "moved", and not the link's
  // target.
  ASSERT_EQ(::write(claim->Content().Descriptor(), "backup", 6), 6);

  std::ofstream(folder / "taken.akb") << "another file";
  // Without replacing, a taken name is refused and keeps its content.
  EXPECT_FALSE(claim->PutInPlace(folder / "taken.akb", false));
  EXPECT_EQ(Content(folder / "taken.akb"), "another file");
  // x.akb gets the claimed file's content even though its old name now holds a link.
  ASSERT_TRUE(claim->PutInPlace(folder / "x.akb", false));
  EXPECT_FALSE(fs::is_symlink(folder / "x.akb"));
  EXPECT_EQ(Content(folder / "x.akb"), "backup");
  EXPECT_EQ(Content(folder / "victim"), "not to be written");
  EXPECT_TRUE(fs::is_symlink(folder / "x.akb.partial"));  // not the claimed file's: left alone

  // Replacing puts the claimed file over what has the name, a link included.
  fs::create_symlink(folder / "victim", folder / "y.akb");
  ASSERT_TRUE(claim->PutInPlace(folder / "y.akb", true));
  EXPECT_FALSE(fs::exists(folder / "x.akb"));  // the file moved on to its new name
  EXPECT_EQ(Content(folder / "y.akb"), "backup");
  EXPECT_EQ(Content(folder / "victim"), "not to be written");
  // A target in a folder that does not exist throws rather than returning false.
  EXPECT_THROW(claim->PutInPlace(folder / "sub/z.akb", true), FileError);
  // Remove deletes the claimed file under its latest name, y.akb.
  claim->Remove();
  EXPECT_FALSE(fs::exists(folder / "y.akb"));
}

TEST(Files, AKeptFileIsReadAgainOnceItWasReplacedWrittenOrRemoved) {
  testing::TempFolder dir;
  const std::string path = dir / "kept";
  // The cache rereads a file that was replaced, even by one of equal size, or changed where it is,
  // and gives an empty optional for a missing file.
  FileContentCache cache;
  EXPECT_FALSE(cache.Read(path));
  WriteFileAtomically(path, "first", 0644);
  EXPECT_EQ(cache.Read(path), "first");
  EXPECT_EQ(cache.Read(path), "first");
  WriteFileAtomically(path, "again", 0644);  // a new file of the same size
  EXPECT_EQ(cache.Read(path), "again");
  std::ofstream(path, std::ios::app) << " and more";  // written where it is
  EXPECT_EQ(cache.Read(path), "again and more");
  fs::remove(path);
  EXPECT_FALSE(cache.Read(path));
}

// Opening a FIFO would wait for a writer that never comes, so both openers refuse it: File throws,
// and the descriptor call returns -1 with errno EINVAL.
TEST(Files, OpeningAFifoForReadingIsRefusedAtOnce) {
  testing::TempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  EXPECT_THROW(File::OpenForReading(folder / "fifo"), FileError);  // no writer ever comes
  EXPECT_EQ(OpenRegularFileDescriptor(folder / "fifo"), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace platform
