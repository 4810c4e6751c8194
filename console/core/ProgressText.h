#pragma once
// The texts of a progress window without the window: the state names, the outcome of a
// run read from its rows, the title and the text that Copy puts on the clipboard.
// Pure functions, any thread.
#include <string>
#include <vector>

#include "jobs/model/BaseInfo.h"

namespace console {

// "Pending", "In Progress", "Successful", "Failed", "Canceled".
std::string StateText(jobs::TProgressState State);

enum class TRunOutcome { Successful, Failed, Canceled };
// Canceled when a row was canceled; else Failed when a row failed or a row was still in
// progress when the run ended (its step never reported an end, so it cannot count as
// done); else Successful, also when every row is still pending.
TRunOutcome OutcomeOf(const std::vector<jobs::TProgressState>& Rows);
// " - Successful", " - Failed", " - Canceled".
std::string OutcomeSuffix(TRunOutcome Outcome);

// CR LF CR LF, Title + Suffix, CR LF, a rule of "=" (Major) or "-" as long as
// Title + Suffix plus 2, CR LF CR LF.
std::string FormatHeading(const std::string& Title, const std::string& Suffix, bool Major);

struct TStepRow {
  std::string Description;
  jobs::TProgressState State = jobs::psPending;
  std::string Detail;
};
// The clipboard text of a run: the title as a major heading, then per row its description
// with " - " and its status as a minor heading, its detail and two line breaks.
std::string CopyText(const std::string& Title, const std::vector<TStepRow>& Rows);

// "Yes" or "No".
std::string YesNoText(bool Value);

}  // namespace console
