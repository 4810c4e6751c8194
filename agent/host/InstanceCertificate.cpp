/*
 * Records the certificate an instance's SQL Server shows right now as the trusted one. It runs the
 * normal certificate check with a handler that accepts whatever it is shown. It also builds the
 * advice text the agent's pinning handler gives once the shown certificate differs from the
 * recorded one.
 */
#include "agent/host/InstanceCertificate.h"

#include "agent/host/AgentOptions.h"
#include "agent/host/InstanceNames.h"
#include "agent/Messages.h"

namespace agent {
namespace {

// Consents to what it is shown: recording is the administrator's act of trust.
class TRecordShown : public jobs::CertificateTrust {
 public:
  // Accepting every certificate lets the check complete with the certificate actually shown, so
  // its fingerprint can be stored; the agent's own handler returns false here instead.
  bool TrustCertificate(const std::string&, const platform::CertificateInfo&, const std::string&) override {
    return true;
  }
};

}  // namespace

std::string RecordInstanceCertificate(const platform::KeyStore& Root, const std::string& Instance) {
  // The server is reached the way the agent connects: by the name from the cluster settings,
  // resolved through the default instance port lookup.
  const std::string server = ServerNameForInstance(Instance, Root);
  TRecordShown consent;
  const jobs::AcceptedCertificate shown = jobs::VerifyServerCertificate(
      server, jobs::ResolveServerAddress(server, jobs::DefaultInstancePortLookup()), {}, consent);
  // The default instance ("") is kept under the "(LOCAL)" subkey; the key is opened for writing
  // only after the check succeeded, so a failed check records nothing.
  const std::string key = InstanceKeyPath(Instance.empty() ? kDefaultInstanceSubkey : Instance);
  Root.OpenKey(key, true)->WriteString(kCertificateValue, shown.fingerprint);
  return shown.fingerprint;
}

std::string TInstanceTrust::ReplacedCertificateAdvice(const jobs::ReplacedCertificate&) {
  return msg::kReplacedCertificateAdvice + FProgramFile + msg::kTrustCertificateCommand;
}

}  // namespace agent
