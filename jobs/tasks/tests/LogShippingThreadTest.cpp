#include "jobs/tasks/LogShippingThread.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include "jobs/tasks/TaskTexts.h"
#include "jobs/util/SystemHelpers.h"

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

// The restore job finds each log backup by this mask: it has to match the name the backup
// job gives the same database, whatever characters that name holds.
TEST(LogShippingFileMask, MatchesTheNamesTheLogBackupsOfItsDatabaseGet) {
  for (const std::string database : {"Sales", "Sales[EU]", "Sales*?", "Sales EU", "a/b"}) {
    const std::string file = ExpandFileNameTemplate(std::string(texts::kShippedBackupFile), "SRV", "LOG", database,
                                                    "20261217151500", 0);
    EXPECT_EQ(::fnmatch(ShippedFileMask(database).c_str(), file.c_str(), FNM_PERIOD), 0)
        << ShippedFileMask(database) << " vs " << file;
  }
  EXPECT_EQ(ShippedFileMask("Sales"), "logshipping_Sales_*.akb");
}

}  // namespace
}  // namespace jobs
