// Linked into every test program of a sanitizer build (ARKWELL_SANITIZE): the processes a
// test starts (the stand-in, the agent, the procedure the stand-in loads, helpers) write
// their sanitizer reports into a folder of this program's own, and the program fails when
// any is there at its end. The program's own reports go to its output as usual and fail
// it by their exit code. Each test runs as a program of its own, so a report fails the test
// whose processes made it; one written after this check (a process stopped at exit) is
// left for scripts/sanitize.sh, which fails on any report in the build tree.
//
// Runs at start-up, before any test starts a process: the folder is named in the
// sanitizers' options of this program's environment, which every child inherits (the
// program's own options were read before).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The options variable Name with log_path set to Path, keeping what the run set.
void LogChildrenTo(const char* Name, const std::string& Path) {
  const char* now = std::getenv(Name);
  std::string options = now != nullptr ? now : "";
  if (!options.empty()) options += ':';
  ::setenv(Name, (options + "log_path=" + Path).c_str(), 1);
}

class TChildReports final : public testing::Environment {
 public:
  explicit TChildReports(std::string Folder) : FFolder(std::move(Folder)) {}

  void TearDown() override {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder, error)) {
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      ADD_FAILURE() << "a process this test started reported (" << entry.path().string() << "):\n" << text.str();
    }
  }

 private:
  std::string FFolder;
};

// The folder for this program's children: the build tree's sanitizer-reports/, then the
// program's name and process.
std::string MakeReportFolder() {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const std::string folder =
      std::string(ARKWELL_SANITIZER_REPORTS) + "/" + program + "-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  // a stand-in that runs as another account writes here too
  ::chmod(folder.c_str(), 01777);
  return folder;
}

const bool kRegistered = [] {
  const std::string folder = MakeReportFolder();
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    LogChildrenTo(name, folder + "/report");
  }
  testing::AddGlobalTestEnvironment(new TChildReports(folder));
  return true;
}();

}  // namespace
