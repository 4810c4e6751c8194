#include <gtest/gtest.h>

#include "jobs/model/DatabaseSelection.h"

namespace jobs {
namespace {

// PRIMARY (p1, p2), ARCHIVE (arch1, arch2), SPARE (no files); everything selected.
TDBOptionInfo SampleDatabase() {
  TDBOptionInfo db;
  db.DatabaseName = "Sales";
  const struct {
    const char* group;
    std::vector<const char*> files;
  } layout[] = {{"PRIMARY", {"p1", "p2"}}, {"ARCHIVE", {"arch1", "arch2"}}, {"SPARE", {}}};
  int id = 1;
  for (const auto& g : layout) {
    TFileGroupInfo* group = db.FileGroups.Add();
    group->Name = g.group;
    group->GroupID = id++;
    for (const char* f : g.files) {
      TDatabaseFileInfo* file = group->Files.Add();
      file->LogicalName = f;
      file->FileGroupName = g.group;
    }
  }
  return db;
}

// Flags as one text: per group its own flag, then its files' flags, e.g. "1:11 1:11 1:".
std::string Flags(const TDBOptionInfo& db) {
  std::string out;
  for (const auto& g : db.FileGroups) {
    if (!out.empty()) out += ' ';
    out += g->Selected ? "1:" : "0:";
    for (const auto& f : g->Files) out += f->Selected ? '1' : '0';
  }
  return out;
}

TEST(DatabaseSelection, Defaults) {
  TDBOptionList list;
  TDBOptionInfo* db = list.Add();
  EXPECT_EQ(db->DatabaseName, "");
  EXPECT_FALSE(db->Selected);
  EXPECT_EQ(db->SelectionState(), 0);  // no filegroups
  EXPECT_EQ(db->SelectionToText(), "");
  EXPECT_TRUE(db->FileGroups.Add()->Selected);
  EXPECT_TRUE(db->FileGroups.Items(0)->Files.Add()->Selected);
}

TEST(DatabaseSelection, StatesAndClauseFollowTheFlags) {
  const struct {
    const char* label;
    void (*change)(TDBOptionInfo&);
    int groupStates[3];
    int dbState;
    const char* clause;
  } cases[] = {
      {"all", [](TDBOptionInfo&) {}, {1, 1, 1}, 1, "FILEGROUP=\"PRIMARY\",FILEGROUP=\"ARCHIVE\",FILEGROUP=\"SPARE\""},
      {"one archive file",
       [](TDBOptionInfo& db) {
         db.FileGroups.Items(1)->Files.Items(1)->Selected = false;
         db.FileGroups.Items(2)->Selected = false;
       },
       {1, 2, 0}, 2, "FILEGROUP=\"PRIMARY\",FILE=\"arch1\""},
      {"nothing",
       [](TDBOptionInfo& db) {
         for (const auto& g : db.FileGroups) {
           g->Selected = false;
           for (const auto& f : g->Files) f->Selected = false;
         }
       },
       {0, 0, 0}, 0, ""},
      {"a group flag does not count when it has files",
       [](TDBOptionInfo& db) {
         db.FileGroups.Items(0)->Selected = false;
         for (const auto& f : db.FileGroups.Items(1)->Files) f->Selected = false;
       },
       {1, 0, 1}, 2, "FILEGROUP=\"PRIMARY\",FILEGROUP=\"SPARE\""},
  };
  for (const auto& c : cases) {
    TDBOptionInfo db = SampleDatabase();
    c.change(db);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(db.FileGroups.Items(i)->SelectionState(), c.groupStates[i]) << c.label;
    EXPECT_EQ(db.SelectionState(), c.dbState) << c.label;
    EXPECT_EQ(db.SelectionToText(), c.clause) << c.label;

    // Read back, the clause reproduces the selection (the flag of a group with files
    // does not count, so the states and the clause are compared).
    TDBOptionInfo readBack = SampleDatabase();
    readBack.TextToSelection(db.SelectionToText());
    if (*c.clause != '\0') {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(readBack.FileGroups.Items(i)->SelectionState(), c.groupStates[i]);
      EXPECT_EQ(readBack.SelectionToText(), c.clause) << c.label;
    }
  }
}

TEST(DatabaseSelection, ParserCases) {
  const struct {
    const char* clause;
    const char* flags;  // after parsing into a fully selected SampleDatabase
  } cases[] = {
      {"", "1:11 1:11 1:"},                                   // empty text keeps the flags
      {"FILE=\"nothing\",FILEGROUP=\"NONE\"", "0:00 0:00 0:"},  // unknown names clear all
      {"FILEGROUP=\"primary\"", "0:11 0:00 0:"},               // group names ignore case
      {"FILEGROUP=\"SPARE\"", "0:00 0:00 1:"},                 // a group without files
      {"FILE=\"ARCH2\"", "0:00 0:01 0:"},                      // file names ignore case
      {"FILE=\"p1\",FILE=\"arch1\"", "0:10 0:10 0:"},
      // The keyword compares with case: this is a file entry naming "oup=\"PRIMARY".
      {"filegroup=\"PRIMARY\"", "0:00 0:00 0:"},
      {"FILEGROUP=\"ARCHIVE\",FILE=\"p2\"", "0:01 0:11 0:"},
      // An entry without its closing quote ends the parse; earlier entries count.
      {"FILE=\"p1\",FILE=\"p2", "0:10 0:00 0:"},
      // A name holding quote and comma splits: neither half names anything.
      {"FILE=\"a\",b\"", "0:00 0:00 0:"},
  };
  for (const auto& c : cases) {
    TDBOptionInfo db = SampleDatabase();
    db.TextToSelection(c.clause);
    EXPECT_EQ(Flags(db), c.flags) << c.clause;
  }

  // The keyword is case-sensitive, so a lower-case entry selects the file named by its
  // text from the 7th character on.
  TDBOptionInfo db = SampleDatabase();
  db.FileGroups.Items(0)->Files.Items(0)->LogicalName = "oup=\"x";
  db.TextToSelection("filegroup=\"x\"");
  EXPECT_EQ(Flags(db), "0:10 0:00 0:");
}

TEST(DatabaseSelection, AssignCopiesDeeply) {
  TDBOptionList source;
  TDBOptionInfo* db = source.Add();
  db->Assign(SampleDatabase());
  db->Selected = true;
  db->FileSelection = "FILE=\"p1\"";

  TDBOptionList copy;
  copy.Add()->DatabaseName = "stale";
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 1);
  TDBOptionInfo* copied = copy.Items(0);
  EXPECT_NE(copied, db);
  EXPECT_EQ(copied->DatabaseName, "Sales");
  EXPECT_TRUE(copied->Selected);
  EXPECT_EQ(copied->FileSelection, "FILE=\"p1\"");
  ASSERT_EQ(copied->FileGroups.Count(), 3);
  EXPECT_EQ(copied->FileGroups.Items(1)->GroupID, 2);

  db->FileGroups.Items(0)->Files.Items(0)->Selected = false;
  db->FileGroups.Items(0)->Name = "changed";
  EXPECT_TRUE(copied->FileGroups.Items(0)->Files.Items(0)->Selected);
  EXPECT_EQ(copied->FileGroups.Items(0)->Name, "PRIMARY");

  source.Clear();
  EXPECT_EQ(copied->FileGroups.Items(0)->Files.Items(1)->LogicalName, "p2");  // nothing shared
}

TEST(DatabaseSelection, FindIsCaseSensitive) {
  TDBOptionList list;
  list.Add()->DatabaseName = "Sales";
  TDBOptionInfo* second = list.Add();
  second->DatabaseName = "sales";
  list.Add()->DatabaseName = "Sales";
  EXPECT_EQ(list.Find("Sales"), list.Items(0));
  EXPECT_EQ(list.Find("sales"), second);
  EXPECT_EQ(list.Find("SALES"), nullptr);
}

}  // namespace
}  // namespace jobs
