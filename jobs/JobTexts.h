#pragma once
// Texts of the job model that users see or peers rely on, kept in one place.
#include <string_view>

namespace jobs::texts {

// Step protocol of every worker thread.
inline constexpr std::string_view kStepInProgress = "This operation in progress.";
inline constexpr std::string_view kStepSucceeded = "This operation completed successfully.";
inline constexpr std::string_view kStepFailed = "This operation failed with errors.";
inline constexpr std::string_view kStepDetailBreak = "\r\n\r\n";

// Progress window title pieces.
inline constexpr std::string_view kTitleServerSeparator = ": ";
inline constexpr std::string_view kTitleInProgress = " - In Progress";

}  // namespace jobs::texts
