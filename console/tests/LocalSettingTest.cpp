// The welcome window's flag in LocalSetting.xml.
#include <gtest/gtest.h>

#include <fstream>

#include "console/core/LocalSetting.h"
#include "jobs/util/tests/TempFolder.h"
#include "platform/Files.h"

namespace console {
namespace {

// Builds UTF-16LE bytes, a FF FE byte-order mark and then each character followed by a zero byte.
// This is correct only for ASCII input, which is all the test passes.
std::string Utf16(const std::string& Ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : Ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// Only the nested LocalSetting/LocalSetting/GettingStartedWindow path counts, and element names
// match in any case. A value starting with F or N (any case) hides the window. Anything else,
// including an empty value, a missing file, a missing inner element or malformed XML, shows it.
TEST(LocalSettingTest, TheFlagIsReadFromItsFirstLetterAndDefaultsToShowing) {
  TempFolder folder;
  const std::string file = folder / "LocalSetting.xml";
  EXPECT_TRUE(ReadGettingStartedFlag(file));  // no file
  const struct {
    std::string Xml;
    bool Show;
  } cases[] = {
      {"<LocalSetting><LocalSetting><GettingStartedWindow>False</GettingStartedWindow></LocalSetting></LocalSetting>", false},
      {"<LocalSetting><LocalSetting><GettingStartedWindow>no</GettingStartedWindow></LocalSetting></LocalSetting>", false},
      {"<localsetting><LOCALSETTING><gettingstartedwindow>N</gettingstartedwindow></LOCALSETTING></localsetting>", false},
      {"<LocalSetting><LocalSetting><GettingStartedWindow>yes</GettingStartedWindow></LocalSetting></LocalSetting>", true},
      {"<LocalSetting><LocalSetting><GettingStartedWindow></GettingStartedWindow></LocalSetting></LocalSetting>", true},
      {"<LocalSetting><GettingStartedWindow>False</GettingStartedWindow></LocalSetting>", true},  // inner element missing
      {"<LocalSetting><LocalSetting>", true},                                                      // not XML
  };
  for (const auto& c : cases) {
    // The file is truncated so that each case reads only its own XML.
    std::ofstream(file, std::ios::trunc) << c.Xml;
    EXPECT_EQ(ReadGettingStartedFlag(file), c.Show) << c.Xml;
  }
}

TEST(LocalSettingTest, WritingCreatesTheFolderAndReplacesTheFile) {
  TempFolder folder;
  const std::string file = folder / "a/b/LocalSetting.xml";
  // The folders a/b do not exist yet; writing has to create them.
  WriteGettingStartedFlag(file, false);
  EXPECT_FALSE(ReadGettingStartedFlag(file));
  const std::string bytes = *platform::ReadWholeFile(file);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The helper's byte-order mark is cut off because the element sits mid-file and not at its
  // start.
  EXPECT_NE(bytes.find(Utf16("<GettingStartedWindow>False</GettingStartedWindow>").substr(2)), std::string::npos);
  WriteGettingStartedFlag(file, true);
  EXPECT_TRUE(ReadGettingStartedFlag(file));
  // A plain file takes the place where a folder would be created, so the write cannot make its
  // folder and must throw.
  std::ofstream(folder / "blocker") << "x";
  EXPECT_THROW(WriteGettingStartedFlag(folder / "blocker/LocalSetting.xml", true), std::runtime_error);
}

}  // namespace
}  // namespace console
