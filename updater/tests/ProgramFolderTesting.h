#pragma once
// Helpers for tests that update a real program: a private program folder holding a copy of
// the test program (upgrader_test_child) as "arkwell-manager", its "version.txt" and the
// updater, and the starts the program logs there. Used by the updater's and the console's
// update tests.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Processes.h"

extern char** environ;

namespace updater::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : "<missing>";
}

inline pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

inline int WaitForExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ProgramFolder {
 public:
  // Fills `folder` with the program (version "v1") and a copy of the updater named `updaterName`.
  ProgramFolder(std::string folder, const std::string& updaterName) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(CHILD_EXECUTABLE, Program());
    std::filesystem::copy_file(UPGRADER_EXECUTABLE, folder_ + "/" + updaterName);
    std::ofstream(folder_ + "/version.txt") << "v1";
  }
  // Restarted programs are no children of ours; they are ended by the ids they logged.
  ~ProgramFolder() {
    for (const auto& [pid, version] : Starts())
      if (platform::ProgramOfProcess(pid) == std::filesystem::canonical(Program()).string()) ::kill(pid, SIGKILL);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  std::string Program() const { return Path("arkwell-manager"); }
  // The program's file with a trailer: still the same program, but another file.
  static std::string NewProgramBytes() { return ReadFile(CHILD_EXECUTABLE) + kTrailer; }

  // Starts the program as our child and returns once it is ready.
  pid_t StartProgram() const {
    const pid_t pid = Spawn({Program()});
    WaitFor([&] { return Starts().count(pid) > 0; });
    return pid;
  }
  // The "start" lines of runs.log: pid and the version it read.
  std::map<int, std::string> Starts() const {
    std::map<int, std::string> starts;
    std::ifstream in(Path("runs.log"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int pid = 0;
      std::string word, version;
      fields >> pid >> word >> version;
      if (word == "start") starts[pid] = version;
    }
    return starts;
  }
  bool Saved(pid_t pid) const { return ReadFile(Path("runs.log")).find(std::to_string(pid) + " saved") != std::string::npos; }
  // The version read by a process other than `old`, once one has started.
  std::string RestartedVersion(pid_t old) const {
    std::string version = "<not restarted>";
    WaitFor([&] {
      for (const auto& [pid, v] : Starts())
        if (pid != old) version = v;
      return version != "<not restarted>";
    });
    return version;
  }

  static constexpr const char* kTrailer = "\nversion two";

 private:
  std::string folder_;
};

}  // namespace updater::testing
