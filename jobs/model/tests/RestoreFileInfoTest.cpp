/*
 * Tests TRestoreFileList and TRestoreFileInfo. The tests cover sorting by backup date and then by
 * LSN compared as numbers, lookup by identifier, deep copy on assignment, deletion bounds and the
 * state of a new file. AddFile builds the entries, and Names reads back their order by source file
 * name.
 */
#include "jobs/model/RestoreFileInfo.h"
#include "SelectionTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace jobs;

TRestoreFileInfo* AddFile(TRestoreFileList& list, double Date, const std::string& LastLSN, const std::string& Name) {
  TRestoreFileInfo* f = list.Add();
  f->FBackupDate = Date;
  f->FLastLSN = LastLSN;
  f->FSourceFile = Name;
  return f;
}

std::vector<std::string> Names(const TRestoreFileList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->FSourceFile);
  return names;
}

TEST(RestoreFileList, SortsByDateThenByLSNAsNumbers) {
  TRestoreFileList list;
  // The files are added out of date order, so Sort has to move the last one added.
  AddFile(list, 39570, "1", "1 May");
  AddFile(list, 39572, "1", "3 May");
  AddFile(list, 39571, "1", "2 May");
  list.Sort();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"1 May", "2 May", "3 May"}));

  // On equal dates the order falls back to the LSN. Leading zeros are ignored (0000000010 sorts as
  // 10), values beyond 64 bits still compare exactly, and text that is not a number goes last.
  TRestoreFileList sameDay;
  AddFile(sameDay, 1, "100000000000000000099", "c");  // beyond 64 bits
  AddFile(sameDay, 1, "9", "a");                      // as text "9" > "10..." but 9 is smaller
  AddFile(sameDay, 1, "0000000010", "b");
  AddFile(sameDay, 1, "not-a-number", "e");
  AddFile(sameDay, 1, "100000000000000000100", "d");
  sameDay.Sort();
  EXPECT_EQ(Names(sameDay), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(RestoreFileList, IndexOfIDFindsTheLastHolder) {
  TRestoreFileList list;
  TRestoreFileInfo* a = list.Add();
  TRestoreFileInfo* b = list.Add();
  EXPECT_EQ(list.IndexOfID(b->FID), 1);
  EXPECT_EQ(list.IndexOfID("{nobody}"), -1);
  // With two files sharing one identifier, IndexOfID returns the later index, 1.
  b->FID = a->FID;
  EXPECT_EQ(list.IndexOfID(a->FID), 1);
}

TEST(RestoreFileList, CopiesGetNewIdentifiersStaySelectedAndKeepFileGroups) {
  TRestoreFileList source;
  source.FDataFolder = "/data";
  TRestoreFileInfo* f = source.Add();
  f->FServerName = "SRV";
  // Unusual values such as a negative encryption and a negative status make sure each field is
  // copied, while FSelected is turned off to show that copies come back selected regardless.
  f->FEncryption = -1;
  f->FFirstLSN = "5";
  f->FRecoveryMode = rmStandby;
  f->FUndoFile = "/u";
  f->FStatus = -103;
  f->FSelected = false;
  AddGroups(f->FFileGroups, {{"PRIMARY", {{"a", "/old/a"}}}, {"ARCHIVE", {}}});
  AddGroups(f->FMoveTargets, {{"PRIMARY", {{"a", "/new/a"}}}});
  TRestoreFileList copy;
  // The target already holds one file, so assignment must replace its contents rather than append
  // to them.
  copy.Add();
  copy = source;
  ASSERT_EQ(copy.Count(), 1);
  const TRestoreFileInfo& c = *copy.Items(0);
  // Each copied file gets a fresh FID, so a copy can be told apart from its source by identifier.
  EXPECT_NE(c.FID, f->FID);
  EXPECT_TRUE(c.FSelected);
  EXPECT_EQ(copy.FDataFolder, "/data");
  EXPECT_EQ(c.FServerName, "SRV");
  EXPECT_EQ(c.FEncryption, -1);
  EXPECT_EQ(c.FRecoveryMode, rmStandby);
  EXPECT_EQ(c.FStatus, -103);
  EXPECT_EQ(Describe(c.FFileGroups), "PRIMARY[a=/old/a];ARCHIVE[]");
  EXPECT_EQ(Describe(c.FMoveTargets), "PRIMARY[a=/new/a]");
  EXPECT_NE(c.FMoveTargets.Items(0), f->FMoveTargets.Items(0)) << "a deep copy";
  copy.Delete(0);
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(source.Count(), 1);
  // Deleting past the end throws std::out_of_range instead of doing nothing.
  EXPECT_THROW(copy.Delete(0), std::out_of_range);
}

TEST(RestoreFileInfo, NewFileIsSelectedAndReadable) {
  TRestoreFileInfo a, b;
  // Two new files receive different identifiers when they are constructed.
  EXPECT_NE(a.FID, b.FID);
  EXPECT_TRUE(a.FSelected);
  EXPECT_EQ(a.FStatus, 0);
  EXPECT_EQ(a.FMoveTargets.Count(), 0);
}

}  // namespace
