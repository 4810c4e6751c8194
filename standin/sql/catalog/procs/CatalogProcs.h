#pragma once
// The system procedures over the catalog: sp_who, sp_who2, sp_helpdb, sp_spaceused,
// sp_databases, sp_tables, sp_columns, sp_sproc_columns, sp_datatype_info (which ODBC's
// SQLTables, SQLColumns, SQLProcedureColumns and SQLGetTypeInfo call), sp_help and
// sp_helptext, as a table from procedure name to its parameters and the function that runs
// it. Each reads the catalog views (CatalogViews.h), so it shows what they show to the
// caller; called as db..sp_tables, one reads that database.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/catalog/procs/ProcSource.h"

namespace standin::sql::catalog {

// An argument as the call gives it: by parameter name, or by place when the name is empty.
struct ProcArg {
  std::string name;
  Value value;
};

// The arguments of a procedure by parameter name or place; an argument the procedure does
// not have is refused (8144, 8145), never ignored.
class ProcArgs {
 public:
  ProcArgs(const std::string& procedure, const std::vector<std::string>& parameters, const std::vector<ProcArg>& args);
  Value Get(const std::string& parameter) const;  // NULL when not given
  std::optional<std::string> Text(const std::string& parameter) const;  // nullopt when NULL or not given

 private:
  std::map<std::string, Value> values_;
};

// One call of a procedure: what it reads, where its output goes, and what it was given.
struct ProcCall {
  ProcSource& source;
  ProcOutput& out;
  const std::string& name;  // lower case, as the table spells it
  const ProcArgs& args;
  const DatabaseEntry& db;  // the database it was called in (db..sp_tables), else the current one
};

using ProcRunner = void (*)(const ProcCall& call);

struct ProcSpec {
  const char* name;
  std::vector<std::string> parameters;  // in the order positional arguments fill them
  ProcRunner run;
  bool reads_file_sizes = false;  // the files are grown to their data before it runs
};

// The procedure `lower_name` names, or null for any other name.
const ProcSpec* FindProc(const std::string& lower_name);

}  // namespace standin::sql::catalog
