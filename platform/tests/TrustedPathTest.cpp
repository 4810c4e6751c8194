// Real files, folders and links in a private folder under the system's temporary folder
// (sticky, so itself no fault).
#include "platform/TrustedPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct TCase {
  const char* what;
  const char* path;         // below the test's folder
  const char* fault;        // "" = trusted; else the entry at fault, below the test's folder
  const char* faultDetail;  // a part of the reason
};

// The tree: a/ (0755) with a/program (0755), a/open-file (0775), a/shared/ (0777) with
// a/shared/program, a/sticky/ (1777) with a/sticky/program, and links in a/: to-program
// (to program), to-shared (to shared/program, absolute), up-and-over (../a/shared/program).
TEST(TrustedPath, AFileIsTrustedOnlyWhenNoOtherAccountCanChangeItOrAnyFolderOnTheWay) {
  platform::testing::TempFolder root;
  const fs::path a = root / "a";
  fs::create_directories(a / "shared");
  fs::create_directories(a / "sticky");
  for (const char* file : {"program", "open-file", "shared/program", "sticky/program"}) std::ofstream(a / file) << "x";
  ::chmod((a / "open-file").c_str(), 0775);
  ::chmod((a / "shared").c_str(), 0777);
  ::chmod((a / "sticky").c_str(), 01777);
  fs::create_symlink("program", a / "to-program");
  fs::create_symlink(a / "shared/program", a / "to-shared");
  fs::create_symlink("../a/shared/program", a / "up-and-over");

  const TCase cases[] = {
      {"a plain file in plain folders", "a/program", "", ""},
      {"a file its group may write", "a/open-file", "a/open-file", "mode 0775)"},
      {"a file in a folder every account may write", "a/shared/program", "a/shared", "mode 0777)"},
      {"a file of its own in a sticky folder", "a/sticky/program", "", ""},
      {"a link to a trusted file", "a/to-program", "", ""},
      {"a link into a folder every account may write", "a/to-shared", "a/shared", "mode 0777)"},
      {"a relative link that leaves and comes back", "a/up-and-over", "a/shared", "mode 0777)"},
      {"a file that is not there", "a/missing", "a/missing", "No such file or directory"},
  };
  for (const TCase& c : cases) {
    std::string error;
    const bool trusted = platform::IsTrustedPath(root / c.path, &error);
    EXPECT_EQ(trusted, *c.fault == '\0') << c.what << ": " << error;
    if (*c.fault == '\0') continue;
    EXPECT_EQ(error.rfind(root / c.fault, 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.faultDetail), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(platform::IsTrustedPath("a/program", &error));
  EXPECT_NE(error.find("not an absolute path"), std::string::npos) << error;
}

TEST(TrustedPath, AFileOrFolderOfAnotherAccountIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another account";
  platform::testing::TempFolder root;
  fs::create_directories(root / "theirs");
  std::ofstream(root / "theirs/program") << "x";
  std::ofstream(root / "their-program") << "x";
  ASSERT_EQ(::chown((root / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((root / "their-program").c_str(), 65534, 65534), 0);
  fs::create_symlink(root / "theirs/program", root / "link");  // root's link, their folder
  for (const char* path : {"theirs/program", "their-program", "link"}) {
    std::string error;
    EXPECT_FALSE(platform::IsTrustedPath(root / path, &error)) << path;
    EXPECT_NE(error.find("belongs to another account"), std::string::npos) << path << ": " << error;
  }
}

}  // namespace
