#pragma once
// The names one agent derives from the SQL Server instance it serves: its service, the
// service's display name, its command pipe and the server name it connects to; and the
// fields of the stored "Login" value. Pure functions but ServerNameForInstance, which reads
// the key store. Any thread.
#include <string>

#include "platform/KeyStore.h"

namespace agent {

// The fixed tag inside every agent pipe name; the extended procedure uses the same one.
inline constexpr const char* kAgentPipeTag = "Hx4nLw8Jv2";
// The InstalledInstances subkey of the default instance (compared without regard to case).
inline constexpr const char* kDefaultInstanceSubkey = "(LOCAL)";
// The separator that follows each field of the "Login" value.
inline constexpr char kLoginFieldSeparator = static_cast<char>(255);

enum TLoginField { lfServiceAccount = 1, lfServicePassword = 2, lfSqlLogin = 3, lfSqlPassword = 4 };

// "ArkwellService" + Instance ("" = the default instance).
std::string ServiceNameFor(const std::string& Instance);
// "Arkwell Service (" + upper-case Instance + ")", or "Arkwell Service".
std::string DisplayNameFor(const std::string& Instance);
// "arkwell\" + tag + "_" + Instance.
std::string AgentPipeNameFor(const std::string& Instance);
// The folder of the runtime folder that holds the agents' pipes (the first part of their
// names).
inline constexpr const char* kAgentPipeFolder = "arkwell";
// The cluster's virtual server name registered for the instance, else "(LOCAL)"; then
// "\" + Instance for a named instance.
std::string ServerNameForInstance(const std::string& Instance, const platform::KeyStore& Root);

// Field N (1-4) of the decoded Login text: the text between the previous separator (or the
// start) and the next one; a field without a following separator reads as empty.
std::string LoginField(const std::string& Login, int N);

}  // namespace agent
