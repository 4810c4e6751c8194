#pragma once
// What the catalog views read of the session that builds them: the server's catalog, the
// session's own SQLite connection and state, and the facts of its tables that only the
// session can read (keys, collations, the procedures' table). The session implements it;
// a view's rows are made on the session's thread, while the statement that reads them runs.
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/catalog/CatalogViews.h"
#include "standin/sql/parse/Ast.h"
#include "standin/sql/store/Catalog.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql::catalog {

// A table's PRIMARY KEY as sys.indexes and sys.index_columns show it.
struct PrimaryKey {
  struct Column {
    std::string name;
    bool descending = false;
  };
  std::string name;
  int index_id = 1;  // 1: clustered; 2: not
  std::vector<Column> columns;  // in key order
};

class ViewSource {
 public:
  virtual ~ViewSource() = default;

  virtual Catalog& catalog() = 0;
  // A query on the session's connection, which has the databases attached.
  virtual std::vector<std::vector<Value>> Query(const std::string& sql) = 0;
  // The schema of master's primary file, attached when it was not.
  virtual std::string MasterSchema() = 0;
  // The schemas of every data file of `db`, attached when they were not.
  virtual std::vector<std::string> SchemasOf(const DatabaseEntry& db) = 0;
  // The table of `db`'s procedures; empty when it has none.
  virtual std::string ProcedureTable(const DatabaseEntry& db) = 0;
  virtual std::optional<PrimaryKey> PrimaryKeyOf(const DatabaseEntry& db, const std::string& table) = 0;
  virtual std::vector<UniqueKey> UniqueKeysOf(const DatabaseEntry& db, const std::string& table) = 0;
  // The collation a column was declared with; empty when none of the engine's.
  virtual std::string DeclaredCollation(const std::string& schema, const std::string& table, const std::string& column) = 0;
  virtual std::vector<std::string> ExtendedProcedureNames() = 0;

  // The session itself.
  virtual bool sees_server_state() const = 0;  // VIEW SERVER STATE: sysadmin
  virtual int spid() const = 0;
  virtual std::string login_name() const = 0;
  virtual int database_id() const = 0;
  virtual int transaction_count() const = 0;
  virtual int isolation_level() const = 0;  // as sys.dm_exec_sessions numbers it
  // This session's SET options, as sys.dm_exec_sessions and sys.dm_exec_requests show them.
  virtual void AddOptionValues(Row& row) const = 0;
  virtual Value LoginId(const Value& login) = 0;   // SUSER_ID
  virtual Value LoginSid(const Value& login) = 0;  // SUSER_SID
};

}  // namespace standin::sql::catalog
