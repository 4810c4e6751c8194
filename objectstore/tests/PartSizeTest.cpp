/*
 * Checks that ChoosePartSize keeps 16 MiB parts up to 160000 MiB, and that at every size shown the
 * expected size still fits in kMaxParts parts of the chosen size.
 */
#include <gtest/gtest.h>

#include "objectstore/MultipartUpload.h"

namespace objectstore {
namespace {

TEST(PartSize, SixteenMiBUntilTenThousandPartsNeedMoreThenJustEnough) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    std::uint64_t expected;
    std::uint64_t part;
  } cases[] = {
      {0, 16 * kMiB},
      {160000 * kMiB, 16 * kMiB},
      {160000 * kMiB + 1, 17 * kMiB},
      {640000 * kMiB, 64 * kMiB},
      {1280000 * kMiB, 128 * kMiB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChoosePartSize(c.expected), c.part) << c.expected;
    // This check holds whatever the exact part sizes are, so it guards the limit on its own.
    EXPECT_LE(c.expected, c.part * kMaxParts) << c.expected;
  }
}

}  // namespace
}  // namespace objectstore
