#include "jobs/tasks/LogShippingThread.h"

#include <gtest/gtest.h>

namespace jobs {
namespace {

TEST(LogShippingMoveTargets, FilesAreNamedAfterTheDestinationAndNeverShareAPath) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"/src/Sales.mdf", "/src/Sales_log.ldf"}, {"/dst/Copy.mdf", "/dst/Copy.ldf"}},
      {{"/src/a.ndf", "/src/b.ndf", "/src/c.ndf"}, {"/dst/Copy.ndf", "/dst/Copy_2.ndf", "/dst/Copy_3.ndf"}},
      {{"/src.d/noext", "/src/x.db"}, {"/dst/Copy", "/dst/Copy.db"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MoveTargetPaths("/dst", "Copy", c.files), c.expected) << c.files.front();
}

}  // namespace
}  // namespace jobs
