/*
 * Checks TServerList's look-ups and removal. IndexOfID and FindByName trim blanks and ignore case,
 * and a miss gives -1 or nullptr. Delete shifts the later entries down, and Clear empties the
 * list.
 */
#include "jobs/server/ServerList.h"

#include <gtest/gtest.h>

namespace jobs {
namespace {

TEST(ServerList, FindsServersByTrimmedIdAndNameWithoutRegardToCase) {
  TServerList list;
  TConnectionProperties local;
  local.ServerName = "(local)";
  list.Add("{0001}");
  list.Add("{ABC}")->SetConnectionProperties(local);
  EXPECT_EQ(list.IndexOfID("  {abc} "), 1);
  EXPECT_EQ(list.IndexOfID("{ABD}"), -1);
  EXPECT_EQ(list.FindByName(" (LOCAL)"), list.Items(1));
  EXPECT_EQ(list.FindByName("other"), nullptr);
  list.Delete(0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->FID, "{ABC}");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace jobs
