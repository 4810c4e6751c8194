/*
 * Turns a stream of processed-KB samples into progress figures and display texts. TProgressMeter
 * keeps a short deque of samples. Figures combines the latest count and the windowed rate with a
 * caller's total into a TProgressFigures, and the free functions format those figures piece by
 * piece, with ProgressText joining the non-empty parts.
 */
#include "jobs/util/ProgressMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "jobs/util/Messages.h"
#include "jobs/util/SystemHelpers.h"

namespace jobs {
namespace {

// The span the rate is measured over, so a stall pulls the shown rate toward 0 within about this
// many seconds.
constexpr double kRateWindowSeconds = 5;

// A run that has not moved a whole KB yet shows 0 KB rather than nothing.
std::string SizeText(std::int64_t KB) {
  if (KB > 0) return FormatSizeKB(static_cast<double>(KB));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f KB", 0.0);  // the locale's decimal mark, as FormatSizeKB
  return text;
}

}  // namespace

int TProgressFigures::Percent() const {
  if (TotalKB <= 0) return 0;
  // The clamp keeps hand-filled figures with DoneKB above TotalKB at 100; the product is taken in
  // 64 bits.
  return static_cast<int>(std::clamp<std::int64_t>(DoneKB * 100 / TotalKB, 0, 100));
}

double TProgressFigures::SecondsLeft() const {
  if (TotalKB <= 0 || RateKB <= 0 || DoneKB >= TotalKB) return -1;
  return static_cast<double>(TotalKB - DoneKB) / RateKB;
}

void TProgressMeter::Add(double Seconds, std::int64_t ProcessedKB) {
  // Without the clear, the rate would be taken across the drop and come out negative.
  if (!FSamples.empty() && ProcessedKB < FSamples.back().KB) FSamples.clear();
  // The front is dropped only while the second sample is still a full window behind the newest, so
  // at least two samples and about five seconds are kept. With samples at 0, 3 and 6, adding 9
  // drops 0 (9-3 ≥ 5) but keeps 3 (9-6 < 5), giving a rate over 6 seconds.
  FSamples.push_back({Seconds, ProcessedKB});
  while (FSamples.size() > 2 && Seconds - FSamples[1].Seconds >= kRateWindowSeconds) FSamples.pop_front();
}

double TProgressMeter::RateKB() const {
  if (FSamples.size() < 2) return 0;
  const double seconds = FSamples.back().Seconds - FSamples.front().Seconds;
  return seconds > 0 ? static_cast<double>(FSamples.back().KB - FSamples.front().KB) / seconds : 0;
}

TProgressFigures TProgressMeter::Figures(std::int64_t TotalKB) const {
  TProgressFigures figures;
  figures.DoneKB = ProcessedKB();
  // A total of 500 with 600 done is reported as 600, so Percent reads 100.
  figures.TotalKB = TotalKB > 0 ? std::max(TotalKB, figures.DoneKB) : 0;
  figures.RateKB = RateKB();
  return figures;
}

std::string DurationText(double Seconds) {
  // Negative input shows as 0:00. 59.6 rounds to 60 and reads "1:00"; 3725 reads "1:02:05".
  const long total = std::lround(std::max(0.0, Seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string PercentText(const TProgressFigures& Figures) {
  return Figures.HasTotal() ? std::to_string(Figures.Percent()) + "%" : std::string();
}

std::string AmountText(const TProgressFigures& Figures) {
  std::string text = SizeText(Figures.DoneKB);
  if (Figures.HasTotal()) text += msg::kProgressOf + SizeText(Figures.TotalKB);
  return text;
}

std::string RateText(const TProgressFigures& Figures) {
  return Figures.RateKB > 0 ? FormatSizeKB(Figures.RateKB) + msg::kProgressPerSecond : std::string();
}

std::string TimeLeftText(const TProgressFigures& Figures) {
  const double left = Figures.SecondsLeft();
  // Rounded up: work that remains never reads as no time left.
  return left < 0 ? std::string() : DurationText(std::ceil(left)) + msg::kProgressLeft;
}

std::string ProgressText(const TProgressFigures& Figures, const std::string& Separator) {
  std::string text;
  // The parts come in a fixed order, and empty ones are skipped, so no separator is doubled or
  // left at an end.
  for (const std::string& part : {PercentText(Figures), AmountText(Figures), RateText(Figures), TimeLeftText(Figures)}) {
    if (part.empty()) continue;
    if (!text.empty()) text += Separator;
    text += part;
  }
  return text;
}

}  // namespace jobs
