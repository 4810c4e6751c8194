#pragma once
// What the console's installer leaves on a server for the agent of one instance: the
// instance key with the program's folder ("Path") and the protected start-up login
// ("Login": service account, its password, SQL login, SQL password) and the certificate its
// running SQL Server shows ("CertificateFingerprint"). The key store and
// the data protection key are those of the environment ($ARKWELL_REGISTRY_DIR,
// $ARKWELL_CONFIG_DIR). Throws platform::KeyStoreError, the protection's error or
// jobs::SqlError when the server cannot be reached.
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
