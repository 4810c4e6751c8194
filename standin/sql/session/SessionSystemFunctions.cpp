// The session's system, security and statistics functions: the @@ functions of the
// server's configuration and counters, HOST_ID, PERMISSIONS, IS_MEMBER, FILEPROPERTY.
#include <atomic>
#include <chrono>
#include <cctype>
#include <ctime>

#include "platform/Text.h"
#include "standin/sql/session/SessionImpl.h"
#include "standin/sql/store/DatabaseStore.h"

namespace standin::sql {
namespace {

using platform::SameText;

// Sessions made since the server started, for @@CONNECTIONS.
std::atomic<int64_t>& ConnectionCount() {
  // A function-local static is set up on its first call, so its start at zero does not hang on the
  // order in which other files' statics are made; every session shares this one counter through
  // CountConnection.
  static std::atomic<int64_t> count{0};
  return count;
}

// Taken once when this file's statics are set up; steady_clock keeps @@IDLE's uptime free of
// changes to the wall clock.
const auto kServerStart = std::chrono::steady_clock::now();

// The server's clock ticks: 31.25 ms each, as @@TIMETICKS says.
constexpr int64_t kMicrosecondsPerTick = 31250;

// Integer division drops part ticks: 100 ms is 100000 µs, which gives 3 ticks rather than 3.2.
int64_t TicksOf(std::chrono::microseconds span) { return span.count() / kMicrosecondsPerTick; }

int64_t CpuTicks() {
  // std::clock gives the processor time used by the whole process; for example 0.5 s becomes
  // 500000 µs and then 16 ticks.
  const double seconds = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  return static_cast<int64_t>(seconds * 1e6) / kMicrosecondsPerTick;
}

// PERMISSIONS' bits: statement permissions, and an object's (a column's: the first three).
constexpr int64_t kCreateDatabase = 1, kCreateTable = 2, kCreateProcedure = 4, kCreateView = 8, kCreateRule = 16,
                  kCreateDefault = 32, kBackupDatabase = 64, kBackupLog = 128;
constexpr int64_t kSelectAll = 1, kUpdateAll = 2, kReferencesAll = 4, kInsert = 8, kDelete = 16, kExecute = 32,
                  kSelectAny = 4096, kUpdateAny = 8192, kReferencesAny = 16384;
// A sysadmin asking about EXECUTE (32) gets 32 | (32 << 16) = 2097184.
constexpr int kGrantableShift = 16;  // the upper half: the same rights WITH GRANT OPTION

// IS_MEMBER knows these roles besides public; any other name gives NULL.
const char* const kFixedDatabaseRoles[] = {"db_owner",         "db_accessadmin",    "db_securityadmin",
                                           "db_ddladmin",      "db_backupoperator", "db_datareader",
                                           "db_datawriter",    "db_denydatareader", "db_denydatawriter"};

}  // namespace

void CountConnection() { ++ConnectionCount(); }

// Only these three keys have a declared type here; every other key gives nullopt.
std::optional<TypeName> SessionImpl::ServerVariableType(const std::string& key) {
  if (key == "@@dbts") return TypeName{SqlType::VarBinary, 8, 0, 0};
  if (key == "@@remserver") return TypeName{SqlType::NVarChar, 128, 0, 0};
  if (key == "@@langid") return TypeName{SqlType::SmallInt, 0, 0, 0};
  return std::nullopt;
}

// Keys are compared exactly, so they must arrive in lower case; an unknown key gives nullopt.
std::optional<Value> SessionImpl::ServerVariable(const std::string& key) {
  if (key == "@@dbts") return Value::Binary(std::string("\0\0\0\0\0\0\x07\xD0", 8));  // a database's first timestamp
  if (key == "@@langid") return Value::Int(LanguageId());
  if (key == "@@lock_timeout") return Value::Int(lock_timeout_);
  if (key == "@@textsize") return Value::Int(text_size_);
  if (key == "@@max_connections") return Value::Int(32767);
  if (key == "@@remserver") return Value::Null();  // no remote procedure call is running
  if (key == "@@procid") return Value::Int(procedure_id_);
  if (key == "@@connections") return Value::Int(ConnectionCount().load());
  if (key == "@@timeticks") return Value::Int(kMicrosecondsPerTick);
  if (key == "@@cpu_busy") return Value::Int(CpuTicks());
  if (key == "@@idle") {
    const auto up = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kServerStart);
    // Idle is uptime ticks less CPU ticks, clamped so that a CPU figure larger than the uptime
    // never yields a negative count.
    return Value::Int(std::max<int64_t>(0, TicksOf(up) - CpuTicks()));
  }
  // The engine sees neither packets nor pages: its counters stay at nought.
  if (key == "@@io_busy" || key == "@@pack_received" || key == "@@pack_sent" || key == "@@packet_errors" ||
      key == "@@total_errors" || key == "@@total_read" || key == "@@total_write")
    return Value::Int(0);
  return std::nullopt;
}

std::optional<Value> SessionImpl::CallSessionFunction(const std::string& name, const std::vector<Value>& args) {
  // A missing or NULL argument reads as an empty string.
  auto text = [&](size_t i) { return i < args.size() && !args[i].is_null() ? ValueToText(args[i]) : std::string(); };
  auto any_null = [&]() {
    for (const Value& v : args)
      if (v.is_null()) return true;
    return false;
  };
  if (name == "HOST_ID") {
    std::string id = std::to_string(request_.client_process_id);
    // Pads a short id with spaces and cuts a longer one: process 4321 gives "4321    ".
    id.resize(8, ' ');  // char(8)
    return Value::Text(id);
  }
  if (name == "IS_MEMBER") {
    if (args.empty() || any_null()) return Value::Null();
    const std::string role = platform::LowerText(text(0));
    if (role == "public") return Value::Int(1);
    for (const char* r : kFixedDatabaseRoles)
      if (role == r) return Value::Int(IsSysadmin() && role.rfind("db_deny", 0) != 0 ? 1 : 0);  // sysadmin is dbo
    return Value::Null();  // no such role or group
  }
  if (name == "PERMISSIONS") {
    // Sysadmin holds every right and may grant it; other logins read and change data and
    // run procedures, as the server lets them.
    auto rights = [&](int64_t bits, int64_t others) {
      // A login that is not sysadmin keeps only the bits in others; statement permissions pass 0,
      // so such a login gets 0.
      if (!IsSysadmin()) return Value::Int(bits & others);
      return Value::Int(bits | (bits << kGrantableShift));
    };
    if (args.empty()) {
      const int64_t all = kCreateTable | kCreateProcedure | kCreateView | kCreateRule | kCreateDefault | kBackupDatabase |
                          kBackupLog | (database_id_ == 1 ? kCreateDatabase : 0);
      return rights(all, 0);
    }
    if (any_null()) return Value::Null();
    const int64_t id = ConvertValue(args[0], TypeName{SqlType::BigInt, 0, 0, 0}).i;
    std::string type;
    const std::optional<std::string> object = ObjectNameOfId(id, &type);
    if (!object) return Value::Null();
    // A procedure has no columns, so a column argument gives NULL; without one, every login gets
    // EXECUTE.
    if (type == "procedure" || type == "extended") return args.size() > 1 ? Value::Null() : rights(kExecute, kExecute);
    if (args.size() > 1) {
      ObjectName table;
      table.name = *object;
      // The column is matched by name alone, ignoring case; on a match any login gets 7, and a
      // sysadmin gets 7 | (7 << 16) = 458759.
      for (const std::string& column : ColumnNames(table))
        if (SameText(column, text(1))) {
          const int64_t column_rights = kSelectAll | kUpdateAll | kReferencesAll;
          return rights(column_rights, column_rights);
        }
      return Value::Null();  // no such column
    }
    const int64_t data = kSelectAll | kUpdateAll | kReferencesAll | kInsert | kDelete | kSelectAny | kUpdateAny |
                         kReferencesAny;
    // Every login gets 28703 (1+2+4+8+16+4096+8192+16384); a sysadmin also gets the same bits
    // shifted into the grantable half.
    return rights(data, data);
  }
  if (name == "FILEPROPERTY") {
    if (args.size() < 2 || any_null()) return Value::Null();
    // Dereferences the lookup, so the session's database must be in the catalog.
    DatabaseEntry db = *catalog_.FindDatabase(database_id_);
    const std::string p = platform::LowerText(text(1));
    for (const DatabaseFile& f : db.files) {
      if (!SameText(f.name, text(0))) continue;
      auto flag = [](bool b) { return Value::Int(b ? 1 : 0); };
      bool group_read_only = false;
      // A file counts as read-only if either its database or its own filegroup is read-only.
      for (const FileGroup& g : db.groups) group_read_only |= g.groupid == f.groupid && g.read_only;
      if (p == "isreadonly") return flag((db.status & kDbReadOnly) || group_read_only);
      if (p == "isprimaryfile") return flag(f.fileid == 1);
      if (p == "islogfile") return flag(f.groupid == 0);
      // Bytes on disk are rounded up to 8 KB pages and capped at the recorded size: 10000 bytes
      // gives (10000 + 8191) / 8192 = 2 pages.
      if (p == "spaceused") return Value::Int(std::min(f.size, (DatabaseStore::FileBytes(f.filename) + 8191) / 8192));
      return Value::Null();
    }
    return Value::Null();
  }
  return std::nullopt;
}

Value SessionImpl::PrincipalName(const std::string& name, const std::vector<Value>& args) {
  // A sysadmin acts as dbo in every database; other logins are users of their own name.
  const std::string own_user = IsSysadmin() ? "dbo" : login_.name;
  // With no argument, USER_NAME gives the database user and the other names give the login.
  if (args.empty()) return Value::Text(name == "USER_NAME" ? own_user : login_.name);
  if (args[0].is_null()) return Value::Null();
  if (name == "SUSER_SNAME") {
    // sa's sid is 0x01; another login's is its name's bytes (see SUSER_SID).
    const std::string sid = args[0].kind == Value::Kind::Binary ? args[0].s : ValueToText(args[0]);
    if (sid == std::string(1, '\x01')) return Value::Text("sa");
    auto login = catalog_.FindLogin(sid);
    // The sid is looked up as a login name; a login called sa is answered only through 0x01, so
    // the text 'sa' gives NULL.
    return login && platform::LowerText(login->name) != "sa" ? Value::Text(login->name) : Value::Null();
  }
  const int64_t id = ConvertValue(args[0], TypeName{SqlType::BigInt, 0, 0, 0}).i;
  if (name == "SUSER_NAME") {
    if (id == 1) return Value::Text("sa");
    // Only id 1 (sa) and the session's own SUSER_ID resolve; every other id gives NULL.
    const Value own = CallMetadataFunction("SUSER_ID", {}).value_or(Value::Null());
    return own.kind == Value::Kind::Int && own.i == id ? Value::Text(login_.name) : Value::Null();
  }
  // The users every database has: public, dbo and guest.
  if (id == 0) return Value::Text("public");
  if (id == 1) return Value::Text("dbo");
  if (id == 2) return Value::Text("guest");
  return Value::Null();
}

}  // namespace standin::sql
