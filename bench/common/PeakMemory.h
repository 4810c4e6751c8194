#pragma once
// Timing a benchmark step together with its peak memory (the largest resident set) and,
// for commands, their processor time:
// a command as a child process (with the children it waits for), or a step of this
// process after its peak has been reset. Header only; benchmarks include it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct TRun {
  bool Ok = false;
  double Seconds = 0;
  double PeakMB = 0;
  double CpuSeconds = 0;  // user and system time: steadier than Seconds on a busy machine
};

// A process made by fork counts the pages it shares with its parent, and keeps that
// count through exec; so a command is started by a meter, a fresh image of this program
// that runs it and sends back the command's own peak. The benchmark's main calls this
// first: true (with the exit code) when the process is such a meter.
inline bool RunAsMeter(int argc, char** argv, int& Code) {
  if (argc < 4 || std::string(argv[1]) != "--meter") return false;
  const int report = std::stoi(argv[2]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  const bool waited = child > 0 && ::wait4(child, &status, 0, &usage) == child;
  const long measures[2] = {usage.ru_maxrss, (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                                                  usage.ru_utime.tv_usec + usage.ru_stime.tv_usec};
  const bool sent = ::write(report, measures, sizeof measures) == static_cast<ssize_t>(sizeof measures);
  Code = sent && waited && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  return true;
}

// Runs Args (Args[0] a path) through a meter and waits for it.
inline TRun RunMeasured(const std::vector<std::string>& Args) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> meter = {self, "--meter", std::to_string(channel[1])};
  meter.insert(meter.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (const auto& a : meter) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(channel[1]);
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  TRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long measures[2] = {0, 0};  // peak KB, CPU microseconds
  const bool reported = ::read(channel[0], measures, sizeof measures) == static_cast<ssize_t>(sizeof measures);
  ::close(channel[0]);
  run.Ok = waited && reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.PeakMB = static_cast<double>(measures[0]) / 1024.0;
  run.CpuSeconds = static_cast<double>(measures[1]) / 1e6;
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
