// Claimed files and renames that never replace: what keeps two writers of one backup
// file name apart, also across processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "platform/tests/TempFolder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// What a claim of `path` gives in another process: 1 taken, 0 refused.
int ClaimInChild(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(ClaimedFile::Claim(path, 0600) ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Files, AClaimedFileIsTakenUntilItsWriterEnds) {
  testing::TempFolder folder;
  const std::string path = folder / "x.akb.partial";
  const mode_t umask = ::umask(0);
  std::optional<ClaimedFile> claim = ClaimedFile::Claim(path, 0600);
  ::umask(umask);
  ASSERT_TRUE(claim.has_value());
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ClaimInChild(path), 0);
  EXPECT_FALSE(RemoveAbandonedFile(path));

  claim.reset();  // the writer is gone, as after kill -9
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(ClaimInChild(path), 1);  // a left file is taken over
  EXPECT_TRUE(RemoveAbandonedFile(path));
  EXPECT_FALSE(fs::exists(path));
}

TEST(Files, NeitherAClaimNorARemovalGoesThroughALink) {
  testing::TempFolder folder;
  std::ofstream(folder / "target") << "kept";
  fs::create_symlink(folder / "target", folder / "link");
  EXPECT_FALSE(ClaimedFile::Claim(folder / "link", 0600).has_value());
  EXPECT_FALSE(RemoveAbandonedFile(folder / "link"));
  EXPECT_TRUE(fs::is_symlink(folder / "link"));
  EXPECT_EQ(fs::file_size(folder / "target"), 4u);
}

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
  File first = File::CreateTemporaryBeside(target, 0600);
  File second = File::CreateTemporaryBeside(target, 0600);
  EXPECT_NE(first.Path(), second.Path());
  EXPECT_EQ(FolderOf(first.Path()), FolderOf(target));
  EXPECT_EQ(fs::status(first.Path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(first.Write("new", 3), 3u);
  first.Close();
  RenameReplacing(first.Path(), target);
  EXPECT_EQ(fs::file_size(target), 3u);
  EXPECT_FALSE(fs::exists(first.Path()));
  const std::string in_missing_folder = folder / "missing/out.bak";
  try {
    File::CreateTemporaryBeside(in_missing_folder, 0600);
    ADD_FAILURE() << "a file in a missing folder was created";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create " + in_missing_folder + ": No such file or directory");
  }
}

}  // namespace
}  // namespace platform
