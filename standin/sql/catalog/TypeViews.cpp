// The views over data types: sys.types and the old catalog's systypes.
#include "standin/sql/catalog/OdbcTypeInfo.h"

#include "standin/sql/catalog/ViewFamilies.h"

namespace standin::sql::catalog {
namespace {

// A row of systypes: the type with its old type code, its user type number and whether
// its values vary in length.
Row SystypesRow(const TypeFacts& t, bool sysname) {
  const std::string name = t.name;
  // Only these count as character types for prec. Text and ntext are collatable but keep their
  // precision of 0.
  const bool character = t.collatable && name != "text" && name != "ntext";
  const bool unicode = name == "nchar" || name == "nvarchar" || sysname;
  // The old type code defaults to the system type id and is replaced by name. Sysname takes 39,
  // the same code as varchar and nvarchar. No name matches two of the ifs.
  int old_type = t.system_type_id;
  if (name == "varchar" || name == "nvarchar" || name == "sql_variant" || sysname) old_type = 39;
  if (name == "char" || name == "nchar") old_type = 47;
  if (name == "varbinary") old_type = 37;
  if (name == "binary" || name == "timestamp") old_type = 45;
  if (name == "decimal") old_type = 55;
  if (name == "numeric") old_type = 63;
  int usertype = 0;
  // usertype is looked up by exact name in the full ODBC list, newer date types included. A name
  // absent there, such as xml, keeps 0. If several rows shared a name, the last would win.
  for (const OdbcTypeInfo& info : OdbcTypeInfos(true))
    if (name == info.type_name) usertype = info.usertype;
  Row r;
  r["name"] = T(name);
  r["xtype"] = I(t.system_type_id);
  // Sysname gets its own user type 256; every other type reuses its system id.
  r["xusertype"] = I(sysname ? 256 : t.system_type_id);
  r["length"] = I(t.max_length);
  r["xprec"] = I(t.precision);
  r["xscale"] = I(t.scale);
  r["collationid"] = t.collatable ? I(872468488) : Value::Null();
  r["usertype"] = I(usertype);
  r["variable"] = B(name == "varchar" || name == "nvarchar" || name == "varbinary" || sysname);
  r["allownulls"] = B(!sysname);
  r["type"] = I(old_type);
  // Unicode lengths are in bytes, so prec halves them: nvarchar's 8000 gives 4000 and sysname's
  // 256 gives 128. Varchar keeps 8000, and non-character types use their precision.
  r["prec"] = I(character ? (unicode ? t.max_length / 2 : t.max_length) : t.precision);
  // Scale is set only for the four exact-numeric types, each of which has a nonzero precision in
  // the table.
  r["scale"] = t.precision > 0 && (name == "decimal" || name == "numeric" || name == "money" || name == "smallmoney")
                   ? I(t.scale)
                   : Value::Null();
  if (t.collatable) r["collation"] = T(kServerCollation);
  return r;
}

}  // namespace

const std::vector<TypeFacts>& SystemTypes() {
  // The order here is the row order of sys.types and systypes, and FactsOf's fallback relies on
  // image staying first. Fields are name, system type id, max length, precision, scale and whether
  // the type is collatable.
  static const std::vector<TypeFacts> types = {
      {"image", 34, 16, 0, 0, false},        {"text", 35, 16, 0, 0, true},
      {"uniqueidentifier", 36, 16, 0, 0, false}, {"tinyint", 48, 1, 3, 0, false},
      {"smallint", 52, 2, 5, 0, false},      {"int", 56, 4, 10, 0, false},
      {"smalldatetime", 58, 4, 16, 0, false}, {"real", 59, 4, 24, 0, false},
      {"money", 60, 8, 19, 4, false},        {"datetime", 61, 8, 23, 3, false},
      {"float", 62, 8, 53, 0, false},        {"sql_variant", 98, 8016, 0, 0, false},
      {"ntext", 99, 16, 0, 0, true},         {"bit", 104, 1, 1, 0, false},
      {"decimal", 106, 17, 38, 38, false},   {"numeric", 108, 17, 38, 38, false},
      {"smallmoney", 122, 4, 10, 4, false},  {"bigint", 127, 8, 19, 0, false},
      {"varbinary", 165, 8000, 0, 0, false}, {"varchar", 167, 8000, 0, 0, true},
      {"binary", 173, 8000, 0, 0, false},    {"char", 175, 8000, 0, 0, true},
      {"timestamp", 189, 8, 0, 0, false},    {"nvarchar", 231, 8000, 0, 0, true},
      {"nchar", 239, 8000, 0, 0, true},      {"xml", 241, -1, 0, 0, false},
      {"date", 40, 3, 10, 0, false},         {"time", 41, 5, 16, 7, false},
      {"datetime2", 42, 8, 27, 7, false},    {"datetimeoffset", 43, 10, 34, 7, false},
  };
  return types;
}

const TypeFacts& FactsOf(const char* name) {
  for (const TypeFacts& t : SystemTypes())
    if (SameText(t.name, name)) return t;
  // An unknown name returns image's facts instead of failing.
  return SystemTypes().front();
}


// sys.types: the system types and sysname.
std::vector<Row> TypeRows(ViewSource&, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  for (const TypeFacts& t : SystemTypes()) {
    Row r;
    r["name"] = T(t.name);
    r["system_type_id"] = I(t.system_type_id);
    r["user_type_id"] = I(t.system_type_id);
    r["max_length"] = I(t.max_length);
    r["precision"] = I(t.precision);
    r["scale"] = I(t.scale);
    if (t.collatable) r["collation_name"] = T(kServerCollation);
    rows.push_back(std::move(r));
  }
  // Sysname is appended after the system types as an nvarchar (231) with its own user type 256,
  // 256 bytes long and not nullable. It is the only row that sets is_nullable.
  rows.push_back(Row{{"name", T("sysname")}, {"system_type_id", I(231)}, {"user_type_id", I(256)}, {"max_length", I(256)},
                     {"precision", I(0)}, {"scale", I(0)}, {"collation_name", T(kServerCollation)}, {"is_nullable", I(0)}});
  return rows;
}

// systypes: the same types as the old catalog describes them.
std::vector<Row> SystypeRows(ViewSource&, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  // A copy, so appending sysname leaves the shared table unchanged.
  std::vector<TypeFacts> types = SystemTypes();
  types.push_back({"sysname", 231, 256, 0, 0, true});
  // The sysname flag is decided by name, so only the appended entry gets sysname's treatment.
  for (const TypeFacts& t : types) rows.push_back(SystypesRow(t, std::string(t.name) == "sysname"));
  return rows;
}

}  // namespace standin::sql::catalog
