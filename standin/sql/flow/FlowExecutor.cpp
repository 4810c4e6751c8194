// Control of flow and what a statement's error does.
//
// An error a TRY catches unwinds as CaughtError to the TRY statement, through procedures
// and dynamic SQL, which restore their state on the way. An error that ends the batch
// (THROW outside a TRY, XACT_ABORT, ARITHABORT without ANSI_WARNINGS) unwinds as
// BatchAborted to the end of the batch or call.
#include "standin/sql/flow/FlowExecutor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/DateText.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/eval/MessageFormat.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

// Times of day are taken modulo this, so a clock reading or a datetime always maps into 0 up to
// one day less a millisecond.
constexpr int64_t kMsPerDay = 86400000;

// Names that do not resolve end their scope, and a TRY of the same scope does not catch them.
bool EndsScope(int number) { return number == 208 || number == 207 || number == 137 || number == 195; }

// "hh:mm[:ss[.fff]]" (the hours may carry more leading zeros, as in '000:05:00') as
// milliseconds into a day; else the time of day of any text datetime reads ('10:00 PM', a
// datetime variable's '1900-01-01 00:00:05.000'); nullopt for any other text.
std::optional<int64_t> TimeOfDay(const std::string& text) {
  int h = 0, m = 0, sec = 0, used = 0;
  // Zeroed so that a time without a fraction leaves it empty; %3[0-9] below writes at most three
  // digits and the terminator.
  char fraction[8] = {0};
  // The whole text still goes to ParseDateTime; only this cursor skips the blanks and the extra
  // leading zeros of the hours, so '000:05:00' is read from '00:05:00'.
  const char* t = text.c_str();
  while (*t == ' ') ++t;
  while (t[0] == '0' && std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[2]))) ++t;
  // The datetime reading is used only when the text does not begin with hh:mm; text that does goes
  // through the stricter parse below. The double modulo keeps a negative datetime in range: -1000
  // gives 86399000, 23:59:59.
  if (std::optional<int64_t> ms = ParseDateTime(text); ms && std::sscanf(t, "%2d:%2d%n", &h, &m, &used) != 2)
    return (*ms % kMsPerDay + kMsPerDay) % kMsPerDay;
  // %2d reads at most two digits per field, and %n records how far the match went so the cursor
  // can move past it.
  int fields = std::sscanf(t, "%2d:%2d%n", &h, &m, &used);
  if (fields != 2) return std::nullopt;
  t += used;
  // Seconds are optional, and a fraction is read only after seconds. Any digits past the third
  // stay in the text and fail the end check below.
  if (*t == ':') {
    if (std::sscanf(t, ":%2d%n", &sec, &used) != 1) return std::nullopt;
    t += used;
    if (*t == '.' && std::sscanf(t, ".%3[0-9]%n", fraction, &used) == 1) t += used;
  }
  while (*t == ' ') ++t;
  // Only blanks may follow the time, and each field must be in range, so '24:00' and '10:60' give
  // nullopt.
  if (*t != '\0' || h > 23 || m > 59 || sec > 59) return std::nullopt;
  // The fraction is padded on the right: '.5' becomes "500", and no fraction becomes "000". For
  // example, '01:02:03.4' gives 3723400.
  std::string digits = fraction;
  digits.resize(3, '0');
  return ((static_cast<int64_t>(h) * 60 + m) * 60 + sec) * 1000 + std::stoi(digits);
}

}  // namespace

// Bodies go back through context_.Run rather than this->Run, so the session handles each
// statement's errors and gives nested flow statements a new executor.
Flow FlowExecutor::Run(const Statement& s) {
  switch (s.kind) {
    case StmtKind::Block:
      return RunList(s.body);
    case StmtKind::If:
      // body[0] is the statement run when the test holds, body[1] the ELSE branch when there is
      // one.
      if (context_.Condition(*s.condition)) return context_.Run(*s.body[0]);
      if (s.body.size() > 1) return context_.Run(*s.body[1]);
      return Flow::Normal;
    case StmtKind::While:
      return RunWhile(s);
    case StmtKind::Break:
      return Flow::Break;
    case StmtKind::Continue:
      return Flow::Continue;
    case StmtKind::Return:
      // Without an argument the status is 0. Otherwise the value is converted with a default
      // TypeName and its integer part cut to 32 bits.
      context_.set_return_status(
          s.args.empty() ? 0 : static_cast<int32_t>(ConvertValue(context_.Evaluate(*s.args[0]), TypeName{}).i));
      return Flow::Return;
    case StmtKind::Goto:
      // The label is kept in the shared state so that the lists around it, in RunList, can look
      // for it.
      state_.goto_label = s.option;
      return Flow::Goto;
    case StmtKind::Label:
      return Flow::Normal;
    case StmtKind::WaitFor:
      return RunWaitFor(s);
    case StmtKind::TryCatch:
      return RunTryCatch(s);
    case StmtKind::Throw:
      RunThrow(s);
      return Flow::Normal;
    case StmtKind::Raiserror:
      RunRaiserror(s);
      return Flow::Normal;
    default:
      return Flow::Normal;
  }
}

// The whole list is searched, so a GOTO can jump backwards and form a loop. After the jump, i is
// incremented past the label, which does nothing when it runs.
Flow FlowExecutor::RunList(const std::vector<StatementPtr>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    Flow flow = context_.Run(*list[i]);
    if (flow == Flow::Goto) {
      // The label is looked for in this list, then in the lists around it.
      auto label = std::find_if(list.begin(), list.end(), [&](const StatementPtr& s) {
        return s->kind == StmtKind::Label && platform::SameText(s->option, state_.goto_label);
      });
      if (label != list.end()) {
        i = static_cast<size_t>(label - list.begin());
        continue;
      }
    }
    // Break, Continue, Return, Abort and a GOTO whose label is not in this list all end the list
    // and pass outward.
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

Flow FlowExecutor::RunWhile(const Statement& s) {
  // Cancellation is checked before each test. Continue needs no case: it falls through to the next
  // test.
  while (!context_.cancelled() && context_.Condition(*s.condition)) {
    Flow flow = context_.Run(*s.body[0]);
    if (flow == Flow::Break) break;
    // Break ends only this loop, as Normal. Return, Abort and an unresolved Goto leave the loop
    // and pass outward.
    if (flow == Flow::Return || flow == Flow::Abort || flow == Flow::Goto) return flow;
  }
  return context_.cancelled() ? Flow::Abort : Flow::Normal;
}

// WAITFOR DELAY waits that long; WAITFOR TIME until the clock next shows that time. An
// attention ends the wait, and the batch with it.
Flow FlowExecutor::RunWaitFor(const Statement& s) {
  Value v = context_.Evaluate(*s.args[0]);
  // With DELAY, the time of day read from the text is used as the length of the wait.
  std::string text = v.is_null() ? std::string() : ValueToText(v);
  std::optional<int64_t> at = TimeOfDay(text);
  if (!at) throw SqlError{148, 15, FormatMessage(kWaitforBadTime, {text})};
  int64_t wait = *at;
  // With TIME, the wait is the distance forward from now to the target, wrapped into one day. At
  // 23:00 with a target of 01:00: (3600000 - 82800000) wraps to 7200000, two hours.
  if (s.words[0] == "TIME") wait = ((*at - NowMs(false) % kMsPerDay) % kMsPerDay + kMsPerDay) % kMsPerDay;
  // A steady clock, so changes to the wall clock during the wait do not stretch or cut it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  while (!context_.cancelled() && std::chrono::steady_clock::now() < until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The sleep comes in slices of at most 50 ms, so an attention is noticed soon after it comes.
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
  }
  return context_.cancelled() ? Flow::Abort : Flow::Normal;
}

Flow FlowExecutor::RunTryCatch(const Statement& s) {
  std::optional<ActiveError> caught;
  // The pushed scope tells OnStatementError that a TRY is running, and in which scope. Every path
  // below pops it, so try_scopes stays balanced.
  state_.try_scopes.push_back(context_.scope());
  try {
    const Flow flow = context_.Run(*s.body[0]);
    state_.try_scopes.pop_back();
    // A Return, Break or Goto out of the TRY body passes outward, and the CATCH block does not
    // run.
    return flow;
  } catch (CaughtError& e) {
    state_.try_scopes.pop_back();
    caught = std::move(e.error);
  } catch (...) {
    // BatchAborted and any other exception pass through this TRY untouched.
    state_.try_scopes.pop_back();
    throw;
  }
  // With no transaction open, the changes the TRY body made before the error are written to the
  // logs.
  if (context_.transaction_count() == 0) context_.FlushChanges();
  context_.set_last_error(caught->number);
  state_.caught_errors.push_back(*caught);
  // This guard removes the error when the CATCH block ends, even by an exception, so an outer
  // CATCH reads its own error again.
  struct Pop {
    std::vector<ActiveError>& errors;
    ~Pop() { errors.pop_back(); }
  } pop{state_.caught_errors};
  return context_.Run(*s.body[1]);
}

void FlowExecutor::RunThrow(const Statement& s) {
  if (s.args.empty()) {
    // The parser lets THROW without arguments stand only inside a CATCH block.
    if (state_.caught_errors.empty()) throw SqlError{10704, 15, kRethrowOutsideCatch};
    // The caught error is saved whole, so OnStatementError reports its original line and
    // procedure, not those of the THROW.
    state_.rethrown = state_.caught_errors.back();
    state_.raising = FlowState::Raising::Throw;
    const ActiveError& e = *state_.rethrown;
    throw SqlError{e.number, e.severity, e.text, e.state};
  }
  const Value number = context_.Evaluate(*s.args[0]);
  const Value message = context_.Evaluate(*s.args[1]);
  const Value state = context_.Evaluate(*s.args[2]);
  // A NULL number becomes 0 and fails the range check with 35100; a NULL state becomes -1 and
  // fails with 35102.
  const int64_t n = number.is_null() ? 0 : ConvertValue(number, TypeName{SqlType::BigInt, 0, 0, 0}).i;
  if (n < 50000 || n > INT32_MAX) throw SqlError{35100, 16, FormatMessage(kThrowNumberRange, {std::to_string(n)})};
  const int64_t st = state.is_null() ? -1 : ConvertValue(state, TypeName{SqlType::BigInt, 0, 0, 0}).i;
  if (st < 0 || st > 255) throw SqlError{35102, 16, FormatMessage(kThrowStateRange, {std::to_string(st)})};
  state_.raising = FlowState::Raising::Throw;
  // A THROW with arguments always raises at severity 16. Marked as Throw, it ends the batch when
  // no TRY catches it.
  throw SqlError{static_cast<int>(n), 16, ValueToText(message), static_cast<int>(st)};
}

void FlowExecutor::RunRaiserror(const Statement& s) {
  Value message = context_.Evaluate(*s.args[0]);
  int severity = static_cast<int>(ConvertValue(context_.Evaluate(*s.args[1]), TypeName{}).i);
  int state = static_cast<int>(ConvertValue(context_.Evaluate(*s.args[2]), TypeName{}).i);
  std::vector<Value> args;
  for (size_t i = 3; i < s.args.size(); ++i) args.push_back(context_.Evaluate(*s.args[i]));
  int number = 50000;
  std::string format = ValueToText(message);
  // A numeric message id has no defined message here, so the error is 18054 with a text that names
  // the id; any other message raises 50000.
  if (message.kind == Value::Kind::Int) {
    // No message of that number is defined: the server says so under its own number.
    format = FormatMessage(kUndefinedUserMessage, {std::to_string(message.i), std::to_string(severity),
                                                   std::to_string(state)});
    number = 18054;
  }
  const std::string text = FormatWithArguments(format, args);
  bool now = false;
  for (const std::string& w : s.words) {
    // SETERROR sets the statement's @@ERROR whatever the severity; NOWAIT asks for the message to
    // be sent at once.
    if (w == "SETERROR") context_.set_statement_error(number);
    if (w == "NOWAIT") now = true;
  }
  // Severities 11 to 19 inside a TRY are thrown for the CATCH. The Raiserror mark keeps XACT_ABORT
  // from applying. Outside a TRY, or at severity 20 and above, the error goes out as a message.
  if (severity > 10 && !state_.try_scopes.empty() && severity <= 19) {  // a CATCH block takes it
    state_.raising = FlowState::Raising::Raiserror;
    throw SqlError{number, severity, text, state};
  }
  ServerMessage m;
  m.number = number;
  m.severity = severity;
  m.state = state;
  m.text = text;
  m.line = s.line;
  m.send_now = now;
  context_.Message(m);
  // Severity 10 or less is informational: no @@ERROR and no error DONE.
  if (severity <= 10) return;
  context_.set_statement_error(number);
  context_.SendErrorDone();
}

Flow FlowExecutor::OnStatementError(const SqlError& e, int line) {
  // The mark is read and cleared in one step, so it applies only to this error.
  const FlowState::Raising raising = std::exchange(state_.raising, FlowState::Raising::None);
  ActiveError error{e.number, e.severity, e.state, line, e.text, context_.procedure()};
  if (raising == FlowState::Raising::Throw && state_.rethrown) error = *std::exchange(state_.rethrown, std::nullopt);
  context_.set_last_error(error.number);
  context_.SendPendingWarnings(line);
  const bool xact_abort =
      context_.OptionOn(kOptXactAbort) && raising != FlowState::Raising::Raiserror && e.severity >= 11;
  // A name that does not resolve is caught only when it arises in a different scope from the
  // innermost TRY, such as a procedure or dynamic SQL called within it.
  const bool catchable = !state_.try_scopes.empty() && e.severity >= 11 && e.severity <= 19 &&
                         !(EndsScope(e.number) && state_.try_scopes.back() == context_.scope());
  if (catchable) {
    // XACT_ABORT leaves the transaction open for the CATCH block, fit only to roll back.
    if (xact_abort && context_.transaction_count() > 0) state_.doomed = true;
    throw CaughtError{error};
  }
  context_.ReportError(SqlError{error.number, error.severity, error.text, error.state}, error.line);
  context_.SendErrorDone();
  const bool arith_abort =
      IsArithmeticError(e.number) && context_.OptionOn(kOptArithAbort) && !context_.OptionOn(kOptAnsiWarnings);
  if ((xact_abort || arith_abort) && context_.transaction_count() > 0) context_.RollBackTransaction();
  // THROW outside a TRY, XACT_ABORT and ARITHABORT without ANSI_WARNINGS end the batch after the
  // error is reported.
  if (xact_abort || arith_abort || raising == FlowState::Raising::Throw) throw BatchAborted{};
  // A name error ends its scope; any other error ends only the statement.
  return EndsScope(e.number) ? Flow::Abort : Flow::Normal;
}

void FlowExecutor::EndBatch() {
  state_.try_scopes.clear();
  state_.caught_errors.clear();
  state_.raising = FlowState::Raising::None;
  state_.rethrown.reset();
  if (!state_.doomed || context_.transaction_count() == 0) {
    state_.doomed = false;
    return;
  }
  context_.RollBackTransaction();
  context_.ReportError(SqlError{3998, 16, kUncommittableAtBatchEnd}, 1);
  context_.SendErrorDone();
}

std::optional<Value> FlowExecutor::CallFunction(const std::string& name) {
  // XACT_STATE() gives 0 with no transaction, -1 when doomed, and 1 otherwise.
  if (name == "XACT_STATE") return Value::Int(context_.transaction_count() == 0 ? 0 : state_.doomed ? -1 : 1);
  if (name.rfind("ERROR_", 0) != 0) return std::nullopt;
  // Outside a CATCH the six known ERROR_ functions give NULL, and any other ERROR_ name is left to
  // the caller, as nullopt.
  if (state_.caught_errors.empty()) {
    if (name == "ERROR_NUMBER" || name == "ERROR_MESSAGE" || name == "ERROR_SEVERITY" || name == "ERROR_STATE" ||
        name == "ERROR_LINE" || name == "ERROR_PROCEDURE")
      return Value::Null();
    return std::nullopt;
  }
  // Inside nested CATCH blocks the innermost error is the one read.
  const ActiveError& e = state_.caught_errors.back();
  if (name == "ERROR_NUMBER") return Value::Int(e.number);
  if (name == "ERROR_MESSAGE") return Value::Text(e.text);
  if (name == "ERROR_SEVERITY") return Value::Int(e.severity);
  if (name == "ERROR_STATE") return Value::Int(e.state);
  if (name == "ERROR_LINE") return Value::Int(e.line);
  if (name == "ERROR_PROCEDURE") return e.procedure.empty() ? Value::Null() : Value::Text(e.procedure);
  return std::nullopt;
}

}  // namespace standin::sql
