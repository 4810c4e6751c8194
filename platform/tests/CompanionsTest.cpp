// Companions are found from the program's own place, whatever tree it lies in.
#include "platform/Companions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The setup companion lives in the installed tree's private program folder, and in a build tree
// under its setup folder; as the tests below show, the place beside the program is tried before
// either.
const CompanionPlaces kSetup{"arkwellserver_setup", InstalledFolder::PrivatePrograms, "setup"};
// Help lives in the installed data folder; with no build-tree folder given, a program of the build
// tree looks for it only beside itself, as the last check of the build-tree test shows.
const CompanionPlaces kHelp{"help", InstalledFolder::Data, ""};

class Companions : public ::testing::Test {
 protected:
  // Creates a one-byte file at the relative path under the temporary folder, parent folders
  // included, and returns its full path, since a found companion must really exist.
  std::string Make(const std::string& Relative) {
    const fs::path path = fs::path(folder_.Path()) / Relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  }
  // Full path under the temporary folder without creating anything, used for expected paths.
  std::string At(const std::string& Relative) const { return folder_ / Relative; }

  testing::TempFolder folder_;
};

// A prefix comes from a program folder of a known layout (bin, sbin, lib/arkwell); a build tree or
// a folder whose name merely ends in "bin" gives an empty prefix.
TEST_F(Companions, TheInstalledPrefixIsFoundFromEveryProgramFolderOfTheLayout) {
  struct Case {
    std::string program;
    std::string prefix;
  } cases[] = {
      {"/usr/bin/arkwell-manager", "/usr"},
      {"/opt/arkwell/lib/arkwell/arkwell-service", "/opt/arkwell"},
      {"/tmp/root/usr/sbin/arkwell-sqlserver", "/tmp/root/usr"},
      {"/bin/arkwell-manager", "/"},
      {"/home/me/build/console/app/arkwell-manager", ""},
      {"/home/me/robin/arkwell-manager", ""},  // a folder that only ends like one
  };
  for (const Case& c : cases) EXPECT_EQ(InstalledPrefixOf(c.program), c.prefix) << c.program;
}

// The search stops at the first hit, so searched lists only the places tried up to it; with
// nothing beside the program, the installed lib/arkwell place is tried next and found.
TEST_F(Companions, BesideTheProgramComesFirstThenTheInstalledTree) {
  const std::string program = Make("opt/arkwell/bin/arkwell-manager");
  const std::string installed = Make("opt/arkwell/lib/arkwell/arkwellserver_setup");
  CompanionSearch search = FindCompanion(kSetup, program);
  EXPECT_EQ(search.found, installed);
  EXPECT_EQ(search.searched, (std::vector<std::string>{At("opt/arkwell/bin/arkwellserver_setup"), installed}));

  const std::string beside = Make("opt/arkwell/bin/arkwellserver_setup");
  search = FindCompanion(kSetup, program);
  EXPECT_EQ(search.found, beside);
  EXPECT_EQ(search.searched, std::vector<std::string>{beside});  // looked no further

  // A folder counts as found too, and the Data place is share/arkwell under the prefix.
  fs::create_directories(At("opt/arkwell/share/arkwell/help"));
  EXPECT_EQ(FindCompanion(kHelp, program).found, At("opt/arkwell/share/arkwell/help"));
}

// The CMakeCache.txt at the build root marks the build tree; Best names the expected place before
// anything is built there.
TEST_F(Companions, AProgramOfTheBuildTreeFindsTheCompanionInItsFolderThere) {
  Make("build/CMakeCache.txt");
  const std::string program = Make("build/console/app/arkwell-manager");
  EXPECT_EQ(FindCompanion(kSetup, program).Best(), At("build/setup/arkwellserver_setup"));  // not built yet
  const std::string built = Make("build/setup/arkwellserver_setup");
  EXPECT_EQ(FindCompanion(kSetup, program).found, built);
  EXPECT_EQ(FindCompanion(kHelp, program).searched, std::vector<std::string>{At("build/console/app/help")});
}

// With nothing found, Best gives the place the program's tree keeps the companion; for a program
// in no recognised tree that is beside the program, the only place searched.
TEST_F(Companions, AMissingCompanionIsNamedWhereTheProgramsTreeKeepsIt) {
  const std::string installed = Make("usr/bin/arkwell-manager");
  CompanionSearch search = FindCompanion(kSetup, installed);
  EXPECT_TRUE(search.found.empty());
  EXPECT_EQ(search.Best(), At("usr/lib/arkwell/arkwellserver_setup"));

  const std::string loose = Make("anywhere/arkwell-manager");  // neither kind of tree
  search = FindCompanion(kSetup, loose);
  EXPECT_EQ(search.searched, std::vector<std::string>{At("anywhere/arkwellserver_setup")});
  EXPECT_EQ(search.Best(), At("anywhere/arkwellserver_setup"));
}

}  // namespace
}  // namespace platform
