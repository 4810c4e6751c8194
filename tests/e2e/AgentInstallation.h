#pragma once
// What the console's installer leaves on a server for the agent of one instance: the
// instance key with the program's folder ("Path") and the protected start-up login
// ("Login": service account, its password, SQL login, SQL password). The key store and
// the data protection key are those of the environment ($ARKWELL_REGISTRY_DIR,
// $ARKWELL_CONFIG_DIR). Throws platform::KeyStoreError or the protection's error.
#include <string>

namespace e2e {

struct TAgentLogin {
  std::string ServiceAccount = "root";
  std::string SqlLogin = "sa";
  std::string SqlPassword;
};

// Instance "" is the default instance.
void RegisterAgentInstance(const std::string& Instance, const std::string& ServiceProgram, const TAgentLogin& Login);

}  // namespace e2e
