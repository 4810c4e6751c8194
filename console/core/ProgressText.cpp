#include "console/core/ProgressText.h"

#include "console/core/Messages.h"

namespace console {

std::string StateText(jobs::TProgressState State) {
  switch (State) {
    case jobs::psPending: return std::string(msg::kStatePending);
    case jobs::psInProgress: return std::string(msg::kStateInProgress);
    case jobs::psSuccessful: return std::string(msg::kStateSuccessful);
    case jobs::psFailed: return std::string(msg::kStateFailed);
    case jobs::psCanceled: return std::string(msg::kStateCanceled);
  }
  return {};
}

TRunOutcome OutcomeOf(const std::vector<jobs::TProgressState>& Rows) {
  bool failed = false;
  for (jobs::TProgressState state : Rows) {
    if (state == jobs::psCanceled) return TRunOutcome::Canceled;
    failed = failed || state == jobs::psFailed || state == jobs::psInProgress;
  }
  return failed ? TRunOutcome::Failed : TRunOutcome::Successful;
}

std::string OutcomeSuffix(TRunOutcome Outcome) {
  switch (Outcome) {
    case TRunOutcome::Successful: return std::string(msg::kTitleSuccessful);
    case TRunOutcome::Failed: return std::string(msg::kTitleFailed);
    case TRunOutcome::Canceled: return std::string(msg::kTitleCanceled);
  }
  return {};
}

std::string FormatHeading(const std::string& Title, const std::string& Suffix, bool Major) {
  const std::string line = Title + Suffix;
  return "\r\n\r\n" + line + "\r\n" + std::string(line.size() + 2, Major ? '=' : '-') + "\r\n\r\n";
}

std::string CopyText(const std::string& Title, const std::vector<TStepRow>& Rows) {
  std::string text = FormatHeading(Title, "", true);
  for (const TStepRow& row : Rows) {
    text += FormatHeading(row.Description, " - " + StateText(row.State), false);
    text += row.Detail + "\r\n\r\n";
  }
  return text;
}

std::string YesNoText(bool Value) { return std::string(Value ? msg::kYes : msg::kNo); }

}  // namespace console
