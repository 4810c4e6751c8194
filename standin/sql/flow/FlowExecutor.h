#pragma once
// Control of flow for one statement or call of a session: BEGIN ... END, IF ... ELSE,
// WHILE with BREAK and CONTINUE, GOTO and labels, RETURN, WAITFOR, BEGIN TRY ... BEGIN
// CATCH, THROW and RAISERROR; what a statement's error does (caught by a TRY, rolls back
// under XACT_ABORT, ends the batch or only the statement); and the functions a CATCH block
// reads (ERROR_NUMBER() and the rest, XACT_STATE()).
//
// Made for one statement or call and used on the session's thread, as its context
// (FlowContext.h) is. Errors of its own are thrown as SqlError for the session to hand
// back to OnStatementError, as any statement's are.
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/flow/FlowContext.h"

namespace standin::sql {

class FlowExecutor {
 public:
  explicit FlowExecutor(FlowContext& context) : context_(context), state_(context.state()) {}

  // REQUIRES: `s` is control of flow: BEGIN ... END, IF, WHILE, BREAK, CONTINUE, RETURN,
  // GOTO, a label, WAITFOR, TRY ... CATCH, THROW or RAISERROR.
  Flow Run(const Statement& s);
  // Runs the statements in order until one ends the list; a GOTO goes to its label in this
  // list, else ends it for the lists around it to look.
  Flow RunList(const std::vector<StatementPtr>& list);

  // What the error `e` of the statement at `line` does. Throws CaughtError when a TRY
  // catches it and BatchAborted when it ends the batch; else reports it and returns Abort
  // when it ends its scope, Normal when only the statement.
  Flow OnStatementError(const SqlError& e, int line);
  // At the end of a batch or call: no TRY is running any more, and an uncommittable
  // transaction rolls back (3998).
  void EndBatch();
  // ERROR_*() and XACT_STATE(); nullopt for any other function.
  std::optional<Value> CallFunction(const std::string& name);

 private:
  Flow RunWhile(const Statement& s);
  Flow RunWaitFor(const Statement& s);
  Flow RunTryCatch(const Statement& s);
  void RunThrow(const Statement& s);
  void RunRaiserror(const Statement& s);

  FlowContext& context_;
  FlowState& state_;
};

}  // namespace standin::sql
