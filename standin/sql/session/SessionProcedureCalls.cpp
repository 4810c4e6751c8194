// Calls of the stored procedures made with CREATE PROCEDURE: each call parses the
// procedure's text again and runs its body with its own variables, in its own database,
// one level deeper.
#include <algorithm>
#include <utility>
#include <cctype>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

using platform::SameText;

// The temp tables of the session other than those of table variables.
std::vector<std::string> TempTables(SqliteDb& db) {
  std::vector<std::string> names;
  for (const auto& row : db.Query("SELECT name FROM temp.sqlite_master WHERE type = 'table' AND name NOT LIKE '#@%'"))
    names.push_back(row[0].s);
  return names;
}

}  // namespace

TempProcedures& SessionImpl::TempProceduresFor(const std::string& name) {
  return name.rfind("##", 0) == 0 ? catalog_.global_temp_procedures() : temp_procedures_;
}

bool SessionImpl::CallUserProcedure(const ObjectName& name, std::vector<CallArg>& args, Frame& f, int* status) {
  // A temporary procedure runs in the caller's database, wherever its name points.
  std::optional<DatabaseEntry> db = name.database.empty() || name.is_temp() ? catalog_.FindDatabase(database_id_)
                                                                            : catalog_.FindDatabase(name.database);
  if (!db) return false;
  std::string proc_name, definition;
  int64_t object_id = 0;  // as OBJECT_ID names it
  if (name.is_temp()) {
    std::optional<TempProcedures::Entry> temp = TempProceduresFor(name.name).Find(name.name);
    if (!temp) return false;
    proc_name = temp->name;
    definition = temp->definition;
    object_id = temp->id;
  } else {
    std::string table = ProcedureTable(*db, false);
    if (table.empty()) return false;
    auto rows = db_->Query("SELECT name, definition, rowid FROM " + table + " WHERE name = ?1", {Value::Text(name.name)});
    if (rows.empty()) return false;
    proc_name = rows[0][0].s;
    definition = rows[0][1].s;
    object_id = rows[0][2].i * 1000 + 3;
  }
  Batch batch;
  ParseError error;
  if (!ParseBatch(definition, &batch, &error) || batch.statements.empty() ||
      batch.statements[0]->kind != StmtKind::CreateProcedure)
    throw SqlError{error.number, 15, error.Text()};
  const Statement& proc = *batch.statements[0];
  if (nest_level_ >= kMaxNesting) throw SqlError{217, 16, kNestingTooDeep};

  Frame inner{f.sink, proc_name, true};
  Variables frame;
  std::vector<int> param_of_arg;
  try {
    BindProcedureArguments(proc, proc_name, args, frame, param_of_arg);
  } catch (const SqlError& e) {
    // The call fails inside the procedure, before its first line.
    ReportError(e, 0, inner);
    SendDone(inner, false, 0, true);
    statement_error_ = e.number;
    for (CallArg& a : args) a.output = false;  // no value goes back
    *status = 0;
    return true;
  }

  // The body runs with its own variables, in its own database, one level deeper; temp
  // tables it made end with it.
  Variables saved = std::move(variables_);
  variables_ = std::move(frame);
  const int saved_dbid = database_id_;
  const std::string saved_db_name = database_name_;
  database_id_ = db->dbid;
  database_name_ = db->name;
  ++nest_level_;
  const int64_t saved_procedure_id = std::exchange(procedure_id_, object_id);
  const SetOptions saved_options = SaveSetOptions();  // SET options a procedure changes end with it
  std::vector<std::string> temp_before = TempTables(*db_);
  auto restore = [&]() {
    cursors_.EndScope(nest_level_);
    --nest_level_;
    procedure_id_ = saved_procedure_id;
    RestoreSetOptions(saved_options);
    database_id_ = saved_dbid;
    database_name_ = saved_db_name;
    ReleaseTableVariables(variables_);
    for (const std::string& t : TempTables(*db_))
      if (std::find(temp_before.begin(), temp_before.end(), t) == temp_before.end())
        db_->Exec("DROP TABLE IF EXISTS temp." + QuoteIdent(t));
    variables_ = std::move(saved);
  };
  Flow flow;
  try {
    return_status_ = 0;
    flow = RunList(proc.body, inner);
  } catch (...) {
    restore();
    throw;
  }
  *status = flow == Flow::Return ? return_status_ : 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (param_of_arg[i] < 0 || !args[i].output) continue;
    const ProcedureParam& p = proc.params[static_cast<size_t>(param_of_arg[i])];
    args[i].value = variables_[platform::LowerText(p.name)].value;
    if (args[i].name.empty()) args[i].name = p.name;
    ColumnInfo type;
    type.name = p.name;
    type.type = p.type.type;
    type.size = p.type.size;
    type.precision = p.type.precision;
    type.scale = p.type.scale;
    args[i].type = type;
  }
  restore();
  return true;
}

// Gives each parameter its argument, by position and then by name, or its default.
void SessionImpl::BindProcedureArguments(const Statement& proc, const std::string& name, std::vector<CallArg>& args,
                                         Variables& frame, std::vector<int>& param_of_arg) {
  const std::vector<ProcedureParam>& params = proc.params;
  std::vector<const CallArg*> given(params.size(), nullptr);
  param_of_arg.assign(args.size(), -1);
  size_t position = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const CallArg& a = args[i];
    size_t index = params.size();
    if (a.name.empty()) {
      index = position++;
      if (index >= params.size()) throw SqlError{8144, 16, FormatMessage(kTooManyArguments, {name})};
    } else {
      for (size_t k = 0; k < params.size(); ++k)
        if (SameText(params[k].name, a.name)) index = k;
      if (index == params.size()) throw SqlError{8145, 16, FormatMessage(kNotAParameter, {a.name, name})};
    }
    if (a.output && !params[index].output)
      throw SqlError{8162, 16, FormatMessage(kNotOutputParameter, {params[index].name})};
    param_of_arg[i] = static_cast<int>(index);
    if (!a.use_default) given[index] = &a;
  }
  for (size_t k = 0; k < params.size(); ++k) {
    const ProcedureParam& p = params[k];
    Variable var{p.type, Value::Null(), "", ""};
    if (given[k]) {
      var.value = ConvertValue(given[k]->value, p.type);
    } else if (p.default_value) {
      var.value = ConvertValue(Evaluate(*p.default_value), p.type);
    } else {
      throw SqlError{201, 16, FormatMessage(kMissingParameter, {name, p.name})};
    }
    frame[platform::LowerText(p.name)] = std::move(var);
  }
}

}  // namespace standin::sql
