#pragma once
// backupcommand, the extended procedure: parameter 1 is the command text for the agent,
// optional parameters 2 (int) and 3 (varchar(8000)) receive the result code and text when
// declared OUTPUT. The reply comes back as a result set: an XML reply as its table, any
// other outcome as one row of ReturnCode and ReturnInfo.
//
// Only a caller whose login is in sysadmin is served (srv_pfield SRV_SYSADMIN); any other
// gets error 20005 naming that rule, and nothing reaches the agent.
//
// REQUIRES: the SRV_PROC's thread, during the call. Each call owns its endpoint and
// reply pipe; calls on different threads share nothing.
#include "ods/srv.h"
#include "platform/PipeAccess.h"
#include "xproc/AgentClient.h"

namespace xproc {

// The ReturnInfo column and output parameter 3 hold at most this many bytes.
inline constexpr size_t kMaxResultText = 8000;

// The accounts of Instance's agent (xproc/AgentAccounts.h, the setting in the machine key
// store): who may answer on a call's reply pipe, and who must serve the agent's pipe before
// the command text (passwords included) is sent to it.
platform::PipeAccess ReplyPipeAccess(const std::string& Instance);

// The instance of the calling server ("" for the default instance).
std::string InstanceOfCall(SRV_PROC* srvproc);

// One call with the given client. Returns XP_NOERROR or XP_ERROR.
SRVRETCODE RunBackupCommand(SRV_PROC* srvproc, TAgentClient& Client);

}  // namespace xproc

// The exported procedure (module/), reaching the service manager of this machine.
extern "C" SRVAPI SRVRETCODE backupcommand(SRV_PROC* srvproc);
