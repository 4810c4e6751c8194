// What control of flow reads of this session and where its output goes, for the executor
// that runs it (flow/FlowExecutor.h).
#include "standin/sql/flow/FlowContext.h"
#include "standin/sql/flow/FlowExecutor.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {

// `f`: the scope the statement runs in and where its output goes; none for a function,
// which sends none.
class SessionImpl::FlowCallContext : public FlowContext {
 public:
  // The frame is kept as a pointer, and scope() passes it on, null included.
  FlowCallContext(SessionImpl& session, Frame* f) : session_(session), f_(f) {}

  FlowState& state() override { return session_.flow_state_; }
  FlowScope scope() const override { return f_; }
  // procedure(), Run and every method that sends output go through out(), so they need a context
  // made with a frame.
  std::string procedure() const override { return out().procedure; }

  Flow Run(const Statement& s) override { return session_.Run(s, out()); }
  bool cancelled() const override { return session_.cancel_; }
  Value Evaluate(const Expr& e) override { return session_.Evaluate(e); }
  bool Condition(const Expr& e) override { return session_.Condition(e); }
  void set_return_status(int32_t status) override { session_.return_status_ = status; }

  bool OptionOn(uint32_t bit) const override { return session_.OptionOn(bit); }
  int transaction_count() const override { return session_.trancount_; }
  void FlushChanges() override { session_.FlushChanges(); }
  // After the rollback, the sink is told that the transaction has ended.
  void RollBackTransaction() override {
    session_.RollBackTransaction();
    out().sink.TransactionChanged(false, false);
  }
  void set_last_error(int number) override { session_.last_error_ = number; }
  void set_statement_error(int number) override { session_.statement_error_ = number; }

  void Message(ServerMessage m) override {
    m.procedure = out().procedure;
    out().sink.Message(m);
  }
  // Errors are reported with the line of the statement that raised them, into the frame's output.
  void ReportError(const SqlError& e, int line) override { session_.ReportError(e, line, out()); }
  // Sends a DONE carrying the error flag and no count.
  void SendErrorDone() override { session_.SendDone(out(), false, 0, true); }
  void SendPendingWarnings(int line) override { session_.SendPendingWarnings(out(), line); }

 private:
  // Dereferences f_, so a context made with nullptr, as CallErrorFunction makes it, must never
  // reach this method.
  Frame& out() const { return *f_; }  // REQUIRES: made with a frame

  SessionImpl& session_;
  Frame* f_;
};

// Each entry point builds a fresh context and executor over this session. State that must last
// across calls lives in the session's flow_state_.
Flow SessionImpl::RunList(const std::vector<StatementPtr>& list, Frame& f) {
  FlowCallContext context(*this, &f);
  return FlowExecutor(context).RunList(list);
}

Flow SessionImpl::RunFlowStatement(const Statement& s, Frame& f) {
  FlowCallContext context(*this, &f);
  return FlowExecutor(context).Run(s);
}

Flow SessionImpl::OnStatementError(const SqlError& e, int line, Frame& f) {
  FlowCallContext context(*this, &f);
  return FlowExecutor(context).OnStatementError(e, line);
}

void SessionImpl::EndBatchTransactionState(Frame& f) {
  FlowCallContext context(*this, &f);
  FlowExecutor(context).EndBatch();
}

// An error function sends no output, so the context has no frame.
std::optional<Value> SessionImpl::CallErrorFunction(const std::string& name) {
  FlowCallContext context(*this, nullptr);
  return FlowExecutor(context).CallFunction(name);
}

}  // namespace standin::sql
