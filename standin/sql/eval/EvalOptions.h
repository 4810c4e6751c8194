#pragma once
// The SET options of the session running on this thread that decide how expressions
// evaluate: ANSI_WARNINGS, ARITHABORT, ARITHIGNORE, CONCAT_NULL_YIELDS_NULL and the rest of
// the @@OPTIONS bits. A session installs its own before each batch and call and after each
// SET, as it does its DateSettings, so the built-in functions read them without a context.
// Warnings the functions raise instead of an error wait here until the session sends them.
#include <cstdint>
#include <string>
#include <vector>

#include "standin/sql/eval/Values.h"

namespace standin::sql {

// The bits of @@OPTIONS, as SQL Server documents them.
inline constexpr uint32_t kOptDisableDefCnstChk = 1;
inline constexpr uint32_t kOptImplicitTransactions = 2;
inline constexpr uint32_t kOptCursorCloseOnCommit = 4;
inline constexpr uint32_t kOptAnsiWarnings = 8;
inline constexpr uint32_t kOptAnsiPadding = 16;
inline constexpr uint32_t kOptAnsiNulls = 32;
inline constexpr uint32_t kOptArithAbort = 64;
inline constexpr uint32_t kOptArithIgnore = 128;
inline constexpr uint32_t kOptQuotedIdentifier = 256;
inline constexpr uint32_t kOptNoCount = 512;
inline constexpr uint32_t kOptAnsiNullDfltOn = 1024;
inline constexpr uint32_t kOptAnsiNullDfltOff = 2048;
inline constexpr uint32_t kOptConcatNullYieldsNull = 4096;
inline constexpr uint32_t kOptNumericRoundAbort = 8192;
inline constexpr uint32_t kOptXactAbort = 16384;

struct EvalOptions {
  uint32_t flags = 0;
  std::vector<SqlError> warnings;  // raised by functions, not sent yet
  bool on(uint32_t bit) const { return (flags & bit) != 0; }
};

EvalOptions& CurrentEvalOptions();

// What an arithmetic error (8134 divide by zero, 8115 overflow) becomes under the options:
// true when it stays an error; false when the value is NULL, with the warning (3607 or
// 3606) queued unless ARITHIGNORE is on. ANSI_WARNINGS or ARITHABORT keep the error.
bool ArithmeticErrorStands(const SqlError& e);
// An aggregate skipped a NULL: under ANSI_WARNINGS the statement's warning 8153 is queued,
// once however many it skips.
void NoteNullEliminated();
bool IsArithmeticError(int number);

}  // namespace standin::sql
