// What the server cursors read of this session and where their output goes, for the
// executor that runs them (cursors/CursorExecutor.h).
#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/cursors/CursorContext.h"
#include "standin/sql/cursors/CursorExecutor.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {

using platform::LowerText;

// `f`: where the call's output goes; none for a function or WHERE CURRENT OF, which send none.
class SessionImpl::CursorCallContext : public CursorContext {
 public:
  CursorCallContext(SessionImpl& session, Frame* f) : session_(session), f_(f) {}

  CursorSet& cursors() override { return session_.cursors_; }
  TranslationContext& translation() override { return session_; }
  int nest_level() const override { return session_.nest_level_; }

  // Names are looked up lowercased, so @Cur and @cur are the same variable.
  bool IsCursorVariable(const std::string& name) override {
    auto it = session_.variables_.find(LowerText(name));
    return it != session_.variables_.end() && it->second.is_cursor;
  }
  Value CursorVariable(const std::string& name) override { return Named(name).value; }
  void SetCursorVariable(const std::string& name, const Value& handle) override { Named(name).value = handle; }
  // Runs run with only the declared parameters, each set to Null, in place of the session's
  // variables, so the statement sees none of the caller's variables. The caller's set is put back
  // afterwards, also when run throws.
  void WithParameters(const std::vector<ParameterDecl>& parameters, const std::function<void()>& run) override {
    Variables saved = std::move(session_.variables_);
    session_.variables_.clear();
    try {
      for (const ParameterDecl& d : parameters)
        session_.variables_[LowerText(d.name)] = Variable{d.type, Value::Null(), "", ""};
      run();
    } catch (...) {
      session_.variables_ = std::move(saved);
      throw;
    }
    session_.variables_ = std::move(saved);
  }

  Value Evaluate(const Expr& e) override { return session_.Evaluate(e); }
  void Assign(const std::string& variable, const Value& v, const std::optional<TypeName>& source) override {
    session_.Assign(variable, v, source);
  }
  // The result's columns go to *columns and its rows are returned; shape and tr are passed on to
  // the session's query.
  std::vector<std::vector<Value>> Query(const std::string& sql, const std::vector<Value>& params,
                                        const SelectStmt& shape, Translator& tr,
                                        std::vector<ColumnInfo>* columns) override {
    QueryResult r = session_.Query(sql, params, &shape, &tr);
    *columns = std::move(r.columns);
    return std::move(r.rows);
  }
  int64_t Modify(const std::string& sql, const std::vector<Value>& params) override {
    return session_.Modify(sql, params);
  }
  std::vector<BaseTableColumn> TableColumns(const std::string& table_sql) override {
    std::vector<BaseTableColumn> columns;
    for (TableColumn& c : session_.ColumnsOf(table_sql)) columns.push_back({std::move(c.name), std::move(c.type)});
    return columns;
  }
  void set_row_count(int64_t count) override { session_.rowcount_ = count; }

  // Each message is stamped with the frame's procedure name before it reaches the frame's sink.
  void Message(ServerMessage m) override {
    m.procedure = out().procedure;
    out().sink.Message(m);
  }
  void SendResult(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows) override {
    session_.SendReply(columns, rows, out());
  }
  // Sends a result set that has columns but no rows, then a DONE without a count.
  void SendColumns(const std::vector<ColumnInfo>& columns) override {
    out().sink.BeginResultSet(columns);
    out().sink.EndResultSet();
    session_.SendDone(out(), false, 0);
  }
  void SendCount(int64_t count) override { session_.SendDone(out(), true, count); }
  // The status that ExecuteSql reports stays local to this call.
  void ExecuteSql(const std::string& statement, const std::vector<CursorProcArg>& args) override {
    std::vector<CallArg> call;
    for (const CursorProcArg& a : args) call.push_back(CallArg{a.name, a.value, a.output, "", std::nullopt, a.use_default});
    int status = 0;
    session_.ExecuteSql(statement, call, out(), &status);
  }

 private:
  // Throws error 137 when the name is not declared, and error 16948 when it is declared but is not
  // a cursor variable.
  Variable& Named(const std::string& name) {
    auto it = session_.variables_.find(LowerText(name));
    if (it == session_.variables_.end()) throw SqlError{137, 15, FormatMessage(kMustDeclare, {name})};
    if (!it->second.is_cursor) throw SqlError{16948, 16, FormatMessage(kNotCursorVariable, {name})};
    return it->second;
  }
  // A context made with nullptr, as for functions and CurrentOfRowid, must never reach the methods
  // that send output.
  Frame& out() { return *f_; }  // REQUIRES: made with a frame

  SessionImpl& session_;
  Frame* f_;
};

void SessionImpl::RunCursorStatement(const Statement& s, Frame& f) {
  CursorCallContext context(*this, &f);
  CursorExecutor(context).Run(s);
}

bool SessionImpl::CallCursorProcedure(const std::string& lower_name, std::vector<CallArg>& args, Frame& f,
                                      int* status) {
  // Returning false means lower_name names no cursor procedure, and nothing was run.
  if (!CursorExecutor::IsProcedure(lower_name)) return false;
  *status = 0;
  std::vector<CursorProcArg> given;
  // given holds one entry per argument, in the same order, which give_back relies on to copy
  // values back by index.
  for (const CallArg& a : args) given.push_back({a.name, a.value, a.output, a.use_default});
  // What the procedure gives back goes to the arguments, also when it fails part way.
  auto give_back = [&] {
    for (size_t i = 0; i < args.size(); ++i) args[i].value = std::move(given[i].value);
  };
  CursorCallContext context(*this, &f);
  try {
    CursorExecutor(context).CallProcedure(lower_name, given);
  } catch (...) {
    // Output values set before the failure still reach the caller's arguments.
    give_back();
    throw;
  }
  give_back();
  return true;
}

std::optional<Value> SessionImpl::CallCursorFunction(const std::string& name, const std::vector<Value>& args) {
  // A cursor function sends no output, so the context has no frame.
  CursorCallContext context(*this, nullptr);
  return CursorExecutor(context).CallFunction(name, args);
}

std::string SessionImpl::CurrentOfRowid(const CursorSpec& spec, const ObjectName& target) {
  CursorCallContext context(*this, nullptr);
  return CursorExecutor(context).CurrentOfRowid(spec, target);
}

}  // namespace standin::sql
