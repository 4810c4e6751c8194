#pragma once
// What the control-of-flow statements need of the session they run in: the statements
// they run, the expressions they test, the transaction an error may roll back, the
// statement's error numbers and where a statement's messages go; and the state of the
// errors TRY ... CATCH passes, which the session keeps across the statements of a batch.
//
// Flow statements run other statements: Run gives each back to the session, which runs it
// as it runs any (its errors handled by OnStatementError) and hands the flow statements
// among them to a new executor. The session implements the context for one statement
// or call; the executor calls it on the session's thread only, while that call runs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/eval/Values.h"
#include "standin/sql/parse/Ast.h"

namespace standin::sql {

// How a statement ends for the list it is in. Goto: a GOTO whose label the lists around it
// look for (FlowState::goto_label).
enum class Flow { Normal, Break, Continue, Return, Abort, Goto };

// An error as a CATCH block reads it (ERROR_NUMBER() and the rest).
struct ActiveError {
  int number = 0, severity = 0, state = 1, line = 0;
  std::string text, procedure;
};
// Thrown by OnStatementError: unwinds to the innermost TRY, through procedures and dynamic
// SQL, which restore their state on the way.
struct CaughtError {
  ActiveError error;
};
// Thrown by OnStatementError: unwinds to the end of the batch or call, through procedures.
struct BatchAborted {};

// Which scope a statement runs in: the batch, a procedure or dynamic SQL. Only compared.
using FlowScope = const void*;

// The session's, for the statements of one batch or call; reset by FlowExecutor::EndBatch.
struct FlowState {
  enum class Raising { None, Raiserror, Throw };
  std::vector<FlowScope> try_scopes;        // the scope of each TRY running, innermost last
  std::vector<ActiveError> caught_errors;   // the error of each CATCH running, innermost last
  Raising raising = Raising::None;          // what the SqlError in flight is, when not a plain error
  std::optional<ActiveError> rethrown;      // THROW without arguments: the error as it was
  bool doomed = false;                      // XACT_STATE -1: only a rollback is allowed
  std::string goto_label;                   // the label of the GOTO being followed
};

class FlowContext {
 public:
  virtual ~FlowContext() = default;

  virtual FlowState& state() = 0;  // outlives the call
  virtual FlowScope scope() const = 0;
  virtual std::string procedure() const = 0;  // the procedure running, empty outside one

  // Runs `s` as the session runs any statement; how it ends for the list it is in.
  virtual Flow Run(const Statement& s) = 0;
  virtual bool cancelled() const = 0;  // an attention came; the batch stops
  // An expression of the statement, evaluated; throws SqlError as the session's evaluation does.
  virtual Value Evaluate(const Expr& e) = 0;
  virtual bool Condition(const Expr& e) = 0;  // IF's and WHILE's test
  virtual void set_return_status(int32_t status) = 0;  // RETURN n

  virtual bool OptionOn(uint32_t bit) const = 0;  // a SET option of @@OPTIONS (EvalOptions.h)
  virtual int transaction_count() const = 0;      // @@TRANCOUNT
  // The changes made outside a transaction go to their databases' logs.
  virtual void FlushChanges() = 0;
  // Rolls back all of the open transaction and tells the client it ended.
  // REQUIRES: transaction_count() > 0.
  virtual void RollBackTransaction() = 0;
  virtual void set_last_error(int number) = 0;       // @@ERROR
  virtual void set_statement_error(int number) = 0;  // the @@ERROR the running statement leaves

  // The statement's output, in the order given.
  virtual void Message(ServerMessage m) = 0;  // from the procedure running, if any
  // `e` as the session reports any error of the statement at `line`.
  virtual void ReportError(const SqlError& e, int line) = 0;
  virtual void SendErrorDone() = 0;                   // a DONE that marks the statement failed
  virtual void SendPendingWarnings(int line) = 0;     // the arithmetic warnings of the statement
};

}  // namespace standin::sql
