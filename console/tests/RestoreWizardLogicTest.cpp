// The restore wizard's rules without windows: which history backups a restore point
// needs, whether a set of checked files may be restored, the names and folders of the
// restored files and the job the choices make.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/core/RestoreChain.h"
#include "console/core/RestoreFileChecks.h"
#include "console/core/RestoreJob.h"

namespace console {
namespace {

using Names = std::vector<std::string>;

// One history row: "kind:type:db:file:first:last:base[:rc]" with kind B (backup) or R.
struct TRow {
  // Tests the restore wizard's logic on hand-built data. History turns compact TRow records into a
  // log list whose backup set IDs are "id-" plus the file name, so CollectRequiredFiles,
  // TailContinuesRestore and FindNewLogBackup can be asked about a point by its file name.
  // AddChecked builds checked restore files for ValidateFiles, UnreadableFileReasons,
  // LogRangeStart and PointOutsideReach. BuildFileTree, ItemFolder and the Choose functions settle
  // the restored file names and folders. FillRestoreJob turns the choices and files into a restore
  // job with a clause text per file.
  char Kind;
  std::string Type, Database, File, First, Last, Base;
  int ReturnCode = 0;
};

// Restore rows keep only their database and file; backup rows also get the LSN fields and a set ID
// of "id-" plus the file, which FindHistoryEntry searches by.
jobs::TLogList History(const std::vector<TRow>& Rows) {
  jobs::TLogList list;
  for (const TRow& row : Rows) {
    jobs::TLogInfo& entry = *list.Add();
    // Any kind letter other than R becomes a backup row.
    entry.FKind = row.Kind == 'R' ? jobs::lkRestore : jobs::lkBackup;
    if (entry.FKind == jobs::lkRestore) {
      entry.FRestore.DBName = row.Database;
      entry.FRestore.FileName = row.File;
      // Restore rows have no LSNs, so the backup fields stay at their defaults.
      continue;
    }
    entry.FBackup.BackupSetUUID = "id-" + row.File;
    entry.FBackup.BackupType = row.Type;
    entry.FBackup.DBName = row.Database;
    entry.FBackup.FileName = row.File;
    entry.FBackup.FirstLSN = row.First;
    entry.FBackup.LastLSN = row.Last;
    entry.FBackup.DatabaseBackupLSN = row.Base;
    // A return code of 0 is the default; the chain cases pass -1 to mark a failed backup that has
    // to be passed over.
    entry.FBackup.ReturnCode = row.ReturnCode;
  }
  return list;
}

struct TChainCase {
  const char* Name;
  std::vector<TRow> Rows;
  std::string Point;  // file name of the restore point
  Names Expected;
  // Broken marks a case whose result has to carry a Problem text.
  bool Broken = false;
};

TEST(CollectRequiredFiles, TakesTheFullTheNewestDifferentialAndOnlyTheLogsAfterIt) {
  // LSNs are strings here: the full covers 100 to 101, and the later backups name 100 as their
  // base. log1 starts at 50, before the full, and ends at 110, so it spans the full's end.
  const TRow full{'B', "D", "Sales", "f1", "100", "101", "0"};
  const TRow log1{'B', "L", "Sales", "l1", "50", "110", "100"};
  const TRow diff1{'B', "I", "Sales", "d1", "120", "121", "100"};
  // log2 starts at 110 where log1 ends, and log3 starts at 130 where log2 ends, so the three logs
  // form an unbroken chain.
  const TRow log2{'B', "L", "Sales", "l2", "110", "130", "100"};
  const TRow log3{'B', "L", "Sales", "l3", "130", "140", "100"};
  const TRow diff2{'B', "I", "Sales", "d2", "150", "151", "100"};
  const std::vector<TChainCase> cases{
      {"full alone", {full}, "f1", {"f1"}},
      {"full and differential", {full, diff1}, "d1", {"f1", "d1"}},
      {"two differentials: only the chosen one", {full, diff1, diff2}, "d2", {"f1", "d2"}},
      {"log after a differential", {full, log1, diff1, log2, log3}, "l3", {"f1", "d1", "l2", "l3"}},
      {"log before the differential", {full, log1, diff1, log2, log3}, "l1", {"f1", "l1"}},
      {"first log after the differential", {full, log1, diff1, log2, log3}, "l2", {"f1", "d1", "l2"}},
      {"a differential after the point is not taken", {full, log1, log2, diff2}, "l2", {"f1", "l1", "l2"}},
      {"another database interleaved",
       {full, {'B', "D", "Other", "o1", "100", "101", "0"}, log1, diff1, {'B', "I", "Other", "o2", "120", "125", "100"},
        {'B', "L", "Other", "o3", "121", "130", "100"}, log2},
       "l2",
       {"f1", "d1", "l2"}},
      {"restore rows and failed backups are passed over",
       {full, {'R', "D", "Sales", "r1", "", "", ""}, {'B', "I", "Sales", "bad", "125", "126", "100", -1}, log1,
        {'R', "L", "Sales", "r2", "", "", ""}, log2},
       "l2",
       {"f1", "l1", "l2"}},
      {"a newer full starts a new base",
       {full, log1, {'B', "D", "Sales", "f2", "115", "116", "100"}, {'B', "L", "Sales", "l4", "110", "130", "115"}},
       "l4",
       {"f2", "l4"}},
      {"a gap in the log chain", {full, log2, log3}, "l3", {"f1", "l2", "l3"}, true},
      {"a filegroup point needs only itself", {full, {'B', "F", "Sales", "g1", "200", "201", "100"}}, "g1", {"g1"}},
      {"a log ending where the differential ends adds nothing",
       {full, log1, diff1, {'B', "L", "Sales", "l0", "110", "121", "100"}}, "l0", {"f1", "d1"}},
      {"a log ending before the full ends adds nothing", {full, {'B', "L", "Sales", "l0", "50", "101", "100"}}, "l0",
       {"f1"}},
  };
  // Worked case "log after a differential": d1 ends at 121, so l1, ending at 110, is dropped,
  // while l2 (110 to 130) spans 121 and l3 follows it, giving f1, d1, l2, l3. In the gap case f1
  // ends at 101 but l2 begins at 110, so the list still comes back with a Problem.
  for (const TChainCase& c : cases) {
    const jobs::TLogList history = History(c.Rows);
    const TRequiredFiles result = CollectRequiredFiles(history, FindHistoryEntry(history, "id-" + c.Point));
    EXPECT_TRUE(result.Found) << c.Name;
    EXPECT_EQ(result.Names, c.Expected) << c.Name;
    EXPECT_EQ(!result.Problem.empty(), c.Broken) << c.Name << ": " << result.Problem;
  }
  const jobs::TLogList history = History({full});
  // A set ID missing from the history, and an index past the only entry, both give Found false.
  EXPECT_FALSE(CollectRequiredFiles(history, FindHistoryEntry(history, "id-gone")).Found);
  EXPECT_FALSE(CollectRequiredFiles(history, 1).Found);
}

// A point in time inside a log is reached from the newest base that ended by then: a
// differential taken after the point would restore what came after it.
TEST(CollectRequiredFiles, APointInTimeTakesNoBaseThatEndedAfterIt) {
  jobs::TLogList history = History({{'B', "D", "Sales", "f1", "100", "101", "0"},
                                    {'B', "L", "Sales", "l1", "50", "110", "100"},
                                    {'B', "I", "Sales", "d1", "120", "121", "100"},
                                    {'B', "L", "Sales", "l2", "110", "130", "100"}});
  // End times by position: f1 1.0, l1 2.0, d1 3.0, l2 3.1, so d1 ends between the points 2.5 and
  // 3.05.
  const double ends[] = {1.0, 2.0, 3.0, 3.1};
  for (int i = 0; i < history.Count(); ++i) history.Items(i)->FBackup.EndTime = ends[i];
  const int point = FindHistoryEntry(history, "id-l2");
  // At 2.5 d1 has not yet ended, so the chain runs through l1 instead; at 3.05, or with no point
  // given, d1 is taken.
  EXPECT_EQ(CollectRequiredFiles(history, point, 2.5).Names, (Names{"f1", "l1", "l2"}));
  EXPECT_EQ(CollectRequiredFiles(history, point, 3.05).Names, (Names{"f1", "d1", "l2"}));
  EXPECT_EQ(CollectRequiredFiles(history, point).Names, (Names{"f1", "d1", "l2"}));

  // Before the end of the full backup the log rests on: the log chain of the one before.
  jobs::TLogList later = History({{'B', "D", "Sales", "f1", "100", "101", "0"},
                                  {'B', "L", "Sales", "l1", "50", "110", "100"},
                                  {'B', "D", "Sales", "f2", "115", "116", "100"},
                                  {'B', "L", "Sales", "l2", "110", "130", "115"}});
  for (int i = 0; i < later.Count(); ++i) later.Items(i)->FBackup.EndTime = ends[i];
  const int tail = FindHistoryEntry(later, "id-l2");
  // f2 ends at 3.0: at 2.5 l2 is reached from f1 through l1, and at 3.05 f2 is the base and l1
  // drops out.
  EXPECT_EQ(CollectRequiredFiles(later, tail, 2.5).Names, (Names{"f1", "l1", "l2"}));
  EXPECT_EQ(CollectRequiredFiles(later, tail, 3.05).Names, (Names{"f2", "l2"}));
  // Before every full backup: the chain of the one there is, whose date tells the point too early.
  EXPECT_EQ(CollectRequiredFiles(later, tail, 0.5).Names, (Names{"f2", "l2"}));

  // f0 restored over the database after f1 and l1: the chain before f2 rests on f0, whatever
  // full came between.
  jobs::TLogList forked = History({{'B', "D", "Sales", "f0", "100", "101", "0"},
                                   {'B', "D", "Sales", "f1", "200", "201", "100"},
                                   {'B', "L", "Sales", "l1", "100", "250", "200"},
                                   {'R', "D", "Sales", "f0", "", "", ""},
                                   {'B', "L", "Sales", "l2", "101", "130", "100"},
                                   {'B', "D", "Sales", "f2", "140", "141", "100"},
                                   {'B', "L", "Sales", "l3", "130", "160", "140"}});
  // End times give f0 1, f1 2, l1 2.1, the restore row 2.2, l2 2.5, f2 3 and l3 3.1, so the point
  // 2.7 falls before f2 ends.
  const double forkEnds[] = {1, 2, 2.1, 2.2, 2.5, 3, 3.1};
  for (int i = 0; i < forked.Count(); ++i) forked.Items(i)->FBackup.EndTime = forkEnds[i];
  // l2 begins at 101 where f0 ends, so after the restore of f0 the chain runs f0, l2, l3, and f1
  // with its l1 is left out.
  EXPECT_EQ(CollectRequiredFiles(forked, FindHistoryEntry(forked, "id-l3"), 2.7).Names, (Names{"f0", "l2", "l3"}));
}

// The tail-log backup made before a restore joins it only when the restore ends at the
// backup right before the tail; to an earlier point it is left out.
TEST(TailLogBackup, JoinsTheRestoreOnlyAtTheLatestPoint) {
  const TRow full{'B', "D", "Sales", "f1", "100", "101", "0"};
  const TRow log1{'B', "L", "Sales", "l1", "50", "110", "100"};
  const TRow diff1{'B', "I", "Sales", "d1", "120", "121", "100"};
  // Both tails end at 150: the first starts at 50 and so spans the full's end at 101, the second
  // starts at 110 where l1 ends.
  const TRow tailAfterFull{'B', "L", "Sales", "t", "50", "150", "100"};
  const TRow tailAfterLog{'B', "L", "Sales", "t", "110", "150", "100"};
  struct TCase {
    const char* Name;
    std::vector<TRow> Rows;
    std::string Newest;  // the newest file of the restore
    bool Joins;
  };
  const std::vector<TCase> cases{
      {"the full is the latest backup", {full, tailAfterFull}, "f1", true},
      {"the log is the latest backup", {full, log1, tailAfterLog}, "l1", true},
      {"a log after the full is passed over", {full, log1, tailAfterLog}, "f1", false},
      {"a differential after the log", {full, log1, diff1, tailAfterLog}, "d1", true},
      {"the log before the differential", {full, log1, diff1, tailAfterLog}, "l1", false},
      {"a file of no backup in the history", {full, tailAfterFull}, "elsewhere", false},
      {"a tail that does not meet its chain", {full, {'B', "L", "Sales", "t", "120", "150", "100"}}, "f1", false},
  };
  for (const TCase& c : cases) {
    jobs::TLogList history = History(c.Rows);
    // The name is passed in capitals yet every Sales row is found, so database names are matched
    // without regard to case.
    const std::vector<std::string> known = BackupSetIDs(history, "SALES");
    EXPECT_EQ(known.size(), c.Rows.size()) << c.Name;
    // The tail is the last row of each case.
    const int tail = static_cast<int>(c.Rows.size()) - 1;
    // A tail joins only when Newest names the backup just before it in its chain. "elsewhere"
    // names no backup, and a tail starting at 120 leaves a gap after the full's end at 101.
    EXPECT_EQ(TailContinuesRestore(history, tail, c.Newest), c.Joins) << c.Name;
    // The tail is told from the history by its backup set being new.
    EXPECT_EQ(FindNewLogBackup(history, "sales", {known.begin(), known.end() - 1}), tail) << c.Name;
    // With every set ID already known nothing is new and -1 comes back; "sales" and "Sales" check
    // the case rule once more.
    EXPECT_EQ(FindNewLogBackup(history, "Sales", known), -1) << c.Name;
  }
}

// A checked file: "name:db:type:first:last:base" with type F, I, L or G (filegroup).
jobs::TRestoreFileInfo& AddChecked(jobs::TRestoreFileList& List, const std::string& Name, const std::string& Database,
                                   int Type, const std::string& First, const std::string& Base, int Status = 0) {
  jobs::TRestoreFileInfo& file = *List.Add();
  file.FSourceFile = "/backups/" + Name;
  file.FDatabaseName = Database;
  file.FBackupType = Type;
  file.FFirstLSN = First;
  // The last LSN is the first with a 9 appended as text, so "100" gives "1009"; the later tests
  // that need other values set it by hand.
  file.FLastLSN = First + "9";
  file.FCheckpointLSN = First;
  file.FDatabaseBackupLSN = Base;
  // Status 0 is a readable file; the cases pass the password, missing and check-failed statuses
  // for files the agent could not read normally.
  file.FStatus = Status;
  return file;
}

TEST(ValidateFiles, JudgesTheSetAndSaysWhy) {
  using jobs::btDifferential;
  using jobs::btFull;
  using jobs::btLog;
  struct TCase {
    const char* Name;
    std::function<void(jobs::TRestoreFileList&)> Fill;
    bool Valid;
    TValidationPicture Picture;
    std::string TextStart;
  };
  const std::vector<TCase> cases{
      {"empty", [](auto&) {}, false, TValidationPicture::None, ""},
      {"full, differential and log",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         AddChecked(l, "d", "Sales", btDifferential, "120", "100");
         AddChecked(l, "l", "Sales", btLog, "110", "100");
       },
       true, TValidationPicture::None, ""},
      {"locked file",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         // A file waiting for a password has no LSNs yet; it turns the picture into a lock and
         // shows the password link.
         AddChecked(l, "l", "Sales", btLog, "", "", kStatusNoPassword);
       },
       false, TValidationPicture::Lock, "1 file needs to be decrypted to continue."},
      {"same file twice",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         // The same source path twice is refused by its name even though the two entries differ in
         // type.
         AddChecked(l, "f", "Sales", btLog, "110", "100");
       },
       false, TValidationPicture::Error, "f is included more than once."},
      {"two fulls of different databases",
       [](auto& l) {
         AddChecked(l, "a", "Sales", btFull, "100", "0");
         AddChecked(l, "b", "Stock", btFull, "300", "0");
       },
       true, TValidationPicture::None, ""},
      {"two fulls of one database",
       [](auto& l) {
         // Two fulls are accepted across databases, but one database may have only one.
         AddChecked(l, "a", "Sales", btFull, "100", "0");
         AddChecked(l, "b", "Sales", btFull, "300", "0");
       },
       false, TValidationPicture::Error, "Sales database is included more than once."},
      {"two differentials",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         AddChecked(l, "d1", "Sales", btDifferential, "120", "100");
         AddChecked(l, "d2", "Sales", btDifferential, "130", "100");
       },
       false, TValidationPicture::Error, "Only one differential backup can be restored at one time."},
      {"a log of another base",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         // The log names base 90 while the checked full is 100, so the files do not form one
         // sequence.
         AddChecked(l, "l", "Sales", btLog, "110", "90");
       },
       false, TValidationPicture::Error, "Backup files are not in sequence: "},
      {"a log of another database",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         // The log's base matches the full, but its database differs, which is reported by the
         // log's name.
         AddChecked(l, "l", "Stock", btLog, "110", "100");
       },
       false, TValidationPicture::Error, "l is a backup from database Stock; one or more other files"},
      {"an unchecked differential leaves one",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         // Unchecked files do not count: one differential is left, so the set is valid, with a
         // warning text only.
         AddChecked(l, "d1", "Sales", btDifferential, "120", "100").FSelected = false;
         AddChecked(l, "d2", "Sales", btDifferential, "130", "100");
       },
       true, TValidationPicture::Warning, "The restore process may fail"},
      {"a missing file is skipped, not compared",
       [](auto& l) {
         AddChecked(l, "f", "Sales", btFull, "100", "0");
         // A missing file has no database or LSNs; it is passed over, and the rest still
         // validates, with a warning.
         AddChecked(l, "gone", "", btFull, "", "", kStatusMissing);
       },
       true, TValidationPicture::Warning, "The restore process may fail"},
      {"every file unchecked",
       [](auto& l) { AddChecked(l, "f", "Sales", btFull, "100", "0").FSelected = false; }, false,
       TValidationPicture::Warning, "The restore process may fail"},
  };
  for (const TCase& c : cases) {
    jobs::TRestoreFileList list;
    c.Fill(list);
    const TFileValidation v = ValidateFiles(list);
    EXPECT_EQ(v.Valid, c.Valid) << c.Name << ": " << v.Text;
    EXPECT_EQ(v.Picture, c.Picture) << c.Name << ": " << v.Text;
    // Only the start of the text is compared, since some texts go on with details; an empty
    // TextStart matches any text.
    EXPECT_EQ(v.Text.substr(0, c.TextStart.size()), c.TextStart) << c.Name;
    // The password link shows exactly when the picture is the lock.
    EXPECT_EQ(v.PasswordLinkVisible, c.Picture == TValidationPicture::Lock) << c.Name;
  }
  jobs::TRestoreFileList multi;
  AddChecked(multi, "a", "Sales", btFull, "100", "0");
  AddChecked(multi, "b", "Stock", btFull, "300", "0");
  // Two databases, one full each, are flagged as MultiDatabase.
  EXPECT_TRUE(ValidateFiles(multi).MultiDatabase);
}

// A line per file the agent could not read, with its reason; none for a readable file or one
// that asks for a password.
TEST(UnreadableFileReasons, NamesEachUnreadableFileWithTheAgentsReason) {
  jobs::TRestoreFileList files;
  AddChecked(files, "good.akb", "Sales", jobs::btFull, "100", "0");
  AddChecked(files, "locked.akb", "Sales", jobs::btLog, "", "", kStatusNoPassword).FStatusText = "a password is needed";
  AddChecked(files, "cut.akb", "Sales", jobs::btFull, "", "", kStatusCheckFailed).FStatusText =
      "File \"/backups/cut.akb\" ends early";
  AddChecked(files, "text.akb", "Sales", jobs::btFull, "", "", kStatusCheckFailed).FStatusText = "no backup";
  AddChecked(files, "quiet.akb", "Sales", jobs::btFull, "", "", -7);
  // The good file and the password file give no line. cut.akb's text, which names its path,
  // appears unchanged, text.akb's reason gets its file name and a colon in front, and quiet.akb,
  // with no text, gets a generic line with its code. The lines are joined by newlines with none at
  // the end.
  EXPECT_EQ(UnreadableFileReasons(files),
            "File \"/backups/cut.akb\" ends early\ntext.akb: no backup\nquiet.akb: the agent cannot read the file (code -7)");
  // The list is reused: with only a readable file left, the result is empty.
  files.Clear();
  AddChecked(files, "good.akb", "Sales", jobs::btFull, "100", "0");
  EXPECT_EQ(UnreadableFileReasons(files), "");
}

jobs::TRestoreFileInfo BackupWithFiles(const std::vector<std::pair<std::string, std::vector<std::string>>>& Groups) {
  jobs::TRestoreFileInfo file;
  for (const auto& [name, files] : Groups) {
    jobs::TFileGroupInfo& group = *file.FFileGroups.Add();
    group.Name = name;
    for (const std::string& entry : files) {  // "L:logical:/old/path"
      jobs::TDatabaseFileInfo& f = *group.Files.Add();
      f.FileType = entry.substr(0, 1);
      // The colon search starts at 2, past the type letter's colon, so the logical name lies
      // between the first and second colons and the path after them stays whole.
      const size_t colon = entry.find(':', 2);
      f.LogicalName = entry.substr(2, colon - 2);
      f.PhysicalName = entry.substr(colon + 1);
    }
  }
  return file;
}

TEST(FileTree, NamesEveryFileAfterTheDestinationAndPutsItInTheFolderInForce) {
  const jobs::TRestoreFileInfo backup = BackupWithFiles({{"PRIMARY", {"D:Sales:/data/Sales.mdf", "D:Sales2:/data/S2.ndf"}},
                                                         {"Archive", {"D:Old:/data/old.ndf"}},
                                                         {"(Transaction Log)", {"L:Sales_log:/data/Sales.ldf",
                                                                                "L:Sales_log2:/data/Sales2.ldf"}}});
  // Each file is renamed after the destination: data files are numbered across groups (SalesCopy,
  // _1, _2), log files are numbered on their own, and each keeps its old extension.
  TFileTree tree = BuildFileTree(backup, "/srv/data", "SalesCopy");
  ASSERT_EQ(tree.Groups.size(), 3u);
  std::vector<std::string> values;
  for (const TTreeGroup& group : tree.Groups)
    for (const TTreeFile& file : group.Files) values.push_back(file.Value);
  EXPECT_EQ(values, (Names{"SalesCopy.mdf", "SalesCopy_1.ndf", "SalesCopy_2.ndf", "SalesCopy.ldf", "SalesCopy_1.ldf"}));

  struct TFolderCase {
    std::string Root, Group, Expected;
  };
  // A set root outranks the group's own folder; with no root the group's folder is used with one
  // trailing slash, and with neither the folder is empty.
  for (const TFolderCase& c : std::vector<TFolderCase>{{"/srv/data", "/other", "/srv/data/"},
                                                       {"", "/other", "/other/"},
                                                       {"", "/other/", "/other/"},
                                                       {"", "", ""}}) {
    tree.Root = c.Root;
    tree.Groups[1].Value = c.Group;
    EXPECT_EQ(ItemFolder(tree, tree.Groups[1]), c.Expected) << c.Root << " | " << c.Group;
  }

  tree.Root = "/srv/data";
  jobs::TRestoreFileList files;
  files.Add()->Assign(backup);
  // The move targets join the root with each renamed file and keep the backup's logical names.
  CollectMoveTargets(tree, tree.Root, files);
  std::vector<std::string> paths;
  for (const auto& group : files.Items(0)->FMoveTargets)
    for (const auto& file : group->Files) paths.push_back(file->LogicalName + "=" + file->PhysicalName);
  EXPECT_EQ(paths, (Names{"Sales=/srv/data/SalesCopy.mdf", "Sales2=/srv/data/SalesCopy_1.ndf", "Old=/srv/data/SalesCopy_2.ndf",
                          "Sales_log=/srv/data/SalesCopy.ldf", "Sales_log2=/srv/data/SalesCopy_1.ldf"}));

  CollectMoveTargets(TFileTree{}, "/srv/data", files);  // no tree: each database keeps its recorded names
  // Sales2's recorded name S2.ndf is kept, placed in the given folder.
  EXPECT_EQ(files.Items(0)->FMoveTargets.Items(0)->Files.Items(1)->PhysicalName, "/srv/data/S2.ndf");
}

TEST(FileTree, APickedFolderOrFileMovesTheFolderInForceWhereItStillCounts) {
  const auto fresh = [] {
    TFileTree tree;
    tree.Root = "/data";
    // Each group is a name, a folder and its files; each file is a type letter, a logical name and
    // its new file name.
    tree.Groups = {{"PRIMARY", "", {{"D", "a", "Copy.mdf"}, {"D", "b", "Copy_1.ndf"}}},
                   {"Archive", "", {{"D", "c", "Copy_2.ndf"}}},
                   {"(Transaction Log)", "", {{"L", "l", "Copy.ldf"}}}};
    return tree;
  };
  const auto paths = [](const TFileTree& Tree) {
    Names result;
    for (const TTreeGroup& group : Tree.Groups)
      for (const TTreeFile& file : group.Files) result.push_back(ItemFolder(Tree, group) + file.Value);
    return result;
  };

  TFileTree tree = fresh();
  // Only the Archive group moves to /archive, and the paths show that the other groups' files stay
  // under /data.
  ChooseGroupFolder(tree, 1, "/archive");
  EXPECT_EQ(tree.Root, "") << "the root's folder moved into the other groups";
  EXPECT_EQ(paths(tree), (Names{"/data/Copy.mdf", "/data/Copy_1.ndf", "/archive/Copy_2.ndf", "/data/Copy.ldf"}));

  // Picking one file's path clears its group's folder, yet Copy.mdf still resolves under /data
  // while b.ndf takes /fast.
  ChooseFilePath(tree, 0, 1, "/fast/b.ndf");
  EXPECT_EQ(tree.Groups[0].Value, "");
  EXPECT_EQ(paths(tree), (Names{"/data/Copy.mdf", "/fast/b.ndf", "/archive/Copy_2.ndf", "/data/Copy.ldf"}));

  // A new root puts every file under /all by its bare name, over the group folder and the full
  // path picked earlier for b.ndf.
  ChooseRootFolder(tree, "/all");
  EXPECT_EQ(paths(tree), (Names{"/all/Copy.mdf", "/all/b.ndf", "/all/Copy_2.ndf", "/all/Copy.ldf"}));

  tree = fresh();
  // Picking the log file's path in a fresh tree leaves the root in force for every data file.
  ChooseFilePath(tree, 2, 0, "/logs/Copy.ldf");
  EXPECT_EQ(paths(tree), (Names{"/data/Copy.mdf", "/data/Copy_1.ndf", "/data/Copy_2.ndf", "/logs/Copy.ldf"}));
}

TEST(PointInTime, TheRangeStartsAtTheNearestFullOrDifferentialAndThePositionSpansIt) {
  jobs::TRestoreFileList files;
  AddChecked(files, "f", "Sales", jobs::btFull, "100", "0").FBackupDate = 10;
  AddChecked(files, "d", "Sales", jobs::btDifferential, "120", "100").FBackupDate = 12;
  AddChecked(files, "l", "Sales", jobs::btLog, "110", "100").FBackupDate = 14;
  // The range for log l starts at the nearest checked full or differential before it: 12 from d,
  // or 10 from the full once d is unchecked.
  EXPECT_EQ(LogRangeStart(files, 2), 12);
  files.Items(1)->FSelected = false;
  EXPECT_EQ(LogRangeStart(files, 2), 10);
  // Index 0 is the full itself, with nothing checked before it, so the start is 0.
  EXPECT_EQ(LogRangeStart(files, 0), 0);
  // Positions map linearly onto the range, with 200 at its end: 200 gives 14 and 100 gives the
  // middle, 12.
  EXPECT_DOUBLE_EQ(SliderTime(10, 14, 200), 14);
  EXPECT_DOUBLE_EQ(SliderTime(10, 14, 100), 12);
}

// The log chain runs on across full backups: a log resting on a full taken after the
// chosen base still continues it, while a log of an older base than the chosen one does not.
TEST(ValidateFiles, ALogRestingOnALaterFullContinuesTheChain) {
  jobs::TRestoreFileList files;
  // The last LSNs are set by hand: l1 spans 50 to 140, across the full's end at 101, and l2 starts
  // at 140 where l1 ends, though its base is a later full at 150.
  AddChecked(files, "f1", "Sales", jobs::btFull, "100", "0").FLastLSN = "101";
  AddChecked(files, "l1", "Sales", jobs::btLog, "50", "100").FLastLSN = "140";
  AddChecked(files, "l2", "Sales", jobs::btLog, "140", "150").FLastLSN = "170";  // after the full at 150
  EXPECT_TRUE(ValidateFiles(files).Valid) << ValidateFiles(files).Text;
  // Moving the full to 160 to 161, after the full at 150 that l2 rests on, and l1 onto it breaks
  // the set.
  files.Items(0)->FFirstLSN = "160";
  files.Items(0)->FLastLSN = "161";  // a base after the log's full: not its chain
  files.Items(1)->FDatabaseBackupLSN = "160";
  EXPECT_FALSE(ValidateFiles(files).Valid);
}

// A point the chosen backups cannot reach is refused with the ends they can reach: before
// the base (before the database was backed up at all) or after the log that is to hold it.
TEST(PointInTime, APointOutsideWhatTheFilesReachIsNamedWithBothEnds) {
  jobs::TRestoreFileList files;
  AddChecked(files, "f", "Sales", jobs::btFull, "100", "0").FBackupDate = 10;
  AddChecked(files, "d", "Sales", jobs::btDifferential, "120", "100").FBackupDate = 12;
  jobs::TRestoreFileInfo& log = AddChecked(files, "l", "Sales", jobs::btLog, "110", "100");
  log.FBackupDate = 14;
  const std::string id = log.FID;
  // The formatter prints a day times ten, so 12 shows as 120 and 9.5 as 95.
  const auto format = [](double Day) { return std::to_string(static_cast<int>(Day * 10)); };
  // Points from d's date 12 to l's date 14 are reachable, both ends included.
  EXPECT_EQ(PointOutsideReach(files, id, 13, format), "");
  EXPECT_EQ(PointOutsideReach(files, id, 12, format), "");
  EXPECT_EQ(PointOutsideReach(files, id, 14, format), "");
  // Before the base: the message names the point and both reachable ends, d's 12 and l's 14.
  EXPECT_EQ(PointOutsideReach(files, id, 9.5, format),
            "The point in time 95 cannot be reached from these backups: they restore to points from 120 to 140.");
  // A point after the log's own date is refused as well.
  EXPECT_NE(PointOutsideReach(files, id, 14.5, format), "");
  files.Items(1)->FSelected = false;
  // With d unchecked the full's 10 becomes the start, so 11 is now inside.
  EXPECT_EQ(PointOutsideReach(files, id, 11, format), "");
  files.Items(0)->FSelected = false;  // logs onto a database restoring already: nothing to judge by
  EXPECT_EQ(PointOutsideReach(files, id, 1, format), "");
}

TEST(FillRestoreJob, CopiesTheChosenFilesWithTheirClauses) {
  const auto chain = [] {
    jobs::TRestoreFileList files;
    jobs::TRestoreFileInfo& full = AddChecked(files, "f", "Sales", jobs::btFull, "100", "0");
    full.FBackupDate = 10;
    jobs::TFileGroupInfo& group = *full.FMoveTargets.Add();
    jobs::TDatabaseFileInfo& move = *group.Files.Add();
    move.LogicalName = "Sales";
    move.PhysicalName = "/srv/data/Copy.mdf";
    // The logs are added out of order, l2 before l1, so the job shows them sorted by backup date.
    AddChecked(files, "l2", "Sales", jobs::btLog, "120", "100").FBackupDate = 12;
    AddChecked(files, "l1", "Sales", jobs::btLog, "110", "100").FBackupDate = 11;
    AddChecked(files, "l3", "Sales", jobs::btLog, "130", "100").FBackupDate = 13;
    return files;
  };
  const auto tails = [](const jobs::TBackupInfo& Job) {
    std::vector<std::string> result;
    for (int i = 0; i < Job.FRestoreFiles.Count(); ++i) {
      const jobs::TRestoreFileInfo& f = *Job.FRestoreFiles.Items(i);
      // The source path loses its nine-character "/backups/" prefix, leaving the file name, then
      // the target database and the clause text.
      result.push_back(f.FSourceFile.substr(9) + ">" + f.FRestoreToDatabase + f.FParams);
    }
    return result;
  };
  struct TCase {
    const char* Name;
    std::function<void(TRestoreChoices&, jobs::TRestoreFileList&)> Choose;
    Names Expected;
  };
  const std::vector<TCase> cases{
      {"a new database: no REPLACE, sorted",
       [](TRestoreChoices& c, auto&) {
         // A new database gets no REPLACE; only the last file recovers, and the MOVE clause goes
         // with the full.
         c.DestinationName = "Copy";
         c.NewDatabase = true;
       },
       {"f>Copy, NORECOVERY, MOVE 'Sales' TO '/srv/data/Copy.mdf'", "l1>Copy, NORECOVERY", "l2>Copy, NORECOVERY",
        "l3>Copy, RECOVERY"}},
      {"overwrite with no recovery and an unchecked log",
       [](TRestoreChoices& c, jobs::TRestoreFileList& f) {
         c.DestinationName = "Sales";
         // With no recovery every file stays NORECOVERY, the unchecked l3 is left out, and
         // restoring over the database adds REPLACE.
         c.Recovery = jobs::rmNoRecovery;
         f.Items(3)->FSelected = false;
       },
       {"f>Sales, NORECOVERY, REPLACE, MOVE 'Sales' TO '/srv/data/Copy.mdf'", "l1>Sales, NORECOVERY",
        "l2>Sales, NORECOVERY"}},
      {"a point in time leaves out the logs after its log",
       [](TRestoreChoices& c, jobs::TRestoreFileList& f) {
         c.DestinationName = "Sales";
         // STANDBY goes only on the stop log l2, which ends the restore; l1 carries the STOPAT
         // too, and l3, after the stop log, is dropped.
         c.Recovery = jobs::rmStandby;
         c.UndoFile = "/srv/undo.dat";
         c.PointInTime = true;
         c.StopAt = 11.5;  // 1900-01-10 12:00:00
         c.StopLogID = f.Items(1)->FID;  // l2
       },
       {"f>Sales, NORECOVERY, REPLACE, MOVE 'Sales' TO '/srv/data/Copy.mdf'",
        "l1>Sales, NORECOVERY, STOPAT = '1900.01.10 12:00:00'",
        "l2>Sales, STANDBY = '/srv/undo.dat', STOPAT = '1900.01.10 12:00:00'"}},
  };
  for (const TCase& c : cases) {
    jobs::TRestoreFileList files = chain();
    TRestoreChoices choices;
    c.Choose(choices, files);
    jobs::TBackupInfo job;
    FillRestoreJob(choices, files, job);
    EXPECT_EQ(job.FAction, jobs::baRestore);
    EXPECT_EQ(tails(job), c.Expected) << c.Name;
  }

  jobs::TRestoreFileList two;
  AddChecked(two, "a", "Sales", jobs::btFull, "100", "0");
  AddChecked(two, "b", "Stock", jobs::btFull, "300", "0");
  jobs::TBackupInfo job;
  FillRestoreJob(TRestoreChoices{}, two, job);  // several databases: each onto its own name
  // Default choices restore with RECOVERY and REPLACE, each file onto its own database.
  EXPECT_EQ(tails(job), (Names{"a>Sales, RECOVERY, REPLACE", "b>Stock, RECOVERY, REPLACE"}));
  // The script begins with the backupcommand call and a quoted restore statement.
  EXPECT_EQ(RestoreScript(job).rfind("master..backupcommand 'restore \"", 0), 0u);
}

}  // namespace
}  // namespace console
