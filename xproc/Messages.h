#pragma once
// Every text backupcommand shows to its caller, and the numbers of its error messages.

#include "agent/reply/reader/Messages.h"

namespace xproc::msg {

// Error messages to the client (severity 16, state 1).
inline constexpr int kErrorNumber = 20003;           // an exception's message
inline constexpr int kParamInfoErrorNumber = 20004;  // the parameter cannot be read
inline constexpr const char* kParamInfoFailed = "backupcommand: load srv_paraminfo fail.";
inline constexpr const char* kCommandTooLong = "backupcommand: the command text is longer than 8000 bytes.";
// A caller outside sysadmin: the agent acts as sa and root, so no verb is carried out.
inline constexpr int kNotSysadminErrorNumber = 20005;
inline constexpr const char* kNotSysadmin =
    "backupcommand: only members of the sysadmin server role may run this procedure; login '%s' is not one.";

// Result texts of the codes that are not the agent's.
// Followed by a space and the reason.
inline constexpr const char* kCantStartService = "Can't start Arkwell Service.";
inline constexpr const char* kServiceStopped = "Arkwell Service is stopped.";
inline constexpr const char* kCommunicationError = "Arkwell Service communication error.";
// The service manager kept no reason.
inline constexpr const char* kUnknownStartFailure = "the service ended without giving a reason";
// No complete reply within the verb's time limit (%d: seconds); the agent may still be at it.
inline constexpr const char* kTimeLimitPassed =
    "Arkwell Service did not answer within %d seconds (the time limit of backupcommand); a backup or restore it "
    "started may still be running.";

// The caller stopped the call (an attention) before a verb that starts no job was answered.
inline constexpr const char* kCallStopped = "backupcommand: the call was stopped before Arkwell Service answered.";
// The answer of the agent to the stop of the call's job, as an informational message.
inline constexpr int kStopAnswerNumber = 20006;
inline constexpr const char* kStopNotDelivered = "backupcommand: the stop did not reach Arkwell Service: ";

// A table reply that cannot be turned into a result set.
inline constexpr const char* kReplyNotXml = reply::msg::kReplyNotXml;
inline constexpr const char* kReplyNoStructure = reply::msg::kReplyNoStructure;
inline constexpr const char* kReplyNoData = reply::msg::kReplyNoData;
inline constexpr const char* kReplyNotInteger = reply::msg::kReplyNotInteger;
inline constexpr const char* kResultSetFailed = "backupcommand: the result set cannot be sent.";

}  // namespace xproc::msg
