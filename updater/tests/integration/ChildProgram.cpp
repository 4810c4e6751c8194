// A program for the updater's tests to end and start again. In the folder of its program
// file it appends "<pid> start <content of version.txt>" to runs.log once it is ready, and
// "<pid> saved" when SIGTERM asks it to end, unless the file "ignore-term" exists there.
// It ends by itself after a minute, so a failed test leaves nothing running for long.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

namespace {

volatile sig_atomic_t stopRequested = 0;

void OnTerm(int) { stopRequested = 1; }

std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string file(path, n > 0 ? static_cast<size_t>(n) : 0);
  return file.substr(0, file.rfind('/'));
}

void Log(const std::string& folder, const std::string& line) {
  std::ofstream(folder + "/runs.log", std::ios::app) << ::getpid() << " " << line << "\n" << std::flush;
}

}  // namespace

int main() {
  const std::string folder = OwnFolder();
  if (std::ifstream(folder + "/ignore-term")) ::signal(SIGTERM, SIG_IGN);
  else ::signal(SIGTERM, OnTerm);
  std::stringstream version;
  version << std::ifstream(folder + "/version.txt").rdbuf();
  Log(folder, "start " + version.str());
  for (int i = 0; i < 600 && !stopRequested; ++i) ::usleep(100 * 1000);
  if (stopRequested) Log(folder, "saved");
  return 0;
}
