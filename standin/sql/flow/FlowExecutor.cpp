// What a statement's error does: BEGIN TRY ... BEGIN CATCH, THROW, XACT_ABORT and the
// batch-ending errors, and the functions a CATCH block reads (ERROR_NUMBER() and the rest,
// XACT_STATE()).
//
// An error a TRY catches unwinds as CaughtError to the TRY statement, through procedures
// and dynamic SQL, which restore their state on the way. An error that ends the batch
// (THROW outside a TRY, XACT_ABORT, ARITHABORT without ANSI_WARNINGS) unwinds as
// BatchAborted to the end of the batch or call.
#include <utility>

#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/eval/MessageFormat.h"
#include "standin/sql/Messages.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

// Names that do not resolve end their scope, and a TRY of the same scope does not catch them.
bool EndsScope(int number) { return number == 208 || number == 207 || number == 137 || number == 195; }

}  // namespace

SessionImpl::Flow SessionImpl::RunTryCatch(const Statement& s, Frame& f) {
  std::optional<ActiveError> caught;
  try_frames_.push_back(&f);
  try {
    const Flow flow = Run(*s.body[0], f);
    try_frames_.pop_back();
    return flow;
  } catch (CaughtError& e) {
    try_frames_.pop_back();
    caught = std::move(e.error);
  } catch (...) {
    try_frames_.pop_back();
    throw;
  }
  if (trancount_ == 0) FlushChanges();
  last_error_ = caught->number;
  caught_errors_.push_back(*caught);
  struct Pop {
    std::vector<ActiveError>& errors;
    ~Pop() { errors.pop_back(); }
  } pop{caught_errors_};
  return Run(*s.body[1], f);
}

void SessionImpl::RunThrow(const Statement& s, Frame&) {
  if (s.args.empty()) {
    // The parser lets THROW without arguments stand only inside a CATCH block.
    if (caught_errors_.empty()) throw SqlError{10704, 15, kRethrowOutsideCatch};
    rethrown_ = caught_errors_.back();
    raising_ = Raising::Throw;
    const ActiveError& e = *rethrown_;
    throw SqlError{e.number, e.severity, e.text, e.state};
  }
  const Value number = Evaluate(*s.args[0]);
  const Value message = Evaluate(*s.args[1]);
  const Value state = Evaluate(*s.args[2]);
  const int64_t n = number.is_null() ? 0 : ConvertValue(number, TypeName{SqlType::BigInt, 0, 0, 0}).i;
  if (n < 50000 || n > INT32_MAX) throw SqlError{35100, 16, FormatMessage(kThrowNumberRange, {std::to_string(n)})};
  const int64_t st = state.is_null() ? -1 : ConvertValue(state, TypeName{SqlType::BigInt, 0, 0, 0}).i;
  if (st < 0 || st > 255) throw SqlError{35102, 16, FormatMessage(kThrowStateRange, {std::to_string(st)})};
  raising_ = Raising::Throw;
  throw SqlError{static_cast<int>(n), 16, ValueToText(message), static_cast<int>(st)};
}

SessionImpl::Flow SessionImpl::OnStatementError(const SqlError& e, int line, Frame& f) {
  const Raising raising = std::exchange(raising_, Raising::None);
  ActiveError error{e.number, e.severity, e.state, line, e.text, f.procedure};
  if (raising == Raising::Throw && rethrown_) error = *std::exchange(rethrown_, std::nullopt);
  last_error_ = error.number;
  SendPendingWarnings(f, line);
  const bool xact_abort = OptionOn(kOptXactAbort) && raising != Raising::Raiserror && e.severity >= 11;
  const bool catchable = !try_frames_.empty() && e.severity >= 11 && e.severity <= 19 &&
                         !(EndsScope(e.number) && try_frames_.back() == &f);
  if (catchable) {
    // XACT_ABORT leaves the transaction open for the CATCH block, fit only to roll back.
    if (xact_abort && trancount_ > 0) doomed_ = true;
    throw CaughtError{error};
  }
  ReportError(SqlError{error.number, error.severity, error.text, error.state}, error.line, f);
  SendDone(f, false, 0, true);
  const bool arith_abort =
      IsArithmeticError(e.number) && OptionOn(kOptArithAbort) && !OptionOn(kOptAnsiWarnings);
  if ((xact_abort || arith_abort) && trancount_ > 0) {
    RollBackTransaction();
    f.sink.TransactionChanged(false, false);
  }
  if (xact_abort || arith_abort || raising == Raising::Throw) throw BatchAborted{};
  return EndsScope(e.number) ? Flow::Abort : Flow::Normal;
}

void SessionImpl::EndBatchTransactionState(Frame& f) {
  try_frames_.clear();
  caught_errors_.clear();
  raising_ = Raising::None;
  rethrown_.reset();
  if (!doomed_ || trancount_ == 0) {
    doomed_ = false;
    return;
  }
  RollBackTransaction();
  f.sink.TransactionChanged(false, false);
  ReportError(SqlError{3998, 16, kUncommittableAtBatchEnd}, 1, f);
  SendDone(f, false, 0, true);
}

std::optional<Value> SessionImpl::CallErrorFunction(const std::string& name) {
  if (name == "XACT_STATE") return Value::Int(trancount_ == 0 ? 0 : doomed_ ? -1 : 1);
  if (name.rfind("ERROR_", 0) != 0) return std::nullopt;
  if (caught_errors_.empty()) {
    if (name == "ERROR_NUMBER" || name == "ERROR_MESSAGE" || name == "ERROR_SEVERITY" || name == "ERROR_STATE" ||
        name == "ERROR_LINE" || name == "ERROR_PROCEDURE")
      return Value::Null();
    return std::nullopt;
  }
  const ActiveError& e = caught_errors_.back();
  if (name == "ERROR_NUMBER") return Value::Int(e.number);
  if (name == "ERROR_MESSAGE") return Value::Text(e.text);
  if (name == "ERROR_SEVERITY") return Value::Int(e.severity);
  if (name == "ERROR_STATE") return Value::Int(e.state);
  if (name == "ERROR_LINE") return Value::Int(e.line);
  if (name == "ERROR_PROCEDURE") return e.procedure.empty() ? Value::Null() : Value::Text(e.procedure);
  return std::nullopt;
}

}  // namespace standin::sql
