#include <gtest/gtest.h>

#include <cstdio>

#include "console/update/DownloadInfo.h"
#include "console/update/FolderVariables.h"
#include "console/update/UpdateSettings.h"
#include "console/update/UpdateCheck.h"
#include "platform/Paths.h"

namespace console::update {
namespace {

TEST(CompareVersions, ComparesNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.10.0", "1.9.0", 1}, {"1.9.0", "1.10.0", -1}, {"0.1.0", "0.1.0", 0}, {"0.1", "0.1.0", 0},
      {"2", "1.99.99", 1},    {"1.02", "1.2", 0},      {"1.0.0.1", "1.0", 1}, {"1.0-beta", "1.0-alpha", 1},
      {"", "0.1.0", -1},      {"99999999999999999999", "9", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(DownloadInfo, ReadsTheSectionsInFileOrderWithTheirDigestsAndSizes) {
  const TDownloadInfo info = ParseDownloadInfo(
      "; published by the update server\r\n"
      "[update]\r\nVERSION = 1.2.0\r\nDetails=First||Second\r\n"
      "[Files]\r\narkwell-manager=http://h/a\r\n%AppData%/x = http://h/x\r\nlib/b.so=http://h/b\r\n"
      "[SHA256]\r\narkwell-manager=ABCDEF\r\nlib/b.so=0123\r\n"
      "[Size]\r\narkwell-manager=1048576\r\nlib/b.so=-4\r\n");
  EXPECT_EQ(info.version, "1.2.0");
  EXPECT_EQ(DetailsText(info.details), "First\nSecond");
  ASSERT_EQ(info.files.size(), 3u);
  EXPECT_EQ(info.files[0].localPath, "arkwell-manager");
  EXPECT_EQ(info.files[0].sha256, "abcdef");
  EXPECT_EQ(info.files[1].localPath, "%AppData%/x");
  EXPECT_EQ(info.files[1].url, "http://h/x");
  EXPECT_EQ(info.files[1].sha256, "") << "no digest listed";
  EXPECT_EQ(info.files[2].sha256, "0123");
  EXPECT_EQ(info.files[0].size, 1048576);
  EXPECT_EQ(info.files[1].size, -1) << "no size listed";
  EXPECT_EQ(info.files[2].size, -1) << "not a size";
}

TEST(FolderVariables, ExpandOnlyALeadingVariableWithoutRegardToCase) {
  const std::string config = platform::SpecialFolderPath(platform::SpecialFolder::UserConfig);
  const std::string desktop = platform::SpecialFolderPath(platform::SpecialFolder::Desktop);
  struct Case {
    std::string path;
    std::string expanded;
  } cases[] = {
      {"%appdata%/arkwell/x.xml", config + "/arkwell/x.xml"},
      {"%APPDATA%/a/%AppData%/b", config + "/a/" + config + "/b"},
      {"%DesktopDirectory%/a", desktop + "/a"},
      {"%Desktop%/a", desktop + "/a"},
      {"%NoSuchFolder%/a", "%NoSuchFolder%/a"},
      {"lib/%AppData%", "lib/%AppData%"},
      {"%", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFolderVariables(c.path), c.expanded) << c.path;
  EXPECT_EQ(FolderVariables().size(), 25u);
}

TEST(UpdateSettings, StoredValuesOverrideTheDefaults) {
  const std::string file = ::testing::TempDir() + "/update-settings-registry";
  std::remove(file.c_str());
  const platform::KeyStore store(file);
  EXPECT_EQ(ReadUpdateSettings(store).updateInfoUrl, kDefaultUpdateInfoUrl);
  EXPECT_EQ(ReadUpdateSettings(store).publicKey, kDefaultPublicKey);
  store.OpenKey(kUpdateSettingsKey, true)->WriteString("UpdateInfoURL", "http://127.0.0.1:8080/a.inf");
  EXPECT_EQ(ReadUpdateSettings(store).updateInfoUrl, "http://127.0.0.1:8080/a.inf");
  EXPECT_EQ(ReadUpdateSettings(store).publicKey, kDefaultPublicKey);
  std::remove(file.c_str());
}

}  // namespace
}  // namespace console::update
