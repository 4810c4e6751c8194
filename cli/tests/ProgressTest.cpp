// The progress line: share, amounts, rate over the recent samples and time left, fitted to
// the terminal; without a total, no bar and no time left.
#include <gtest/gtest.h>

#include "cli/Progress.h"

namespace cli {
namespace {

TEST(ProgressMeter, TheRateAndTimeLeftFollowTheRecentSamples) {
  TProgressMeter meter;
  EXPECT_EQ(meter.RateKB(), 0);
  meter.Add(0, 0);
  meter.Add(1, 1024);
  meter.Add(2, 2048);
  EXPECT_DOUBLE_EQ(meter.RateKB(), 1024);
  EXPECT_EQ(meter.PlainLine("Sales", 4096), "Sales: 2.00 MB of 4.00 MB (50%), 1024.00 KB/s, 0:02 left");
  // A pause shows within the window: the rate falls, the time left grows.
  for (int second = 3; second <= 12; ++second) meter.Add(second, 2048);
  EXPECT_EQ(meter.RateKB(), 0);
  EXPECT_EQ(meter.PlainLine("Sales", 4096), "Sales: 2.00 MB of 4.00 MB (50%)");
  // A counter that went back (a new run of the same database) never lowers what is shown.
  meter.Add(13, 10);
  EXPECT_EQ(meter.ProcessedKB(), 2048);
}

TEST(ProgressMeter, TheBarFitsTheTerminalAndNeedsATotal) {
  TProgressMeter meter;
  meter.Add(0, 0);
  meter.Add(10, 3072);
  const std::string bar = meter.BarLine("Sales", 4096, 80);
  EXPECT_LT(bar.size(), 80u);
  EXPECT_EQ(bar.rfind("Sales [", 0), 0u) << bar;
  EXPECT_NE(bar.find("##.."), std::string::npos) << bar;
  EXPECT_NE(bar.find("]  75%  3.00 MB of 4.00 MB  307.20 KB/s  0:03 left"), std::string::npos) << bar;
  EXPECT_LT(meter.BarLine("Sales", 4096, 30).size(), 30u);
  EXPECT_EQ(meter.BarLine("Sales", 0, 80), "Sales  3.00 MB  307.20 KB/s");
  EXPECT_EQ(meter.PlainLine("Sales", 0), "Sales: 3.00 MB, 307.20 KB/s");
}

TEST(ProgressMeter, DurationsShowHoursOnlyFromAnHourOn) {
  EXPECT_EQ(DurationText(0), "0:00");
  EXPECT_EQ(DurationText(59.6), "1:00");
  EXPECT_EQ(DurationText(3599), "59:59");
  EXPECT_EQ(DurationText(3600 * 26 + 61), "26:01:01");
}

}  // namespace
}  // namespace cli
