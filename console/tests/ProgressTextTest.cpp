// Outcome, clipboard text and small measuring rules of the progress window and grids.
#include <gtest/gtest.h>

#include "console/core/Geometry.h"
#include "console/core/ProgressText.h"

namespace console {
namespace {

using jobs::psCanceled;
using jobs::psFailed;
using jobs::psInProgress;
using jobs::psPending;
using jobs::psSuccessful;

// Checks the pure helpers behind the progress window without opening it. It covers how a list of
// step states folds into one run outcome and the clipboard text with its underlined title and
// steps. It also covers the round trip between a rectangle and its four-field string, and how text
// is cut to a width with trailing dots. Each test feeds plain values and compares exact results.
TEST(ProgressTextTest, TheOutcomeOfARunIsReadFromItsRows) {
  const struct {
    std::vector<jobs::TProgressState> Rows;
    TRunOutcome Outcome;
  } cases[] = {
      {{psSuccessful, psSuccessful}, TRunOutcome::Successful},
      {{psPending, psPending}, TRunOutcome::Successful},
      {{psSuccessful, psFailed}, TRunOutcome::Failed},
      {{psFailed, psCanceled}, TRunOutcome::Canceled},
      {{psSuccessful, psInProgress}, TRunOutcome::Failed},  // a step that never ended did not succeed
  };
  // Read from the cases: a canceled row outweighs a failed one, a failed or unfinished row makes
  // the run failed, and rows that are all pending still count as successful.
  for (const auto& c : cases) EXPECT_EQ(OutcomeOf(c.Rows), c.Outcome);
}

TEST(ProgressTextTest, CopyTextUnderlinesTheTitleAndEachStep) {
  const std::string text = CopyText("SQL01: Backup - Successful",
                                    {{"Connect", psSuccessful, "ok"}, {"Backup", psFailed, "broke"}});
  // Each underline is two characters longer than the line above it: "Backup - Failed" has 15
  // characters and gets 17 dashes.
  EXPECT_EQ(text,
            "\r\n\r\nSQL01: Backup - Successful\r\n============================\r\n\r\n"
            "\r\n\r\nConnect - Successful\r\n----------------------\r\n\r\nok\r\n\r\n"
            "\r\n\r\nBackup - Failed\r\n-----------------\r\n\r\nbroke\r\n\r\n");
}

TEST(ProgressTextTest, StrToRectReadsFourRightAlignedFields) {
  // After the round trip and a negative left edge, the bad inputs are: empty, left past right, top
  // past bottom, too short, and a non-digit field. Each of them gives an empty TRect.
  EXPECT_EQ(StrToRect(RectToStr({1, 2, 30, 40})), (TRect{1, 2, 30, 40}));
  EXPECT_EQ(StrToRect("      -5       0      10      10"), (TRect{-5, 0, 10, 10}));
  for (const std::string& bad : {std::string(), std::string("      10       0       5      10"),
                                 std::string("       0      10      10       5"), std::string("abc"),
                                 std::string("       x       0      10      10")})
    EXPECT_EQ(StrToRect(bad), TRect{}) << bad;
}

TEST(ProgressTextTest, ShortenTextToWidthKeepsTheLongestPrefixThatFitsWithDots) {
  // The width is the byte count, so every byte costs one unit and the three dots cost three.
  const auto width = [](const std::string& s) { return static_cast<int>(s.size()); };
  EXPECT_EQ(ShortenTextToWidth("short", 6, width), "short");
  // A shortened result stays below the width: at 8, "a lon..." would take exactly 8, so "a lo..."
  // of 7 is returned.
  EXPECT_EQ(ShortenTextToWidth("a long text", 8, width), "a lo...");
  // At 4 even "a..." takes the whole width, so no prefix fits and the result is empty rather than
  // bare dots.
  EXPECT_EQ(ShortenTextToWidth("a long text", 4, width), "");
  // The cut here falls between two-byte UTF-8 characters: two of them plus the dots make 7 bytes,
  // and the third character is not split.
  EXPECT_EQ(ShortenTextToWidth("\xC3\xA9\xC3\xA9\xC3\xA9xyz", 8, width), "\xC3\xA9\xC3\xA9...");
}

}  // namespace
}  // namespace console
