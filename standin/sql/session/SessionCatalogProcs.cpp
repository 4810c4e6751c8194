// The system procedures over the catalog, each a function of its call (procs/CatalogProcs.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "standin/sql/catalog/OdbcTypeInfo.h"
#include "standin/sql/catalog/procs/ProcFamilies.h"
#include "standin/sql/eval/LikePattern.h"
#include "standin/sql/store/DatabaseStore.h"

namespace standin::sql::catalog {

// ---- the table

ProcArgs::ProcArgs(const std::string& procedure, const std::vector<std::string>& parameters,
                   const std::vector<ProcArg>& args) {
  // Unnamed arguments fill the declared parameters in order, counted by place. Named ones are
  // matched wherever they appear. Each value is simply assigned into values_, so a parameter given
  // twice (say, by place and then by name) keeps the later value.
  size_t place = 0;
  for (const auto& a : args) {
    if (a.name.empty()) {
      // More unnamed arguments than declared parameters fail here. For example, sp_who called with
      // two unnamed values has only @loginame to fill, so the second value throws.
      if (place >= parameters.size()) throw SqlError{8144, 16, FormatMessage(kTooManyArguments, {procedure})};
      values_[parameters[place++]] = a.value;
      continue;
    }
    // Names match case-insensitively, but the value is stored under the declared spelling. Get and
    // Text must therefore be called with the spelling in the procedure's parameter list.
    auto known = std::find_if(parameters.begin(), parameters.end(), [&](const std::string& p) { return SameText(p, a.name); });
    // An unknown name fails at once, before any later argument is looked at.
    if (known == parameters.end()) throw SqlError{8145, 16, FormatMessage(kNotAParameter, {a.name, procedure})};
    values_[*known] = a.value;
  }
}

// A parameter that was never passed reads as Null. Callers cannot tell an absent argument from an
// explicit NULL.
Value ProcArgs::Get(const std::string& parameter) const {
  auto it = values_.find(parameter);
  return it == values_.end() ? Value::Null() : it->second;
}

// Both an absent argument and a NULL give nullopt. Any other value is converted to text, whatever
// its type.
std::optional<std::string> ProcArgs::Text(const std::string& parameter) const {
  Value v = Get(parameter);
  if (v.is_null()) return std::nullopt;
  return ValueToText(v);
}

// The name must already be lowercase, since the comparison is exact. The returned pointer points
// into a function-local static table, so it stays valid for the rest of the program.
const ProcSpec* FindProc(const std::string& lower_name) {
  // Both names of the procedure-columns procedure share one parameter list, so a change here
  // applies to both.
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
  // A linear scan that returns the first entry whose name equals lower_name, or nullptr when
  // nothing matches.
  for (const ProcSpec& p : kProcedures)
    if (lower_name == p.name) return &p;
  return nullptr;
}

// ---- shared by the families

ColumnInfo Col(const char* name, SqlType type, int size, bool nullable) {
  // Only name, type, size and nullable are set here. HelpTable sets precision on the result
  // afterwards when it needs it.
  ColumnInfo c;
  c.name = name;
  c.type = type;
  c.size = size;
  c.nullable = nullable;
  return c;
}

// Pads with trailing spaces up to length and never truncates. ("abc", 5) gives "abc  ", and a
// 7-character string stays 7 characters.
Value Padded(std::string s, size_t length) {
  if (s.size() < length) s.append(length - s.size(), ' ');
  return Value::Text(std::move(s));
}

// Strips trailing spaces only. Leading spaces and other whitespace stay.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::vector<Value>> ReadView(const ProcCall& call, const char* schema, const char* view,
                                         const std::string& columns, const std::string& rest) {
  // The columns and rest strings are spliced into the query text exactly as given. The view is
  // resolved for the call's database through ViewTable.
  return call.source.Query("SELECT " + columns + " FROM " + call.source.ViewTable(ObjectName{call.db.name, schema, view}) +
                           " " + rest);
}

// Rows come back as catalog, schema, table, column, type name, max_length, precision, scale,
// is_nullable, default, ordinal, is_identity, collation and object type, at indexes 0 to 13.
// Columns and HelpTable read them by these positions.
std::vector<std::vector<Value>> TableColumnRows(const ProcCall& call) {
  const std::string objects = call.source.ViewTable(ObjectName{call.db.name, "sys", "objects"});
  const std::string columns = call.source.ViewTable(ObjectName{call.db.name, "sys", "columns"});
  const std::string described = call.source.ViewTable(ObjectName{call.db.name, "INFORMATION_SCHEMA", "COLUMNS"});
  // Only user tables and views (object types U and V) are included. Objects are joined on table
  // name alone, and columns on object_id plus ordinal position. Results are ordered by table name,
  // then ordinal.
  return call.source.Query(
      "SELECT i.TABLE_CATALOG, i.TABLE_SCHEMA, i.TABLE_NAME, i.COLUMN_NAME, i.DATA_TYPE, c.max_length, c.precision, "
      "c.scale, c.is_nullable, i.COLUMN_DEFAULT, i.ORDINAL_POSITION, c.is_identity, c.collation_name, o.type "
      "FROM " + described + " AS i JOIN " + objects + " AS o ON o.name = i.TABLE_NAME AND o.type IN ('U', 'V') JOIN " +
      columns + " AS c ON c.object_id = o.object_id AND c.column_id = i.ORDINAL_POSITION "
      "ORDER BY i.TABLE_NAME, i.ORDINAL_POSITION");
}

// Pages are counted as 8 KB each, so 3 pages gives "24 KB".
std::string Kilobytes(int64_t pages) { return std::to_string(pages * 8) + " KB"; }

// ---- sp_who, sp_who2

namespace {

// "MM/DD HH:MM:SS" of a datetime's text "YYYY-MM-DD HH:MM:SS.mmm", as sp_who2 shows it.
std::string ShortTime(const std::string& datetime) {
  // Text shorter than 19 characters comes back unchanged. Otherwise the result takes the month
  // (characters 5–6), the day (8–9) and the time (11–18).
  if (datetime.size() < 19) return datetime;
  return datetime.substr(5, 2) + "/" + datetime.substr(8, 2) + " " + datetime.substr(11, 8);
}

}  // namespace

// @loginame picks the filter. 'active' drops idle sessions, an all-digit value picks one spid, and
// any other value must name a known login. Without it, every process is listed.
void Who(const ProcCall& call) {
  const std::string& n = call.name;
  const std::optional<std::string> who = call.args.Text("@loginame");
  const bool active = who && SameText(*who, "active");
  // by_spid needs every character to be a digit, so a value like "52a" is treated as a login name
  // instead.
  const bool by_spid = who && !who->empty() && std::all_of(who->begin(), who->end(), ::isdigit);
  // Validation happens before any row is read, so an unknown login raises the error and no result
  // set is sent.
  if (who && !active && !by_spid && !call.source.catalog().FindLogin(*who))
    throw SqlError{15007, 16, FormatMessage(kNotALogin, {*who})};
  auto processes = ReadView(call, "sys", "sysprocesses",
                            "spid, status, loginame, hostname, blocked, dbid, cmd, cpu, physical_io, last_batch, "
                            "program_name, request_id",
                            "ORDER BY spid");
  std::vector<std::vector<Value>> rows;
  for (const auto& p : processes) {
    const std::string login = Trimmed(p[2].s), command = Trimmed(p[6].s);
    // The spid is compared as text. An argument of "052" never matches spid 52, because to_string
    // gives "52".
    if (by_spid && std::to_string(p[0].i) != *who) continue;
    if (who && !active && !by_spid && !SameText(login, *who)) continue;
    // Trailing padding is trimmed from the command before the comparison, so a padded "AWAITING
    // COMMAND" still counts as idle.
    if (active && command == "AWAITING COMMAND") continue;
    // dbid is resolved through the catalog. If no database has that id, the dbname column is NULL.
    auto database = call.source.catalog().FindDatabase(static_cast<int>(p[5].i));
    const Value dbname = database ? T(database->name) : Value::Null();
    char spid[24];
    // Left-justified in five characters, so spid 7 becomes "7    ". The same text is used for both
    // SPID columns of sp_who2.
    std::snprintf(spid, sizeof spid, "%-5lld", static_cast<long long>(p[0].i));
    // The sp_who rows keep the raw fields padded to fixed widths, with ecid always 0. The row
    // order must match the nine columns sent below.
    if (n == "sp_who") {
      rows.push_back({p[0], I(0), Padded(p[1].s, 30), Padded(p[2].s, 128), Padded(p[3].s, 128),
                      Padded(std::to_string(p[4].i), 5), dbname, Padded(p[6].s, 16), p[11]});
    } else {
      std::string state = Trimmed(p[1].s);
      // Every status except "sleeping" is uppercased, so "runnable" shows as "RUNNABLE".
      if (state != "sleeping")
        for (char& c : state) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // An unblocked process (blocked = 0) shows "  ." padded to five characters. Any other
      // blocker's spid is shown as a number.
      rows.push_back({T(spid), T(state), T(login), T(Trimmed(p[3].s)), Padded(p[4].i == 0 ? "  ." : std::to_string(p[4].i), 5),
                      dbname, T(command), p[7], p[8], T(ShortTime(p[9].s)), T(Trimmed(p[10].s)), T(spid), p[11]});
    }
  }
  // The header is chosen by procedure name and must line up with the row shapes built above: 9
  // columns for sp_who, 13 for sp_who2.
  if (n == "sp_who") {
    call.out.Send({Col("spid", SqlType::SmallInt), Col("ecid", SqlType::SmallInt), Col("status", SqlType::NChar, 30),
                   Col("loginame", SqlType::NChar, 128), Col("hostname", SqlType::NChar, 128), Col("blk", SqlType::Char, 5),
                   Col("dbname", SqlType::NVarChar, 128), Col("cmd", SqlType::NChar, 16), Col("request_id", SqlType::Int)},
                  rows);
  } else {
    call.out.Send({Col("SPID", SqlType::Char, 5), Col("Status", SqlType::NVarChar, 30), Col("Login", SqlType::NVarChar, 128),
                   Col("HostName", SqlType::NVarChar, 128), Col("BlkBy", SqlType::Char, 5), Col("DBName", SqlType::NVarChar, 128),
                   Col("Command", SqlType::NVarChar, 16), Col("CPUTime", SqlType::Int), Col("DiskIO", SqlType::BigInt),
                   Col("LastBatch", SqlType::VarChar, 20), Col("ProgramName", SqlType::NVarChar, 128), Col("SPID", SqlType::Char, 5),
                   Col("REQUESTID", SqlType::Int)},
                  rows);
  }
}

// ---- sp_databases, sp_spaceused, sp_helpdb

namespace {

// "Dec 16 2026" of a datetime's text, as sp_helpdb shows the creation date.
std::string MonthDayYear(const std::string& datetime) {
  // Indexed by month minus one.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Text under 10 characters is returned unchanged, because month and day are read from fixed
  // positions.
  if (datetime.size() < 10) return datetime;
  const int month = std::atoi(datetime.substr(5, 2).c_str());
  const int day = std::atoi(datetime.substr(8, 2).c_str());
  char out[16];
  // The month is clamped to 1–12, so unreadable month text (which atoi turns into 0) shows as Jan
  // instead of indexing outside kMonths. The day is space-padded to two characters.
  std::snprintf(out, sizeof out, "%s %2d %s", kMonths[std::clamp(month, 1, 12) - 1], day, datetime.substr(0, 4).c_str());
  return out;
}

}  // namespace

// Lists every accessible database with its total size in KB. REMARKS is always NULL.
void Databases(const ProcCall& call) {
  std::vector<std::vector<Value>> rows;
  std::vector<DatabaseEntry> databases = call.source.catalog().Databases();
  // Sorted on lowercased names, so "alpha" sorts before "Beta".
  std::sort(databases.begin(), databases.end(),
            [](const DatabaseEntry& a, const DatabaseEntry& b) { return LowerText(a.name) < LowerText(b.name); });
  for (const DatabaseEntry& d : databases) {
    if (d.status & (kDbOffline | kDbLoading)) continue;  // no access: not shown
    int64_t pages = 0;
    // The size sums the pages of all files, log included, and counts 8 KB per page. Files of 128
    // and 64 pages give 1536.
    for (const DatabaseFile& file : d.files) pages += file.size;
    rows.push_back({T(d.name), I(pages * 8), Value::Null()});
  }
  call.out.Send({Col("DATABASE_NAME", SqlType::NVarChar, 128, false), Col("DATABASE_SIZE", SqlType::Int),
                 Col("REMARKS", SqlType::VarChar, 254)},
                rows);
}

// The database form: its size, what its data files leave unallocated, and what the data
// takes (the stand-in keeps no separate index pages).
void SpaceUsed(const ProcCall& call) {
  const DatabaseEntry& db = call.db;
  // Only the database form is handled. Any non-NULL @objname raises the error before anything is
  // sent.
  if (call.args.Text("@objname")) throw SqlError{15009, 16, FormatMessage(kSpaceUsedObjectUnsupported, {db.name})};
  // The entry is re-read by dbid to get the current file sizes. If the lookup fails, the call's
  // own copy is used.
  const DatabaseEntry current = call.source.catalog().FindDatabase(db.dbid).value_or(db);
  int64_t pages = 0, data_pages = 0, used_pages = 0;
  for (const DatabaseFile& file : current.files) {
    pages += file.size;
    // Files with groupid 0 (the ones sp_helpdb labels "log only") count toward the database size
    // but not toward data or used space.
    if (file.groupid == 0) continue;
    data_pages += file.size;
    // Bytes on disk are rounded up to whole 8192-byte pages and capped at the file's declared
    // size. A file holding 10000 bytes counts as 2 pages.
    used_pages += std::min(file.size, (DatabaseStore::FileBytes(file.filename) + 8191) / 8192);
  }
  auto megabytes = [](int64_t count) {
    char text[32];
    // Pages × 8 / 1024, with two decimals, so 256 pages gives "2.00 MB".
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(count) * 8 / 1024);
    return T(text);
  };
  // Two result sets are sent, in this order. Unallocated space is the data files' declared pages
  // minus the pages they use.
  call.out.Send({Col("database_name", SqlType::NVarChar, 128), Col("database_size", SqlType::VarChar, 18),
                 Col("unallocated space", SqlType::VarChar, 18)},
                {{T(current.name), megabytes(pages), megabytes(data_pages - used_pages)}});
  // reserved and data both report the used data pages. index_size and unused are always 0 KB.
  call.out.Send({Col("reserved", SqlType::VarChar, 18), Col("data", SqlType::VarChar, 18),
                 Col("index_size", SqlType::VarChar, 18), Col("unused", SqlType::VarChar, 18)},
                {{T(Kilobytes(used_pages)), T(Kilobytes(used_pages)), T(Kilobytes(0)), T(Kilobytes(0))}});
}

// Without @dbname, lists every database. With it, lists that database plus a second result set
// describing its files.
void HelpDatabase(const ProcCall& call) {
  Catalog& catalog = call.source.catalog();
  const std::optional<std::string> name = call.args.Text("@dbname");
  std::optional<DatabaseEntry> only;
  // A named database that the catalog cannot find fails before any query runs.
  if (name) {
    only = catalog.FindDatabase(*name);
    if (!only)
      throw SqlError{15010, 16, "The database '" + *name + "' does not exist. Supply a valid database name. To see available databases, use sys.databases."};
  }
  // State comes from master's sys.databases, whichever database the call is in, ordered by name.
  ObjectName databases_view{"master", "sys", "databases"};
  auto states = call.source.Query("SELECT database_id, state_desc, is_read_only, user_access_desc, recovery_model_desc, "
                                  "compatibility_level, collation_name FROM " + call.source.ViewTable(databases_view) +
                                  " ORDER BY name");
  std::vector<std::vector<Value>> rows;
  for (const auto& s : states) {
    std::optional<DatabaseEntry> d = catalog.FindDatabase(static_cast<int>(s[0].i));
    // Rows whose id has no catalog entry are skipped. So is every database other than the
    // requested one.
    if (!d || (only && only->dbid != d->dbid)) continue;
    int64_t pages = 0;
    for (const DatabaseFile& file : d->files) pages += file.size;
    char size[32];
    // Right-aligned in ten characters, so 1024 pages gives "      8.00 MB". The result column is
    // declared 13 characters wide.
    std::snprintf(size, sizeof size, "%10.2f MB", static_cast<double>(pages) * 8 / 1024);
    // Only an ONLINE database gets the full status text. Any other state shows just "Status=" and
    // the state name.
    const bool online = s[1].s == "ONLINE";
    std::string state = "Status=" + s[1].s;
    if (online) {
      // The updateability, access, recovery and collation values come from the view. The version,
      // sort order and statistics flags are fixed text.
      state += std::string(", Updateability=") + (s[2].i ? "READ_ONLY" : "READ_WRITE") + ", UserAccess=" + s[3].s +
               ", Recovery=" + s[4].s + ", Version=611, Collation=" + s[6].s +
               ", SQLSortOrder=52, IsAutoCreateStatistics, IsAutoUpdateStatistics";
    }
    // The owner is always "sa", and compatibility_level is passed through from the view.
    rows.push_back({T(d->name), T(size), T("sa"), I(d->dbid), T(MonthDayYear(d->crdate)), T(state), s[5]});
  }
  call.out.Send({Col("name", SqlType::NVarChar, 128), Col("db_size", SqlType::NVarChar, 13), Col("owner", SqlType::NVarChar, 128),
                 Col("dbid", SqlType::SmallInt), Col("created", SqlType::NVarChar, 11), Col("status", SqlType::NVarChar, 600),
                 Col("compatibility_level", SqlType::TinyInt)},
                rows);
  // The files result set is sent only when @dbname was given.
  if (!only) return;
  std::vector<std::vector<Value>> files;
  for (const DatabaseFile& file : only->files) {
    std::string group;
    // The last group with a matching id wins. A file whose groupid matches no group gets a NULL
    // filegroup.
    for (const FileGroup& g : only->groups)
      if (g.groupid == file.groupid) group = g.name;
    // With the percent-growth flag set, growth is shown as a percentage. Otherwise it is treated
    // as pages and shown in KB.
    const bool percent = file.status & kFileStatusPercentGrowth;
    // A negative maxsize shows as "Unlimited". usage is "log only" for groupid 0 and "data only"
    // for every other group.
    files.push_back({T(file.name), I(file.fileid), T(file.filename), group.empty() ? Value::Null() : T(group),
                     T(Kilobytes(file.size)), T(file.maxsize < 0 ? "Unlimited" : Kilobytes(file.maxsize)),
                     T(percent ? std::to_string(file.growth) + "%" : Kilobytes(file.growth)),
                     T(file.groupid == 0 ? "log only" : "data only")});
  }
  call.out.Send({Col("name", SqlType::NChar, 128), Col("fileid", SqlType::SmallInt), Col("filename", SqlType::NChar, 260),
                 Col("filegroup", SqlType::NVarChar, 128), Col("size", SqlType::NVarChar, 18),
                 Col("maxsize", SqlType::NVarChar, 18), Col("growth", SqlType::NVarChar, 18), Col("usage", SqlType::VarChar, 9)},
                files);
}

// ---- sp_datatype_info, sp_tables, sp_columns, sp_sproc_columns

namespace {

// ODBC's description of a column type, as sp_columns gives it (ODBC 3 codes for the
// date types when the caller asks with @ODBCVer = 3).
struct OdbcType {
  // The same value fills DATA_TYPE. The next field fills SQL_DATA_TYPE, which differs only for the
  // date types.
  int data_type = 0;
  int sql_data_type = 0;
  // The empty optionals in this struct are sent as NULL through Opt.
  std::optional<int> datetime_sub;
  int precision = 0;
  int length = 0;
  // Left empty for character, binary and unique-identifier types, and cleared for float and real.
  std::optional<int> scale;
  std::optional<int> radix;
  // Several codes depend on whether the column is nullable. The exact lambda below picks between
  // them.
  int ss_data_type = 0;
};

// The type name is lowercased, so any casing maps the same way. max_length is in bytes, and -1
// means a max type.
OdbcType OdbcTypeOf(const std::string& type, int max_length, int precision, int scale, bool nullable, int odbc_version) {
  OdbcType t;
  const std::string n = LowerText(type);
  // Sets a fixed numeric type: one code for both type fields, scale 0, radix 10, and the SS code
  // chosen by nullability.
  auto exact = [&](int data_type, int digits, int bytes, int ss, int ss_nullable) {
    t.data_type = t.sql_data_type = data_type;
    t.precision = digits;
    t.length = bytes;
    t.scale = 0;
    t.radix = 10;
    t.ss_data_type = nullable ? ss_nullable : ss;
  };
  // Character count for string types. A max type gets 2147483647, and n-types halve the byte
  // length, so nvarchar with max_length 100 gives 50.
  const int chars = max_length < 0 ? 2147483647 : n == "nchar" || n == "nvarchar" ? max_length / 2 : max_length;
  if (n == "int") exact(4, 10, 4, 56, 38);
  else if (n == "smallint") exact(5, 5, 2, 52, 38);
  else if (n == "tinyint") exact(-6, 3, 1, 48, 38);
  else if (n == "bigint") exact(-5, 19, 8, 63, 108);
  else if (n == "bit") {
    // bit keeps scale 0 but has no radix.
    exact(-7, 1, 1, 50, 50);
    t.radix.reset();
  } else if (n == "decimal" || n == "numeric") {
    // Length is precision plus 2, so decimal(10,2) reports precision 10, length 12, scale 2.
    exact(n == "decimal" ? 3 : 2, precision, precision + 2, n == "decimal" ? 55 : 63, n == "decimal" ? 106 : 108);
    t.scale = scale;
  } else if (n == "money" || n == "smallmoney") {
    // Both money types share one nullable code, and scale is fixed at 4.
    exact(3, n == "money" ? 19 : 10, n == "money" ? 21 : 12, n == "money" ? 60 : 122, 110);
    t.scale = 4;
  } else if (n == "float" || n == "real") {
    exact(n == "float" ? 6 : 7, n == "float" ? 15 : 7, n == "float" ? 8 : 4, n == "float" ? 62 : 59, 109);
    // float and real have no fixed scale, so SCALE is sent as NULL.
    t.scale.reset();
  } else if (n == "datetime" || n == "smalldatetime") {
    // Only DATA_TYPE depends on @ODBCVer. SQL_DATA_TYPE and the subcode stay the same for every
    // version.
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
    // The code is chosen in this order: max before fixed, then fixed versus variable, each split
    // by unicode.
    t.data_type = t.sql_data_type = max_length < 0 ? (unicode ? -10 : -1) : fixed ? (unicode ? -8 : 1) : (unicode ? -9 : 12);
    t.precision = chars;
    // Length is in bytes and precision in characters, so nvarchar(50) reports precision 50 and
    // length 100.
    t.length = max_length < 0 ? 2147483647 : max_length;
    // Character types do not change their SS code with nullability, and scale and radix stay NULL.
    t.ss_data_type = fixed ? 47 : 39;
  } else if (n == "binary" || n == "varbinary") {
    // Any max binary type gets one code, whether it is binary or varbinary.
    t.data_type = t.sql_data_type = max_length < 0 ? -4 : n == "binary" ? -2 : -3;
    t.precision = t.length = max_length < 0 ? 2147483647 : max_length;
    t.ss_data_type = n == "binary" ? 45 : 37;
  } else if (n == "uniqueidentifier") {
    t.data_type = t.sql_data_type = -11;
    t.precision = 36;
    t.length = 16;
    t.ss_data_type = 0;
  } else {  // sql_variant
    // Any type name not matched above gets these values, not just sql_variant.
    t.data_type = t.sql_data_type = -150;
    t.precision = t.length = 8000;
    t.scale = 0;
    t.radix = 10;
    t.ss_data_type = 39;
  }
  return t;
}

// These four SS codes are the ones given to the character and binary types. sql_variant also gets
// 39, which is why Columns excludes it by name.
bool IsCharacterOrBinary(const OdbcType& t) {
  return t.ss_data_type == 47 || t.ss_data_type == 39 || t.ss_data_type == 45 || t.ss_data_type == 37;
}

// Turns an empty optional into a NULL result value.
Value Opt(const std::optional<int>& v) { return v ? Value::Int(*v) : Value::Null(); }
Value TextOrNull(const char* v) { return v ? Value::Text(v) : Value::Null(); }

// Bytes a parameter of the type takes at most, as sp_sproc_columns' LENGTH starts from.
int ParameterBytes(const TypeName& t) {
  // A max-size type gives -1, which OdbcTypeOf treats as a max type.
  if (t.size == kMaxSize) return -1;
  if (IsTextType(t.type) || t.type == SqlType::Binary || t.type == SqlType::VarBinary) {
    // A size of 0 counts as 1. N-types are doubled into bytes, so nvarchar(10) gives 20, which
    // OdbcTypeOf then halves back to 10 characters.
    const int size = t.size == 0 ? 1 : t.size;
    return t.type == SqlType::NChar || t.type == SqlType::NVarChar ? size * 2 : size;
  }
  // Every other type gives 0, which OdbcTypeOf ignores for fixed-size types.
  return 0;
}

int IntArg(const ProcArgs& args, const char* parameter, int otherwise) {
  const Value v = args.Get(parameter);
  // A missing or NULL argument gives otherwise. Any other value is converted and narrowed to int.
  return v.is_null() ? otherwise : static_cast<int>(ConvertValue(v, TypeName{}).i);
}

// The name parts of sp_tables, sp_columns and sp_sproc_columns: patterns unless @fUsePattern = 0.
class NameMatch {
 public:
  explicit NameMatch(const ProcArgs& args)
      : patterns_(args.Get("@fUsePattern").is_null() || ConvertValue(args.Get("@fUsePattern"), TypeName{}).i != 0) {}
  bool operator()(const std::string& text, const std::optional<std::string>& wanted) const {
    // A missing name part matches everything.
    if (!wanted) return true;
    // Patterns use LIKE matching with no escape character. Otherwise the comparison is exact apart
    // from case.
    return patterns_ ? LikeMatch(text, *wanted, std::nullopt) : SameText(text, *wanted);
  }

 private:
  bool patterns_;
};

// A qualifier (@table_qualifier, @procedure_qualifier) names the database the call reads, or none.
void RequireQualifier(const ProcCall& call, const char* parameter) {
  // A missing or empty qualifier is accepted. Any other value must equal the call's database name,
  // ignoring case.
  std::optional<std::string> qualifier = call.args.Text(parameter);
  if (qualifier && !qualifier->empty() && !SameText(*qualifier, call.db.name))
    throw SqlError{15250, 16, "The database name component of the object qualifier must be the name of the current database."};
}

}  // namespace

void DataTypeInfo(const ProcCall& call) {
  // @data_type 0, the default, lists every type. @ODBCVer defaults to 2.
  const int wanted = IntArg(call.args, "@data_type", 0), odbc_version = IntArg(call.args, "@ODBCVer", 2);
  std::vector<std::vector<Value>> rows;
  // The _100 name passes true to OdbcTypeInfos. Everything else about the two names is shared.
  for (const OdbcTypeInfo& t : OdbcTypeInfos(call.name == "sp_datatype_info_100")) {
    const int data_type = DataTypeFor(t, odbc_version);
    // The filter compares against the code for the requested ODBC version, so a type matches only
    // under the version-specific code it reports.
    if (wanted != 0 && data_type != wanted) continue;
    // TYPE_NAME is repeated as LOCAL_TYPE_NAME, and INTERVAL_PRECISION is always NULL. The order
    // must follow the twenty columns sent below.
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
  // These five columns are shared by every answer the procedure gives, including the three listing
  // forms below.
  const std::vector<ColumnInfo> columns = {Col("TABLE_QUALIFIER", SqlType::NVarChar, 128), Col("TABLE_OWNER", SqlType::NVarChar, 128),
                                           Col("TABLE_NAME", SqlType::NVarChar, 128), Col("TABLE_TYPE", SqlType::VarChar, 32),
                                           Col("REMARKS", SqlType::VarChar, 254)};
  // ODBC's enumerations: '%' for one part with the others empty lists the databases,
  // the owners or the table types.
  auto only = [&](const char* wanted) {
    // The wanted part must be exactly "%" (an absent value compares unequal), and every other part
    // must be absent or empty. @table_qualifier '%' with all else NULL qualifies, but adding
    // @table_name '%' does not.
    for (const char* part : {"@table_qualifier", "@table_owner", "@table_name", "@table_type"}) {
      const std::optional<std::string> v = args.Text(part);
      if (std::string(part) == wanted ? v != "%" : v && !v->empty()) return false;
    }
    return true;
  };
  if (only("@table_qualifier")) {
    std::vector<std::vector<Value>> rows;
    // Unlike sp_databases, no database status is checked here, so every catalog entry is listed.
    // The rows are sorted by name just below.
    for (const DatabaseEntry& d : call.source.catalog().Databases())
      rows.push_back({T(d.name), Value::Null(), Value::Null(), Value::Null(), Value::Null()});
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return CompareText(a[0].s, b[0].s) < 0; });
    call.out.Send(columns, rows);
    return;
  }
  if (only("@table_owner")) {
    // Always exactly these three owners, whatever the database holds.
    call.out.Send(columns, {{Value::Null(), T("dbo"), Value::Null(), Value::Null(), Value::Null()},
                            {Value::Null(), T("INFORMATION_SCHEMA"), Value::Null(), Value::Null(), Value::Null()},
                            {Value::Null(), T("sys"), Value::Null(), Value::Null(), Value::Null()}});
    return;
  }
  if (only("@table_type")) {
    std::vector<std::vector<Value>> rows;
    // Three types are offered, although the normal listing below reports only TABLE or VIEW.
    for (const char* type : {"SYSTEM TABLE", "TABLE", "VIEW"})
      rows.push_back({Value::Null(), Value::Null(), Value::Null(), T(type), Value::Null()});
    call.out.Send(columns, rows);
    return;
  }
  // The qualifier is checked only on the normal listing path. The three listing forms above accept
  // '%' for it.
  RequireQualifier(call, "@table_qualifier");
  // No type, or an empty list, lists every type.
  std::optional<std::string> type_list = args.Text("@table_type");
  // A type list that is empty or all spaces counts as no list at all.
  if (type_list && type_list->find_first_not_of(' ') == std::string::npos) type_list.reset();
  std::vector<std::vector<Value>> rows;
  for (const auto& t : ReadView(call, "INFORMATION_SCHEMA", "TABLES", "TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE")) {
    // Every type other than VIEW is reported as TABLE.
    const std::string type = t[3].s == "VIEW" ? "VIEW" : "TABLE";
    if (!matches(t[2].s, args.Text("@table_name")) || !matches(t[1].s, args.Text("@table_owner"))) continue;
    // The list is searched for the quoted lowercase type. "'TABLE','VIEW'" matches both, but an
    // unquoted TABLE never matches.
    if (type_list && LowerText(*type_list).find("'" + LowerText(type) + "'") == std::string::npos) continue;
    rows.push_back({t[0], t[1], t[2], T(type), Value::Null()});
  }
  // Ordered by type, then owner, then name, each compared with CompareText.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // The first column that differs decides the order. Rows equal in all three compare as
    // not-less.
    for (size_t column : {3, 1, 2})
      if (int order = CompareText(a[column].s, b[column].s)) return order < 0;
    return false;
  });
  call.out.Send(columns, rows);
}

void Columns(const ProcCall& call) {
  const ProcArgs& args = call.args;
  const NameMatch matches(args);
  RequireQualifier(call, "@table_qualifier");
  const std::optional<std::string> table = args.Text("@table_name");
  // @table_name is required, by name or by place. The other name parts stay optional.
  if (!table) throw SqlError{201, 16, "Procedure or function 'sp_columns' expects parameter '@table_name', which was not supplied."};
  // @ODBCVer defaults to 2, which decides the DATA_TYPE reported for the date types.
  const int odbc_version = IntArg(args, "@ODBCVer", 2);
  std::vector<std::vector<Value>> rows;
  for (const auto& c : TableColumnRows(call)) {
    // Table, owner and column names are each filtered with NameMatch, using LIKE patterns unless
    // @fUsePattern is 0.
    if (!matches(c[2].s, table) || !matches(c[1].s, args.Text("@table_owner")) || !matches(c[3].s, args.Text("@column_name")))
      continue;
    const bool nullable = c[8].i != 0;
    // max_length, precision and scale come from sys.columns, at positions 5–7 of TableColumnRows.
    OdbcType t = OdbcTypeOf(c[4].s, static_cast<int>(c[5].i), static_cast<int>(c[6].i), static_cast<int>(c[7].i),
                            nullable, odbc_version);
    // Identity columns get " identity" appended to TYPE_NAME. CHAR_OCTET_LENGTH is the byte length
    // for character and binary types, and NULL for sql_variant and everything else.
    rows.push_back({c[0], c[1], c[2], c[3], I(t.data_type), T(c[11].i ? c[4].s + " identity" : c[4].s), I(t.precision),
                    I(t.length), Opt(t.scale), Opt(t.radix), I(nullable ? 1 : 0), Value::Null(), c[9], I(t.sql_data_type),
                    Opt(t.datetime_sub), IsCharacterOrBinary(t) && c[4].s != "sql_variant" ? I(t.length) : Value::Null(),
                    c[10], T(nullable ? "YES" : "NO"), I(t.ss_data_type)});
  }
  // The result set is sent even when no row matched, so the caller still gets the column layout.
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
  // An empty procedure table name means there is nothing to list. The header is still sent with no
  // rows.
  const std::string procedures = call.source.ProcedureTable(db);
  std::vector<std::vector<Value>> rows;
  auto add = [&](const std::string& procedure, const std::string& name, int column_type, const TypeName& type,
                 bool nullable, int ordinal) {
    // Each row is filtered by @column_name before any type work is done.
    if (!matches(name, args.Text("@column_name"))) return;
    // The parameter's byte size goes through ParameterBytes, so max types arrive as -1 and n-types
    // in bytes.
    OdbcType t = OdbcTypeOf(TypeDisplayName(type.type), ParameterBytes(type), type.precision, type.scale, nullable,
                            odbc_version);
    // The owner is always "dbo", and the procedure name carries the ";1" suffix. REMARKS and
    // COLUMN_DEF are NULL.
    rows.push_back({T(db.name), T("dbo"), T(procedure + ";1"), T(name), I(column_type), I(t.data_type),
                    T(TypeDisplayName(type.type)), I(t.precision), I(t.length), Opt(t.scale), Opt(t.radix),
                    I(nullable ? 1 : 0), Value::Null(), Value::Null(), I(t.sql_data_type), Opt(t.datetime_sub),
                    IsCharacterOrBinary(t) ? I(t.length) : Value::Null(), I(ordinal), T(nullable ? "YES" : "NO"),
                    I(t.ss_data_type)});
  };
  // Every procedure is reported under owner "dbo", so an owner filter that "dbo" does not match
  // gives no rows.
  if (!procedures.empty() && matches("dbo", args.Text("@procedure_owner"))) {
    for (const auto& p : call.source.Query("SELECT name, definition FROM " + procedures + " ORDER BY name")) {
      if (!matches(p[0].s, args.Text("@procedure_name"))) continue;
      Batch batch;
      ParseError error;
      // Each stored definition is parsed again. Text that fails to parse, or that does not start
      // with CREATE PROCEDURE, is skipped without an error.
      if (!ParseBatch(p[1].s, &batch, &error) || batch.statements.empty() ||
          batch.statements[0]->kind != StmtKind::CreateProcedure)
        continue;
      // The return value comes first, with ordinal 0. It is never nullable.
      add(p[0].s, "@RETURN_VALUE", 5, TypeName{SqlType::Int, 0, 0, 0}, false, 0);  // SQL_RETURN_VALUE
      int ordinal = 0;
      // Parameters are numbered from 1 in declared order, are always reported as nullable, and are
      // split by the output flag.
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

// ---- sp_helptext, sp_help

namespace {

// sp_help's word for an object's type.
const char* HelpType(const std::string& type) {
  // The stored type may be space-padded, so it is trimmed first. Any code not listed is called
  // "system table".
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
  // Used by both sp_help and sp_helptext, with the object text as the caller gave it.
  return SqlError{15009, 16, "The object '" + object + "' does not exist in database '" + db.name +
                                 "' or is invalid for this operation."};
}

// sp_help of a table or view: its columns, identity and rowguidcol; of a table, its file
// group, indexes and constraints too.
void HelpTable(const ProcCall& call, const std::vector<Value>& object, const std::string& type) {
  // object is a row from Help's objects query: name, type, create_date, object_id,
  // parent_object_id. object_id is used below to read its indexes.
  std::vector<std::vector<Value>> columns;
  std::optional<std::vector<Value>> identity;
  for (const auto& c : TableColumnRows(call)) {
    // Columns are matched on table name alone, ignoring case, so the schema plays no part.
    if (!SameText(c[2].s, object[0].s)) continue;
    const std::string t = c[4].s;
    const bool fixed = t == "char" || t == "nchar" || t == "binary";
    const bool variable = t == "varchar" || t == "nvarchar" || t == "varbinary";
    // "Numeric" here means any type that is not character, binary, sql_variant or
    // uniqueidentifier. Date types count as numeric too.
    const bool numeric = !fixed && !variable && t != "sql_variant" && t != "uniqueidentifier";
    // Prec and Scale default to five spaces and are filled only for numeric types with a positive
    // precision.
    char prec[24] = "     ", scale[24] = "     ";
    // Left-justified in five characters, so precision 10 shows as "10   ".
    if (numeric && c[6].i > 0) std::snprintf(prec, sizeof prec, "%-5lld", static_cast<long long>(c[6].i));
    // float and real get a precision but keep a blank scale.
    if (numeric && c[6].i > 0 && t != "float" && t != "real") std::snprintf(scale, sizeof scale, "%-5lld", static_cast<long long>(c[7].i));
    if (!numeric || c[6].i == 0) std::snprintf(scale, sizeof scale, "%s", "     ");
    // TrimTrailingBlanks and FixedLenNullInSource show "no" for character and binary types, and
    // "(n/a)" for all others.
    const Value applies = fixed || variable ? T("no") : T("(n/a)");
    columns.push_back({c[3], T(t), T("no"), c[5], T(prec), T(scale), T(c[8].i ? "yes" : "no"), applies, applies, c[12]});
    // If several columns are identities, the last one wins. Seed and increment are always shown as
    // "1".
    if (c[11].i) identity = std::vector<Value>{c[3], T("1"), T("1"), I(0)};
  }
  call.out.Send({Col("Column_name", SqlType::NVarChar, 128), Col("Type", SqlType::NVarChar, 128),
                 Col("Computed", SqlType::VarChar, 35), Col("Length", SqlType::Int), Col("Prec", SqlType::Char, 5),
                 Col("Scale", SqlType::Char, 5), Col("Nullable", SqlType::VarChar, 35),
                 Col("TrimTrailingBlanks", SqlType::VarChar, 35), Col("FixedLenNullInSource", SqlType::VarChar, 35),
                 Col("Collation", SqlType::NVarChar, 128)},
                columns);
  // Col has no precision argument, so precision is set on both columns after they are built.
  ColumnInfo seed = Col("Seed", SqlType::Numeric), increment = Col("Increment", SqlType::Numeric);
  seed.precision = increment.precision = 38;
  call.out.Send({Col("Identity", SqlType::NVarChar, 128), seed, increment, Col("Not For Replication", SqlType::Int)},
                {identity ? *identity
                          : std::vector<Value>{T("No identity column defined."), Value::Null(), Value::Null(), Value::Null()}});
  call.out.Send({Col("RowGuidCol", SqlType::NVarChar, 128)}, {{T("No rowguidcol column defined.")}});
  // A view stops after the RowGuidCol set. Only tables go on to filegroup, indexes and
  // constraints.
  if (type == "V") return;
  call.out.Send({Col("Data_located_on_filegroup", SqlType::NVarChar, 128)}, {{T("PRIMARY")}});
  auto indexes = ReadView(call, "sys", "indexes", "name, index_id, is_unique, is_primary_key, is_unique_constraint",
                          "WHERE object_id = " + std::to_string(object[3].i) + " AND index_id > 0 ORDER BY name");
  const std::string table_name = object[0].s;
  const std::optional<PrimaryKey> key = call.source.PrimaryKeyOf(call.db, table_name);
  const std::vector<UniqueKey> unique = call.source.UniqueKeysOf(call.db, table_name);
  // Primary key columns come first, with "(-)" marking descending ones, then unique key columns,
  // all joined by ", ". A key on a and b descending gives "a, b(-)".
  auto keys_of = [&](const std::string& index) {
    std::string out;
    if (key && SameText(key->name, index))
      for (const auto& c : key->columns) out += (out.empty() ? "" : ", ") + c.name + (c.descending ? "(-)" : "");
    for (const UniqueKey& u : unique)
      if (SameText(u.name, index))
        for (const auto& c : u.columns) out += (out.empty() ? "" : ", ") + c;
    return out;
  };
  // With no indexes, two informational messages replace both the index and constraint result sets.
  if (indexes.empty()) {
    call.out.Inform("The object '" + table_name + "' does not have any indexes, or you do not have permissions.");
    call.out.Inform("No constraints are defined on object '" + table_name + "', or you do not have permissions.");
  } else {
    std::vector<std::vector<Value>> rows;
    for (const auto& index : indexes) {
      // index_id 1 is described as clustered, and every other id as nonclustered.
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
    for (const auto& index : indexes) {
      // Every index row becomes a constraint row. Anything not a primary key is labelled UNIQUE.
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
  // This message is sent for every table, whether or not it has indexes.
  call.out.Inform("No foreign keys reference table '" + table_name + "', or you do not have permissions.");
}

}  // namespace

void HelpText(const ProcCall& call) {
  const std::optional<std::string> object = call.args.Text("@objname");
  if (!object) throw SqlError{201, 16, "Procedure or function 'sp_helptext' expects parameter '@objname', which was not supplied."};
  // Only the name part is used, so a schema or database prefix in @objname is ignored.
  const std::string name = ObjectNameFromText(*object).name;
  std::optional<int64_t> id;
  // If several objects share the name, the last one returned is used.
  for (const auto& o : call.source.Query("SELECT object_id FROM " + call.source.ViewTable(ObjectName{call.db.name, "sys", "objects"}) +
                                         " WHERE name = ?1", {T(name)}))
    id = o[0].i;
  if (!id) throw NoSuchObject(*object, call.db);
  auto text = call.source.Query("SELECT definition FROM " + call.source.ViewTable(ObjectName{call.db.name, "sys", "sql_modules"}) +
                                " WHERE object_id = ?1", {I(*id)});
  // A missing sql_modules row and a NULL definition both raise the same error.
  if (text.empty() || text[0][0].is_null()) throw SqlError{15197, 16, "There is no text for object '" + *object + "'."};
  // One row per line, each with its line end, as the procedure's text was sent.
  std::vector<std::vector<Value>> lines;
  const std::string& definition = text[0][0].s;
  // Each "\n" stays on its line, and a last line without one is kept as it is. "a\nb" gives "a\n"
  // and "b", and an empty definition gives no rows.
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
  // Objects are read once, ordered by name, and serve both the listing and the single-object
  // lookup.
  const std::optional<std::string> object = call.args.Text("@objname");
  auto objects = ReadView(call, "sys", "objects", "name, type, create_date, object_id, parent_object_id", "ORDER BY name");
  // With no argument, every object is listed with owner "dbo", followed by an empty user-type
  // result set.
  if (!object) {
    std::vector<std::vector<Value>> rows;
    for (const auto& o : objects) rows.push_back({o[0], T("dbo"), T(HelpType(o[1].s))});
    call.out.Send({Col("Name", SqlType::NVarChar, 128), Col("Owner", SqlType::NVarChar, 128),
                   Col("Object_type", SqlType::NVarChar, 31)},
                  rows);
    call.out.Send({Col("User_type", SqlType::NVarChar, 128), Col("Storage_type", SqlType::NVarChar, 128),
                   Col("Length", SqlType::SmallInt), Col("Prec", SqlType::Int), Col("Scale", SqlType::Int),
                   Col("Nullable", SqlType::VarChar, 35), Col("Default_name", SqlType::NVarChar, 128),
                   Col("Rule_name", SqlType::NVarChar, 128), Col("Collation", SqlType::NVarChar, 128)},
                  {});
    return;
  }
  const ObjectName target = ObjectNameFromText(*object);
  // The name matches ignoring case and any prefix. The first match in name order wins.
  auto found = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return SameText(o[0].s, target.name); });
  if (found == objects.end()) throw NoSuchObject(*object, call.db);
  const std::string type = Trimmed((*found)[1].s);
  // This header row is sent for every found object before any detail.
  call.out.Send({Col("Name", SqlType::NVarChar, 128), Col("Owner", SqlType::NVarChar, 128), Col("Type", SqlType::NVarChar, 31),
                 Col("Created_datetime", SqlType::DateTime)},
                {{(*found)[0], T("dbo"), T(HelpType(type)), (*found)[2]}});
  // Only user tables and views get column details. Procedures and all other types stop after the
  // header row.
  if (type == "U" || type == "V") HelpTable(call, *found, type);
}

}  // namespace standin::sql::catalog
