// Metadata functions over the session's databases: OBJECT_NAME, COL_LENGTH, COL_NAME,
// OBJECTPROPERTY, FILE_ID and the like. Each gives NULL for a name or id it does not know.
#include "platform/Text.h"
#include "standin/sql/session/SessionImpl.h"

#include <cctype>
#include <map>

#include "standin/sql/parse/Parser.h"

namespace standin::sql {
namespace {

using platform::SameText;

}  // namespace

// Reads an id as a row number times 1000 plus a kind in its last three digits. Kind 7 is a table
// or view found by its sqlite_master rowid in any file of the current database. Kind 3 is a row of
// the database's procedure table. Kind 5 is a 1-based position among the registered extended
// procedures. For example, 42007 looks for rowid 42 in each file schema, primary first, and the
// first hit wins. Any other id, or no match, gives nullopt.
std::optional<std::string> SessionImpl::ObjectNameOfId(int64_t id, std::string* type) {
  if (id % 1000 == 7) {
    DatabaseEntry db = *catalog_.FindDatabase(database_id_);
    for (const std::string& schema : SchemasOf(db)) {
      // The type column holds 'table' or 'view' as sqlite_master writes them, the same words
      // callers compare `type` against.
      auto rows = db_->Query("SELECT name, type FROM " + schema + ".sqlite_master WHERE rowid = ?1 AND type IN ('table', 'view')",
                             {Value::Int(id / 1000)});
      if (rows.empty()) continue;
      if (type) *type = rows[0][1].s;
      return rows[0][0].s;
    }
  }
  if (id % 1000 == 3) {  // made with CREATE PROCEDURE
    // `create` is false, so a lookup never makes the procedure table. An empty name means the
    // database has none yet, and no query runs.
    const std::string procedures = ProcedureTable(*catalog_.FindDatabase(database_id_), false);
    auto rows = procedures.empty() ? std::vector<std::vector<Value>>()
                                   : db_->Query("SELECT name FROM " + procedures + " WHERE rowid = ?1", {Value::Int(id / 1000)});
    if (!rows.empty()) {
      if (type) *type = "procedure";
      return rows[0][0].s;
    }
  }
  // Kind 5 is tried only while the session is in database 1 and extensions are present. For
  // example, 3005 gives index 2, the third entry of List().
  if (id % 1000 == 5 && database_id_ == 1 && extensions_) {
    const auto procedures = extensions_->procedures.List();
    const int64_t index = id / 1000 - 1;
    if (index >= 0 && index < static_cast<int64_t>(procedures.size())) {
      if (type) *type = "extended";
      return procedures[static_cast<size_t>(index)].name;
    }
  }
  return std::nullopt;
}

namespace {

// The schema and the quoted name of a table, from its SQL (d5."t" or temp."#t").
std::pair<std::string, std::string> SplitTableSql(const std::string& table_sql) {
  // Splits at the first dot. The schema names (d<dbid>, d<dbid>_<fileid>, temp) hold none, so a
  // dot inside the quoted name stays in the second half.
  const size_t dot = table_sql.find('.');
  return {table_sql.substr(0, dot), table_sql.substr(dot + 1)};
}

}  // namespace

// Resolves `table` in the current database and scans table_info for the column by case-insensitive
// name. `property` must already be lower case. An unknown column or property gives NULL.
Value SessionImpl::ColumnProperty(const std::string& table, const std::string& column, const std::string& property) {
  ObjectName object;
  object.name = table;
  const auto [schema, quoted] = SplitTableSql(TableSql(object));
  // table_info: cid, name, type, notnull, default, pk
  for (const auto& row : db_->Query("PRAGMA " + schema + ".table_info(" + quoted + ")")) {
    if (!SameText(row[1].s, column)) continue;
    // The identity column is recognised as the column whose declared type is INTEGER, in any case,
    // and whose pk position is 1.
    const bool identity = platform::LowerText(row[2].s) == "integer" && row[5].i == 1;
    TypeName type;
    const bool typed = ParseTypeName(row[2].s, &type);
    // SQLite reports notnull 0 for an INTEGER PRIMARY KEY even though it never holds NULL, so the
    // identity is reported as not nullable.
    if (property == "allowsnull") return Value::Int(row[3].i == 0 && !identity ? 1 : 0);
    if (property == "isidentity") return Value::Int(identity ? 1 : 0);
    // The identity reports an int's precision of 10. A declared type that does not parse gives
    // NULL.
    if (property == "precision" && (identity || !typed)) return identity ? Value::Int(10) : Value::Null();
    if (property == "precision") {
      if (type.type == SqlType::Numeric) return Value::Int(type.precision);
      // Text and binary types report their declared size, or -1 for (max). For example,
      // varchar(30) gives 30 and varbinary(max) gives -1.
      if (IsTextType(type.type) || type.type == SqlType::Binary || type.type == SqlType::VarBinary)
        return Value::Int(type.size == kMaxSize ? -1 : type.size);
      // Fixed-size types report their digits: int 10, bigint 19, smallint 5, tinyint 3, bit 1,
      // float 53, datetime 23. Any other type reports 0.
      return Value::Int(type.type == SqlType::Int ? 10 : type.type == SqlType::BigInt ? 19 : type.type == SqlType::SmallInt ? 5
                        : type.type == SqlType::TinyInt ? 3 : type.type == SqlType::Bit ? 1 : type.type == SqlType::Float ? 53
                        : type.type == SqlType::DateTime ? 23 : 0);
    }
    // Only numeric has a scale. Every other type, and an unparsed one, reports 0.
    if (property == "scale") return typed && type.type == SqlType::Numeric ? Value::Int(type.scale) : Value::Int(0);
    return Value::Null();
  }
  return Value::Null();
}

// Identity columns count from 1 by 1; the current value is the last one given out.
Value SessionImpl::IdentityProperty(const ObjectName& table, const std::string& function) {
  try {
    const std::string table_sql = TableSql(table);
    const auto [schema, quoted] = SplitTableSql(table_sql);
    // The same identity test as ColumnProperty, applied over every column. No match means the
    // table has no identity and every function gives NULL.
    bool has_identity = false;
    for (const auto& row : db_->Query("PRAGMA " + schema + ".table_info(" + quoted + ")"))
      has_identity |= platform::LowerText(row[2].s) == "integer" && row[5].i == 1;
    if (!has_identity) return Value::Null();
    // IDENT_SEED and IDENT_INCR give 1 for any table that has an identity.
    if (function != "IDENT_CURRENT") return Value::Int(1);
    // Strips the outer quotes, because sqlite_sequence keys its rows by the bare table name.
    const std::string name = quoted.substr(1, quoted.size() - 2);
    auto rows = db_->Query("SELECT seq FROM " + schema + ".sqlite_sequence WHERE name = ?1 COLLATE NOCASE", {Value::Text(name)});
    // With no sequence row yet, IDENT_CURRENT reports 1, the seed.
    return rows.empty() ? Value::Int(1) : rows[0][0];
  } catch (const SqlError&) {
    return Value::Null();
  } catch (const SqliteError&) {
    return Value::Null();
  }
}

// Compares `name` against upper-case names exactly. nullopt tells the caller that the name belongs
// to none of these functions.
std::optional<Value> SessionImpl::CallMetadataFunction(const std::string& name, const std::vector<Value>& args) {
  // text(i) gives an empty string past the end of `args`. number(i) goes through args.at, so every
  // branch checks the argument count before calling it.
  auto text = [&](size_t i) { return i < args.size() ? ValueToText(args[i]) : std::string(); };
  auto number = [&](size_t i) { return ConvertValue(args.at(i), TypeName{SqlType::BigInt, 0, 0, 0}).i; };
  auto any_null = [&]() {
    for (const Value& v : args)
      if (v.is_null()) return true;
    return false;
  };
  if (name == "OBJECT_NAME") {
    if (args.empty() || any_null()) return Value::Null();
    auto found = ObjectNameOfId(number(0), nullptr);
    return found ? Value::Text(*found) : Value::Null();
  }
  if (name == "OBJECTPROPERTY") {
    if (args.size() < 2 || any_null()) return Value::Null();
    std::string type;
    if (!ObjectNameOfId(number(0), &type)) return Value::Null();
    const std::string p = platform::LowerText(text(1));
    auto flag = [](bool b) { return Value::Int(b ? 1 : 0); };
    // Only table ids reach the TableHas properties. The name is looked up again by id, and the key
    // comes from PrimaryKeyOf.
    if (type == "table" && p.rfind("tablehas", 0) == 0) {
      // A table's one index is its primary key.
      const std::optional<TableKey> key = PrimaryKeyOf(*ObjectNameOfId(number(0), nullptr));
      if (p == "tablehasprimarykey" || p == "tablehasindex") return flag(key.has_value());
      // index_id is 1 unless the DDL carries the nonclustered mark.
      if (p == "tablehasclustindex") return flag(key && key->index_id == 1);
      if (p == "tablehasnonclustindex") return flag(key && key->index_id == 2);
      if (p == "tablehasuniquecnst") return flag(false);  // UNIQUE constraints are not kept
      if (p == "tablehasidentity") {
        ObjectName table;
        table.name = *ObjectNameOfId(number(0), nullptr);
        // A non-NULL seed from IdentityProperty means some column passed the identity test.
        return flag(!IdentityProperty(table, "IDENT_SEED").is_null());
      }
    }
    // These give 0 when the kind differs; for example, IsView on a procedure id gives 0. Names not
    // listed here fall through to NULL, and so do unmatched TableHas names.
    if (p == "isusertable" || p == "istable") return flag(type == "table");
    if (p == "isview") return flag(type == "view");
    if (p == "isprocedure") return flag(type == "procedure");
    if (p == "isextendedproc") return flag(type == "extended");
    if (p == "issystemtable" || p == "ismsshipped") return flag(false);
    return Value::Null();
  }
  // COL_LENGTH takes a table name as text, and COL_NAME takes a table id. Any SqlError from
  // resolving or reading the table becomes NULL.
  if (name == "COL_LENGTH" || name == "COL_NAME") {
    if (args.size() < 2 || any_null()) return Value::Null();
    try {
      std::string table_sql;
      if (name == "COL_LENGTH") {
        table_sql = TableSql(ObjectNameFromText(text(0)));
      } else {
        auto table = ObjectNameOfId(number(0), nullptr);
        if (!table) return Value::Null();
        ObjectName object;
        object.name = *table;
        table_sql = TableSql(object);
      }
      std::vector<TableColumn> columns = ColumnsOf(table_sql);
      if (name == "COL_NAME") {
        const int64_t index = number(1);
        // The column index is 1-based in ColumnsOf order. For example, index 2 over (a, b, c)
        // gives "b".
        if (index < 1 || index > static_cast<int64_t>(columns.size())) return Value::Null();
        return Value::Text(columns[static_cast<size_t>(index - 1)].name);
      }
      // The length is StorageBytes of the declared type. A column without a declared type, such as
      // the identity or a view's column, gives NULL.
      for (const TableColumn& c : columns)
        if (SameText(c.name, text(1))) return c.type ? Value::Int(StorageBytes(*c.type)) : Value::Null();
    } catch (const SqlError&) {
    }
    return Value::Null();
  }
  if (name == "USER_ID") {
    // With no argument, the id is 1 for a sysadmin and 2 otherwise. By name, only dbo (1) and
    // guest (2) are known.
    if (args.empty()) return Value::Int(IsSysadmin() ? 1 : 2);
    if (any_null()) return Value::Null();
    const std::string who = platform::LowerText(text(0));
    if (who == "dbo") return Value::Int(1);
    if (who == "guest") return Value::Int(2);
    return Value::Null();
  }
  if (name == "SUSER_ID" || name == "SUSER_SID") {
    // With no argument, these describe the session's own login. A named login must be one the
    // catalog finds.
    const std::string who = args.empty() ? login_.name : text(0);
    if (!args.empty() && any_null()) return Value::Null();
    if (!catalog_.FindLogin(who)) return Value::Null();
    // sa's sid is the single byte 0x01. Any other login's sid is the bytes of its name as written.
    if (name == "SUSER_SID") return platform::LowerText(who) == "sa" ? Value::Binary(std::string(1, '\x01')) : Value::Binary(who);
    // Other logins get an id in 100..10099 from std::hash of the lower-case name, so names
    // differing only in case share an id.
    return Value::Int(platform::LowerText(who) == "sa" ? 1 : 100 + static_cast<int64_t>(std::hash<std::string>{}(platform::LowerText(who)) % 10000));
  }
  // FILE_ID and FILEGROUP_ID take a name, while FILE_NAME and FILEGROUP_NAME take an id. All read
  // the current database's catalog entry.
  if (name == "FILE_ID" || name == "FILE_NAME" || name == "FILEGROUP_ID" || name == "FILEGROUP_NAME") {
    if (args.empty() || any_null()) return Value::Null();
    DatabaseEntry db = *catalog_.FindDatabase(database_id_);
    if (name == "FILE_ID") {
      for (const DatabaseFile& f : db.files)
        if (SameText(f.name, text(0))) return Value::Int(f.fileid);
    } else if (name == "FILE_NAME") {
      for (const DatabaseFile& f : db.files)
        if (f.fileid == number(0)) return Value::Text(f.name);
    } else if (name == "FILEGROUP_ID") {
      for (const FileGroup& g : db.groups)
        if (SameText(g.name, text(0))) return Value::Int(g.groupid);
    } else {
      for (const FileGroup& g : db.groups)
        if (g.groupid == number(0)) return Value::Text(g.name);
    }
    return Value::Null();
  }
  // Reads the same count @@ROWCOUNT keeps; any arguments are ignored.
  if (name == "ROWCOUNT_BIG") return Value::Int(rowcount_);
  if (name == "COLUMNPROPERTY") {
    if (args.size() < 3 || any_null()) return Value::Null();
    std::string type;
    auto table = ObjectNameOfId(number(0), &type);
    // Only tables and views have columns here. The property is lowered here because ColumnProperty
    // expects lower case.
    if (!table || (type != "table" && type != "view")) return Value::Null();
    return ColumnProperty(*table, text(1), platform::LowerText(text(2)));
  }
  if (name == "IDENT_SEED" || name == "IDENT_INCR" || name == "IDENT_CURRENT") {
    if (args.empty() || any_null()) return Value::Null();
    // The table name is parsed from text such as 'dbo.t', and the function name picks seed,
    // increment or current value.
    return IdentityProperty(ObjectNameFromText(text(0)), name);
  }
  return std::nullopt;
}

// A table's primary key is its one index: the DDL names it after CONSTRAINT, and marks it
// when it is not clustered (see ColumnsDdl).
namespace {

// A quoted name of SQLite's DDL at `at` (on its opening quote); `at` ends after it.
std::string QuotedNameAt(const std::string& ddl, size_t& at) {
  // Reads from just past the opening quote until a lone quote. A doubled quote adds one quote and
  // skips its twin. For example, "a""b" gives a"b.
  std::string name;
  for (++at; at < ddl.size(); ++at) {
    if (ddl[at] == '"' && (at + 1 >= ddl.size() || ddl[at + 1] != '"')) break;
    name += ddl[at];
    if (ddl[at] == '"') ++at;  // a doubled quote stands for one
  }
  // Steps past the closing quote. On unterminated text `at` ends one past the size, which
  // NamedConstraints clamps with min.
  ++at;
  return name;
}

// Each named constraint of a table's DDL as ColumnsDdl writes them: its name and the text
// that follows the name.
std::vector<std::pair<std::string, std::string_view>> NamedConstraints(const std::string& ddl) {
  std::vector<std::pair<std::string, std::string_view>> found;
  const std::string mark = std::string(SessionImpl::kKeyConstraintMark) + "\"";
  // `at` is moved back onto the quote that follows the mark so QuotedNameAt starts there. The next
  // search begins after the name.
  for (size_t at = ddl.find(mark); at != std::string::npos; at = ddl.find(mark, at)) {
    at += mark.size() - 1;
    std::string name = QuotedNameAt(ddl, at);
    // The rest is a view into `ddl`, so it is valid only while `ddl` lives. Callers keep their
    // StoredTable alive while they read it.
    found.emplace_back(std::move(name), std::string_view(ddl).substr(std::min(at, ddl.size())));
  }
  return found;
}

}  // namespace

// The DDL SQLite keeps for `table` of the current database, with its schema and quoted name.
std::optional<SessionImpl::StoredTable> SessionImpl::StoredTableOf(const std::string& table) {
  ObjectName object;
  object.name = table;
  std::string table_sql;
  try {
    // An SqlError from resolving means the name is no table of the current database, so the result
    // is nullopt.
    table_sql = TableSql(object);
  } catch (const SqlError&) {
    return std::nullopt;
  }
  auto [schema, quoted] = SplitTableSql(table_sql);
  // Looks up the bare name case-insensitively in the table's own schema. A view, or a row whose
  // sql is not text, gives nullopt.
  auto rows = db_->Query("SELECT sql FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                         {Value::Text(quoted.substr(1, quoted.size() - 2))});
  if (rows.empty() || rows[0][0].kind != Value::Kind::Text) return std::nullopt;
  return StoredTable{table_sql, schema, quoted, rows[0][0].s};
}

std::vector<UniqueKey> SessionImpl::UniqueKeysOf(const std::string& table) {
  std::vector<UniqueKey> keys;
  const std::optional<StoredTable> stored = StoredTableOf(table);
  if (!stored) return keys;
  for (const auto& [name, rest] : NamedConstraints(stored->ddl)) {
    // Only constraint text starting " UNIQUE (" is a unique key. For example, CONSTRAINT "uq"
    // UNIQUE ("a", "b") gives uq over a and b.
    if (rest.rfind(" UNIQUE (", 0) != 0) continue;
    UniqueKey key{name, {}};
    const std::string columns(rest.substr(9));
    // Reads quoted names separated by ", " and stops at the first character that is not an opening
    // quote.
    for (size_t at = 0; at < columns.size() && columns[at] == '"';) {
      key.columns.push_back(QuotedNameAt(columns, at));
      if (columns.compare(at, 2, ", ") != 0) break;
      at += 2;
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

std::optional<SessionImpl::TableKey> SessionImpl::PrimaryKeyOf(const std::string& table) {
  const std::optional<StoredTable> stored = StoredTableOf(table);
  if (!stored) return std::nullopt;
  const std::string& ddl = stored->ddl;
  const std::string& schema = stored->schema;
  const std::string& quoted = stored->quoted;
  const std::string& table_sql = stored->table_sql;
  TableKey key;
  bool found = false;
  // The first named constraint starting " PRIMARY KEY" names the key. Without one there is no key,
  // whatever pk flags SQLite reports.
  for (const auto& [name, rest] : NamedConstraints(ddl))
    if (!found && rest.rfind(" PRIMARY KEY", 0) == 0) {
      key.name = name;
      found = true;
    }
  if (!found) return std::nullopt;
  key.index_id = ddl.find(kNonclusteredMark) == std::string::npos ? 1 : 2;
  // table_info's pk field is each column's 1-based place in the key, so the map holds the columns
  // in key order. For example, PRIMARY KEY (b, a) over columns (a, b) gives b (id 2), then a (id
  // 1).
  std::map<int64_t, TableKey::Column> by_place;  // table_info: cid, name, type, notnull, default, pk
  for (const auto& row : db_->Query("PRAGMA " + schema + ".table_info(" + quoted + ")"))
    if (row[5].i > 0) by_place[row[5].i] = {row[1].s, row[0].i + 1, false};
  // The key's own index (none for an identity key, which SQLite keeps as the row number)
  // tells which columns sort descending; index_xinfo: seqno, cid, name, desc, coll, key.
  for (const auto& index : db_->Query("PRAGMA " + schema + ".index_list(" + quoted + ")")) {
    // The index SQLite reports with origin 'pk' is the one it made for the PRIMARY KEY. Its key
    // parts carry each column's desc flag by cid.
    if (index[3].s != "pk") continue;
    for (const auto& part : db_->Query("PRAGMA " + schema + ".index_xinfo(" + QuoteIdent(index[1].s) + ")"))
      for (auto& [place, column] : by_place)
        if (part[5].i == 1 && part[1].i + 1 == column.column_id) column.descending = part[3].i == 1;
  }
  for (const auto& [place, column] : by_place) key.columns.push_back(column);
  // Reading a single row is enough to tell whether the table is empty.
  key.has_rows = !db_->Query("SELECT 1 FROM " + table_sql + " LIMIT 1").empty();
  return key;
}

// Any NULL argument gives NULL. The count must be exact: 4 for INDEXKEY_PROPERTY, 2 for
// STATS_DATE, 3 for the others.
std::optional<Value> SessionImpl::CallIndexFunction(const std::string& name, const std::vector<Value>& args) {
  if (name != "INDEXPROPERTY" && name != "INDEX_COL" && name != "INDEXKEY_PROPERTY" && name != "STATS_DATE")
    return std::nullopt;
  for (const Value& v : args)
    if (v.is_null()) return Value::Null();
  auto number = [&](size_t i) { return ConvertValue(args.at(i), TypeName{SqlType::BigInt, 0, 0, 0}).i; };
  const size_t arity = name == "INDEXKEY_PROPERTY" ? 4 : name == "STATS_DATE" ? 2 : 3;
  if (args.size() != arity) return Value::Null();
  // INDEX_COL names its table; the others take its id.
  std::string table;
  if (name == "INDEX_COL") {
    // Only the name part is kept, so the table is looked up in the current database.
    table = ObjectNameFromText(ValueToText(args[0])).name;
  } else {
    std::string type;
    std::optional<std::string> found = ObjectNameOfId(number(0), &type);
    if (!found || type != "table") return Value::Null();
    table = *found;
  }
  const std::optional<TableKey> key = PrimaryKeyOf(table);
  if (!key) return Value::Null();
  if (name == "INDEXPROPERTY") {
    // The index is matched by the key's constraint name, case-insensitively. isunique is always 1
    // because the one index is the primary key.
    if (!SameText(ValueToText(args[1]), key->name)) return Value::Null();
    const std::string p = platform::LowerText(ValueToText(args[2]));
    if (p == "isclustered") return Value::Int(key->index_id == 1 ? 1 : 0);
    if (p == "isunique") return Value::Int(1);
    if (p == "indexdepth") return Value::Int(key->has_rows ? 1 : 0);  // one page holds what the stand-in keeps
    if (p == "indexfillfactor" || p == "isautostatistics" || p == "isfulltextkey" || p == "ishypothetical" ||
        p == "ispadindex" || p == "ispagelockdisallowed" || p == "isrowlockdisallowed" || p == "isstatistics")
      return Value::Int(0);
    return Value::Null();
  }
  // The other three take the index id as their second argument, and it must equal the key's 1 or
  // 2.
  if (number(1) != key->index_id) return Value::Null();
  // The key has no statistics: nothing was ever gathered for it, as for an index made on an empty table.
  if (name == "STATS_DATE") return Value::Null();
  const int64_t key_id = number(2);
  // key_id is a 1-based place in key order. For example, INDEX_COL('t', 1, 2) on key (b, a) gives
  // "a".
  if (key_id < 1 || key_id > static_cast<int64_t>(key->columns.size())) return Value::Null();
  const TableKey::Column& column = key->columns[static_cast<size_t>(key_id - 1)];
  if (name == "INDEX_COL") return Value::Text(column.name);
  const std::string p = platform::LowerText(ValueToText(args[3]));
  // columnid is the column's 1-based id in the table, not its place in the key.
  if (p == "columnid") return Value::Int(column.column_id);
  if (p == "isdescending") return Value::Int(column.descending ? 1 : 0);
  return Value::Null();
}

}  // namespace standin::sql
