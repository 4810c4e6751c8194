// Query results as "Table" replies, and the history commands over a real log.dat.
#include <gtest/gtest.h>

#include <map>

#include "agent/AgentError.h"
#include "agent/reply/DataStorageXml.h"
#include "agent/commands/HistoryQuery.h"
#include "agent/Messages.h"
#include "agent/reply/TableReply.h"
#include "jobs/history/LogStorage.h"
#include "jobs/util/tests/TempFolder.h"

using namespace agent;

namespace {

// Writes the document as Readable text and parses it back, so the checks see what a reader of the
// reply would see.
TReplyTable Reply(const pugi::xml_document& Xml) { return ReadTableReply(SaveTableReply(Xml, TReplyLayout::Readable)); }

std::map<std::string, std::string> FieldTypes(const TReplyTable& Table) {
  std::map<std::string, std::string> types;
  // Field name mapped to the text name of its type, to compare whole type sets at once.
  for (const auto& f : Table.Fields) types[f.Name] = FieldTypeName(f.Type);
  return types;
}

jobs::TBackupLogProperties BackupRow(const std::string& Database, double Start) {
  jobs::TBackupLogProperties row;
  row.BackupSetUUID = "{SET-" + Database + "}";
  row.DBName = Database;
  row.StartTime = Start;
  // The end time is the start plus a quarter of the time unit.
  row.EndTime = Start + 0.25;
  row.DataSize = 5'000'000'000;  // KB: more than the int column holds
  row.ReturnInfo = "done";
  return row;
}

}  // namespace

// Only smallint maps to "int" and datetime to "datetime". INTEGER, double, text and boolean are
// all answered as "char".
TEST(DatasetToXmlTable, MapsDeclaredTypesAndWritesEveryColumn) {
  jobs::TQueryResult result;
  result.Columns = {{"id", "INTEGER", true},  {"count", "smallint", false}, {"at", "datetime", false},
                    {"ratio", "double", false}, {"note", "text", false},    {"flag", "boolean", false}};
  result.Rows = {{std::int64_t{7}, std::int64_t{-3}, 39462.5, 0.125, std::string("x"), std::int64_t{1}},
                 {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}}};
  pugi::xml_document xml;
  DatasetToXmlTable(result, xml);
  EXPECT_STREQ(xml.document_element().name(), "Table");
  // No declared type here produces a Size attribute in the structure.
  for (pugi::xml_node field : xml.document_element().child("Structure").children("Field"))
    EXPECT_FALSE(field.attribute("Size")) << field.attribute("Name").value();
  const TReplyTable table = Reply(xml);
  EXPECT_EQ(FieldTypes(table), (std::map<std::string, std::string>{{"id", "char"}, {"count", "int"}, {"at", "datetime"},
                                                                     {"ratio", "char"}, {"note", "char"}, {"flag", "char"}}));
  ASSERT_EQ(table.Records.size(), 2u);
  EXPECT_EQ(std::get<std::string>(table.Records[0][0]), "7");
  EXPECT_EQ(std::get<std::string>(table.Records[0][3]), "0.125");
  // The datetime value 39462.5 is written in ISO form with milliseconds and a "Z" suffix.
  EXPECT_EQ(xml.document_element().child("Data").first_child().child_value("at"), std::string("2008-01-15T12:00:00.000Z"));
  // NULLs: every column still written
  const pugi::xml_node empty = xml.document_element().child("Data").last_child();
  EXPECT_EQ(std::distance(empty.children().begin(), empty.children().end()), 6);
  EXPECT_STREQ(empty.child_value("count"), "0");
  EXPECT_STREQ(empty.child_value("at"), "1899-12-30");
}

TEST(DatasetToXmlTable, FilterPassesColumnsWhoseNameOccursInIt) {
  jobs::TQueryResult result;
  result.Columns = {{"dbname", "varchar(255)", false}, {"name", "varchar(255)", false}, {"filename", "text", false}};
  result.Rows = {{std::string("a"), std::string("b"), std::string("c")}};
  const struct {
    const char* filter;
    std::vector<std::string> columns;
  } cases[] = {{"dbname", {"dbname", "name"}}, {"NAME", {"name"}}, {"", {"dbname", "name", "filename"}}, {"other", {}}};
  for (const auto& c : cases) {
    pugi::xml_document xml;
    DatasetToXmlTable(result, xml, c.filter);
    std::vector<std::string> names;
    for (const auto& f : Reply(xml).Fields) names.push_back(f.Name);
    EXPECT_EQ(names, c.columns) << c.filter;
  }
}

TEST(DatasetToXmlTable, LongTextGetsItsWidthSoNoReaderCutsIt) {
  jobs::TQueryResult result;
  result.Columns = {{"data", "text", false}, {"short", "text", false}};
  // A text value longer than a reader would assume, 12000 characters, makes its column declare
  // Size 12000. The short column gets no Size.
  result.Rows = {{std::string(12000, 'd'), std::string("s")}};
  pugi::xml_document xml;
  DatasetToXmlTable(result, xml);
  const TReplyTable table = Reply(xml);
  EXPECT_EQ(table.Fields[0].Size, 12000);
  EXPECT_EQ(std::get<std::string>(table.Records[0][0]).size(), 12000u);
  EXPECT_FALSE(xml.document_element().child("Structure").last_child().attribute("Size"));
}

TEST(GetHistoryTable, FreshLogAnswersTheFullStructureAndNoRows) {
  TempFolder folder;
  pugi::xml_document xml;
  // A fresh folder gives an empty log, but the reply still declares all 20 backup log columns with
  // their types.
  GetHistoryTable(folder.path().string(), pipes::ciGetBackupLog, "", xml);
  const TReplyTable backup = Reply(xml);
  EXPECT_TRUE(backup.Records.empty());
  const auto types = FieldTypes(backup);
  EXPECT_EQ(backup.Fields.size(), 20u);
  for (const char* name : {"id", "backup_set_uuid", "backup_type", "dbname", "filename", "user_name", "first_lsn", "last_lsn",
                           "checkpoint_lsn", "database_backup_lsn", "returninfo", "start_time", "end_time"})
    EXPECT_EQ(types.at(name), "char") << name;
  for (const char* name : {"encryption", "compression_ratio", "compression_level", "datasize", "compressed_size", "verified", "returncode"})
    EXPECT_EQ(types.at(name), "int") << name;
  EXPECT_EQ(backup.Fields.front().Name, "id");

  // A trailing slash on the folder is accepted. The restore log has its own columns.
  GetHistoryTable(folder.path().string() + "/", pipes::ciGetRestoreLog, "", xml);
  const auto restoreTypes = FieldTypes(Reply(xml));
  EXPECT_EQ(restoreTypes.at("msdb_restore_history_id"), "int");
  EXPECT_EQ(restoreTypes.at("recover_state"), "int");
  EXPECT_EQ(restoreTypes.at("restore_type"), "char");
}

TEST(GetHistoryTable, ConditionSelectsRowsAfterAnId) {
  TempFolder folder;
  {
    // The log is closed at the end of the block, before GetHistoryTable opens the same file. Rows
    // get ids 1, 2 and 3 in insertion order.
    jobs::TLogStorage log;
    log.Open(folder / "log.dat");
    for (const char* db : {"alpha", "beta", "gamma"}) log.AddBackupLog(BackupRow(db, 39462.573033715277));
  }
  pugi::xml_document xml;
  GetHistoryTable(folder.path().string(), pipes::ciGetBackupLog, "id>1", xml);
  TReplyTable table = Reply(xml);
  ASSERT_EQ(table.Records.size(), 2u);
  const pugi::xml_node first = xml.document_element().child("Data").first_child();
  EXPECT_STREQ(first.child_value("id"), "2");
  EXPECT_STREQ(first.child_value("dbname"), "beta");
  // The 5,000,000,000 from BackupRow is answered as 2147483647, the largest int value.
  EXPECT_STREQ(first.child_value("datasize"), "2147483647");
  EXPECT_DOUBLE_EQ(ReadFloatText(first.child_value("start_time")), 39462.573033715277);
  // Times are written with a decimal point, never a comma.
  EXPECT_EQ(std::string(first.child_value("end_time")).find(','), std::string::npos);

  // The column name matches in any letter case. "iD>2" selects the one row with id 3, while "ID>3"
  // and "id>99" select none.
  for (const char* condition : {"ID>3", "id>99", "iD>2"}) {
    GetHistoryTable(folder.path().string(), pipes::ciGetBackupLog, condition, xml);
    EXPECT_EQ(Reply(xml).Records.size(), std::string(condition) == "iD>2" ? 1u : 0u) << condition;
  }
  // A negative number is accepted and selects every row.
  GetHistoryTable(folder.path().string(), pipes::ciGetBackupLog, "id>-5", xml);
  EXPECT_EQ(Reply(xml).Records.size(), 3u);
}

TEST(GetHistoryTable, RefusesEveryOtherConditionBeforeAnyQuery) {
  TempFolder folder;
  const std::string missing = folder / "never";
  // Refused: spaces, extra clauses, quotes, another column, a missing number, a plus sign, a
  // fraction, other operators, leading space, and a number too long for an integer.
  for (const char* condition : {"id > 1", "id>1 OR 1=1", "id>'1'", "name>1", "id>", "id>1;DROP TABLE backuplog", "id>+1",
                                "id>1.5", "id<1", "id=1", " id>1", "id>99999999999999999999"}) {
    pugi::xml_document xml;
    try {
      GetHistoryTable(missing, pipes::ciGetBackupLog, condition, xml);
      ADD_FAILURE() << "accepted: " << condition;
    } catch (const EAgentError& error) {
      EXPECT_STREQ(error.what(), msg::kInvalidCommand);
    }
  }
  // The folder is never created, which shows each condition is refused before any storage is
  // opened.
  EXPECT_FALSE(std::filesystem::exists(missing));  // no storage was opened
  pugi::xml_document xml;
  // A command that is not a history command is refused with EAgentError.
  EXPECT_THROW(GetHistoryTable(missing, pipes::ciGetTemplate, "", xml), EAgentError);
}
