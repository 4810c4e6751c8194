// The command line's progress line: the bar fitted to the terminal, the plain line;
// without a total, no bar and no time left; the bar redrawn in place.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Progress.h"
#include "platform/Terminal.h"

namespace cli {
namespace {

TEST(ProgressLine, TheBarFitsTheTerminalAndNeedsATotal) {
  jobs::TProgressMeter meter;
  meter.Add(0, 0);
  meter.Add(10, 3072);
  const std::string bar = BarLine("Sales", meter.Figures(4096), 80);
  EXPECT_LT(bar.size(), 80u);
  EXPECT_EQ(bar.rfind("Sales [", 0), 0u) << bar;
  EXPECT_NE(bar.find("##.."), std::string::npos) << bar;
  EXPECT_NE(bar.find("]  75%  3.00 MB of 4.00 MB  307.20 KB/s  0:04 left"), std::string::npos) << bar;  // 3.3 s
  EXPECT_LT(BarLine("Sales", meter.Figures(4096), 30).size(), 30u);
  EXPECT_EQ(BarLine("Sales", meter.Figures(0), 80), "Sales  3.00 MB  307.20 KB/s");
  EXPECT_EQ(PlainLine("Sales", meter.Figures(4096)), "Sales: 3.00 MB of 4.00 MB (75%), 307.20 KB/s, 0:04 left");
  EXPECT_EQ(PlainLine("Sales", meter.Figures(0)), "Sales: 3.00 MB, 307.20 KB/s");
}

TEST(ProgressLine, ATotalTooLowFillsTheBarAndNoMore) {
  jobs::TProgressMeter meter;
  meter.Add(0, 0);
  meter.Add(1, 57 * 1024);
  const std::string bar = BarLine("Sales", meter.Figures(4 * 1024), 80);
  const std::string inside = bar.substr(bar.find('[') + 1, bar.find(']') - bar.find('[') - 1);
  EXPECT_EQ(inside.find('.'), std::string::npos) << bar;  // filled to its end, no further
  EXPECT_NE(bar.find(" 100%  57.00 MB of 57.00 MB  57.00 MB/s"), std::string::npos) << bar;
  EXPECT_EQ(bar.find("left"), std::string::npos) << bar;
}

// On a terminal every figure redraws the one bar, whose line is ended once, when the run
// ends (an error printed after it starts on its own line); otherwise a line per move.
TEST(ProgressLine, ATerminalRedrawsOneBarAndEndsItsLineOtherwiseEachMoveIsALine) {
  jobs::TProgressMeter meter;
  meter.Add(0, 1024);
  const jobs::TProgressFigures figures = meter.Figures(4096);
  const std::string bar = BarLine("big.akb", figures, platform::TerminalColumns(2));
  const std::string plain = PlainLine("big.akb", figures);
  struct TCase {
    bool Terminal;
    std::string Shown;
  } cases[] = {
      {true, "\r" + bar + "\x1b[K\r" + bar + "\x1b[K\n"},
      {false, plain + "\n"},
  };
  for (const TCase& c : cases) {
    std::ostringstream errors;
    {
      TProgressLine line(errors, c.Terminal);
      line.Show("big.akb", figures, true);
      line.Show("big.akb", figures, false);
    }
    EXPECT_EQ(errors.str(), c.Shown) << c.Terminal;
  }
}

}  // namespace
}  // namespace cli
