// The views over a database's objects: sys.objects, sys.tables, sys.views, sys.procedures,
// sys.key_constraints, sys.sql_modules, sys.columns, sys.indexes, sys.index_columns,
// sys.partitions, the INFORMATION_SCHEMA views and the old catalog's sysobjects, syscolumns
// and sysindexes. Each reads the tables, views and procedures of the database as SQLite
// keeps them, with this session's temp tables in tempdb.
#include <algorithm>
#include <cstdio>

#include "standin/sql/catalog/ViewFamilies.h"

namespace standin::sql::catalog {
namespace {

// The old catalog's tables as sysobjects lists them (the database's own in each, the
// server's in master), with the ids the old catalog gave them.
struct SystemTable {
  const char* name;
  // This is the id sysobjects reports for the table.
  int id;
  // When set, the table is listed only in master (dbid 1).
  bool master_only;
};

const std::vector<SystemTable>& SystemTables() {
  static const std::vector<SystemTable> tables = {
      {"sysobjects", 1, false},     {"sysindexes", 2, false},    {"syscolumns", 3, false},
      {"systypes", 4, false},       {"sysfiles", 8, false},      {"sysfilegroups", 9, false},
      {"sysdatabases", 30, true},   {"sysaltfiles", 31, true},   {"syslogins", 32, true},
      {"sysprocesses", 33, true},   {"sysconfigures", 34, true}, {"syscurconfigs", 35, true},
  };
  return tables;
}

// The catalog's name of a column's type; sql_variant for a column whose type SQLite keeps
// (a view's computed column).
const char* TypeNameOf(const std::optional<TypeName>& t) {
  // A column with no parsed type is reported as sql_variant. Numeric is shown as decimal.
  if (!t) return "sql_variant";
  return t->type == SqlType::Numeric ? "decimal" : TypeDisplayName(t->type);
}

bool IsUnicode(SqlType t) { return t == SqlType::NChar || t == SqlType::NVarChar; }

bool HasFraction(const std::optional<TypeName>& t) {
  return t && (t->type == SqlType::Time || t->type == SqlType::DateTime2 || t->type == SqlType::DateTimeOffset);
}

// Bytes a value of the column takes at most, as sys.columns.max_length gives it.
int MaxLength(const std::optional<TypeName>& t) {
  // An untyped column takes 8016 bytes and a (max) type gives -1. For numeric, a precision of 0
  // means 18, and bytes step by precision: p=10 gives 9 and p=25 gives 13.
  if (!t) return 8016;
  if (t->size == kMaxSize) return -1;
  if (t->type == SqlType::Numeric) {
    const int p = t->precision == 0 ? 18 : t->precision;
    return p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
  }
  if (IsTextType(t->type) || t->type == SqlType::Binary || t->type == SqlType::VarBinary) {
    // A size of 0 counts as 1. Unicode types take two bytes a character, so nvarchar(10) gives 20
    // and varchar(10) gives 10.
    const int size = t->size == 0 ? 1 : t->size;
    return IsUnicode(t->type) ? size * 2 : size;
  }
  // time, datetime2 and datetimeoffset take one byte fewer for 3-4 fraction digits, two for 0-2
  if (HasFraction(t)) return FactsOf(TypeNameOf(t)).max_length - (t->scale <= 2 ? 2 : t->scale <= 4 ? 1 : 0);
  return FactsOf(TypeNameOf(t)).max_length;
}

int PrecisionOf(const std::optional<TypeName>& t) {
  if (t && t->type == SqlType::Numeric) return t->precision == 0 ? 18 : t->precision;
  // the digits of the text form: the point and the fraction's digits beyond the whole seconds
  if (HasFraction(t)) return FactsOf(TypeNameOf(t)).precision - 8 + (t->scale > 0 ? t->scale + 1 : 0);
  return t ? FactsOf(TypeNameOf(t)).precision : 0;
}

int ScaleOf(const std::optional<TypeName>& t) {
  // Numeric and the fraction types take their scale from the declaration. Other types take it from
  // the type's facts, and an untyped column takes 0.
  if (t && (t->type == SqlType::Numeric || HasFraction(t))) return t->scale;
  return t ? FactsOf(TypeNameOf(t)).scale : 0;
}

struct ColumnFacts {
  std::string name;
  // This is 1-based: SQLite's cid plus one.
  int column_id = 0;
  std::optional<TypeName> type;
  bool nullable = true;
  bool identity = false;
  Value default_text;  // the DEFAULT's text, or NULL
};

struct IndexFacts {
  std::string name;  // empty for a heap
  // 0 is a heap, 1 is clustered, and 2 and up are nonclustered. The views below derive the index
  // type from this number.
  int index_id = 0;
  bool unique = false;
  bool primary = false;
  bool unique_constraint = false;
  int64_t constraint_id = 0;  // the PRIMARY KEY's or UNIQUE constraint's object id
  std::vector<std::string> columns;
  // There is one entry for each column, in the same order.
  std::vector<bool> descending;  // beside columns
};

struct ObjectFacts {
  std::string name;
  int64_t id = 0;
  std::string type;  // U, V, P, X
  Value definition;  // a procedure's CREATE PROCEDURE text
  std::vector<ColumnFacts> columns;
  std::vector<IndexFacts> indexes;  // tables: the heap or clustered index first
  // The row count is filled in only for the views that show it (see `counts`). Otherwise it stays
  // 0.
  int64_t rows = 0;
  // This starts as group 1 and is replaced by the group of the file whose id the schema name
  // carries.
  int data_space_id = 1;
};

const char* TypeDesc(const std::string& type) {
  if (type == "U") return "USER_TABLE";
  if (type == "V") return "VIEW";
  if (type == "P") return "SQL_STORED_PROCEDURE";
  if (type == "X") return "EXTENDED_STORED_PROCEDURE";
  if (type == "PK") return "PRIMARY_KEY_CONSTRAINT";
  if (type == "UQ") return "UNIQUE_CONSTRAINT";
  // Any code not listed, including the old catalog's "S", is reported as SYSTEM_TABLE.
  return "SYSTEM_TABLE";
}

// Tables of the stand-in's own that no catalog shows: SQLite's, the file and login tables
// behind the compatibility views, the procedures' texts.
bool IsInternalTable(const std::string& name) {
  static const char* const kInternal[] = {"sysfiles", "sysfilegroups", "sysdatabases", "sysaltfiles", "syslogins",
                                          "sysconfigures", "syscurconfigs", "server_logins", "arkwell_procedures"};
  // Names are compared in lower case, so the match ignores case. Every name starting with
  // "sqlite_" is hidden as well.
  const std::string lower = LowerText(name);
  if (lower.rfind("sqlite_", 0) == 0) return true;
  return std::any_of(std::begin(kInternal), std::end(kInternal), [&](const char* n) { return lower == n; });
}

// A temp table's name in tempdb: padded with underscores and ended by its id, as SQL
// Server keeps it so that each session's #t is a name of its own.
std::string TempdbName(const std::string& name, int64_t id) {
  // Global temp tables (##) keep their names. Other names are padded to 116 characters with '_'
  // and then get 12 hex digits of the id's low 48 bits. So "#t" with id 7007 becomes "#t", 114
  // underscores, then "000000001B5F". A name longer than 116 characters is not padded, only
  // suffixed.
  if (name.rfind("##", 0) == 0) return name;
  std::string out = name;
  if (out.size() < 116) out.append(116 - out.size(), '_');
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%012llX", static_cast<unsigned long long>(id & 0xFFFFFFFFFFFFLL));
  return out + suffix;
}

}  // namespace

// The rows of the object view named, from the facts of every object of `db`.
std::vector<Row> ObjectRows(ViewSource& source, const std::string& view, const DatabaseEntry& db) {
  std::vector<Row> rows;
  // The views over the database's objects.
  std::vector<ObjectFacts> objects;
  // Only these two views show row counts, so only they pay for a count(*) on each table.
  const bool counts = view == "sys.partitions" || view == "sys.sysindexes";
  // This builds one table's or view's columns and, for tables, its indexes. The identity and key
  // rules come from SQLite's table_info.
  auto table_facts = [&](const std::string& schema, const std::string& name, int64_t id, bool is_view) {
    ObjectFacts o;
    o.name = name;
    o.id = id;
    o.type = is_view ? "V" : "U";
    const std::string quoted = QuoteIdent(name);
    // table_info: cid, name, type, notnull, dflt_value, pk
    for (const auto& c : source.Query("PRAGMA " + schema + ".table_info(" + quoted + ")")) {
      ColumnFacts column;
      column.name = c[1].s;
      column.column_id = static_cast<int>(c[0].i) + 1;
      // An INTEGER column in the first primary-key position is reported as an int identity.
      column.identity = !is_view && LowerText(c[2].s) == "integer" && c[5].i == 1;
      TypeName type;
      if (column.identity) column.type = TypeName{SqlType::Int, 0, 0, 0};
      else if (c[2].kind == Value::Kind::Text && ParseTypeName(c[2].s, &type)) column.type = type;
      if (column.type && IsTextType(column.type->type)) column.type->collation = source.DeclaredCollation(schema, name, column.name);
      // A column is nullable only if it has no NOT NULL, is not part of the primary key and is not
      // the identity.
      column.nullable = c[3].i == 0 && c[5].i == 0 && !column.identity;
      // SQL Server keeps a default as its text in parentheses, a number in two.
      if (c[4].kind == Value::Kind::Text) {
        // Only digits, '.' and '-' count as a number. So a default of 0 becomes "((0))" and 'x'
        // becomes "('x')".
        const bool number = c[4].s.find_first_not_of("0123456789.-") == std::string::npos;
        column.default_text = T(number ? "((" + c[4].s + "))" : "(" + c[4].s + ")");
      }
      o.columns.push_back(std::move(column));
    }
    // Temp tables skip the key lookup and get one bare heap, at the `else if` below. Views get no
    // indexes at all.
    if (!is_view && schema != "temp") {
      std::optional<PrimaryKey> key = source.PrimaryKeyOf(db, name);
      int next_index = 2;
      IndexFacts heap;
      heap.index_id = 0;
      // A clustered primary key takes index 1 and replaces the heap. Otherwise the heap stays
      // first as index 0.
      if (!key || key->index_id != 1) o.indexes.push_back(heap);
      int constraint = 1;
      if (key) {
        IndexFacts pk;
        pk.name = key->name;
        pk.index_id = key->index_id;
        pk.unique = pk.primary = true;
        // Constraint ids count up from the table's id. A table with id 3007 gets 3008 for its
        // primary key and 3009 for its first unique key.
        pk.constraint_id = id + constraint++;
        for (const auto& c : key->columns) {
          pk.columns.push_back(c.name);
          pk.descending.push_back(c.descending);
        }
        // A nonclustered primary key takes index 2, so the unique keys start at 3.
        if (pk.index_id == 2) ++next_index;
        o.indexes.insert(pk.index_id == 1 ? o.indexes.begin() : o.indexes.end(), pk);
      }
      for (const UniqueKey& u : source.UniqueKeysOf(db, name)) {
        IndexFacts index;
        index.name = u.name;
        index.index_id = next_index++;
        index.unique = index.unique_constraint = true;
        index.constraint_id = id + constraint++;
        index.columns = u.columns;
        // Unique keys are always reported ascending.
        index.descending.assign(u.columns.size(), false);
        o.indexes.push_back(index);
      }
    } else if (!is_view) {
      o.indexes.push_back(IndexFacts{});
    }
    if (counts && !is_view) o.rows = source.Query("SELECT count(*) FROM " + schema + "." + quoted)[0][0].i;
    return o;
  };
  std::vector<std::string> schemas = source.SchemasOf(db);
  for (size_t i = 0; i < schemas.size(); ++i) {
    for (const auto& t : source.Query("SELECT rowid, name, type FROM " + schemas[i] +
                                    ".sqlite_master WHERE type IN ('table', 'view') ORDER BY rowid")) {
      if (IsInternalTable(t[1].s)) continue;
      // A table's id is its rowid × 1000 + 7. Procedures end in 3 and extended procedures end in
      // 5, which keeps the three kinds apart.
      ObjectFacts o = table_facts(schemas[i], t[1].s, t[0].i * 1000 + 7, t[2].s == "view");
      const size_t file_part = schemas[i].find('_');
      // The text after the first '_' in the schema name is the file id. A schema with no '_' means
      // file 1.
      const int fileid = file_part == std::string::npos ? 1 : std::atoi(schemas[i].c_str() + file_part + 1);
      for (const DatabaseFile& f : db.files)
        if (f.fileid == fileid) o.data_space_id = f.groupid;
      objects.push_back(std::move(o));
    }
  }
  if (db.dbid == 2) {  // this session's temp tables, and the global ones
    for (const auto& t : source.Query("SELECT rowid, name FROM temp.sqlite_master WHERE type = 'table' AND name LIKE '#%' "
                                    "AND name NOT LIKE '#@%' ORDER BY rowid")) {
      ObjectFacts o = table_facts("temp", t[1].s, t[0].i * 1000 + 7, false);
      // The table is renamed only after its facts are read, because table_facts must query the
      // real name.
      o.name = TempdbName(o.name, o.id);
      objects.push_back(std::move(o));
    }
  }
  const std::string procedures = source.ProcedureTable(db);
  // An empty name means the database has no procedure table.
  if (!procedures.empty()) {
    for (const auto& p : source.Query("SELECT rowid, name, definition FROM " + procedures + " ORDER BY rowid")) {
      ObjectFacts o;
      o.name = p[1].s;
      o.definition = p[2];
      o.id = p[0].i * 1000 + 3;
      o.type = "P";
      objects.push_back(std::move(o));
    }
  }
  if (db.dbid == 1) {
    const std::vector<std::string> extended = source.ExtendedProcedureNames();
    for (size_t i = 0; i < extended.size(); ++i) {
      ObjectFacts o;
      o.name = extended[i];
      // Extended procedures exist only in master. Their ids come from their order in the list, for
      // example the second one gets 2005.
      o.id = static_cast<int64_t>(i + 1) * 1000 + 5;
      o.type = "X";
      objects.push_back(std::move(o));
    }
  }

  // Every object shares the database's creation date as both create_date and modify_date.
  const Value created = T(db.crdate);
  auto object_row = [&](const std::string& name, int64_t id, const std::string& type, int64_t parent) {
    Row r;
    r["name"] = T(name);
    r["object_id"] = I(id);
    r["parent_object_id"] = I(parent);
    r["type"] = T(type);
    r["type_desc"] = T(TypeDesc(type));
    r["create_date"] = created;
    r["modify_date"] = created;
    // is_ms_shipped is set for databases that is_system() marks, except tempdb (dbid 2).
    r["is_ms_shipped"] = B(db.is_system() && db.dbid != 2);
    return r;
  };
  const std::string catalog = db.name;
  for (const ObjectFacts& o : objects) {
    if (view == "sys.objects" || (view == "sys.tables" && o.type == "U") || (view == "sys.views" && o.type == "V") ||
        (view == "sys.procedures" && (o.type == "P" || o.type == "X"))) {
      Row r = object_row(o.name, o.id, o.type, 0);
      if (view == "sys.tables") r["max_column_id_used"] = I(static_cast<int64_t>(o.columns.size()));
      if (view == "sys.procedures" && o.type == "X") continue;  // sys.procedures holds SQL procedures only
      rows.push_back(std::move(r));
      // sys.objects also lists each object's PRIMARY KEY and UNIQUE constraints right after it,
      // with the table as their parent_object_id.
      if (view == "sys.objects")
        for (const IndexFacts& index : o.indexes)
          if (index.constraint_id) rows.push_back(object_row(index.name, index.constraint_id, index.primary ? "PK" : "UQ", o.id));
    } else if (view == "sys.key_constraints") {
      for (const IndexFacts& index : o.indexes) {
        if (!index.constraint_id) continue;
        Row r = object_row(index.name, index.constraint_id, index.primary ? "PK" : "UQ", o.id);
        r["unique_index_id"] = I(index.index_id);
        // A constraint is counted as system-named when its name starts with "PK__" or "UQ__".
        r["is_system_named"] = B(index.name.rfind("PK__", 0) == 0 || index.name.rfind("UQ__", 0) == 0);
        rows.push_back(std::move(r));
      }
    } else if (view == "sys.sql_modules") {
      // Only procedures have a module row. Views and tables give none.
      if (o.type == "P") rows.push_back(Row{{"object_id", I(o.id)}, {"definition", o.definition}});
    } else if (view == "sys.index_columns") {
      for (const IndexFacts& index : o.indexes) {
        for (size_t k = 0; k < index.columns.size(); ++k) {
          // A key column whose name matches no column, compared with SameText, reports column_id
          // 0.
          int column_id = 0;
          for (const ColumnFacts& c : o.columns)
            if (SameText(c.name, index.columns[k])) column_id = c.column_id;
          rows.push_back(Row{{"object_id", I(o.id)}, {"index_id", I(index.index_id)},
                             {"index_column_id", I(static_cast<int64_t>(k) + 1)}, {"column_id", I(column_id)},
                             {"key_ordinal", I(static_cast<int64_t>(k) + 1)}, {"is_descending_key", B(index.descending[k])}});
        }
      }
    } else if (view == "sys.sysobjects") {
      auto compat = [&](const std::string& name, int64_t id, const std::string& type, int64_t parent) {
        Row r;
        r["name"] = T(name);
        r["id"] = I(id);
        r["xtype"] = T(type);
        // sysobjects gives PK and UQ constraints the type "K" but keeps their own codes in xtype.
        r["type"] = T(type == "PK" || type == "UQ" ? "K" : type);
        r["parent_obj"] = I(parent);
        r["crdate"] = created;
        r["refdate"] = created;
        r["userstat"] = I(type == "U" ? 1 : 0);
        r["sysstat"] = I(type == "U" ? 3 : type == "V" ? 2 : type == "P" ? 4 : 0);
        rows.push_back(std::move(r));
      };
      compat(o.name, o.id, o.type, 0);
      for (const IndexFacts& index : o.indexes)
        if (index.constraint_id) compat(index.name, index.constraint_id, index.primary ? "PK" : "UQ", o.id);
    } else if (view == "sys.columns" || view == "sys.syscolumns" || view == "information_schema.columns") {
      for (const ColumnFacts& c : o.columns) {
        const char* type_name = TypeNameOf(c.type);
        const TypeFacts& facts = FactsOf(type_name);
        const bool text = c.type && IsTextType(c.type->type);
        const int max_length = MaxLength(c.type);
        Row r;
        if (view == "sys.columns") {
          r["object_id"] = I(o.id);
          r["name"] = T(c.name);
          r["column_id"] = I(c.column_id);
          r["system_type_id"] = I(facts.system_type_id);
          // There are no user-defined types, so user_type_id always equals system_type_id.
          r["user_type_id"] = I(facts.system_type_id);
          r["max_length"] = I(max_length);
          r["precision"] = I(PrecisionOf(c.type));
          r["scale"] = I(ScaleOf(c.type));
          if (text) r["collation_name"] = T(CollationDisplayName(c.type->collation));
          r["is_nullable"] = B(c.nullable);
          r["is_ansi_padded"] = B(text || (c.type && (c.type->type == SqlType::Binary || c.type->type == SqlType::VarBinary)));
          r["is_identity"] = B(c.identity);
        } else if (view == "sys.syscolumns") {
          r["name"] = T(c.name);
          r["id"] = I(o.id);
          r["xtype"] = I(facts.system_type_id);
          r["xusertype"] = I(facts.system_type_id);
          r["length"] = I(max_length);
          r["xprec"] = I(PrecisionOf(c.type));
          r["xscale"] = I(ScaleOf(c.type));
          r["colid"] = I(c.column_id);
          r["colorder"] = I(c.column_id);
          // Every text column gets this same collationid, and every other column gets NULL.
          r["collationid"] = text ? I(872468488) : Value::Null();
          r["status"] = I((c.nullable ? 0x08 : 0) | (c.identity ? 0x80 : 0));
          r["type"] = I(facts.system_type_id);
          r["usertype"] = I(0);
          // Text and untyped columns give a length in characters here. (max) stays -1, and
          // nvarchar(10) gives 10 from its 20 bytes. An untyped column gives 8016. Other types
          // give their precision.
          r["prec"] = I(text || !c.type ? (max_length < 0 ? -1 : IsUnicode(c.type ? c.type->type : SqlType::Int) ? max_length / 2 : max_length)
                                        : PrecisionOf(c.type));
          // syscolumns shows a scale only for numeric and money columns. Every other type gets
          // NULL.
          r["scale"] = c.type && (c.type->type == SqlType::Numeric || c.type->type == SqlType::Money) ? I(ScaleOf(c.type)) : Value::Null();
          r["isnullable"] = B(c.nullable);
          if (text) r["collation"] = T(CollationDisplayName(c.type->collation));
        } else {
          r["TABLE_CATALOG"] = T(catalog);
          r["TABLE_NAME"] = T(o.name);
          r["COLUMN_NAME"] = T(c.name);
          r["ORDINAL_POSITION"] = I(c.column_id);
          r["COLUMN_DEFAULT"] = c.default_text;
          r["IS_NULLABLE"] = T(c.nullable ? "YES" : "NO");
          r["DATA_TYPE"] = T(type_name);
          if (text || (c.type && (c.type->type == SqlType::Binary || c.type->type == SqlType::VarBinary))) {
            // The character length is the byte length halved for Unicode types and kept as is
            // otherwise, with -1 for (max). Binary columns fill these columns too.
            const int chars = max_length < 0 ? -1 : IsUnicode(c.type->type) ? max_length / 2 : max_length;
            r["CHARACTER_MAXIMUM_LENGTH"] = I(chars);
            r["CHARACTER_OCTET_LENGTH"] = I(max_length);
          }
          if (text) {
            r["CHARACTER_SET_NAME"] = T(IsUnicode(c.type->type) ? "UNICODE" : "iso_1");
            r["COLLATION_NAME"] = T(CollationDisplayName(c.type->collation));
          }
          // datetime reports precision 3. Other typed, non-text columns with a precision above 0,
          // apart from bit, get numeric precision. Float and real use radix 2 and have no scale.
          if (c.type && c.type->type == SqlType::DateTime) r["DATETIME_PRECISION"] = I(3);
          else if (c.type && !text && PrecisionOf(c.type) > 0 && c.type->type != SqlType::Bit) {
            const bool approximate = c.type->type == SqlType::Float || c.type->type == SqlType::Real;
            r["NUMERIC_PRECISION"] = I(PrecisionOf(c.type));
            r["NUMERIC_PRECISION_RADIX"] = I(approximate ? 2 : 10);
            if (!approximate) r["NUMERIC_SCALE"] = I(ScaleOf(c.type));
          }
        }
        rows.push_back(std::move(r));
      }
    } else if (view == "information_schema.tables" && (o.type == "U" || o.type == "V")) {
      rows.push_back(Row{{"TABLE_CATALOG", T(catalog)}, {"TABLE_NAME", T(o.name)},
                         {"TABLE_TYPE", T(o.type == "U" ? "BASE TABLE" : "VIEW")}});
    } else if (view == "sys.indexes" || view == "sys.partitions" || view == "sys.sysindexes") {
      for (const IndexFacts& index : o.indexes) {
        Row r;
        if (view == "sys.indexes") {
          r["object_id"] = I(o.id);
          r["name"] = index.name.empty() ? Value::Null() : T(index.name);
          r["index_id"] = I(index.index_id);
          // The index type follows index_id: 0 is a heap, 1 is clustered, and anything higher is
          // nonclustered.
          r["type"] = I(index.index_id == 0 ? 0 : index.index_id == 1 ? 1 : 2);
          r["type_desc"] = T(index.index_id == 0 ? "HEAP" : index.index_id == 1 ? "CLUSTERED" : "NONCLUSTERED");
          r["is_unique"] = B(index.unique);
          r["data_space_id"] = I(o.data_space_id);
          r["is_primary_key"] = B(index.primary);
          r["is_unique_constraint"] = B(index.unique_constraint);
        } else if (view == "sys.partitions") {
          // The partition id is the object id × 256 + index_id. Table 3007's clustered index
          // therefore gets 769793, which also serves as the hobt_id.
          const int64_t partition = o.id * 256 + index.index_id;
          r["partition_id"] = I(partition);
          r["object_id"] = I(o.id);
          r["index_id"] = I(index.index_id);
          r["hobt_id"] = I(partition);
          r["rows"] = I(o.rows);
        } else {
          r["id"] = I(o.id);
          r["indid"] = I(index.index_id);
          r["keycnt"] = I(static_cast<int64_t>(index.columns.size()));
          r["groupid"] = I(o.data_space_id);
          // Pages are the row count divided by 50, rounded up. So 120 rows give 3 dpages and 4
          // reserved and used pages. Nonclustered indexes report 0 data pages and 1 page reserved
          // and used.
          r["dpages"] = I(index.index_id <= 1 ? (o.rows + 49) / 50 : 0);
          r["reserved"] = I(index.index_id <= 1 ? (o.rows + 49) / 50 + 1 : 1);
          r["used"] = I(index.index_id <= 1 ? (o.rows + 49) / 50 + 1 : 1);
          r["rowcnt"] = I(o.rows);
          r["rows"] = I(o.rows);
          // A heap has no index name, so its row is named after the table.
          r["name"] = T(index.name.empty() ? o.name : index.name);
          // The status value combines bits: 2 for unique, 2048 for a primary key, 4096 for a
          // unique constraint and 16 for clustered.
          r["status"] = I((index.unique ? 2 : 0) | (index.primary ? 2048 : 0) | (index.unique_constraint ? 4096 : 0) |
                          (index.index_id == 1 ? 16 : 0));
        }
        rows.push_back(std::move(r));
      }
    }
  }
  if (view == "sys.sysobjects") {
    // The system tables of the old catalog, this one among them, as it lists them.
    for (const SystemTable& t : SystemTables()) {
      // Tables marked master_only are listed only in master. Every database gets the other six.
      if (t.master_only && db.dbid != 1) continue;
      rows.push_back(Row{{"name", T(t.name)}, {"id", I(t.id)}, {"xtype", T("S")}, {"type", T("S")}, {"parent_obj", I(0)},
                         {"crdate", created}, {"refdate", created}, {"userstat", I(0)}, {"sysstat", I(1)}});
    }
  }
  return rows;
}

}  // namespace standin::sql::catalog
