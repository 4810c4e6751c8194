#include "xproc/AgentNames.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/Guid.h"

namespace xproc {

std::string InstanceFromServerName(const std::string& serverName) {
  const std::string_view standard = DefaultInstanceName;
  const bool isDefault = std::equal(serverName.begin(), serverName.end(), standard.begin(), standard.end(),
                                    [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
  return isDefault ? std::string() : serverName;
}

std::string AgentServiceName(const std::string& instance) { return "ArkwellService" + instance; }

std::string AgentPipeName(const std::string& instance) {
  return std::string("arkwell\\") + AgentPipeTag + "_" + instance;
}

std::string NewReplyPipeName() { return ReplyPipePrefix + platform::NewGuidString(); }

}  // namespace xproc
