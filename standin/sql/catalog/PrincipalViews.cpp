// The views over logins, users, roles and schemas. A login outside sysadmin sees only
// itself and sa among the server principals.
#include "standin/sql/catalog/ViewFamilies.h"

namespace standin::sql::catalog {

// sys.server_principals, sys.sql_logins and sys.server_role_members, from master's logins.
std::vector<Row> ServerPrincipalRows(ViewSource& source, const std::string& view, const DatabaseEntry&) {
  std::vector<Row> rows;
  // One query, sorted by name, feeds all three views. Columns are read by position: 0 name, 1 sid,
  // 2 createdate, 3 dbname, 4 sysadmin.
  auto logins = source.Query("SELECT name, sid, createdate, dbname, sysadmin FROM " + source.MasterSchema() +
                             ".syslogins ORDER BY name");
  for (const auto& login : logins) {
    // The filter runs before the view is chosen, so for sys.server_role_members such a login also
    // sees at most its own membership and sa's.
    if (!source.sees_server_state() && !SameText(login[0].s, source.login_name()) && !SameText(login[0].s, "sa")) continue;
    if (view == "sys.server_role_members") {
      // Only sysadmin members appear, each tied to role principal 3, the id the role loop below
      // gives sysadmin (index 1 plus 2). The continue skips building a principal row for this
      // view.
      if (login[4].i) rows.push_back(Row{{"role_principal_id", I(3)}, {"member_principal_id", source.LoginId(login[0])}});
      continue;
    }
    Row r;
    r["name"] = login[0];
    // principal_id comes from LoginId rather than the query, so it is the same number
    // server_role_members uses as member_principal_id.
    r["principal_id"] = source.LoginId(login[0]);
    r["sid"] = login[1];
    r["type"] = T("S");
    r["type_desc"] = T("SQL_LOGIN");
    r["create_date"] = login[2];
    r["modify_date"] = login[2];
    r["default_database_name"] = login[3];
    r["default_language_name"] = T("us_english");
    rows.push_back(std::move(r));
  }
  static const char* const kRoles[] = {"public", "sysadmin", "securityadmin", "serveradmin", "setupadmin",
                                       "processadmin", "diskadmin", "dbcreator", "bulkadmin"};
  // Server roles take their dates from database id 1. FindDatabase's result is dereferenced
  // directly, so that database must exist whenever these views are read.
  const std::string created = source.catalog().FindDatabase(1)->crdate;
  // Roles are added only to sys.server_principals, after the logins, with ids 2 through 10 and a
  // one-byte sid holding the same number; for example, public is 2 and bulkadmin is 10. The bound
  // 9 must match the length of kRoles.
  for (int i = 0; view == "sys.server_principals" && i < 9; ++i) {
    Row r;
    r["name"] = T(kRoles[i]);
    r["principal_id"] = I(i + 2);
    r["sid"] = Value::Binary(std::string(1, static_cast<char>(i + 2)));
    r["type"] = T("R");
    r["type_desc"] = T("SERVER_ROLE");
    r["create_date"] = T(created);
    r["modify_date"] = T(created);
    rows.push_back(std::move(r));
  }
  return rows;
}

// sys.database_role_members: dbo in db_owner.
std::vector<Row> DatabaseRoleMemberRows(ViewSource&, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  // The one membership: dbo (1) in 16384, the id db_owner carries in sys.database_principals.
  rows.push_back(Row{{"role_principal_id", I(16384)}, {"member_principal_id", I(1)}});
  return rows;
}

// sys.database_principals: the fixed users and roles every database has.
std::vector<Row> DatabasePrincipalRows(ViewSource&, const std::string&, const DatabaseEntry& db) {
  std::vector<Row> rows;
  struct Principal {
    const char* name;
    int id;
    const char* type;
  } principals[] = {{"public", 0, "R"},          {"dbo", 1, "S"},
                    {"guest", 2, "S"},           {"INFORMATION_SCHEMA", 3, "S"},
                    {"sys", 4, "S"},             {"db_owner", 16384, "R"},
                    {"db_accessadmin", 16385, "R"}, {"db_securityadmin", 16386, "R"},
                    {"db_ddladmin", 16387, "R"}, {"db_backupoperator", 16389, "R"},
                    {"db_datareader", 16390, "R"}, {"db_datawriter", 16391, "R"},
                    {"db_denydatareader", 16392, "R"}, {"db_denydatawriter", 16393, "R"}};
  for (const Principal& p : principals) {
    const bool role = p.type[0] == 'R';
    Row r{{"name", T(p.name)}, {"principal_id", I(p.id)}, {"type", T(p.type)},
          {"type_desc", T(role ? "DATABASE_ROLE" : "SQL_USER")}, {"create_date", T(db.crdate)}, {"modify_date", T(db.crdate)},
          {"is_fixed_role", B(p.id >= 16384)}};
    if (role) r["owning_principal_id"] = I(1);
    else r["default_schema_name"] = T(p.id == 1 ? "dbo" : p.name);
    // Only dbo gets a sid, the single byte 0x01. Other rows leave the column out.
    if (p.id == 1) r["sid"] = Value::Binary(std::string(1, '\x01'));
    rows.push_back(std::move(r));
  }
  return rows;
}

// sys.schemas: the fixed schemas every database has.
std::vector<Row> SchemaRows(ViewSource&, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  struct Schema {
    const char* name;
    int id;
  } schemas[] = {{"dbo", 1},
                 {"guest", 2},
                 {"INFORMATION_SCHEMA", 3},
                 {"sys", 4},
                 {"db_owner", 16384},
                 {"db_accessadmin", 16385},
                 {"db_securityadmin", 16386},
                 {"db_ddladmin", 16387},
                 {"db_backupoperator", 16389},
                 {"db_datareader", 16390},
                 {"db_datawriter", 16391},
                 {"db_denydatareader", 16392},
                 {"db_denydatawriter", 16393}};
  // Each schema is owned by the principal with the same id, so these ids mirror
  // sys.database_principals. Public (0) has no schema.
  for (const Schema& s : schemas) rows.push_back(Row{{"name", T(s.name)}, {"schema_id", I(s.id)}, {"principal_id", I(s.id)}});
  return rows;
}

}  // namespace standin::sql::catalog
