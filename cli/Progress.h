#pragma once
// How far a running backup or restore has come, as the agent reports it (the KB its job
// has processed, which the console's In Progress view shows), turned into a line for
// people: a bar with the share done, the rate and the time left on a terminal, a plain
// line otherwise. The rate is taken over the last few samples, so a pause shows soon.
// Single-threaded; pure apart from the samples it keeps.
#include <cstdint>
#include <deque>
#include <string>

namespace cli {

class TProgressMeter {
 public:
  // A sample: Seconds since the start, ProcessedKB so far (never less than before).
  void Add(double Seconds, std::int64_t ProcessedKB);
  bool Empty() const { return FSamples.empty(); }
  std::int64_t ProcessedKB() const { return FSamples.empty() ? 0 : FSamples.back().KB; }
  // KB per second over the kept samples; 0 before two samples.
  double RateKB() const;

  // "Label [#######.......]  45%  12.30 MB of 27.10 MB  4.10 MB/s  0:04 left" fitted to
  // Columns; without a total (TotalKB 0) no bar, share or time left.
  std::string BarLine(const std::string& Label, std::int64_t TotalKB, int Columns) const;
  // "Label: 12.30 MB of 27.10 MB (45%), 4.10 MB/s, 0:04 left" (the same parts).
  std::string PlainLine(const std::string& Label, std::int64_t TotalKB) const;

 private:
  struct TSample {
    double Seconds;
    std::int64_t KB;
  };
  std::string Amounts(std::int64_t TotalKB) const;
  std::string TimeLeft(std::int64_t TotalKB) const;
  std::deque<TSample> FSamples;
};

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string DurationText(double Seconds);

}  // namespace cli
