#pragma once
// Pinning a benchmark, and so every child it starts, to a list of processors, so that ours
// and the peer's side run on the same cores. Header only.
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// The processors in a list like "0-3" or "0,2,4-5"; empty when it does not read.
inline std::vector<int> Cores(const std::string& List) {
  std::vector<int> cores;
  for (size_t start = 0; start < List.size();) {
    const size_t end = std::min(List.find(',', start), List.size());
    const std::string part = List.substr(start, end - start);
    const size_t dash = part.find('-');
    const int first = std::atoi(part.c_str());
    const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
    for (int core = first; core <= last; ++core) cores.push_back(core);
    start = end + 1;
  }
  return cores;
}

// This process on Cores; children inherit it. False when the list is empty or refused.
inline bool Pin(const std::vector<int>& Cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core : Cores) CPU_SET(core, &set);
  return !Cores.empty() && ::sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace bench
