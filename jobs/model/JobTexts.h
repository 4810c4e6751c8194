#pragma once
// Texts of the job model that users see or peers rely on, kept in one place.
#include <string_view>

namespace jobs::texts {

// Step protocol of every worker thread.
inline constexpr std::string_view kStepInProgress = "This operation is in progress.";
inline constexpr std::string_view kStepSucceeded = "This operation completed successfully.";
inline constexpr std::string_view kStepFailed = "This operation failed with errors.";
inline constexpr std::string_view kStepDetailBreak = "\r\n\r\n";

// Progress window title pieces.
inline constexpr std::string_view kTitleServerSeparator = ": ";
inline constexpr std::string_view kTitleInProgress = " - In Progress";

// Schedule descriptions. The day names are shown as users have always seen them.
inline constexpr std::string_view kOccursAgentStart = "Occurs whenever SQL Server Agent starts.";
inline constexpr std::string_view kOccursCPUIdle = "Occurs whenever the CPU becomes idle.";
inline constexpr std::string_view kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
inline constexpr std::string_view kOrdinals[5] = {"first", "second", "third", "fourth", "last"};

// Options.
inline constexpr std::string_view kDefaultBackupFilename = "<server>_<type>_<database>_<datetime>";

// Document errors.
inline constexpr std::string_view kOptionsWithoutData = "The options document has no Data element.";

inline constexpr std::string_view kJobDocumentIncomplete =
    "The job document lacks its Main, Setting or Databases element.";
inline constexpr std::string_view kJobCountAboveChildren =
    "The job document counts more entries than it holds in ";

}  // namespace jobs::texts
