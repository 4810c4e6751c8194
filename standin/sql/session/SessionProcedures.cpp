// The procedures, DBCC commands, server DDL and state functions a session runs.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

#include "platform/KeyStore.h"
#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/ServerExtensions.h"
#include "standin/sql/eval/Collation.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/session/QueryResult.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

using platform::SameText;

// Uses the configured machine name when one is set; otherwise it asks the host and upper-cases the
// answer, so a host named "build-01" becomes "BUILD-01".
std::string MachineName(const EngineSettings& s) {
  if (!s.machine_name.empty()) return s.machine_name;
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
  // stays a terminator even when a long host name is cut off.
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  std::string name = host;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// Throws error 15247 for any login that is not a sysadmin. Callers place it before the step that
// changes state, so a refused call changes nothing.
void SessionImpl::RequireSysadmin() {
  if (!IsSysadmin()) throw SqlError{15247, 16, kNoPermission};
}

// Runs an EXEC statement in three steps: it evaluates each argument once, tries the built-in
// procedures and then those made with CREATE PROCEDURE, and copies OUTPUT values and the return
// status back into the caller's variables.
void SessionImpl::RunExec(const Statement& s, Frame& f) {
  // With EXEC @var the procedure name is the variable's text, which ProcedureObjectName later
  // splits into parts.
  std::string name = s.procedure_variable.empty() ? s.target.name : ValueToText(VariableValue(s.procedure_variable));
  std::vector<CallArg> args;
  for (const ExecArg& a : s.exec_args) {
    CallArg c;
    c.name = a.name;
    c.output = a.output;
    // An argument written without a value (DEFAULT) carries use_default, so the procedure binds
    // that parameter's own default instead.
    c.use_default = !a.value;
    if (a.value) {
      c.value = Evaluate(*a.value);
      c.type = ArgumentType(*a.value, c.value);
      // Only a plain variable can receive an OUTPUT value. For any other expression the value is
      // computed, but nothing is assigned back.
      if (a.output && a.value->kind == ExprKind::Variable) c.variable = a.value->name;
    }
    args.push_back(std::move(c));
  }
  int status = 0;
  Frame inner{f.sink, name, true};
  ObjectName procedure = s.target;
  if (!s.procedure_variable.empty()) procedure = ProcedureObjectName(name);
  // db..sp_tables: the catalog procedures read the database they are called in.
  const std::string called = s.target.database.empty() ? name : s.target.database + "." + s.target.schema + "." + name;
  // Built-ins get the qualified text, so EXEC db..sp_tables passes "db..sp_tables". The user
  // procedure lookup runs only when no built-in takes the name. When both return false, error 2812
  // reports the name as it was written.
  if (!CallBuiltin(called, args, inner, &status) && !CallUserProcedure(procedure, args, inner, &status)) {
    std::string written = s.target.database.empty() ? name : s.target.database + "." + s.target.schema + "." + name;
    throw SqlError{2812, 16, FormatMessage(kProcedureNotFound, {written})};
  }
  // Output values go back only after the call has returned, in argument order. If two arguments
  // name the same variable, the later one wins.
  for (const CallArg& a : args)
    if (a.output && !a.variable.empty()) Assign(a.variable, a.value);
  // status starts at 0 and keeps that value unless the called procedure sets it.
  if (!s.return_variable.empty()) Assign(s.return_variable, Value::Int(status));
  // The status goes to the sink even when EXEC also assigned it to a variable.
  f.sink.ReturnStatus(status);
}

// Runs a procedure call that arrives as a request rather than as batch text. It installs cancel
// and request scopes, calls the procedure with arguments built from the request parameters, and
// sends the OUTPUT parameters and the status. A SqlError becomes an error message plus a failed
// done.
void SessionImpl::ExecuteRpc(const RpcRequest& request, ResultSink& sink) {
  CancelScope cancel_scope{cancel_};
  RequestScope activity = BeginRequest();
  Frame f{sink, request.procedure, true};
  InstallEvalOptions();
  std::vector<CallArg> args;
  // Argument i stays paired with request parameter i. The output loop below relies on that pairing
  // to find each parameter's declared type.
  for (const RpcParameter& p : request.parameters) args.push_back(CallArg{p.name, p.value, p.output, "", p.type});
  int status = 0;
  try {
    // The procedure name goes to the built-ins as written and is split by ProcedureObjectName for
    // the user procedure lookup.
    if (!CallBuiltin(request.procedure, args, f, &status) &&
        !CallUserProcedure(ProcedureObjectName(request.procedure), args, f, &status))
      throw SqlError{2812, 16, FormatMessage(kProcedureNotFound, {request.procedure})};
    // Only arguments still marked output are sent. They carry the type the client declared, not
    // the procedure's parameter type. A bind failure in CallUserProcedure clears every output
    // flag, so nothing is sent in that case.
    for (size_t i = 0; i < args.size(); ++i)
      if (args[i].output) sink.OutputParameter(args[i].name, request.parameters[i].type, args[i].value);
    sink.ReturnStatus(status);
  } catch (const SqlError& e) {
    // ReportError receives the error and the frame. Then SendDone closes the request as failed. A
    // BatchAborted is swallowed without a further message.
    ReportError(e, 1, f);
    SendDone(f, false, 0, true);
  } catch (const BatchAborted&) {
  }
  // These three steps run after success and after a caught error alike: level-0 cursors end, the
  // batch's transaction state is settled, and the agent hears of job changes.
  cursors_.EndScope(0);
  EndBatchTransactionState(f);
  NotifyAgentOfJobChanges();
}

// "server.db.owner.name", "db..name" or "name" as an object name, brackets taken off.
ObjectName ProcedureObjectName(const std::string& written) {
  // Splits at every dot and keeps empty parts. "db..[sp_who]" gives the parts "db", "" and
  // "[sp_who]", which become the name "sp_who", an empty schema and the database "db".
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = written.find('.', start);
    std::string part = written.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Brackets come off only when they both open and close a part. The split happens first, so a
    // dot inside brackets still splits the text.
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']') part = part.substr(1, part.size() - 2);
    parts.push_back(part);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  ObjectName name;
  // Parts are taken from the right: the last is the name, then the schema, then the database. A
  // fourth part from the right is dropped. A bare "sp_who" sets only the name.
  name.name = parts.back();
  if (parts.size() >= 2) name.schema = parts[parts.size() - 2];
  if (parts.size() >= 3) name.database = parts[parts.size() - 3];
  return name;
}

bool SessionImpl::CallBuiltin(const std::string& name, std::vector<CallArg>& args, Frame& f, int* status) {
  // Matching uses the lower-cased base name, so the case and the qualification of the written name
  // do not change which handler is chosen.
  std::string n = platform::LowerText(ProcedureBaseName(name));
  // Finds an argument by its parameter name first. Failing that, it takes the argument at the
  // given position, but only if that argument was unnamed; otherwise it returns NULL. So arg(1,
  // "@rolename") works whether the caller passed the role by name or by place.
  auto arg = [&](size_t index, const char* named) -> Value {
    for (const CallArg& a : args)
      if (SameText(a.name, named)) return a.value;
    if (index < args.size() && args[index].name.empty()) return args[index].value;
    return Value::Null();
  };
  if (n == "sp_executesql") {
    // The statement and its declarations are taken by place, whatever the caller named them.
    std::string text = args.empty() ? "" : ValueToText(args[0].value);
    // rest is everything after the statement text. Inside ExecuteSql, rest[0] is the declaration
    // string and rest[1] onward are the values.
    std::vector<CallArg> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    ExecuteSql(text, rest, f, status);
    // Copies values back shifted by one, so args[i] gets rest[i-1] and OUTPUT values reach the
    // caller.
    for (size_t i = 1; i < args.size(); ++i) args[i].value = rest[i - 1].value;
    return true;
  }
  if (n == "sp_configure") {
    Configure(args, f);
    return true;
  }
  // Each handler returns false for a name it does not own, and the name passes on. The catalog,
  // agent, automation and extended handlers are tried last, in that order.
  if (CallCursorProcedure(n, args, f, status)) return true;
  if (n == "xp_msver") {
    // @optname filters rows by name, ignoring case. An empty filter sends all fourteen rows.
    std::string wanted = platform::LowerText(ValueToText(arg(0, "@optname")));
    struct utsname uts{};
    uname(&uts);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
    // The product is taken in 64 bits before the division. For example, 4194304 pages of 4096
    // bytes give 16384 MB.
    int64_t memory_mb = static_cast<int64_t>(pages) * page_size / (1024 * 1024);
    const std::string& version = catalog_.settings().product_version;
    // Every row has fixed text except the version, processor count and memory, which come from the
    // settings and the host.
    struct Row {
      int index;
      const char* name;
      Value internal;
      std::string text;
    } rows[] = {
        {1, "ProductName", Value::Null(), "Microsoft SQL Server"},
        {2, "ProductVersion", Value::Int(catalog_.is_version_8() ? 524288 : 589824), version},
        {3, "Language", Value::Int(1033), "English (United States)"},
        {4, "Platform", Value::Null(), "NT INTEL X86"},
        {5, "Comments", Value::Null(), "NT INTEL X86"},
        {6, "CompanyName", Value::Null(), "Microsoft Corporation"},
        {7, "FileDescription", Value::Null(), "SQL Server Windows NT"},
        {8, "FileVersion", Value::Null(), version},
        {9, "InternalName", Value::Null(), "SQLSERVR"},
        {13, "OriginalFilename", Value::Null(), "SQLSERVR.EXE"},
        {15, "WindowsVersion", Value::Int(170393861), "5.2 (3790)"},
        {16, "ProcessorCount", Value::Int(cpus), std::to_string(cpus)},
        {18, "ProcessorType", Value::Int(586), "PROCESSOR_INTEL_PENTIUM"},
        {19, "PhysicalMemory", Value::Int(memory_mb), std::to_string(memory_mb) + " (" + std::to_string(memory_mb * 1024 * 1024) + ")"},
    };
    f.sink.BeginResultSet({Col("Index", SqlType::SmallInt), Col("Name", SqlType::NVarChar, 128),
                           Col("Internal_Value", SqlType::Int), Col("Character_Value", SqlType::NVarChar, 256)});
    int64_t count = 0;
    for (const Row& r : rows) {
      // count covers only the rows sent, so the done count matches the rows. An unknown option
      // name gives an empty result set and a count of 0.
      if (!wanted.empty() && platform::LowerText(r.name) != wanted) continue;
      f.sink.Row({Value::Int(r.index), Value::Text(r.name), r.internal, Value::Text(r.text)});
      ++count;
    }
    f.sink.EndResultSet();
    SendDone(f, true, count);
    return true;
  }
  if (n == "xp_regread") {
    ReadRegistryValue(args, f);
    return true;
  }
  if (n == "sp_addsrvrolemember") {
    // Adding a server role member needs sysadmin. The login and the role may be passed by name or
    // by place.
    RequireSysadmin();
    catalog_.AddServerRoleMember(ValueToText(arg(0, "@loginame")), ValueToText(arg(1, "@rolename")));
    return true;
  }
  if (n == "sp_addextendedproc") {
    AddExtendedProc(args);
    return true;
  }
  if (n == "sp_dropextendedproc") {
    DropExtendedProc(args);
    return true;
  }
  // Catalog procedures get the name split into parts, so a database prefix such as "db..sp_tables"
  // reaches them.
  if (CallCatalogProc(n, ProcedureObjectName(name), args, f, status)) return true;
  if (CallAgentProcedure(n, args, f, status)) return true;
  if (CallAutomation(n, args, f, status)) return true;
  // The extended handler gets the base name in its original case, not the lower-cased form used
  // above.
  return CallExtended(ProcedureBaseName(name), args, f, status);
}

namespace {

// A value of the machine or user key store as text; NULL for another root, a missing key or
// value, or a store that cannot be read.
Value RegistryValue(const std::string& root, const std::string& key, const std::string& name) {
  std::string r = platform::LowerText(root);
  // Only these two roots are read, compared without case. Any other root gives NULL before the
  // store is opened.
  if (r != "hkey_local_machine" && r != "hkey_current_user") return Value::Null();
  try {
    platform::KeyStore store = r == "hkey_local_machine" ? platform::KeyStore::Machine() : platform::KeyStore::User();
    std::optional<platform::RegistryKey> opened = store.OpenKey(key, false);
    if (!opened) return Value::Null();
    std::optional<platform::ValueType> type = opened->TypeOf(name);
    if (!type) return Value::Null();
    // Integers and strings keep their kind. Any other value type is read as bytes and returned as
    // binary.
    if (*type == platform::ValueType::Integer) return Value::Int(opened->ReadInteger(name));
    if (*type == platform::ValueType::String) return Value::Text(opened->ReadString(name));
    std::vector<std::uint8_t> bytes = opened->ReadBinary(name);
    return Value::Binary(std::string(bytes.begin(), bytes.end()));
  } catch (const platform::KeyStoreError&) {
    return Value::Null();
  }
}

}  // namespace

// xp_regread root, key, value [, @data OUTPUT]: the data goes to the output argument when
// there is one, else into a row of columns Value and Data.
void SessionImpl::ReadRegistryValue(std::vector<CallArg>& args, Frame& f) {
  // The sysadmin check comes before any key is read.
  RequireSysadmin();
  // A missing argument reads as empty text, which leads to a NULL result rather than an error.
  auto text = [&](size_t i) { return i < args.size() ? ValueToText(args[i].value) : std::string(); };
  Value data = RegistryValue(text(0), text(1), text(2));
  // Only a fourth argument marked OUTPUT receives the data. A fourth argument without OUTPUT is
  // ignored, and the row is sent instead.
  if (args.size() >= 4 && args[3].output) {
    args[3].value = data;
    return;
  }
  f.sink.BeginResultSet({Col("Value", SqlType::NVarChar, 256), Col("Data", SqlType::NVarChar, 4000)});
  // The Data column turns an integer or binary value into text, while NULL stays NULL.
  f.sink.Row({Value::Text(text(2)), data.is_null() ? data : Value::Text(ValueToText(data))});
  f.sink.EndResultSet();
  SendDone(f, true, 1);
}

// Parses the text under the session's QUOTED_IDENTIFIER setting and swaps in fresh variables from
// the declarations. It then binds the arguments, runs the batch and copies OUTPUT values back. The
// caller's variables come back on every path, whether the run ends by error or not.
void SessionImpl::ExecuteSql(const std::string& text, const std::vector<CallArg>& args, Frame& f, int* status) {
  Batch batch;
  ParseError error;
  // A parse failure throws before the caller's variables are touched.
  if (!ParseBatch(text, &batch, &error, ParseOptions{OptionOn(kOptQuotedIdentifier)})) {
    throw SqlError{error.number, 15, error.Text()};
  }
  // The inner batch has its own variables: the declared parameters.
  auto saved = std::move(variables_);
  // The inner batch sees none of the caller's variables.
  variables_.clear();
  std::vector<ParameterDecl> decls;
  // Here args[0] is the declaration string, for example "@id int, @n nvarchar(10) OUTPUT". With no
  // arguments, the batch runs with no variables at all.
  if (!args.empty()) {
    if (!ParseParameterDecls(ValueToText(args[0].value), &decls, &error)) {
      // The caller's variables are restored before the syntax error leaves.
      variables_ = std::move(saved);
      throw SqlError{102, 15, FormatMessage(kIncorrectSyntax, {error.near})};
    }
  }
  std::vector<std::string> bound(args.size());  // the declared parameter each argument fills
  try {
    // Every declared parameter starts as NULL, so a parameter given no argument, or given DEFAULT,
    // stays NULL.
    for (const ParameterDecl& d : decls) variables_[platform::LowerText(d.name)] = Variable{d.type, Value::Null(), "", ""};
    // Past the declarations, an unnamed argument fills the next declared parameter and a
    // named one the parameter of its name; anything else is refused, never dropped.
    size_t position = 0;
    for (size_t k = 1; k < args.size(); ++k) {
      const CallArg& a = args[k];
      const ParameterDecl* target = nullptr;
      if (a.name.empty()) {
        if (position >= decls.size()) throw SqlError{8144, 16, FormatMessage(kTooManyArguments, {"sp_executesql"})};
        target = &decls[position++];
      } else {
        // Names are compared without case. If a name was declared twice, the last declaration
        // wins.
        for (const ParameterDecl& d : decls)
          if (SameText(d.name, a.name)) target = &d;
        if (!target) throw SqlError{8145, 16, FormatMessage(kNotAParameter, {a.name, "sp_executesql"})};
      }
      // bound records which parameter argument k filled. After the run, this record is used to
      // find the argument's OUTPUT value.
      bound[k] = target->name;
      if (!a.use_default) Assign(target->name, a.value);
    }
  } catch (...) {
    variables_ = std::move(saved);
    throw;
  }
  // The inner frame reuses the caller's sink, procedure name and in-procedure flag.
  Frame inner{f.sink, f.procedure, f.in_procedure};
  try {
    RunList(batch.statements, inner);
  } catch (...) {
    // The inner batch's table variables are released before the caller's variables return, on
    // error as on success.
    ReleaseTableVariables(variables_);
    variables_ = std::move(saved);
    throw;
  }
  ReleaseTableVariables(variables_);
  auto& mutable_args = const_cast<std::vector<CallArg>&>(args);
  // OUTPUT values are written into the caller's argument vector. Each value is looked up under the
  // lower-cased name of the parameter that argument filled, and only arguments marked output are
  // updated.
  for (size_t k = 1; k < mutable_args.size(); ++k) {
    auto it = variables_.find(platform::LowerText(bound[k]));
    if (mutable_args[k].output && it != variables_.end()) mutable_args[k].value = it->second.value;
  }
  variables_ = std::move(saved);
  *status = 0;
}

namespace {

// Keeps the columns of the first result set; drops rows, messages and everything else.
class FirstColumns : public ResultSink {
 public:
  // Stays empty until the first result set begins. Later result sets do not replace it.
  std::optional<std::vector<ColumnInfo>> columns;
  void BeginResultSet(const std::vector<ColumnInfo>& c) override {
    if (!columns) columns = c;
  }
  // Rows, messages, status and every other event are dropped.
  void Row(const std::vector<Value>&) override {}
  void EndResultSet() override {}
  void Message(const ServerMessage&) override {}
  void Done(const DoneInfo&) override {}
  void ReturnStatus(int32_t) override {}
  void OutputParameter(const std::string&, const ColumnInfo&, const Value&) override {}
  void DatabaseChanged(const std::string&, const std::string&) override {}
  void TransactionChanged(bool, bool) override {}
};

// Only a query is described: other statements would take effect as they ran.
bool OnlyQueries(const Batch& batch) {
  // An empty batch describes nothing. One statement that is not a plain SELECT, such as SELECT
  // INTO, refuses the whole batch.
  if (batch.statements.empty()) return false;
  for (const StatementPtr& s : batch.statements)
    if (s->kind != StmtKind::Select || !s->select || s->select->into) return false;
  return true;
}

}  // namespace

// Reports the columns a query would produce without sending rows. The statement runs through
// ExecuteSql with fmtonly_ set, its first result set is captured, and an empty result set with
// those columns is sent. Nothing is sent when parsing fails, the batch is not queries only, or no
// result set began.
void SessionImpl::DescribeResult(const std::string& statement, const std::string& params, ResultSink& sink) {
  Batch batch;
  ParseError error;
  if (!ParseBatch(statement, &batch, &error, ParseOptions{OptionOn(kOptQuotedIdentifier)}) || !OnlyQueries(batch)) return;
  CancelScope cancel_scope{cancel_};
  InstallEvalOptions();
  FirstColumns first;
  Frame f{first, "", true};
  std::vector<CallArg> args;
  // params becomes args[0], the declaration string that ExecuteSql expects. No values follow, so
  // every parameter stays NULL.
  if (!params.empty()) args.push_back(CallArg{"", Value::Text(params), false, "", std::nullopt});
  const bool saved_fmtonly = std::exchange(fmtonly_, true);  // columns without rows
  try {
    int status = 0;
    ExecuteSql(statement, args, f, &status);
  } catch (const SqlError&) {
  } catch (const BatchAborted&) {
  }
  // fmtonly_ gets its old value back after success and after a caught error alike.
  fmtonly_ = saved_fmtonly;
  if (!first.columns) return;
  sink.BeginResultSet(*first.columns);
  sink.EndResultSet();
}

// With no name, sp_configure lists the visible options. A name alone shows that option. A name and
// a value set it, after a permission check and a range check.
void SessionImpl::Configure(std::vector<CallArg>& args, Frame& f) {
  auto send = [&](const std::vector<ConfigOption>& options) {
    f.sink.BeginResultSet({Col("name", SqlType::NVarChar, 35), Col("minimum", SqlType::Int),
                           Col("maximum", SqlType::Int), Col("config_value", SqlType::Int),
                           Col("run_value", SqlType::Int)});
    for (const ConfigOption& o : options)
      f.sink.Row({Value::Text(o.name), Value::Int(o.minimum), Value::Int(o.maximum), Value::Int(o.config_value),
                  Value::Int(o.run_value)});
    f.sink.EndResultSet();
    SendDone(f, true, static_cast<int64_t>(options.size()));
  };
  auto show_advanced = catalog_.FindConfig("show advanced options");
  // Advanced options are visible only while "show advanced options" has run_value 1; its
  // config_value alone does not count.
  bool advanced_visible = show_advanced && show_advanced->run_value == 1;
  if (args.empty() || args[0].value.is_null()) {
    std::vector<ConfigOption> visible;
    for (const ConfigOption& o : catalog_.ConfigOptions())
      if (!o.advanced || advanced_visible) visible.push_back(o);
    send(visible);
    return;
  }
  std::string name = ValueToText(args[0].value);
  auto option = catalog_.FindConfig(name);
  // A hidden advanced option gets the same error, 15123, as a name that does not exist.
  if (!option || (option->advanced && !advanced_visible))
    throw SqlError{15123, 16, FormatMessage(kConfigOptionNotFound, {name})};
  if (args.size() < 2 || args[1].value.is_null()) {
    send({*option});
    return;
  }
  RequireSysadmin();
  // The value goes through BIGINT, so the range check sees it before the int cast. For example,
  // 3000000000 against a maximum of 2147483647 fails with 15129.
  int64_t value = ConvertValue(args[1].value, TypeName{SqlType::BigInt, 0, 0, 0}).i;
  if (value < option->minimum || value > option->maximum)
    throw SqlError{15129, 16, FormatMessage(kConfigBadValue, {std::to_string(value), option->name})};
  catalog_.SetConfig(option->name, static_cast<int>(value));
  ServerMessage m;
  m.number = 15457;
  m.severity = 0;
  m.state = 1;
  // option was read before SetConfig, so the message shows the old config_value next to the new
  // value.
  m.text = FormatMessage(kConfigChanged, {option->name, std::to_string(option->config_value), std::to_string(value)});
  m.procedure = "sp_configure";
  f.sink.Message(m);
}

// SINGLE_USER, RESTRICTED_USER and OFFLINE WITH ROLLBACK end the other sessions in the
// database and wait for them to leave it; WITH NO_WAIT fails while anyone else is in it.
void SessionImpl::TakeDatabaseAlone(const std::string& name, bool rollback, Frame& f) {
  const DatabaseEntry db = RequireDatabase(name);
  // own is 1 when this session is in the database itself, so a user count of 1 then means nobody
  // else is there.
  const int own = database_id_ == db.dbid ? 1 : 0;
  // Nothing to do when no other session uses the database. For example, a count of 0 with the
  // caller outside, or 1 with the caller inside.
  if (catalog_.Users(db.dbid) <= own) return;
  // Without WITH ROLLBACK, the statement fails with 5070 and ends no session.
  if (!rollback) throw SqlError{5070, 16, FormatMessage(kOthersUseDatabase, {db.name})};
  // Ends every session in the database except this one, then waits up to 30 seconds for the count
  // to fall to own. A timeout gives 5061.
  catalog_.sessions().EndSessionsIn(db.dbid, spid_);
  if (!catalog_.WaitForUsers(db.dbid, own, std::chrono::seconds(30)))
    throw SqlError{5061, 16, FormatMessage(kOthersInDatabase, {db.name})};
  ServerMessage m;
  m.number = 5060;
  m.severity = 10;
  m.text = kRollingBackOthers;
  // The informational message, severity 10, is sent only after the other sessions have left.
  f.sink.Message(m);
}

void SessionImpl::RunDatabaseDdl(const Statement& s, Frame& f) {
  // Every kind below needs sysadmin, logins and RECONFIGURE included.
  RequireSysadmin();
  switch (s.kind) {
    case StmtKind::CreateDatabase:
      RequireServerCollation(s.collation);  // a database keeps no default of its own
      catalog_.CreateDatabase(s.names[0], s.filegroups, s.log_files);
      break;
    case StmtKind::DropDatabase:
      for (const std::string& name : s.names) {
        auto db = catalog_.FindDatabase(name);
        // IF EXISTS skips a missing name. Without it, the missing name still goes to DropDatabase.
        if (!db && s.if_exists) continue;
        // A database attached to this session, other than the current one, is detached before the
        // drop, but only while no transaction is open.
        if (db && attached_.count(db->dbid) && db->dbid != database_id_) {
          if (trancount_ == 0) Detach(db->dbid);
        }
        catalog_.DropDatabase(name);
      }
      break;
    case StmtKind::AlterDatabase: {
      const std::string& name = s.names[0];
      RequireDatabase(name);
      if (s.option == "ADD FILEGROUP") {
        catalog_.AddFileGroup(name, s.filegroups[0].name);
      } else if (s.option == "ADD FILE" || s.option == "ADD LOG FILE") {
        catalog_.AddFiles(name, s.filegroups[0], s.option == "ADD LOG FILE");
      } else {
        const auto& w = s.words;
        // Other sessions are ended before any option is applied, and only when a termination
        // clause comes with SINGLE_USER, RESTRICTED_USER or OFFLINE.
        if (!s.termination.empty() && std::any_of(w.begin(), w.end(), [](const std::string& Word) {
              return Word == "SINGLE_USER" || Word == "RESTRICTED_USER" || Word == "OFFLINE";
            }))
          TakeDatabaseAlone(name, s.termination == "ROLLBACK", f);
        // Words are applied left to right. An unknown word throws after the earlier words have
        // already taken effect.
        for (size_t i = 0; i < w.size(); ++i) {
          if (w[i] == "RECOVERY" && i + 1 < w.size()) {
            const std::string& model = w[++i];
            // SIMPLE passes kDbSimpleRecovery and BULK_LOGGED passes kDbBulkLogged. FULL passes no
            // bits. All three name both recovery bits in the third argument, the slot READ_WRITE
            // uses to turn kDbReadOnly off.
            int bits = model == "SIMPLE" ? kDbSimpleRecovery : model == "BULK_LOGGED" ? kDbBulkLogged : 0;
            // An unknown model such as "NONE" throws 5058 before ChangeStatus runs.
            if (model != "SIMPLE" && model != "BULK_LOGGED" && model != "FULL")
              throw SqlError{5058, 16, FormatMessage(kAlterOptionUnknown, {model})};
            catalog_.ChangeStatus(name, bits, kDbSimpleRecovery | kDbBulkLogged);
          } else if (w[i] == "READ_ONLY") {
            catalog_.ChangeStatus(name, kDbReadOnly, 0);
          } else if (w[i] == "READ_WRITE") {
            catalog_.ChangeStatus(name, 0, kDbReadOnly);
          } else if (w[i] == "OFFLINE") {
            catalog_.ChangeStatus(name, kDbOffline, 0);
          } else if (w[i] == "ONLINE") {
            catalog_.ChangeStatus(name, 0, kDbOffline);
          } else if (w[i] == "SINGLE_USER") {
            catalog_.ChangeStatus(name, kDbSingleUser, 0);
          } else if (w[i] == "MULTI_USER" || w[i] == "RESTRICTED_USER") {
            catalog_.ChangeStatus(name, 0, kDbSingleUser);
          } else {
            throw SqlError{5058, 16, FormatMessage(kAlterOptionUnknown, {w[i]})};
          }
        }
      }
      break;
    }
    case StmtKind::CreateLogin:
      catalog_.CreateLogin(s.names[0], s.password, s.default_database);
      break;
    case StmtKind::Reconfigure:
      catalog_.Reconfigure();
      break;
    default:
      break;
  }
  (void)f;
}

void SessionImpl::RunDbcc(const Statement& s, Frame& f) {
  if (s.option == "USEROPTIONS") return SendUserOptions(s, f);
  // GrowFiles runs before either report reads file sizes.
  if (s.option == "SQLPERF" || s.option == "SHOWFILESTATS") catalog_.GrowFiles();
  if (s.option == "SQLPERF") {
    // LOGSPACE is the only SQLPERF argument taken, compared without case.
    if (s.args.empty() || !SameText(ValueToText(s.args[0]->value), "logspace"))
      throw SqlError{2526, 16, FormatMessage(kUnknownDbccCommand, {"sqlperf"})};
    f.sink.BeginResultSet({Col("Database Name", SqlType::NVarChar, 128), Col("Log Size (MB)", SqlType::Real),
                           Col("Log Space Used (%)", SqlType::Real), Col("Status", SqlType::Int)});
    int64_t count = 0;
    for (const DatabaseEntry& db : catalog_.Databases()) {
      int64_t pages = 0, used_bytes = 0;
      for (const DatabaseFile& file : db.files) {
        // SQLPERF counts only files of group 0; SHOWFILESTATS, below, counts only the others.
        if (file.groupid != 0) continue;
        pages += file.size;
        used_bytes += DatabaseStore::FileBytes(file.filename);
      }
      double mb = static_cast<double>(pages) * 8 / 1024;
      // For example, 1280 pages give 1280 * 8 / 1024 = 10 MB, and 5242880 bytes in those files
      // give 50%. The value is capped at 100, and it is 0 when the files have no pages.
      double used = mb > 0 ? std::min(100.0, static_cast<double>(used_bytes) / (mb * 1024 * 1024) * 100) : 0;
      f.sink.Row({Value::Text(db.name), Value::Float(mb), Value::Float(used), Value::Int(0)});
      ++count;
    }
    f.sink.EndResultSet();
    SendDone(f, true, count);
    return;
  }
  if (s.option == "SHOWFILESTATS") {
    DatabaseEntry db = *catalog_.FindDatabase(database_id_);
    f.sink.BeginResultSet({Col("Fileid", SqlType::Int), Col("FileGroup", SqlType::Int),
                           Col("TotalExtents", SqlType::Int), Col("UsedExtents", SqlType::Int),
                           Col("Name", SqlType::NVarChar, 128), Col("FileName", SqlType::NVarChar, 260)});
    int64_t count = 0;
    for (const DatabaseFile& file : db.files) {
      if (file.groupid == 0) continue;
      // For example, 100 pages give 12 extents. A file under 8 pages still counts as 1 extent.
      int64_t total = std::max<int64_t>(1, file.size / 8);  // 8 pages to an extent
      // Bytes are rounded up to whole 64 KB extents and capped at the total. For example, 200000
      // bytes give (200000 + 65535) / 65536 = 4.
      int64_t used = std::min(total, (DatabaseStore::FileBytes(file.filename) + 65535) / 65536);
      f.sink.Row({Value::Int(file.fileid), Value::Int(file.groupid), Value::Int(total), Value::Int(used),
                  Value::Text(file.name), Value::Text(file.filename)});
      ++count;
    }
    f.sink.EndResultSet();
    SendDone(f, true, count);
    return;
  }
  // Any other DBCC option gives 2526, naming the option in lower case.
  throw SqlError{2526, 16, FormatMessage(kUnknownDbccCommand, {platform::LowerText(s.option)})};
}

// Error functions come first, then the state functions below. After those, the session, cursor,
// index and metadata handlers are tried in turn. A name none of them knows gives NULL.
Value SessionImpl::CallStateFunction(const std::string& name, const std::vector<Value>& args) {
  if (std::optional<Value> v = CallErrorFunction(name)) return *v;
  auto text = [&](size_t i) { return i < args.size() ? ValueToText(args[i]) : std::string(); };
  const EngineSettings& settings = catalog_.settings();
  if (name == "SERVERPROPERTY") {
    std::string p = platform::LowerText(text(0));
    std::string machine = MachineName(settings);
    // The default instance name is compared without case.
    bool default_instance = SameText(settings.instance_name, "MSSQLSERVER");
    Value v;
    // An unknown property returns NULL at once. It does not fall through to the other handlers.
    if (p == "productversion") v = Value::Text(settings.product_version);
    else if (p == "collation") v = Value::Text("SQL_Latin1_General_CP1_CI_AS");
    else if (p == "isclustered") v = Value::Int(0);
    else if (p == "instancename") v = default_instance ? Value::Null() : Value::Text(settings.instance_name);
    else if (p == "machinename") v = Value::Text(machine);
    else if (p == "servername") v = Value::Text(default_instance ? machine : machine + "\\" + settings.instance_name);
    else if (p == "edition") v = Value::Text("Developer Edition");
    else if (p == "engineedition") v = Value::Int(3);
    else if (p == "productlevel") v = Value::Text("RTM");
    else if (p == "isintegratedsecurityonly") v = Value::Int(0);
    else return Value::Null();
    return v;
  }
  // Ids are built as follows. Extended procedures get (position + 1) * 1000 + 5, tables get rowid
  // * 1000 + 7, and stored procedures get rowid * 1000 + 3. The last form matches the id
  // CallUserProcedure puts in procedure_id_.
  if (name == "OBJECT_ID") {
    ObjectName object = ObjectNameFromText(text(0));
    // sp_addextendedproc makes the name an object of master, as installers test with OBJECT_ID.
    if ((object.database.empty() ? database_id_ == 1 : SameText(object.database, "master")) && extensions_) {
      const auto procedures = extensions_->procedures.List();
      for (size_t i = 0; i < procedures.size(); ++i)
        if (SameText(procedures[i].name, object.name)) return Value::Int(static_cast<int64_t>(i + 1) * 1000 + 5);
    }
    try {
      std::string table = TableSql(object);
      // The text before the first dot of the table reference chooses whose sqlite_master is
      // searched, with names compared without case. A name that TableSql rejects with SqlError
      // falls to the procedure lookup.
      auto rows = db_->Query("SELECT rowid FROM " + table.substr(0, table.find('.')) +
                                 ".sqlite_master WHERE name = ?1 COLLATE NOCASE",
                             {Value::Text(object.name)});
      int64_t id = rows.empty() ? 1 : rows[0][0].i;
      return Value::Int(id * 1000 + 7);
    } catch (const SqlError&) {
      // A procedure made with CREATE PROCEDURE, as install scripts test before they drop one.
      if (object.is_temp()) {
        std::optional<TempProcedures::Entry> temp = TempProceduresFor(object.name).Find(object.name);
        // A temp procedure returns the id it was stored with, or NULL when it is not found.
        return temp ? Value::Int(temp->id) : Value::Null();
      }
      auto db = object.database.empty() ? catalog_.FindDatabase(database_id_) : catalog_.FindDatabase(object.database);
      std::string procedures = db ? ProcedureTable(*db, false) : std::string();
      // No database, or no procedure table, gives NULL instead of an error.
      if (procedures.empty()) return Value::Null();
      auto rows = db_->Query("SELECT rowid FROM " + procedures + " WHERE name = ?1", {Value::Text(object.name)});
      return rows.empty() ? Value::Null() : Value::Int(rows[0][0].i * 1000 + 3);
    }
  }
  if (name == "DB_ID") {
    // With no argument, DB_ID returns the current id. An unknown name gives NULL.
    if (args.empty()) return Value::Int(database_id_);
    auto db = catalog_.FindDatabase(text(0));
    return db ? Value::Int(db->dbid) : Value::Null();
  }
  if (name == "DB_NAME") {
    if (args.empty()) return Value::Text(database_name_);
    auto db = catalog_.FindDatabase(static_cast<int>(ConvertValue(args[0], TypeName{}).i));
    return db ? Value::Text(db->name) : Value::Null();
  }
  if (name == "SUSER_SNAME" || name == "SUSER_NAME" || name == "USER_NAME") return PrincipalName(name, args);
  if (name == "HOST_NAME") return Value::Text(request_.host);
  if (name == "APP_NAME") return Value::Text(request_.application);
  if (name == "IS_SRVROLEMEMBER") {
    // The role is compared without case. A second argument checks that login instead, and an
    // unknown login gives NULL.
    std::string role = platform::LowerText(text(0));
    LoginEntry who = login_;
    if (args.size() > 1) {
      auto other = catalog_.FindLogin(text(1));
      if (!other) return Value::Null();
      who = *other;
    }
    if (role == "sysadmin") return Value::Int(who.sysadmin ? 1 : 0);
    static const char* const kRoles[] = {"securityadmin", "serveradmin", "setupadmin", "processadmin",
                                         "diskadmin",     "dbcreator",   "bulkadmin"};
    // Each listed role answers exactly as sysadmin does. A role not listed gives NULL.
    for (const char* r : kRoles)
      if (role == r) return Value::Int(who.sysadmin ? 1 : 0);
    return Value::Null();
  }
  if (name == "HAS_DBACCESS") {
    auto db = catalog_.FindDatabase(text(0));
    if (!db) return Value::Null();
    // Returns 1 unless the database is offline. An unknown database gives NULL.
    return Value::Int((db->status & kDbOffline) == 0 ? 1 : 0);
  }
  if (name == "DATABASEPROPERTY" || name == "DATABASEPROPERTYEX") {
    auto db = catalog_.FindDatabase(text(0));
    if (!db) return Value::Null();
    int st = db->status;
    std::string p = platform::LowerText(text(1));
    auto flag = [](bool b) { return Value::Int(b ? 1 : 0); };
    if (p == "status") {
      // Offline is checked first, so a database both offline and suspect reads OFFLINE.
      const char* state = (st & kDbOffline) ? "OFFLINE" : (st & kDbLoading) ? "RESTORING"
                          : (st & kDbRecovering) ? "RECOVERING" : (st & kDbSuspect) ? "SUSPECT"
                          : (st & kDbEmergency) ? "EMERGENCY" : "ONLINE";
      // DATABASEPROPERTYEX returns the state text; DATABASEPROPERTY returns the raw status bits.
      return name == "DATABASEPROPERTYEX" ? Value::Text(state) : Value::Int(st);
    }
    if (p == "recovery") {
      return Value::Text((st & kDbSimpleRecovery) ? "SIMPLE" : (st & kDbBulkLogged) ? "BULK_LOGGED" : "FULL");
    }
    if (p == "collation") return Value::Text("SQL_Latin1_General_CP1_CI_AS");
    if (p == "updateability") return Value::Text((st & kDbReadOnly) ? "READ_ONLY" : "READ_WRITE");
    if (p == "useraccess") return Value::Text((st & kDbSingleUser) ? "SINGLE_USER" : "MULTI_USER");
    if (p == "version") return Value::Int(catalog_.is_version_8() ? 539 : 611);
    if (p == "isinstandby") return flag(st & kDbStandby);
    if (p == "isinload") return flag(st & kDbLoading);
    if (p == "isoffline") return flag(st & kDbOffline);
    if (p == "issuspect") return flag(st & kDbSuspect);
    if (p == "isemergencymode") return flag(st & kDbEmergency);
    if (p == "isinrecovery") return flag(st & kDbRecovering);
    if (p == "isnotrecovered") return flag(st & kDbSuspect);
    if (p == "isreadonly") return flag(st & kDbReadOnly);
    if (p == "issingleuser") return flag(st & kDbSingleUser);
    // IsTruncLog follows the simple recovery bit.
    if (p == "istrunclog") return flag(st & kDbSimpleRecovery);
    if (p == "isshutdown") return flag(false);
    if (p == "ispublished" || p == "ismergepublished" || p == "issubscribed") return flag(false);
    if (p == "isautoclose" || p == "isautoshrink") return flag(false);
    return Value::Null();
  }
  if (name == "FILEGROUPPROPERTY") {
    // A file group of the current database, by name as SQL Server compares it.
    DatabaseEntry db = *catalog_.FindDatabase(database_id_);
    std::string p = platform::LowerText(text(1));
    // The first group whose name matches decides the answer. An unknown property for that group,
    // or no matching group, gives NULL. Only group 1 reports as not user-defined.
    for (const FileGroup& g : db.groups) {
      if (!SameText(g.name, text(0))) continue;
      if (p == "isdefault") return Value::Int(g.is_default ? 1 : 0);
      if (p == "isreadonly") return Value::Int(g.read_only ? 1 : 0);
      if (p == "isuserdefinedfg") return Value::Int(g.groupid != 1 ? 1 : 0);
      return Value::Null();
    }
    return Value::Null();
  }
  // The remaining handlers are tried in order, and the first one that returns a value wins.
  if (std::optional<Value> v = CallSessionFunction(name, args)) return *v;
  if (std::optional<Value> v = CallCursorFunction(name, args)) return *v;
  if (std::optional<Value> v = CallIndexFunction(name, args)) return *v;
  return CallMetadataFunction(name, args).value_or(Value::Null());
}

}  // namespace standin::sql
