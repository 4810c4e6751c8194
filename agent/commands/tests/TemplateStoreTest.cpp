// The template store over a real Template.dat.
#include <gtest/gtest.h>

#include "agent/reply/TableReply.h"
#include "agent/commands/TemplateStore.h"
#include "jobs/util/tests/TempFolder.h"

using namespace agent;

namespace {

// The rows of a GetTemplates reply as read by a reply reader.
std::vector<std::pair<std::string, std::string>> Rows(const std::string& Folder, const std::string& Id,
                                                      std::vector<std::string>* Columns = nullptr) {
  // The GetTemplates reply is saved in the readable layout and parsed back, so the test sees what
  // a reply reader gets.
  pugi::xml_document xml;
  GetTemplates(Folder, Id, xml);
  const TReplyTable table = ReadTableReply(SaveTableReply(xml, TReplyLayout::Readable));
  if (Columns) {
    Columns->clear();
    for (const auto& f : table.Fields) {
      // Every column is expected to be of the Char type.
      EXPECT_EQ(f.Type, TFieldType::Char) << f.Name;
      Columns->push_back(f.Name);
    }
  }
  std::vector<std::pair<std::string, std::string>> rows;
  // std::get throws if a field is not a string, which fails the test instead of yielding a wrong
  // row.
  for (const auto& r : table.Records) rows.emplace_back(std::get<std::string>(r.at(0)), std::get<std::string>(r.at(1)));
  return rows;
}

}  // namespace

TEST(TemplateStore, MissingFileIsCreatedAndAnswersNoRows) {
  TempFolder folder;
  std::vector<std::string> columns;
  // An empty id asks for the list, whose columns are id and name, and the missing file is created
  // on that first call.
  EXPECT_TRUE(Rows(folder / "log", "", &columns).empty());
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "name"}));
  EXPECT_TRUE(std::filesystem::exists(folder / "log/Template.dat"));
  // The same folder, written with a trailing slash, opens the existing file. An unknown id gives
  // no rows but the id and data columns.
  EXPECT_TRUE(Rows(folder / "log/", "{NONE}", &columns).empty());  // opened again: the table stays
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "data"}));
}

TEST(TemplateStore, TemplatesAreStoredAndAnsweredWhole) {
  TempFolder folder;
  const std::string dir = folder.path().string();
  const std::string big(20000, 'A');  // far more than a default char column holds
  // Quotes and SQL text in the name must come back unchanged.
  InsertTemplate(dir, "{1}", "Nightly 'full' \"run\"; DROP TABLE Template", "0A1B2C");
  InsertTemplate(dir, "{2}", "Big", big);
  EXPECT_EQ(Rows(dir, ""), (std::vector<std::pair<std::string, std::string>>{
                               {"{1}", "Nightly 'full' \"run\"; DROP TABLE Template"}, {"{2}", "Big"}}));
  std::vector<std::string> columns;
  EXPECT_EQ(Rows(dir, "{1}", &columns), (std::vector<std::pair<std::string, std::string>>{{"{1}", "0A1B2C"}}));
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "data"}));
  EXPECT_EQ(Rows(dir, "{2}"), (std::vector<std::pair<std::string, std::string>>{{"{2}", big}}));
  // An id carrying quote-and-OR text matches no row, so ids are compared literally.
  EXPECT_TRUE(Rows(dir, "{1}' OR '1'='1").empty());
}

TEST(TemplateStore, SameIdTwiceGivesTwoRowsAndDeleteRemovesBoth) {
  TempFolder folder;
  const std::string dir = folder.path().string();
  InsertTemplate(dir, "{1}", "first", "AA");
  // A second insert with the same id adds a row instead of replacing the first.
  InsertTemplate(dir, "{1}", "second", "BB");
  InsertTemplate(dir, "{2}", "other", "CC");
  EXPECT_EQ(Rows(dir, "{1}").size(), 2u);
  // Deleting an id that matches nothing leaves all three rows.
  DeleteTemplateRows(dir, "{unknown}");
  EXPECT_EQ(Rows(dir, "").size(), 3u);
  DeleteTemplateRows(dir, "{1}");
  EXPECT_EQ(Rows(dir, ""), (std::vector<std::pair<std::string, std::string>>{{"{2}", "other"}}));
}
