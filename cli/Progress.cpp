#include "cli/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/Texts.h"
#include "jobs/util/SystemHelpers.h"

namespace cli {
namespace {

constexpr double kRateWindowSeconds = 5;

int Percent(std::int64_t Done, std::int64_t Total) {
  return static_cast<int>(std::clamp<std::int64_t>(Done * 100 / std::max<std::int64_t>(Total, 1), 0, 100));
}

}  // namespace

std::string DurationText(double Seconds) {
  const long total = std::lround(std::max(0.0, Seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

void TProgressMeter::Add(double Seconds, std::int64_t ProcessedKB) {
  if (!FSamples.empty()) ProcessedKB = std::max(ProcessedKB, FSamples.back().KB);
  FSamples.push_back({Seconds, ProcessedKB});
  while (FSamples.size() > 2 && Seconds - FSamples[1].Seconds >= kRateWindowSeconds) FSamples.pop_front();
}

double TProgressMeter::RateKB() const {
  if (FSamples.size() < 2) return 0;
  const double seconds = FSamples.back().Seconds - FSamples.front().Seconds;
  return seconds > 0 ? static_cast<double>(FSamples.back().KB - FSamples.front().KB) / seconds : 0;
}

std::string TProgressMeter::Amounts(std::int64_t TotalKB) const {
  std::string text = jobs::FormatSizeKB(static_cast<double>(ProcessedKB()));
  if (TotalKB > 0) text += texts::kProgressOf + jobs::FormatSizeKB(static_cast<double>(TotalKB));
  return text;
}

std::string TProgressMeter::TimeLeft(std::int64_t TotalKB) const {
  const double rate = RateKB();
  if (TotalKB <= 0 || rate <= 0) return "";
  return DurationText(static_cast<double>(std::max<std::int64_t>(TotalKB - ProcessedKB(), 0)) / rate) +
         texts::kProgressLeft;
}

std::string TProgressMeter::BarLine(const std::string& Label, std::int64_t TotalKB, int Columns) const {
  std::string tail;
  if (TotalKB > 0) {
    char share[8];
    std::snprintf(share, sizeof share, "%3d%%", Percent(ProcessedKB(), TotalKB));
    tail += std::string(" ") + share;
  }
  tail += "  " + Amounts(TotalKB);
  if (RateKB() > 0) tail += "  " + jobs::FormatSizeKB(RateKB()) + texts::kProgressPerSecond;
  if (const std::string left = TimeLeft(TotalKB); !left.empty()) tail += "  " + left;
  std::string line = Label;
  // " [", "]" and the last column, which a terminal wraps on.
  const int room = Columns - static_cast<int>(Label.size() + tail.size()) - 4;
  if (TotalKB > 0 && room >= 10) {
    const int width = std::min(room, 40);
    const int filled = width * Percent(ProcessedKB(), TotalKB) / 100;
    line += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') + "]";
  }
  line += tail;
  if (Columns > 0 && static_cast<int>(line.size()) >= Columns) line.resize(static_cast<size_t>(Columns - 1));
  return line;
}

std::string TProgressMeter::PlainLine(const std::string& Label, std::int64_t TotalKB) const {
  std::string line = Label + ": " + Amounts(TotalKB);
  if (TotalKB > 0) line += " (" + std::to_string(Percent(ProcessedKB(), TotalKB)) + "%)";
  if (RateKB() > 0) line += ", " + jobs::FormatSizeKB(RateKB()) + texts::kProgressPerSecond;
  if (const std::string left = TimeLeft(TotalKB); !left.empty()) line += ", " + left;
  return line;
}

}  // namespace cli
