/*
 * Empty passwords and empty protected forms pass through as empty text without calling the
 * platform; any other text is sealed or opened by platform::SealForAgent and platform::OpenSealed.
 */
#include "jobs/model/JobPassword.h"

#include "platform/DataProtection.h"

namespace jobs {

std::string ProtectJobPassword(const std::string& AgentPublicKeyText, const std::string& Password) {
  if (Password.empty()) return {};
  return platform::SealForAgent(AgentPublicKeyText, Password);
}

std::string UnprotectJobPassword(const std::string& Protected) {
  if (Protected.empty()) return {};
  return platform::OpenSealed(Protected);
}

std::string AgentPublicKey() { return platform::AgentPublicKeyText(); }

}  // namespace jobs
