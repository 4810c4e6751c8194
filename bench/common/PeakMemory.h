#pragma once
// Timing a benchmark step together with its peak memory (the largest resident set):
// a command as a child process (with the children it waits for), or a step of this
// process after its peak has been reset. Header only; benchmarks include it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct TRun {
  bool Ok = false;
  double Seconds = 0;
  double PeakMB = 0;
};

// Runs Args (Args[0] a path) and waits for it.
inline TRun RunMeasured(const std::vector<std::string>& Args) {
  std::vector<char*> argv;
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return {};
  TRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.PeakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

inline TRun ShellMeasured(const std::string& Command) { return RunMeasured({"/bin/sh", "-c", Command}); }

// This process: forget the peak so far (Linux keeps it in VmHWM), then read it.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double PeakMemoryMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace bench
