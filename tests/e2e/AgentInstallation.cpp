#include "tests/e2e/AgentInstallation.h"

#include <filesystem>

#include "agent/host/AgentOptions.h"
#include "agent/host/InstanceCertificate.h"
#include "agent/host/InstanceNames.h"
#include "platform/DataProtection.h"
#include "platform/KeyStore.h"

namespace e2e {

void RegisterAgentInstance(const std::string& Instance, const std::string& ServiceProgram, const TAgentLogin& Login) {
  const std::string sep(1, agent::kLoginFieldSeparator);
  // The service account's password stays empty: the service runs under a local account.
  const std::string login = Login.ServiceAccount + sep + sep + Login.SqlLogin + sep + Login.SqlPassword + sep;
  const std::string instanceKey = Instance.empty() ? agent::kDefaultInstanceSubkey : Instance;
  auto key = platform::KeyStore::Machine().OpenKey(agent::InstanceKeyPath(instanceKey), true);
  key->WriteString("Path", std::filesystem::path(ServiceProgram).parent_path().string());
  key->WriteString("Login", platform::Protect(login, platform::ProtectionScope::Machine));
  agent::RecordInstanceCertificate(platform::KeyStore::Machine(), Instance);
}

}  // namespace e2e
