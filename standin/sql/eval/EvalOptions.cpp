/*
 * Holds each thread's evaluation options and pending warnings. Decides whether an arithmetic error
 * is raised or becomes NULL with a queued warning.
 */
#include "standin/sql/eval/EvalOptions.h"

#include "standin/sql/Messages.h"

namespace standin::sql {

EvalOptions& CurrentEvalOptions() {
  // thread_local: each thread sees only the options its session installed.
  thread_local EvalOptions options;
  return options;
}

bool IsArithmeticError(int number) { return number == 8134 || number == 8115; }

bool ArithmeticErrorStands(const SqlError& e) {
  EvalOptions& options = CurrentEvalOptions();
  if (!IsArithmeticError(e.number) || options.on(kOptAnsiWarnings) || options.on(kOptArithAbort)) return true;
  if (!options.on(kOptArithIgnore)) {
    if (e.number == 8134) options.warnings.push_back(SqlError{3607, 10, kDivisionByZeroOccurred});
    else options.warnings.push_back(SqlError{3606, 10, kArithmeticOverflowOccurred});
  }
  return false;
}

void NoteNullEliminated() {
  EvalOptions& options = CurrentEvalOptions();
  if (!options.on(kOptAnsiWarnings)) return;
  // Only one 8153 waits in the queue at a time.
  for (const SqlError& w : options.warnings)
    if (w.number == 8153) return;
  options.warnings.push_back(SqlError{8153, 10, kNullEliminated});
}

}  // namespace standin::sql
