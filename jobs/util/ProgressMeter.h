#pragma once
// How far a long operation has come, from samples of the KB it has processed (the counter
// the agent keeps for each running backup, restore and verification): the share of a
// total, the rate over the last few seconds, so that a pause shows soon, and the time left
// at that rate; and the texts of those figures that the command line's bar and the
// console's progress views show. Figures and texts are pure; a meter is used by one thread.
#include <cstdint>
#include <deque>
#include <string>

namespace jobs {

struct TProgressFigures {
  std::int64_t DoneKB = 0;
  std::int64_t TotalKB = 0;  // 0: not known; never less than DoneKB
  double RateKB = 0;         // per second; 0 before two samples or while nothing moves

  bool HasTotal() const { return TotalKB > 0; }
  // 0 to 100 of the total; 0 without one.
  int Percent() const;
  // At the rate; below 0 when not known (no total, no rate, or the total reached).
  double SecondsLeft() const;
};

class TProgressMeter {
 public:
  // A sample: Seconds since any fixed start, ProcessedKB so far. A counter that went back
  // starts a new phase (the next database of the run, the verification after a backup):
  // the samples before it are dropped.
  void Add(double Seconds, std::int64_t ProcessedKB);
  bool Empty() const { return FSamples.empty(); }
  std::int64_t ProcessedKB() const { return FSamples.empty() ? 0 : FSamples.back().KB; }
  // KB per second over the kept samples; 0 before two samples.
  double RateKB() const;
  // The figures against TotalKB (0: not known); a total below what is done already is
  // raised to it, so that the share never passes 100%.
  TProgressFigures Figures(std::int64_t TotalKB) const;

 private:
  struct TSample {
    double Seconds;
    std::int64_t KB;
  };
  std::deque<TSample> FSamples;
};

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string DurationText(double Seconds);
// "45%"; empty without a total.
std::string PercentText(const TProgressFigures& Figures);
// "12.30 MB of 27.10 MB", or "12.30 MB" without a total.
std::string AmountText(const TProgressFigures& Figures);
// "4.10 MB/s"; empty without a rate.
std::string RateText(const TProgressFigures& Figures);
// "0:04 left", rounded up to the second; empty when not known.
std::string TimeLeftText(const TProgressFigures& Figures);
// The parts that are known, each after Separator but the first:
// "45%  12.30 MB of 27.10 MB  4.10 MB/s  0:04 left".
std::string ProgressText(const TProgressFigures& Figures, const std::string& Separator = "  ");

}  // namespace jobs
