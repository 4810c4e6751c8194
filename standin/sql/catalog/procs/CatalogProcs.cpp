// The table of procedures over the catalog, their arguments, and the pieces the families share.
#include <algorithm>

#include "standin/sql/catalog/procs/ProcFamilies.h"

namespace standin::sql::catalog {

// Positional arguments fill `parameters` in order, and only they advance `place`, so a named
// argument between them does not use up a slot: for sp_columns 'T', @column_name = 'x', 'dbo' the
// value 'dbo' lands in @table_owner. A parameter given twice keeps its last value.
ProcArgs::ProcArgs(const std::string& procedure, const std::vector<std::string>& parameters,
                   const std::vector<ProcArg>& args) {
  size_t place = 0;
  for (const auto& a : args) {
    if (a.name.empty()) {
      if (place >= parameters.size()) throw SqlError{8144, 16, FormatMessage(kTooManyArguments, {procedure})};
      values_[parameters[place++]] = a.value;
      continue;
    }
    // Named arguments match case-insensitively but are stored under the table's own spelling,
    // which is the key that Get and Text look up.
    auto known = std::find_if(parameters.begin(), parameters.end(), [&](const std::string& p) { return SameText(p, a.name); });
    if (known == parameters.end()) throw SqlError{8145, 16, FormatMessage(kNotAParameter, {a.name, procedure})};
    values_[*known] = a.value;
  }
}

// The map lookup is exact, so callers pass the parameter as the procedure table spells it.
Value ProcArgs::Get(const std::string& parameter) const {
  auto it = values_.find(parameter);
  return it == values_.end() ? Value::Null() : it->second;
}

std::optional<std::string> ProcArgs::Text(const std::string& parameter) const {
  Value v = Get(parameter);
  if (v.is_null()) return std::nullopt;
  return ValueToText(v);
}

// The comparison is exact, so the caller lowers the name first. sp_who2 and the _100 variants
// share runners with their base procedures, and a runner that must tell them apart reads
// ProcCall::name.
const ProcSpec* FindProc(const std::string& lower_name) {
  static const std::vector<std::string> kProcedureColumnParameters = {
      "@procedure_name", "@procedure_owner", "@procedure_qualifier", "@column_name", "@ODBCVer", "@fUsePattern"};
  static const std::vector<ProcSpec> kProcedures = {
      {"sp_who", {"@loginame"}, Who},
      {"sp_who2", {"@loginame"}, Who},
      {"sp_helpdb", {"@dbname"}, HelpDatabase, true},
      {"sp_spaceused", {"@objname", "@updateusage"}, SpaceUsed, true},
      {"sp_databases", {}, Databases, true},
      {"sp_tables", {"@table_name", "@table_owner", "@table_qualifier", "@table_type", "@fUsePattern"}, Tables},
      {"sp_columns", {"@table_name", "@table_owner", "@table_qualifier", "@column_name", "@ODBCVer"}, Columns},
      {"sp_help", {"@objname"}, Help},
      {"sp_helptext", {"@objname", "@columnname"}, HelpText},
      {"sp_datatype_info", {"@data_type", "@ODBCVer"}, DataTypeInfo},
      {"sp_datatype_info_100", {"@data_type", "@ODBCVer"}, DataTypeInfo},
      {"sp_sproc_columns", kProcedureColumnParameters, ProcedureColumns},
      {"sp_sproc_columns_100", kProcedureColumnParameters, ProcedureColumns},
  };
  for (const ProcSpec& p : kProcedures)
    if (lower_name == p.name) return &p;
  return nullptr;
}

// Pads with spaces up to `length` but never shortens a longer string.
Value Padded(std::string s, size_t length) {
  if (s.size() < length) s.append(length - s.size(), ' ');
  return Value::Text(std::move(s));
}

// Only trailing spaces are removed, so a padded code such as 'U ' compares equal to 'U'.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// `columns` and `rest` are pasted into the SQL text as given. `rest` carries any WHERE or ORDER BY
// and may be empty.
std::vector<std::vector<Value>> ReadView(const ProcCall& call, const char* schema, const char* view,
                                         const std::string& columns, const std::string& rest) {
  return call.source.Query("SELECT " + columns + " FROM " + call.source.ViewTable(ObjectName{call.db.name, schema, view}) +
                           " " + rest);
}

// The result columns by index are: 0 catalog, 1 schema, 2 table, 3 column, 4 type name, 5
// max_length, 6 precision, 7 scale, 8 is_nullable, 9 default, 10 ordinal, 11 is_identity, 12
// collation and 13 object type. HelpTable and Columns read them by these positions. Objects are
// joined by table name alone, and sys.columns by column_id equal to ORDINAL_POSITION.
std::vector<std::vector<Value>> TableColumnRows(const ProcCall& call) {
  const std::string objects = call.source.ViewTable(ObjectName{call.db.name, "sys", "objects"});
  const std::string columns = call.source.ViewTable(ObjectName{call.db.name, "sys", "columns"});
  const std::string described = call.source.ViewTable(ObjectName{call.db.name, "INFORMATION_SCHEMA", "COLUMNS"});
  return call.source.Query(
      "SELECT i.TABLE_CATALOG, i.TABLE_SCHEMA, i.TABLE_NAME, i.COLUMN_NAME, i.DATA_TYPE, c.max_length, c.precision, "
      "c.scale, c.is_nullable, i.COLUMN_DEFAULT, i.ORDINAL_POSITION, c.is_identity, c.collation_name, o.type "
      "FROM " + described + " AS i JOIN " + objects + " AS o ON o.name = i.TABLE_NAME AND o.type IN ('U', 'V') JOIN " +
      columns + " AS c ON c.object_id = o.object_id AND c.column_id = i.ORDINAL_POSITION "
      "ORDER BY i.TABLE_NAME, i.ORDINAL_POSITION");
}

// Each page counts as 8 KB, so 3 pages give "24 KB".
std::string Kilobytes(int64_t pages) { return std::to_string(pages * 8) + " KB"; }

}  // namespace standin::sql::catalog
