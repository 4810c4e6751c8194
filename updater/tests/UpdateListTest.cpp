/*
 * Checks the update list's parse and format round trip, the order CleanupOrder gives for undoing a
 * list, and which paths ConfinedPath takes as lying inside a program folder, including paths
 * through folder links made in a temporary folder.
 */
#include "updater/UpdateList.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"

namespace updater {
namespace {

TEST(UpdateList, ParsesLinesAtTheirFirstEqualsSign) {
  // The input mixes a CRLF ending, an empty line, a second "=" and a line with no "=": the
  // expected list shows the "\r" dropped, the empty line skipped, the later "=" kept in the value
  // and the bare name given an empty value.
  const UpdateList list = ParseUpdateList("0=/p/a=b\r\n\n1=/p/sub/\nnameonly\n");
  const UpdateList expected{{"0", "/p/a=b"}, {"1", "/p/sub/"}, {"nameonly", ""}};
  EXPECT_EQ(list, expected);
  // Formatting and parsing again must give the same list, so a list written to disk reads back
  // unchanged.
  EXPECT_EQ(ParseUpdateList(FormatUpdateList(list)), list);
}

TEST(UpdateList, CleanupOrderPutsFilesFirstAndDeepestFoldersBeforeTheirParents) {
  // Files ("0") come first, sorted ("a" before "z" though listed after it), then folders with each
  // child before its parent, so a folder is emptied before its removal is tried.
  const UpdateList list{{"1", "/p/sub/"}, {"0", "/p/z"}, {"1", "/p/sub/deeper/"}, {"0", "/p/a"}, {"1", "/p/other/"}};
  const UpdateList expected{{"0", "/p/a"}, {"0", "/p/z"}, {"1", "/p/sub/deeper/"}, {"1", "/p/sub/"}, {"1", "/p/other/"}};
  EXPECT_EQ(CleanupOrder(list), expected);
}

TEST(UpdateList, ConfinedPathAcceptsOnlyPathsInsideTheFolder) {
  platform::testing::TempFolder temp;
  const std::string folder = temp / "program";
  std::filesystem::create_directories(folder + "/lib");
  // "escape" leads outside the folder and "inner" leads back into "lib"; the cases expect every
  // path through either link to be refused, even one that stays inside.
  std::filesystem::create_directory_symlink("/etc", folder + "/escape");
  std::filesystem::create_directory_symlink(folder + "/lib", folder + "/inner");
  struct Case {
    std::string path;
    std::optional<std::string> confined;
  } cases[] = {
      {"arkwell-manager", folder + "/arkwell-manager"},
      {folder + "/lib/./x.so", folder + "/lib/x.so"},
      {"lib/new/", folder + "/lib/new/"},
      {"lib/../../outside", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {folder, std::nullopt},
      {folder + "/", std::nullopt},
      {folder + "/..", std::nullopt},
      {folder + "-twin/file", std::nullopt},
      {"escape/passwd", std::nullopt},  // a link inside that leads outside
      {"escape/", std::nullopt},        // the link itself, as a folder
      {"escape", std::nullopt},
      {"lib/../escape/", std::nullopt},
      {"inner/x.so", std::nullopt},     // a link even where it stays inside
      {"", std::nullopt},
  };
  // Each case runs with the folder written with and without a trailing slash, and both must give
  // the same result.
  for (const auto& c : cases) {
    EXPECT_EQ(ConfinedPath(folder, c.path), c.confined) << c.path;
    EXPECT_EQ(ConfinedPath(folder + "/", c.path), c.confined) << c.path << " in the folder written with a slash";
  }
}

}  // namespace
}  // namespace updater
