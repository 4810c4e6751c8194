// The Debian packages of this build tree (made by scripts/build-packages.sh, the CTest
// fixture before these tests): what each holds, what Debian's checkers say of them, and
// the main job run from nothing but a tree they were unpacked into: the demo's backup and
// restore, and the console installing the server components onto a server with the setup
// its package put there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jobs/util/tests/TempFolder.h"
#include "tests/e2e/EndToEndServer.h"
#include "tests/e2e/JobDocuments.h"

namespace {

namespace fs = std::filesystem;

// Folder holding the built .deb files, fixed at build time; Deb() searches it by package name.
const std::string kPackages = ARKWELL_PACKAGE_FOLDER;
// SetUp unpacks all three of these into one shared root, so every test sees their combined tree.
const char* const kPackageNames[] = {"arkwell-manager", "arkwell-server", "arkwell-sqlserver"};

// Standard output and error of Command, and its exit status.
int RunCommand(const std::string& Command, std::string& Output) {
  // Adding " 2>&1" sends the command's errors into the pipe as well, so a failed assertion can
  // print them; the string goes through the shell, so callers wrap paths with Quoted.
  FILE* pipe = ::popen((Command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  // Output is appended to, never cleared, so a caller that reuses one string clears it first.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) Output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal gives -1, which never equals the 0 the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& Text) {
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  // A missing file yields an empty string, which later checks rely on, such as the driver report
  // at 219 and PngSize at 125.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The .deb file of Name in the package folder.
std::string Deb(const std::string& Name) {
  for (const auto& entry : fs::directory_iterator(kPackages)) {
    const std::string file = entry.path().filename().string();
    // Matching Name plus "_" as the prefix keeps a package name from matching a longer one; if
    // several files match, the first one in directory order wins.
    if (file.rfind(Name + "_", 0) == 0 && entry.path().extension() == ".deb") return entry.path().string();
  }
  // An empty result makes SetUp's assertion fail with the folder named.
  return "";
}

class Packages : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kPackageNames) {
      const std::string deb = Deb(name);
      ASSERT_FALSE(deb.empty()) << name << " is missing from " << kPackages;
      std::string output;
      // dpkg-deb -x only extracts the files, without running any maintainer scripts; all three
      // packages land in one root.
      ASSERT_EQ(RunCommand("dpkg-deb -x " + Quoted(deb) + " " + Quoted(Root()), output), 0) << output;
    }
  }
  std::string Root() const { return folder_ / "root"; }
  // Usr("") is the tree's "/usr/" prefix handed to the demo script.
  std::string Usr(const std::string& Relative) const { return Root() + "/usr/" + Relative; }

  TempFolder folder_;
};

TEST_F(Packages, EachHoldsItsPartOfTheLayoutWithDependenciesFromTheLibrariesItUses) {
  const struct {
    const char* package;
    std::vector<std::string> files;
    std::vector<std::string> depends;
  } cases[] = {
      {"arkwell-manager",
       {"./usr/bin/arkwell-manager", "./usr/lib/arkwell/arkwell-upgrader", "./usr/share/arkwell/help/index.htm",
        "./usr/share/applications/arkwell-manager.desktop",
        "./usr/share/icons/hicolor/48x48/apps/arkwell-manager.png", "./usr/share/doc/arkwell-manager/copyright",
        "./usr/share/man/man1/arkwell-manager.1.gz", "./usr/bin/arkwell", "./usr/share/man/man1/arkwell.1.gz",
        "./usr/share/bash-completion/completions/arkwell"},
       {"libc6", "libqt6widgets6", "libsodium23", "tdsodbc"}},
      {"arkwell-server",
       {"./usr/lib/arkwell/arkwell-service", "./usr/lib/arkwell/libxp_arkwell.so", "./usr/lib/arkwell/libtapster.so",
        "./usr/lib/arkwell/arkwellserver_setup", "./usr/lib/systemd/system/ArkwellService.service",
        "./usr/lib/sysusers.d/arkwell.conf", "./usr/share/doc/arkwell-server/changelog.gz"},
       {"libc6", "libsodium23", "libdivsufsort3", "passwd"}},
      {"arkwell-sqlserver",
       {"./usr/sbin/arkwell-sqlserver", "./usr/lib/systemd/system/arkwell-sqlserver.service",
        "./usr/lib/arkwell/arkwell-demo-helper", "./usr/share/doc/arkwell-sqlserver/examples/sqlserver.conf",
        "./usr/lib/sysusers.d/arkwell-sqlserver.conf", "./usr/lib/tmpfiles.d/arkwell-sqlserver.conf",
        "./usr/share/man/man8/arkwell-sqlserver.8.gz", "./usr/share/polkit-1/rules.d/arkwell-sqlserver.rules"},
       {"libc6", "libsqlite3-0", "passwd"}},
  };
  for (const auto& c : cases) {
    std::string listing, depends;
    ASSERT_EQ(RunCommand("dpkg-deb -c " + Quoted(Deb(c.package)), listing), 0) << listing;
    // Each listing line ends in the path followed by a newline, so " ./usr/bin/arkwell\n" does not
    // match "./usr/bin/arkwell-manager".
    for (const std::string& file : c.files) EXPECT_NE(listing.find(" " + file + "\n"), std::string::npos) << file;
    ASSERT_EQ(RunCommand("dpkg-deb -f " + Quoted(Deb(c.package)) + " Depends", depends), 0) << depends;
    // This is a substring search, so a dependency that carries a version constraint still counts.
    for (const std::string& name : c.depends) EXPECT_NE(depends.find(name), std::string::npos) << c.package << ": " << depends;
  }
  std::string description;
  // The exit status is not checked here; only the Description field's text is.
  RunCommand("dpkg-deb -f " + Quoted(Deb("arkwell-sqlserver")) + " Description", description);
  EXPECT_NE(description.find("testing"), std::string::npos) << description;
}

// Every tag lintian has, pedantic ones too: no error, no warning, and none of the hardening
// information tags.
TEST_F(Packages, LintianFindsNothingToSay) {
  for (const char* name : kPackageNames) {
    std::string output;
    // The --fail-on option makes errors and warnings give a nonzero exit.
    const std::string command = "lintian -EvIL +pedantic --fail-on error,warning " + Quoted(Deb(name));
    EXPECT_EQ(RunCommand(command, output), 0) << output;
    // Tags at other levels do not change the exit code, so the text is scanned as well.
    for (const char* tag : {"E: ", "W: ", "hardening-", "spelling-error-"}) EXPECT_EQ(output.find(tag), std::string::npos) << name << "\n" << output;
  }
}

// The PNG's width and height, from its header.
std::pair<int, int> PngSize(const std::string& File) {
  const std::string bytes = ReadFile(File);
  // Bytes 1 to 3 of a PNG signature read "PNG"; 24 bytes cover the IHDR width at offset 16 and the
  // height at offset 20, and a short or missing file gives {0, 0}.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto word = [&](size_t At) {
    int value = 0;
    // The value is big-endian: bytes 00 00 01 00 give 256.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[At + i]);
    return value;
  };
  return {word(16), word(20)};
}

TEST_F(Packages, TheMenuEntryIconsAndUnitsPassTheirCheckers) {
  std::string output;
  EXPECT_EQ(RunCommand("desktop-file-validate " + Quoted(Usr("share/applications/arkwell-manager.desktop")), output), 0)
      << output;
  // Every hicolor size must hold a square icon of exactly that side.
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    EXPECT_EQ(PngSize(Usr("share/icons/hicolor/" + size + "/apps/arkwell-manager.png")), std::make_pair(side, side));
  }

  // systemd's checker in the tree, with the system's own units beside the packages' ones;
  // the manual pages the units name are the packages' own.
  fs::create_directories(Root() + "/lib/systemd");
  fs::copy("/usr/lib/systemd/system", Root() + "/lib/systemd/system",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  output.clear();
  EXPECT_EQ(RunCommand("MANPATH=" + Quoted(Usr("share/man")) + " systemd-analyze verify --root=" + Quoted(Root()) + " ArkwellService.service arkwell-sqlserver.service",
                       output), 0)
      << output;
  // The verify step can print warnings and still exit with 0, so its output must be empty too.
  EXPECT_EQ(output, "");
  const std::string agent = ReadFile(Usr("lib/systemd/system/ArkwellService.service"));
  // The newlines on both sides make each setting a whole line, so "User=arkwell" does not match
  // "User=arkwell-sqlserver".
  for (const char* line : {"\nExecStart=\"/usr/lib/arkwell/arkwell-service\"\n", "\nUser=arkwell\n",
                           "\nProtectSystem=strict\n", "\nPrivateTmp=yes\n", "\nNoNewPrivileges=yes\n",
                           "\nDocumentation=man:arkwell-service(8)\n", "\nConfigurationDirectory=arkwell\n",
                           "\nStateDirectory=arkwell\n", "\nRuntimeDirectory=arkwell/arkwell\n"})
    EXPECT_NE(agent.find(line), std::string::npos) << line << "\n" << agent;
  // The agent's unit must not list any ReadWritePaths= entry.
  EXPECT_EQ(agent.find("ReadWritePaths="), std::string::npos) << agent;
  const std::string standin = ReadFile(Usr("lib/systemd/system/arkwell-sqlserver.service"));
  for (const char* line : {"\nExecStart=\"/usr/sbin/arkwell-sqlserver\" --config /etc/arkwell-sqlserver/sqlserver.conf\n",
                           "\nUser=arkwell-sqlserver\n", "\nStateDirectory=arkwell-sqlserver\n",
                           "\nDocumentation=man:arkwell-sqlserver(8)\n"})
    EXPECT_NE(standin.find(line), std::string::npos) << line << "\n" << standin;
}

// The rule run by the engine polkitd runs it with, against the objects polkitd gives it:
// the stand-in's account may start, stop and restart the agent's unit; nothing else is
// granted (tests/package/polkit-rule-cases.js).
TEST_F(Packages, ThePolkitRuleLetsTheStandInStartStopAndRestartTheAgentsUnitAlone) {
  const std::string here = std::string(ARKWELL_SOURCE_TREE) + "/tests/package/";
  std::string output;
  EXPECT_EQ(RunCommand("duk " + Quoted(here + "polkit-stub.js") + " " +
                           Quoted(Usr("share/polkit-1/rules.d/arkwell-sqlserver.rules")) + " " +
                           Quoted(here + "polkit-rule-cases.js"),
                       output),
            0)
      << output;
  // The stub's closing phrase is required in addition to the zero exit status.
  EXPECT_NE(output.find("every case held"), std::string::npos) << output;
}

TEST_F(Packages, TheDemoBacksUpAndRestoresWithTheProgramsOfTheTreeAlone) {
  // /run/systemd/system exists only when systemd is the running init.
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "the demo needs the launcher";
  const std::string work = folder_ / "demo";
  std::string output;
  // Unsetting these variables keeps the demo from finding the build tree's own folders, so only
  // the prefix given below can point it at programs.
  const std::string command = "env -u ARKWELL_CONFIG_DIR -u ARKWELL_DATA_DIR -u ARKWELL_BUILD_DIR ARKWELL_DEMO_DIR=" +
                              Quoted(work) + " " ARKWELL_SOURCE_TREE "/scripts/demo.sh --prefix " + Quoted(Usr(""));
  ASSERT_EQ(RunCommand(command, output), 0) << output;
  EXPECT_NE(output.find("the demo succeeded"), std::string::npos) << output;
  // The demo's full backup must be left in its work folder.
  EXPECT_TRUE(fs::exists(work + "/backups/sample_full.akb"));
}

TEST_F(Packages, TheInstalledConsoleInstallsTheServerComponentsWithTheSetupOfItsPackage) {
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the setup would register a unit";
  e2e::TEndToEndServer server({"", "", ""}, {e2e::kInstance, false}, Usr("sbin/arkwell-sqlserver"));
  // The name takes the host\instance form that the console is given.
  const std::string serverName = std::string("127.0.0.1\\") + e2e::kInstance;
  const std::string home = folder_ / "home";
  const std::string settings = home + "/.config/Norvale Software/Arkwell Manager";
  fs::create_directories(home + "/run");
  // The runtime folder gets mode 0700, which is what the XDG runtime directory rules expect.
  fs::permissions(home + "/run", fs::perms::owner_all);
  // Home, config, runtime and key folders all point into the temporary folder, so the console
  // never reads or writes the real user's settings.
  const std::string user = "HOME=" + Quoted(home) + " XDG_CONFIG_HOME=" + Quoted(home + "/.config") +
                           " XDG_RUNTIME_DIR=" + Quoted(home + "/run") + " ARKWELL_USER_CONFIG_DIR=" +
                           Quoted(home + "/keys") + " ";
  std::string output;
  // The server and its sa password go into the console's settings under Servers before the console
  // starts.
  ASSERT_EQ(RunCommand("env " + user + "ARKWELL_DEMO_SQL_PASSWORD=" + Quoted(server.SaPassword()) + " " +
                           ARKWELL_SERVER_LIST " " + Quoted(settings) + " Servers " + Quoted(serverName) + " sa",
                       output),
            0)
      << output;

  const std::string report = folder_ / "driver.txt";
  // The preloaded driver runs the console offscreen against that server and writes its steps to
  // the report; timeout ends a run that hangs.
  const int status = RunCommand("timeout 900 env " + user + "QT_QPA_PLATFORM=offscreen LD_PRELOAD=" ARKWELL_CONSOLE_DRIVER
                                " ARKWELL_DRIVER_SERVER=" + Quoted(serverName) + " ARKWELL_DRIVER_PASSWORD=" +
                                    Quoted(server.SaPassword()) + " ARKWELL_DRIVER_REPORT=" + Quoted(report) + " " +
                                    Quoted(Usr("bin/arkwell-manager")),
                                output);
  // The report is read before the status is asserted, so a failure prints the steps that were
  // taken.
  const std::string steps = ReadFile(report);
  ASSERT_EQ(status, 0) << steps << output;
  ASSERT_NE(steps, "") << "the console ended before its window came: " << output;
  // Any message line in the report counts as a failure.
  EXPECT_EQ(steps.find("message\t"), std::string::npos) << steps;
  // Each step must appear as a "row", its name and "Successful", separated by tabs.
  for (const char* step : {"Copy Install file to server", "Run setup on server", "Check installed versions",
                           "Delete setup file from server", "Updating SQL Server Information"})
    EXPECT_NE(steps.find(std::string("row\t") + step + "\tSuccessful"), std::string::npos) << step << "\n" << steps;

  // The agent on the server is the one the package's setup carried, and it runs backups.
  const std::string installed = server.Folder("data") + "/components/" + e2e::kInstance + "/arkwell-service";
  // Byte equality shows that the setup copied the packaged agent without changing it.
  EXPECT_EQ(ReadFile(installed), ReadFile(Usr("lib/arkwell/arkwell-service")));
  const e2e::TCallResult backup = server.Call(
      e2e::JobCommand("backup", e2e::FullBackupPayload(e2e::kSampleDatabase, server.Folder("backups"), "installed")));
  // The code comes back as text; "0" means the backup succeeded.
  EXPECT_EQ(backup.Code, "0") << backup.Text << backup.Error;
}

}  // namespace
