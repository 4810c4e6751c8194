#pragma once
// The one certificate the agent trusts for its instance's SQL Server: recorded in the
// instance key at install (the setup, or "arkwell-service --trust-certificate" after the
// server's certificate was replaced) and pinned on every connection of the agent, so that
// whoever answers on the instance's port in its place (a local account that took the port
// while the server was down) never receives the stored login.
//
// Threads: RecordInstanceCertificate on one thread at a time per instance key; the trust
// handler from any thread.
#include <string>

#include "jobs/sql/ServerCertificate.h"
#include "platform/KeyStore.h"

namespace agent {

// The instance key's value holding the certificate's SHA-256 fingerprint.
inline constexpr const char* kCertificateValue = "CertificateFingerprint";

// Looks at the certificate the instance ("" = the default instance) shows now, as the agent
// reaches it, and records it as the trusted one. Returns its fingerprint. Throws
// jobs::SqlError when the server cannot be reached or shows none, platform::KeyStoreError
// when the key cannot be written.
std::string RecordInstanceCertificate(const platform::KeyStore& Root, const std::string& Instance);

// The agent's handler: it accepts no certificate but the recorded one, and its advice for a
// replaced certificate names the command that records the new one.
class TInstanceTrust : public jobs::CertificateTrust {
 public:
  explicit TInstanceTrust(std::string ProgramFile) : FProgramFile(std::move(ProgramFile)) {}
  bool TrustCertificate(const std::string&, const platform::CertificateInfo&, const std::string&) override {
    return false;
  }
  std::string ReplacedCertificateAdvice(const jobs::ReplacedCertificate&) override;

 private:
  std::string FProgramFile;
};

}  // namespace agent
