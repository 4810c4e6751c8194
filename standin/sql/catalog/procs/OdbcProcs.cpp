// The procedures ODBC's catalog functions call: sp_datatype_info (SQLGetTypeInfo), sp_tables
// (SQLTables), sp_columns (SQLColumns) and sp_sproc_columns (SQLProcedureColumns).
#include <algorithm>

#include "standin/sql/catalog/OdbcTypeInfo.h"
#include "standin/sql/catalog/procs/ProcFamilies.h"
#include "standin/sql/eval/LikePattern.h"

namespace standin::sql::catalog {

namespace {

// ODBC's description of a column type, as sp_columns gives it (ODBC 3 codes for the
// date types when the caller asks with @ODBCVer = 3).
struct OdbcType {
  // The same code fills DATA_TYPE and SQL_DATA_TYPE, except for datetime and smalldatetime, where
  // they differ.
  int data_type = 0;
  int sql_data_type = 0;
  // Left empty, and so NULL in the result, for every type except datetime and smalldatetime.
  std::optional<int> datetime_sub;
  int precision = 0;
  int length = 0;
  // scale and radix stay empty, and so read as NULL, unless a branch sets them. The character,
  // binary and uniqueidentifier types set neither, float and real clear scale, and bit clears
  // radix.
  std::optional<int> scale;
  std::optional<int> radix;
  int ss_data_type = 0;
};

// Maps a type name in any case, with its catalog max_length (bytes, negative for max), precision
// and scale. Any name not listed falls into the sql_variant branch.
OdbcType OdbcTypeOf(const std::string& type, int max_length, int precision, int scale, bool nullable, int odbc_version) {
  OdbcType t;
  const std::string n = LowerText(type);
  // Fills the fields the numeric types share: one code for both DATA_TYPE and SQL_DATA_TYPE, scale
  // 0 and radix 10. The second ss code is chosen when the column allows NULL.
  auto exact = [&](int data_type, int digits, int bytes, int ss, int ss_nullable) {
    t.data_type = t.sql_data_type = data_type;
    t.precision = digits;
    t.length = bytes;
    t.scale = 0;
    t.radix = 10;
    t.ss_data_type = nullable ? ss_nullable : ss;
  };
  // nchar and nvarchar store two bytes per character, so nvarchar(50) with max_length 100 gives
  // 50. A negative max_length (max) gives 2147483647. Only the character branch reads this value.
  const int chars = max_length < 0 ? 2147483647 : n == "nchar" || n == "nvarchar" ? max_length / 2 : max_length;
  if (n == "int") exact(4, 10, 4, 56, 38);
  else if (n == "smallint") exact(5, 5, 2, 52, 38);
  else if (n == "tinyint") exact(-6, 3, 1, 48, 38);
  else if (n == "bigint") exact(-5, 19, 8, 63, 108);
  else if (n == "bit") {
    exact(-7, 1, 1, 50, 50);
    t.radix.reset();
  } else if (n == "decimal" || n == "numeric") {
    // The length is the precision plus two, so decimal(10,2) gives 12.
    exact(n == "decimal" ? 3 : 2, precision, precision + 2, n == "decimal" ? 55 : 63, n == "decimal" ? 106 : 108);
    t.scale = scale;
  } else if (n == "money" || n == "smallmoney") {
    // money and smallmoney share DATA_TYPE 3 with decimal, with a fixed precision of 19 or 10 and
    // a scale of 4.
    exact(3, n == "money" ? 19 : 10, n == "money" ? 21 : 12, n == "money" ? 60 : 122, 110);
    t.scale = 4;
  } else if (n == "float" || n == "real") {
    exact(n == "float" ? 6 : 7, n == "float" ? 15 : 7, n == "float" ? 8 : 4, n == "float" ? 62 : 59, 109);
    t.scale.reset();
  } else if (n == "datetime" || n == "smalldatetime") {
    // DATA_TYPE depends on @ODBCVer: 93 for version 3 and above, 11 below. SQL_DATA_TYPE is 9
    // either way, with subcode 3.
    t.data_type = odbc_version >= 3 ? 93 : 11;
    t.sql_data_type = 9;
    t.datetime_sub = 3;
    t.precision = n == "datetime" ? 23 : 16;
    t.length = 16;
    t.scale = n == "datetime" ? 3 : 0;
    t.ss_data_type = nullable ? 111 : 61;
  } else if (n == "char" || n == "varchar" || n == "nchar" || n == "nvarchar") {
    const bool unicode = n[0] == 'n';
    const bool fixed = n == "char" || n == "nchar";
    // The code is chosen by max first (negative max_length), then by fixed or variable, then by
    // unicode.
    t.data_type = t.sql_data_type = max_length < 0 ? (unicode ? -10 : -1) : fixed ? (unicode ? -8 : 1) : (unicode ? -9 : 12);
    t.precision = chars;
    // LENGTH stays in bytes while PRECISION counts characters.
    t.length = max_length < 0 ? 2147483647 : max_length;
    t.ss_data_type = fixed ? 47 : 39;
  } else if (n == "binary" || n == "varbinary") {
    t.data_type = t.sql_data_type = max_length < 0 ? -4 : n == "binary" ? -2 : -3;
    t.precision = t.length = max_length < 0 ? 2147483647 : max_length;
    t.ss_data_type = n == "binary" ? 45 : 37;
  } else if (n == "uniqueidentifier") {
    t.data_type = t.sql_data_type = -11;
    t.precision = 36;
    t.length = 16;
    t.ss_data_type = 0;
  } else {  // sql_variant
    t.data_type = t.sql_data_type = -150;
    t.precision = t.length = 8000;
    t.scale = 0;
    t.radix = 10;
    t.ss_data_type = 39;
  }
  return t;
}

// Tests the ss codes set by the char, varchar, binary and varbinary branches. sql_variant also
// gets 39, which is why Columns excludes it by name.
bool IsCharacterOrBinary(const OdbcType& t) {
  return t.ss_data_type == 47 || t.ss_data_type == 39 || t.ss_data_type == 45 || t.ss_data_type == 37;
}

// An empty optional becomes NULL.
Value Opt(const std::optional<int>& v) { return v ? Value::Int(*v) : Value::Null(); }
Value TextOrNull(const char* v) { return v ? Value::Text(v) : Value::Null(); }

// Bytes a parameter of the type takes at most, as sp_sproc_columns' LENGTH starts from.
int ParameterBytes(const TypeName& t) {
  // kMaxSize maps to -1, which OdbcTypeOf reads as a (max) type.
  if (t.size == kMaxSize) return -1;
  if (IsTextType(t.type) || t.type == SqlType::Binary || t.type == SqlType::VarBinary) {
    // A size of 0 counts as 1. nchar and nvarchar are doubled, so nvarchar(20) gives 40 bytes, and
    // OdbcTypeOf halves that back to a precision of 20.
    const int size = t.size == 0 ? 1 : t.size;
    return t.type == SqlType::NChar || t.type == SqlType::NVarChar ? size * 2 : size;
  }
  // Other types give 0, and OdbcTypeOf uses its fixed lengths for them.
  return 0;
}

int IntArg(const ProcArgs& args, const char* parameter, int otherwise) {
  const Value v = args.Get(parameter);
  // A missing or NULL argument gives `otherwise`. Any other value is converted with a default
  // TypeName and its integer is cut to int.
  return v.is_null() ? otherwise : static_cast<int>(ConvertValue(v, TypeName{}).i);
}

// The name parts of sp_tables, sp_columns and sp_sproc_columns: patterns unless @fUsePattern = 0.
class NameMatch {
 public:
  explicit NameMatch(const ProcArgs& args)
      : patterns_(args.Get("@fUsePattern").is_null() || ConvertValue(args.Get("@fUsePattern"), TypeName{}).i != 0) {}
  bool operator()(const std::string& text, const std::optional<std::string>& wanted) const {
    // An absent name part matches everything. With patterns off, the comparison ignores case.
    if (!wanted) return true;
    return patterns_ ? LikeMatch(text, *wanted, std::nullopt) : SameText(text, *wanted);
  }

 private:
  bool patterns_;
};

// A qualifier (@table_qualifier, @procedure_qualifier) names the database the call reads, or none.
void RequireQualifier(const ProcCall& call, const char* parameter) {
  std::optional<std::string> qualifier = call.args.Text(parameter);
  // An absent or empty qualifier passes. Any other must name call.db, ignoring case, or the call
  // fails with 15250.
  if (qualifier && !qualifier->empty() && !SameText(*qualifier, call.db.name))
    throw SqlError{15250, 16, "The database name component of the object qualifier must be the name of the current database."};
}

}  // namespace

void DataTypeInfo(const ProcCall& call) {
  // A @data_type of 0 or none returns every type. @ODBCVer defaults to 2.
  const int wanted = IntArg(call.args, "@data_type", 0), odbc_version = IntArg(call.args, "@ODBCVer", 2);
  std::vector<std::vector<Value>> rows;
  // The _100 name selects the list OdbcTypeInfos returns for true; both procedure names share this
  // runner.
  for (const OdbcTypeInfo& t : OdbcTypeInfos(call.name == "sp_datatype_info_100")) {
    const int data_type = DataTypeFor(t, odbc_version);
    // The @data_type filter compares against the code for the requested version, not against the
    // stored one.
    if (wanted != 0 && data_type != wanted) continue;
    // The type name also fills LOCAL_TYPE_NAME, and INTERVAL_PRECISION is always NULL.
    rows.push_back({T(t.type_name), I(data_type), I(t.precision), TextOrNull(t.literal_prefix),
                    TextOrNull(t.literal_suffix), TextOrNull(t.create_params), I(t.nullable ? 1 : 0),
                    I(t.case_sensitive ? 1 : 0), I(t.searchable), Opt(t.unsigned_attribute), I(t.money ? 1 : 0),
                    Opt(t.auto_increment), T(t.type_name), Opt(t.minimum_scale), Opt(t.maximum_scale),
                    I(t.sql_data_type), Opt(t.datetime_sub), Opt(t.num_prec_radix), Value::Null(), I(t.usertype)});
  }
  call.out.Send({Col("TYPE_NAME", SqlType::NVarChar, 128, false), Col("DATA_TYPE", SqlType::SmallInt, 0, false),
                 Col("PRECISION", SqlType::Int), Col("LITERAL_PREFIX", SqlType::VarChar, 32),
                 Col("LITERAL_SUFFIX", SqlType::VarChar, 32), Col("CREATE_PARAMS", SqlType::VarChar, 32),
                 Col("NULLABLE", SqlType::SmallInt, 0, false), Col("CASE_SENSITIVE", SqlType::SmallInt, 0, false),
                 Col("SEARCHABLE", SqlType::SmallInt, 0, false), Col("UNSIGNED_ATTRIBUTE", SqlType::SmallInt),
                 Col("MONEY", SqlType::SmallInt, 0, false), Col("AUTO_INCREMENT", SqlType::SmallInt),
                 Col("LOCAL_TYPE_NAME", SqlType::NVarChar, 128), Col("MINIMUM_SCALE", SqlType::SmallInt),
                 Col("MAXIMUM_SCALE", SqlType::SmallInt), Col("SQL_DATA_TYPE", SqlType::SmallInt, 0, false),
                 Col("SQL_DATETIME_SUB", SqlType::SmallInt), Col("NUM_PREC_RADIX", SqlType::Int),
                 Col("INTERVAL_PRECISION", SqlType::SmallInt), Col("USERTYPE", SqlType::SmallInt)},
                rows);
}

void Tables(const ProcCall& call) {
  const ProcArgs& args = call.args;
  const NameMatch matches(args);
  const std::vector<ColumnInfo> columns = {Col("TABLE_QUALIFIER", SqlType::NVarChar, 128), Col("TABLE_OWNER", SqlType::NVarChar, 128),
                                           Col("TABLE_NAME", SqlType::NVarChar, 128), Col("TABLE_TYPE", SqlType::VarChar, 32),
                                           Col("REMARKS", SqlType::VarChar, 254)};
  // ODBC's enumerations: '%' for one part with the others empty lists the databases,
  // the owners or the table types.
  auto only = [&](const char* wanted) {
    // A part counts as absent when it is NULL or empty. The `wanted` part must be exactly "%", and
    // an absent one fails. For example, @table_qualifier = '%' with the other parts empty lists
    // the databases.
    for (const char* part : {"@table_qualifier", "@table_owner", "@table_name", "@table_type"}) {
      const std::optional<std::string> v = args.Text(part);
      if (std::string(part) == wanted ? v != "%" : v && !v->empty()) return false;
    }
    return true;
  };
  if (only("@table_qualifier")) {
    std::vector<std::vector<Value>> rows;
    for (const DatabaseEntry& d : call.source.catalog().Databases())
      rows.push_back({T(d.name), Value::Null(), Value::Null(), Value::Null(), Value::Null()});
    // Every catalog database is listed, sorted by name with CompareText.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return CompareText(a[0].s, b[0].s) < 0; });
    call.out.Send(columns, rows);
    return;
  }
  if (only("@table_owner")) {
    // The owner list is fixed at these three schemas.
    call.out.Send(columns, {{Value::Null(), T("dbo"), Value::Null(), Value::Null(), Value::Null()},
                            {Value::Null(), T("INFORMATION_SCHEMA"), Value::Null(), Value::Null(), Value::Null()},
                            {Value::Null(), T("sys"), Value::Null(), Value::Null(), Value::Null()}});
    return;
  }
  if (only("@table_type")) {
    std::vector<std::vector<Value>> rows;
    for (const char* type : {"SYSTEM TABLE", "TABLE", "VIEW"})
      rows.push_back({Value::Null(), Value::Null(), Value::Null(), T(type), Value::Null()});
    call.out.Send(columns, rows);
    return;
  }
  // The enumerations above skip this check. From here on, a qualifier naming another database
  // fails.
  RequireQualifier(call, "@table_qualifier");
  // No type, or an empty list, lists every type.
  std::optional<std::string> type_list = args.Text("@table_type");
  // A type list of only blanks counts as no list.
  if (type_list && type_list->find_first_not_of(' ') == std::string::npos) type_list.reset();
  std::vector<std::vector<Value>> rows;
  for (const auto& t : ReadView(call, "INFORMATION_SCHEMA", "TABLES", "TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE")) {
    // Any type other than VIEW is reported as TABLE.
    const std::string type = t[3].s == "VIEW" ? "VIEW" : "TABLE";
    if (!matches(t[2].s, args.Text("@table_name")) || !matches(t[1].s, args.Text("@table_owner"))) continue;
    // The list is searched for the quoted, lowered type, so "'TABLE','VIEW'" keeps both types and
    // an unquoted TABLE matches nothing.
    if (type_list && LowerText(*type_list).find("'" + LowerText(type) + "'") == std::string::npos) continue;
    rows.push_back({t[0], t[1], t[2], T(type), Value::Null()});
  }
  // Rows are sorted by TABLE_TYPE, then by owner, then by name.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    for (size_t column : {3, 1, 2})
      if (int order = CompareText(a[column].s, b[column].s)) return order < 0;
    return false;
  });
  call.out.Send(columns, rows);
}

void Columns(const ProcCall& call) {
  const ProcArgs& args = call.args;
  const NameMatch matches(args);
  // The qualifier is checked before the table name is required, so a wrong database fails with
  // 15250 even when @table_name is missing.
  RequireQualifier(call, "@table_qualifier");
  const std::optional<std::string> table = args.Text("@table_name");
  // A missing or NULL @table_name fails with 201.
  if (!table) throw SqlError{201, 16, "Procedure or function 'sp_columns' expects parameter '@table_name', which was not supplied."};
  const int odbc_version = IntArg(args, "@ODBCVer", 2);
  std::vector<std::vector<Value>> rows;
  for (const auto& c : TableColumnRows(call)) {
    // Table, owner and column names are each filtered. With patterns on, '%' matches all of them.
    if (!matches(c[2].s, table) || !matches(c[1].s, args.Text("@table_owner")) || !matches(c[3].s, args.Text("@column_name")))
      continue;
    const bool nullable = c[8].i != 0;
    OdbcType t = OdbcTypeOf(c[4].s, static_cast<int>(c[5].i), static_cast<int>(c[6].i), static_cast<int>(c[7].i),
                            nullable, odbc_version);
    // Identity columns get " identity" appended to TYPE_NAME. CHAR_OCTET_LENGTH repeats LENGTH for
    // character and binary types and is NULL for all others.
    rows.push_back({c[0], c[1], c[2], c[3], I(t.data_type), T(c[11].i ? c[4].s + " identity" : c[4].s), I(t.precision),
                    I(t.length), Opt(t.scale), Opt(t.radix), I(nullable ? 1 : 0), Value::Null(), c[9], I(t.sql_data_type),
                    Opt(t.datetime_sub), IsCharacterOrBinary(t) && c[4].s != "sql_variant" ? I(t.length) : Value::Null(),
                    c[10], T(nullable ? "YES" : "NO"), I(t.ss_data_type)});
  }
  call.out.Send({Col("TABLE_QUALIFIER", SqlType::NVarChar, 128), Col("TABLE_OWNER", SqlType::NVarChar, 128),
                 Col("TABLE_NAME", SqlType::NVarChar, 128), Col("COLUMN_NAME", SqlType::NVarChar, 128),
                 Col("DATA_TYPE", SqlType::SmallInt), Col("TYPE_NAME", SqlType::NVarChar, 128), Col("PRECISION", SqlType::Int),
                 Col("LENGTH", SqlType::Int), Col("SCALE", SqlType::SmallInt), Col("RADIX", SqlType::SmallInt),
                 Col("NULLABLE", SqlType::SmallInt), Col("REMARKS", SqlType::VarChar, 254),
                 Col("COLUMN_DEF", SqlType::NVarChar, 4000), Col("SQL_DATA_TYPE", SqlType::SmallInt),
                 Col("SQL_DATETIME_SUB", SqlType::SmallInt), Col("CHAR_OCTET_LENGTH", SqlType::Int),
                 Col("ORDINAL_POSITION", SqlType::Int), Col("IS_NULLABLE", SqlType::VarChar, 254),
                 Col("SS_DATA_TYPE", SqlType::TinyInt)},
                rows);
}

void ProcedureColumns(const ProcCall& call) {
  const ProcArgs& args = call.args;
  const DatabaseEntry& db = call.db;
  const NameMatch matches(args);
  RequireQualifier(call, "@procedure_qualifier");
  const int odbc_version = IntArg(args, "@ODBCVer", 2);
  // This is empty when the database has no procedure table, and then only the empty result set is
  // sent.
  const std::string procedures = call.source.ProcedureTable(db);
  std::vector<std::vector<Value>> rows;
  auto add = [&](const std::string& procedure, const std::string& name, int column_type, const TypeName& type,
                 bool nullable, int ordinal) {
    // The @column_name filter applies to the @RETURN_VALUE row too.
    if (!matches(name, args.Text("@column_name"))) return;
    OdbcType t = OdbcTypeOf(TypeDisplayName(type.type), ParameterBytes(type), type.precision, type.scale, nullable,
                            odbc_version);
    // The owner is always dbo, and each procedure name gets ";1" appended.
    rows.push_back({T(db.name), T("dbo"), T(procedure + ";1"), T(name), I(column_type), I(t.data_type),
                    T(TypeDisplayName(type.type)), I(t.precision), I(t.length), Opt(t.scale), Opt(t.radix),
                    I(nullable ? 1 : 0), Value::Null(), Value::Null(), I(t.sql_data_type), Opt(t.datetime_sub),
                    IsCharacterOrBinary(t) ? I(t.length) : Value::Null(), I(ordinal), T(nullable ? "YES" : "NO"),
                    I(t.ss_data_type)});
  };
  // The owner filter is tested against dbo, so any other owner pattern yields no rows.
  if (!procedures.empty() && matches("dbo", args.Text("@procedure_owner"))) {
    // Procedures come in name order, and each procedure's parameters come in declared order.
    for (const auto& p : call.source.Query("SELECT name, definition FROM " + procedures + " ORDER BY name")) {
      if (!matches(p[0].s, args.Text("@procedure_name"))) continue;
      Batch batch;
      ParseError error;
      // A definition that fails to parse, or whose first statement is not CREATE PROCEDURE, is
      // skipped without an error.
      if (!ParseBatch(p[1].s, &batch, &error) || batch.statements.empty() ||
          batch.statements[0]->kind != StmtKind::CreateProcedure)
        continue;
      add(p[0].s, "@RETURN_VALUE", 5, TypeName{SqlType::Int, 0, 0, 0}, false, 0);  // SQL_RETURN_VALUE
      // The return-value row has ordinal 0 and is not nullable. Parameters are numbered from 1 and
      // are always reported as nullable.
      int ordinal = 0;
      for (const ProcedureParam& param : batch.statements[0]->params)
        add(p[0].s, param.name, param.output ? 2 : 1, param.type, true, ++ordinal);  // SQL_PARAM_INPUT(_OUTPUT)
    }
  }
  call.out.Send({Col("PROCEDURE_QUALIFIER", SqlType::NVarChar, 128), Col("PROCEDURE_OWNER", SqlType::NVarChar, 128),
                 Col("PROCEDURE_NAME", SqlType::NVarChar, 134), Col("COLUMN_NAME", SqlType::NVarChar, 128),
                 Col("COLUMN_TYPE", SqlType::SmallInt), Col("DATA_TYPE", SqlType::SmallInt),
                 Col("TYPE_NAME", SqlType::NVarChar, 128), Col("PRECISION", SqlType::Int), Col("LENGTH", SqlType::Int),
                 Col("SCALE", SqlType::SmallInt), Col("RADIX", SqlType::SmallInt), Col("NULLABLE", SqlType::SmallInt),
                 Col("REMARKS", SqlType::VarChar, 254), Col("COLUMN_DEF", SqlType::NVarChar, 4000),
                 Col("SQL_DATA_TYPE", SqlType::SmallInt), Col("SQL_DATETIME_SUB", SqlType::SmallInt),
                 Col("CHAR_OCTET_LENGTH", SqlType::Int), Col("ORDINAL_POSITION", SqlType::Int),
                 Col("IS_NULLABLE", SqlType::VarChar, 254), Col("SS_DATA_TYPE", SqlType::TinyInt)},
                rows);
}

}  // namespace standin::sql::catalog
