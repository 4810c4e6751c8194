/*
 * Tests the store of SQL templates: how marker lines split a text into named blocks, that every
 * name the jobs use is present, and the exact stored texts. It also checks that the table-creating
 * templates build the expected columns in an in-memory SQLite database, and how RunSQLTemplate
 * drives a query. RunSQLTemplate is run against a small type that only records the calls made on
 * it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "jobs/sql/SQLModule.h"

namespace jobs {
namespace {

TEST(GetSQLTemplate, WalksTheMarkers) {
  // Lines before the first [name].[BEGIN] marker are skipped, both CR LF and LF line ends are
  // accepted, and a block runs until its own name's [END] marker.
  const TSQLModule store(
      "ignored\r\n"
      "[A].[BEGIN]\r\n"
      "first\r\n"
      "[a].[end]\r\n"
      "between\n"
      "[B].[BEGIN]\n"
      "[B].[END]\n"
      "[a].[Begin]\n"
      "second\n"
      "[A].[END]\n"
      "[C].[BEGIN]\n"
      "  [C].[END]\n"
      "never closed\n");
  const struct {
    const char* name;
    bool found;
    std::vector<std::string> lines;
  } cases[] = {
      {"A", true, {"first", "second"}},  // blocks of one name join; markers ignore case
      {"a", true, {"first", "second"}},
      {"B", false, {}},                  // an empty block gives false
      {"C", true, {"  [C].[END]", "never closed"}},  // a marker is compared whole
      {"Missing", false, {}},
  };
  for (const auto& c : cases) {
    // lines starts with an entry that must be gone afterwards, found or not, so the call replaces
    // the vector's contents rather than adding to them.
    std::vector<std::string> lines = {"stale"};
    EXPECT_EQ(store.GetSQLTemplate(c.name, lines), c.found) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// The free GetSQLTemplate reads the built-in templates, and each name listed must resolve to a
// block.
TEST(SQLModule, HoldsEveryTemplate) {
  const char* names[] = {
      "IsAdminMember", "ProductVersion", "InstanceName", "Collation", "IsClustered", "Platform", "SQLAgentState",
      "StartSQLAgent", "TimeZone", "SQLServerDirectory", "DatabaseInfo", "DataSize", "LogSize",
      "MasterFilePath", "ServiceInstalled", "ServiceVersion", "GetSAO", "EnabledSAO", "DisabledSAO",
      "GetCMD", "EnabledCMD", "DisabledCMD", "GetCMD2000", "EnabledCMD2000", "DisabledCMD2000",
      "GetOAP", "EnabledOAP", "DisabledOAP", "GetJobs", "GetLoginName", "GetInProgress", "GetOptions",
      "GetTemplate", "CreateTemplate", "CreateReporting", "CreateGraphResource", "CreateBackupLog",
      "CreateRestoreLog", "GetFileGroups", "GetFiles", "GetSysFiles"};
  for (const char* name : names) {
    std::vector<std::string> lines;
    EXPECT_TRUE(GetSQLTemplate(name, lines)) << name;
  }
}

TEST(SQLModule, StoredTextsAsTheSystemSendsThem) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"ProductVersion", "SELECT SERVERPROPERTY('ProductVersion')"},
      {"productversion", "SELECT SERVERPROPERTY('ProductVersion')"},
      {"TimeZone", "SELECT DateDiff(hh, GetUTCDate(), GetDate()) as OFFSET"},
      {"EnabledSAO", "EXEC master..sp_configure 'show advanced options', 1\nRECONFIGURE WITH OVERRIDE"},
      {"GetSysFiles", "SELECT rtrim(name) as name, rtrim(filename) as filename  FROM sysfiles"},
      {"ServiceInstalled", "SELECT ISNULL(OBJECT_ID (N'master..backupcommand'), 0) AS Installed"},
      {"SELECT 1 AS x", "SELECT 1 AS x"},  // not a name: the text itself
  };
  // Lookup ignores case, and a text that matches no name is returned unchanged, so a caller can
  // pass either a name or SQL.
  for (const auto& c : cases) EXPECT_EQ(TemplateOrText(c.name), c.text) << c.name;
  // These two are checked by one line they contain, with the spacing inside matched exactly.
  EXPECT_NE(TemplateOrText("SQLAgentState").find("exec master..xp_servicecontrol  N'QUERYSTATE', @service"),
            std::string::npos);
  EXPECT_NE(TemplateOrText("StartSQLAgent").find("exec master..xp_servicecontrol  N'START', @service"),
            std::string::npos);
}

// Runs the DDL templates on a fresh SQLite database and lists each table's columns.
TEST(SQLModule, DdlTemplatesCreateTheLocalTables) {
  const struct {
    const char* name;
    const char* table;
    const char* columns;
  } cases[] = {
      {"CreateTemplate", "Template", "id name data"},
      {"CreateReporting", "reporting",
       "start_time end_time backup_type dbname compression_ratio compression_level datasize compressed_size "
       "user_name server_name status"},
      {"CreateGraphResource", "graphres", "id graph"},
      {"CreateBackupLog", "backuplog",
       "id backup_set_uuid start_time end_time backup_type dbname encryption filename compression_ratio "
       "compression_level datasize compressed_size user_name verified first_lsn last_lsn checkpoint_lsn "
       "database_backup_lsn returncode returninfo"},
      {"CreateRestoreLog", "restorelog",
       "id msdb_restore_history_id start_time end_time restore_type dbname encryption filename "
       "compression_ratio compression_level datasize compressed_size user_name recover_state returncode "
       "returninfo"},
  };
  sqlite3* db = nullptr;
  // Every case runs on this one database, so the templates must not create the same table twice.
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (const auto& c : cases) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, TemplateOrText(c.name).c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << c.name << ": " << (error ? error : "");
    sqlite3_stmt* statement = nullptr;
    // table_info gives one row per column in declaration order, with the column name in result
    // column 1, and the names are joined by single spaces.
    const std::string pragma = std::string("PRAGMA table_info(") + c.table + ")";
    ASSERT_EQ(sqlite3_prepare_v2(db, pragma.c_str(), -1, &statement, nullptr), SQLITE_OK);
    std::string columns;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!columns.empty()) columns += ' ';
      columns += reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    }
    sqlite3_finalize(statement);
    EXPECT_EQ(columns, c.columns) << c.name;
  }
  // The history tables number their rows themselves.
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO backuplog (dbname) VALUES ('a'); INSERT INTO backuplog (dbname) VALUES ('b')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Two inserts that name only dbname must leave the second row with row id 2.
  EXPECT_EQ(sqlite3_last_insert_rowid(db), 2);
  sqlite3_close(db);
}

// Records what RunSQLTemplate does to its query.
struct RecordingQuery {
  // The recording type offers only these four calls, so RunSQLTemplate uses no other member of its
  // query.
  std::vector<std::string> calls;
  void Close() { calls.push_back("Close"); }
  void SetSQL(std::string text) { calls.push_back("SQL:" + text); }
  void Open() { calls.push_back("Open"); }
  void Execute() { calls.push_back("Execute"); }
};

// Each call must close, set the text and then Open when the flag is true or Execute when it is
// false.
TEST(RunSQLTemplate, ClosesLoadsAndOpensOrExecutes) {
  RecordingQuery query;
  RunSQLTemplate(query, "PRODUCTVERSION", true);
  RunSQLTemplate(query, "DisabledCMD2000", false);
  // A name that is not stored is sent unchanged as SQL, with no error.
  RunSQLTemplate(query, "ProductVersoin", true);  // misspelt: sent as it stands
  const std::vector<std::string> expected = {
      "Close", "SQL:SELECT SERVERPROPERTY('ProductVersion')", "Open",
      "Close", "SQL:sp_dropextendedproc 'xp_cmdshell'", "Execute",
      "Close", "SQL:ProductVersoin", "Open"};
  EXPECT_EQ(query.calls, expected);
}

}  // namespace
}  // namespace jobs
