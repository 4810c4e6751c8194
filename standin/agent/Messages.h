#pragma once
// Texts of SQL Server Agent: history messages, sp_start_job / sp_stop_job replies and
// xp_servicecontrol states. %s and %d are filled in order.
#include <string>
#include <vector>

namespace standin::agent::messages {

// Pattern with its "%s" and "%d" markers filled in order from Args; a marker without an
// argument stays as it is.
std::string Fill(const char* Pattern, const std::vector<std::string>& Args);

inline constexpr const char* kStepExecutedAs = "Executed as user: %s.";
inline constexpr const char* kStepSucceeded = "The step succeeded.";
inline constexpr const char* kStepFailed = "The step failed.";
inline constexpr const char* kStepCanceled = "The step was cancelled (stopped) as the result of a stop job request.";
inline constexpr const char* kStopTooLate = "The stop job request came after the step had done all its work.";
inline constexpr const char* kErrorSuffix = " [SQLSTATE 42000] (Error %d)";
inline constexpr const char* kInfoSuffix = " [SQLSTATE 01000] (Message %d)";
inline constexpr const char* kNoSession = "Unable to connect to SQL Server '(local)'.";
inline constexpr const char* kUnsupportedSubsystem = "The subsystem %s could not be loaded.";
inline constexpr const char* kMissingStep = "The job has no step %d.";

inline constexpr const char* kJobOutcomeStepName = "(Job outcome)";
inline constexpr const char* kJobSucceeded = "The job succeeded.";
inline constexpr const char* kJobFailed = "The job failed.";
inline constexpr const char* kJobStopped = "The job was stopped prior to completion by User %s.";
inline constexpr const char* kJobInvokedBy = "  The Job was invoked by %s.";
inline constexpr const char* kLastStep = "  The last step to run was step %d (%s).";
inline constexpr const char* kByUser = "User %s";
inline constexpr const char* kBySchedule = "Schedule %d (%s)";

// sp_start_job / sp_stop_job (informational replies, and error 22022 at severity 16).
inline constexpr int kAgentErrorNumber = 22022;
inline constexpr const char* kJobStarted = "Job '%s' started successfully.";
inline constexpr const char* kJobStopRequested = "Job '%s' stopped successfully.";
inline constexpr const char* kAlreadyRunning =
    "SQLServerAgent Error: Request to run job %s (from User %s) refused because the job is already running from a request by %s.";
inline constexpr const char* kNotRunning =
    "SQLServerAgent Error: Request to stop job %s (from User %s) refused because the job is not currently running.";
inline constexpr const char* kAgentNotRunning =
    "SQLServerAgent is not currently running so it cannot be notified of this action.";

// Schedules in words (sp_help_jobschedule's schedule_description).
inline constexpr const char* kDescOnce = "Once on %s at %s";
inline constexpr const char* kDescDaily = "Every day";
inline constexpr const char* kDescEveryDays = "Every %d day(s)";
inline constexpr const char* kDescWeekly = "Every week on %s";
inline constexpr const char* kDescEveryWeeks = "Every %d week(s) on %s";
inline constexpr const char* kDescMonthly = "Every month on day %d";
inline constexpr const char* kDescEveryMonths = "Every %d month(s) on day %d";
inline constexpr const char* kDescRelative = "Every month on the %s %s";
inline constexpr const char* kDescEveryMonthsRelative = "Every %d month(s) on the %s %s";
inline constexpr const char* kDescAgentStart = "Start automatically when SQL Server Agent starts";
inline constexpr const char* kDescIdle = "Start whenever the CPU(s) become idle";
inline constexpr const char* kDescAtTime = " at %s";
inline constexpr const char* kDescEverySubday = " every %d %s between %s and %s";
inline constexpr const char* kDescSeconds = "second(s)";
inline constexpr const char* kDescMinutes = "minute(s)";
inline constexpr const char* kDescHours = "hour(s)";
inline constexpr const char* kDescDisabled = " (disabled)";
inline constexpr const char* kDescUnknown = "Unknown schedule type %d";
inline constexpr const char* kDescNotRequested = "(Description not requested.)";
inline constexpr const char* kWeekdayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
inline constexpr const char* kDayKindNames[] = {"day", "weekday", "weekend day"};  // freq_interval 8, 9, 10
inline constexpr const char* kRelativeNames[] = {"first", "second", "third", "fourth", "last"};  // 1, 2, 4, 8, 16

// xp_servicecontrol: the result column and the state texts.
inline constexpr const char* kServiceStateColumn = "Current Service State";
inline constexpr const char* kRunning = "Running.";
inline constexpr const char* kStopped = "Stopped.";
inline constexpr const char* kStarting = "Starting.";
inline constexpr const char* kStopping = "Stopping.";
inline constexpr const char* kAlreadyStarted = "An instance of the service is already running.";
inline constexpr const char* kNotStarted = "The service has not been started.";

}  // namespace standin::agent::messages
