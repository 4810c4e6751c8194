/*
 * Builds an instance's service, agent pipe and reply pipe names by concatenation; the default
 * instance maps to the empty string, so its names carry no suffix.
 */
#include "xproc/AgentNames.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/Guid.h"
#include "platform/Text.h"

namespace xproc {

std::string InstanceFromServerName(const std::string& serverName) {
  return platform::SameText(serverName, DefaultInstanceName) ? std::string() : serverName;
}

std::string AgentServiceName(const std::string& instance) { return "ArkwellService" + instance; }

std::string AgentPipeName(const std::string& instance) {
  return std::string("arkwell\\") + AgentPipeTag + "_" + instance;
}

std::string NewReplyPipeName() { return ReplyPipePrefix + platform::NewGuidString(); }

}  // namespace xproc
