// sp_helptext and sp_help: an object's text, and what an object or the database holds.
#include <algorithm>
#include <cstdio>

#include "standin/sql/catalog/procs/ProcFamilies.h"

namespace standin::sql::catalog {

namespace {

// sp_help's word for an object's type.
const char* HelpType(const std::string& type) {
  // The code is trimmed so padded codes match. Any code not listed here is called "system table".
  const std::string t = Trimmed(type);
  if (t == "U") return "user table";
  if (t == "V") return "view";
  if (t == "P") return "stored procedure";
  if (t == "X") return "extended stored proc";
  if (t == "PK") return "primary key cns";
  if (t == "UQ") return "unique key cns";
  return "system table";
}

SqlError NoSuchObject(const std::string& object, const DatabaseEntry& db) {
  return SqlError{15009, 16, "The object '" + object + "' does not exist in database '" + db.name +
                                 "' or is invalid for this operation."};
}

// sp_help of a table or view: its columns, identity and rowguidcol; of a table, its file
// group, indexes and constraints too.
void HelpTable(const ProcCall& call, const std::vector<Value>& object, const std::string& type) {
  // `object` is one sys.objects row as Help reads it: 0 name, 1 type, 2 create_date, 3 object_id,
  // 4 parent_object_id.
  std::vector<std::vector<Value>> columns;
  std::optional<std::vector<Value>> identity;
  for (const auto& c : TableColumnRows(call)) {
    // The columns of every table come back, so this object's columns are picked out by table name,
    // case-insensitively.
    if (!SameText(c[2].s, object[0].s)) continue;
    const std::string t = c[4].s;
    const bool fixed = t == "char" || t == "nchar" || t == "binary";
    const bool variable = t == "varchar" || t == "nvarchar" || t == "varbinary";
    // Numeric covers every type except the character, binary, sql_variant and uniqueidentifier
    // ones, so date types get a precision too.
    const bool numeric = !fixed && !variable && t != "sql_variant" && t != "uniqueidentifier";
    char prec[24] = "     ", scale[24] = "     ";
    // The value is left-aligned in five characters, so precision 10 gives "10   ". A precision of
    // 0 leaves the five blanks.
    if (numeric && c[6].i > 0) std::snprintf(prec, sizeof prec, "%-5lld", static_cast<long long>(c[6].i));
    // float and real show a precision but keep a blank scale.
    if (numeric && c[6].i > 0 && t != "float" && t != "real") std::snprintf(scale, sizeof scale, "%-5lld", static_cast<long long>(c[7].i));
    if (!numeric || c[6].i == 0) std::snprintf(scale, sizeof scale, "%s", "     ");
    // TrimTrailingBlanks and FixedLenNullInSource show "no" for character and binary types and
    // "(n/a)" for all others.
    const Value applies = fixed || variable ? T("no") : T("(n/a)");
    columns.push_back({c[3], T(t), T("no"), c[5], T(prec), T(scale), T(c[8].i ? "yes" : "no"), applies, applies, c[12]});
    // Seed and increment are always shown as "1" and Not For Replication as 0. With several
    // identity columns, the last one in ordinal order is reported.
    if (c[11].i) identity = std::vector<Value>{c[3], T("1"), T("1"), I(0)};
  }
  call.out.Send({Col("Column_name", SqlType::NVarChar, 128), Col("Type", SqlType::NVarChar, 128),
                 Col("Computed", SqlType::VarChar, 35), Col("Length", SqlType::Int), Col("Prec", SqlType::Char, 5),
                 Col("Scale", SqlType::Char, 5), Col("Nullable", SqlType::VarChar, 35),
                 Col("TrimTrailingBlanks", SqlType::VarChar, 35), Col("FixedLenNullInSource", SqlType::VarChar, 35),
                 Col("Collation", SqlType::NVarChar, 128)},
                columns);
  ColumnInfo seed = Col("Seed", SqlType::Numeric), increment = Col("Increment", SqlType::Numeric);
  seed.precision = increment.precision = 38;
  call.out.Send({Col("Identity", SqlType::NVarChar, 128), seed, increment, Col("Not For Replication", SqlType::Int)},
                {identity ? *identity
                          : std::vector<Value>{T("No identity column defined."), Value::Null(), Value::Null(), Value::Null()}});
  call.out.Send({Col("RowGuidCol", SqlType::NVarChar, 128)}, {{T("No rowguidcol column defined.")}});
  // A view stops after the RowGuidCol set; only tables go on to file group, indexes and
  // constraints.
  if (type == "V") return;
  call.out.Send({Col("Data_located_on_filegroup", SqlType::NVarChar, 128)}, {{T("PRIMARY")}});
  // Rows with index_id 0 are left out, and the rest come in name order.
  auto indexes = ReadView(call, "sys", "indexes", "name, index_id, is_unique, is_primary_key, is_unique_constraint",
                          "WHERE object_id = " + std::to_string(object[3].i) + " AND index_id > 0 ORDER BY name");
  const std::string table_name = object[0].s;
  const std::optional<PrimaryKey> key = call.source.PrimaryKeyOf(call.db, table_name);
  const std::vector<UniqueKey> unique = call.source.UniqueKeysOf(call.db, table_name);
  // Lists, comma-separated, the columns of the primary or unique key whose name matches the index.
  // A descending primary-key column is marked "(-)": a key on a and b descending gives "a, b(-)".
  // A name matching neither gives an empty string.
  auto keys_of = [&](const std::string& index) {
    std::string out;
    if (key && SameText(key->name, index))
      for (const auto& c : key->columns) out += (out.empty() ? "" : ", ") + c.name + (c.descending ? "(-)" : "");
    for (const UniqueKey& u : unique)
      if (SameText(u.name, index))
        for (const auto& c : u.columns) out += (out.empty() ? "" : ", ") + c;
    return out;
  };
  // With no indexes, two messages take the place of both the index and the constraint result sets.
  if (indexes.empty()) {
    call.out.Inform("The object '" + table_name + "' does not have any indexes, or you do not have permissions.");
    call.out.Inform("No constraints are defined on object '" + table_name + "', or you do not have permissions.");
  } else {
    std::vector<std::vector<Value>> rows;
    for (const auto& index : indexes) {
      // index_id 1 is described as clustered and any other id as nonclustered.
      std::string description = index[1].i == 1 ? "clustered" : "nonclustered";
      if (index[2].i) description += ", unique";
      if (index[3].i) description += ", primary key";
      if (index[4].i) description += ", unique key";
      rows.push_back({index[0], T(description + " located on PRIMARY"), T(keys_of(index[0].s))});
    }
    call.out.Send({Col("index_name", SqlType::NVarChar, 128), Col("index_description", SqlType::VarChar, 210),
                   Col("index_keys", SqlType::NVarChar, 2126)},
                  rows);
    std::vector<std::vector<Value>> constraints;
    // Every index is also reported as a constraint: PRIMARY KEY when it is the primary key, UNIQUE
    // otherwise.
    for (const auto& index : indexes) {
      const std::string kind = index[3].i ? "PRIMARY KEY" : "UNIQUE";
      constraints.push_back({T(kind + (index[1].i == 1 ? " (clustered)" : " (non-clustered)")), index[0], T("(n/a)"),
                             T("(n/a)"), T("(n/a)"), T("(n/a)"), T(keys_of(index[0].s))});
    }
    call.out.Send({Col("constraint_type", SqlType::NVarChar, 146), Col("constraint_name", SqlType::NVarChar, 128),
                   Col("delete_action", SqlType::NVarChar, 9), Col("update_action", SqlType::NVarChar, 9),
                   Col("status_enabled", SqlType::VarChar, 8), Col("status_for_replication", SqlType::VarChar, 19),
                   Col("constraint_keys", SqlType::NVarChar, 2126)},
                  constraints);
  }
  // The foreign-key message is sent for every table, whether or not it has indexes.
  call.out.Inform("No foreign keys reference table '" + table_name + "', or you do not have permissions.");
}

}  // namespace

void HelpText(const ProcCall& call) {
  const std::optional<std::string> object = call.args.Text("@objname");
  if (!object) throw SqlError{201, 16, "Procedure or function 'sp_helptext' expects parameter '@objname', which was not supplied."};
  // Only the object part of a possibly qualified name is used for the lookup.
  const std::string name = ObjectNameFromText(*object).name;
  std::optional<int64_t> id;
  // The name is compared exactly through the bound parameter ?1. When several objects match, the
  // last object_id read wins.
  for (const auto& o : call.source.Query("SELECT object_id FROM " + call.source.ViewTable(ObjectName{call.db.name, "sys", "objects"}) +
                                         " WHERE name = ?1", {T(name)}))
    id = o[0].i;
  if (!id) throw NoSuchObject(*object, call.db);
  auto text = call.source.Query("SELECT definition FROM " + call.source.ViewTable(ObjectName{call.db.name, "sys", "sql_modules"}) +
                                " WHERE object_id = ?1", {I(*id)});
  // A missing module row and a NULL definition both fail with 15197.
  if (text.empty() || text[0][0].is_null()) throw SqlError{15197, 16, "There is no text for object '" + *object + "'."};
  // One row per line, each with its line end, as the procedure's text was sent.
  std::vector<std::vector<Value>> lines;
  const std::string& definition = text[0][0].s;
  // Each piece ends just after its '\n', and a last line without one is kept as it is: "a\nb"
  // gives "a\n" and "b". An empty definition gives no rows.
  for (size_t at = 0; at < definition.size();) {
    size_t end = definition.find('\n', at);
    end = end == std::string::npos ? definition.size() : end + 1;
    lines.push_back({T(definition.substr(at, end - at))});
    at = end;
  }
  call.out.Send({Col("Text", SqlType::NVarChar, 255)}, lines);
}

// sp_help: every object without an argument; a table's or view's columns, identity,
// file group, indexes and constraints with one; a procedure's header row.
void Help(const ProcCall& call) {
  const std::optional<std::string> object = call.args.Text("@objname");
  // sys.objects is read before the branch because both forms use it, in name order.
  auto objects = ReadView(call, "sys", "objects", "name, type, create_date, object_id, parent_object_id", "ORDER BY name");
  if (!object) {
    std::vector<std::vector<Value>> rows;
    // Every object is listed with owner dbo and its type word from HelpType.
    for (const auto& o : objects) rows.push_back({o[0], T("dbo"), T(HelpType(o[1].s))});
    call.out.Send({Col("Name", SqlType::NVarChar, 128), Col("Owner", SqlType::NVarChar, 128),
                   Col("Object_type", SqlType::NVarChar, 31)},
                  rows);
    // The user-type result set is always sent, and it is always empty.
    call.out.Send({Col("User_type", SqlType::NVarChar, 128), Col("Storage_type", SqlType::NVarChar, 128),
                   Col("Length", SqlType::SmallInt), Col("Prec", SqlType::Int), Col("Scale", SqlType::Int),
                   Col("Nullable", SqlType::VarChar, 35), Col("Default_name", SqlType::NVarChar, 128),
                   Col("Rule_name", SqlType::NVarChar, 128), Col("Collation", SqlType::NVarChar, 128)},
                  {});
    return;
  }
  const ObjectName target = ObjectNameFromText(*object);
  // The object part is matched case-insensitively, and the first match in name order is used.
  auto found = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return SameText(o[0].s, target.name); });
  if (found == objects.end()) throw NoSuchObject(*object, call.db);
  const std::string type = Trimmed((*found)[1].s);
  call.out.Send({Col("Name", SqlType::NVarChar, 128), Col("Owner", SqlType::NVarChar, 128), Col("Type", SqlType::NVarChar, 31),
                 Col("Created_datetime", SqlType::DateTime)},
                {{(*found)[0], T("dbo"), T(HelpType(type)), (*found)[2]}});
  // Objects other than tables and views get only the header row.
  if (type == "U" || type == "V") HelpTable(call, *found, type);
}

}  // namespace standin::sql::catalog
