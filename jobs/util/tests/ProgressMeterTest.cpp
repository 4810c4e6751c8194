// The progress figures: the rate over the recent samples, the share and the time left of a
// total, a total that was too low, and the texts.
#include <gtest/gtest.h>

#include "jobs/util/ProgressMeter.h"

namespace jobs {
namespace {

TEST(ProgressMeter, TheRateAndTimeLeftFollowTheRecentSamples) {
  TProgressMeter meter;
  EXPECT_EQ(meter.RateKB(), 0);
  meter.Add(0, 0);
  meter.Add(1, 1024);
  meter.Add(2, 2048);
  EXPECT_DOUBLE_EQ(meter.RateKB(), 1024);
  EXPECT_EQ(ProgressText(meter.Figures(4096)), "50%  2.00 MB of 4.00 MB  1024.00 KB/s  0:02 left");
  // A pause shows within the window: the rate falls, the time left is no longer known.
  for (int second = 3; second <= 12; ++second) meter.Add(second, 2048);
  EXPECT_EQ(meter.RateKB(), 0);
  EXPECT_EQ(ProgressText(meter.Figures(4096)), "50%  2.00 MB of 4.00 MB");
  // A counter that went back starts a new phase (the next database, the verification): no
  // rate until it has moved again.
  meter.Add(13, 10);
  EXPECT_EQ(meter.ProcessedKB(), 10);
  EXPECT_EQ(meter.RateKB(), 0);
  meter.Add(14, 1034);
  EXPECT_DOUBLE_EQ(meter.RateKB(), 1024);
}

TEST(ProgressMeter, TheShareNeverPassesAHundredPercent) {
  TProgressMeter meter;
  meter.Add(0, 0);
  meter.Add(1, 57 * 1024);
  // A total read before the data grew: raised to what is done, no time left.
  const TProgressFigures past = meter.Figures(4 * 1024);
  EXPECT_EQ(past.Percent(), 100);
  EXPECT_LT(past.SecondsLeft(), 0);
  EXPECT_EQ(ProgressText(past), "100%  57.00 MB of 57.00 MB  57.00 MB/s");
  // Without a total: the amount and the rate only.
  EXPECT_EQ(ProgressText(meter.Figures(0)), "57.00 MB  57.00 MB/s");
  EXPECT_EQ(ProgressText(TProgressFigures{}), "0.00 KB");
}

TEST(ProgressMeter, DurationsShowHoursOnlyFromAnHourOn) {
  EXPECT_EQ(DurationText(0), "0:00");
  EXPECT_EQ(DurationText(59.6), "1:00");
  EXPECT_EQ(DurationText(3599), "59:59");
  EXPECT_EQ(DurationText(3600 * 26 + 61), "26:01:01");
}

}  // namespace
}  // namespace jobs
