// Every server template of the store, run against the stand-in through the client the
// console uses, yields the columns its readers take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StandinFixture.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {
namespace {

constexpr int kProcedureNotFound = 2812;

// Templates whose procedures come with the stand-in's SQL Server Agent; until then the
// stand-in answers that it has no such procedure.
bool AwaitsStandinAgent(const std::string& name) { return name == "SQLAgentState" || name == "GetJobs"; }

struct TemplateCase {
  const char* name;
  bool open;                          // a result set is expected
  std::vector<const char*> columns;   // read by name; "" = read by position only
};

// The templates and what their readers take from them.
const TemplateCase kTemplates[] = {
    {"IsAdminMember", true, {""}},
    {"ProductVersion", true, {""}},
    {"InstanceName", true, {"InstanceName"}},
    {"Collation", true, {""}},
    {"IsClustered", true, {""}},
    {"Platform", true, {"Character_Value"}},
    {"SQLAgentState", true, {""}},
    {"TimeZone", true, {"OFFSET"}},
    {"SQLServerDirectory", true, {"DataDirectory", "LogDirectory"}},
    {"DatabaseInfo",
     true,
     {"DatabaseName", "IsSystemDatabase", "IsInLoad", "IsInStandby", "IsOnline", "IsOffline", "IsRestoring",
      "IsRecovering", "IsSuspect", "IsEmergency", "IsReadOnly", "IsPublished", "IsSubscribed", "CreationDate",
      "FileName", "Collation", "RecoveryModel", "Version"}},
    {"DataSize", true, {"name", "size", "REMARKS"}},
    {"LogSize", true, {"", ""}},
    {"MasterFilePath", true, {"Filename"}},
    {"ServiceInstalled", true, {"Installed"}},
    {"GetJobs", true, {"job_id", "name"}},
    {"GetLoginName", true, {""}},
    {"GetFileGroups", true, {"Name", "ID", "IsDefault", "ReadOnly", "Size"}},
    {"GetFiles",
     true,
     {"Name", "AvailableSpace", "FileName", "Growth", "GrowthType", "ID", "IsPrimaryFile", "MaxSize", "Size",
      "UsedSpace", "groupname", "groupid"}},
    {"GetSysFiles", true, {"name", "filename"}},
    // The switches in the order the installation uses them: xp_cmdshell and the automation
    // procedures are advanced options, seen only while advanced options are shown.
    {"GetSAO", true, {"config_value"}},
    {"EnabledSAO", false, {}},
    {"GetCMD", true, {"config_value"}},
    {"EnabledCMD", false, {}},
    {"DisabledCMD", false, {}},
    {"GetOAP", true, {"config_value"}},
    {"EnabledOAP", false, {}},
    {"DisabledOAP", false, {}},
    {"GetCMD2000", true, {"config_value"}},
    {"DisabledSAO", false, {}},
};

using SqlTemplatesStandin = StandinTest;

TEST_F(SqlTemplatesStandin, EveryServerTemplateYieldsTheColumnsItsReadersTake) {
  SqlConnection connection(Login());
  SqlQuery query(connection);
  // GetJobs lists jobs: give it one to list.
  query.SetSQL("exec msdb..sp_add_job @job_name = N'Probe'");
  query.Execute();
  for (const TemplateCase& c : kTemplates) {
    SCOPED_TRACE(c.name);
    try {
      RunSQLTemplate(query, c.name, c.open);
    } catch (const SqlError& e) {
      if (!(AwaitsStandinAgent(c.name) && e.number() == kProcedureNotFound)) ADD_FAILURE() << e.what();
      continue;
    }
    if (!c.open) continue;
    ASSERT_GE(query.FieldCount(), static_cast<int>(c.columns.size()));
    ASSERT_FALSE(query.Eof()) << "no row";
    for (const char* column : c.columns) {
      if (*column) {
        EXPECT_TRUE(query.HasField(column)) << column;
      }
    }
  }
}

}  // namespace
}  // namespace jobs
