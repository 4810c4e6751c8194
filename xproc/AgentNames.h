#pragma once
// The names one call of backupcommand derives from its SQL Server instance: the agent's
// service, the agent's pipe, and a reply pipe of its own. Pure functions; any thread.
#include <string>

namespace xproc {

// The fixed part of the agent's pipe name; the agent uses the same.
inline constexpr const char* AgentPipeTag = "Hx4nLw8Jv2";
inline constexpr const char* ReplyPipePrefix = "CL";
inline constexpr const char* DefaultInstanceName = "MSSQLSERVER";
// Empty for the default instance (DefaultInstanceName in any case), else `serverName`.
std::string InstanceFromServerName(const std::string& serverName);
// "ArkwellService" + instance.
std::string AgentServiceName(const std::string& instance);
// "arkwell\" + AgentPipeTag + "_" + instance.
std::string AgentPipeName(const std::string& instance);
// ReplyPipePrefix + a new GUID in braces: 40 characters, new on every call.
std::string NewReplyPipeName();

}  // namespace xproc
