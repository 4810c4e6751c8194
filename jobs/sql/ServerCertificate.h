#pragma once
// Whether the certificate a server shows may be trusted, judged before SqlConnection opens
// its ODBC connection (the driver cannot show what it saw).
//
// Only a process that installs a CertificateTrust checks certificates: the console, whose
// connections cross the network. Without one (the agent, the setup, the procedure, which
// reach their own local instance) connections are encrypted but not checked.
//
// The rules, for "Encrypt connection" Mandatory or Strict (Optional: a server without TLS
// is also accepted):
//   a pinned fingerprint must match the certificate (then name and issuer do not matter);
//   otherwise "Trust server certificate" accepts any certificate (never with Strict);
//   otherwise an expired or not yet valid certificate is refused, a certificate the trust
//   store vouches for must be for the server's name, and one it does not vouch for is shown
//   to the user, whose consent pins it.
#include <memory>
#include <string>
#include <string_view>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/OdbcConnectionText.h"
#include "platform/TlsProbe.h"

namespace jobs {

struct CertificatePolicy {
  EncryptMode mode = EncryptMode::Mandatory;
  bool trustServerCertificate = false;
  std::string pinnedFingerprint;
};

// The policy a connection text of BuildConnectionString carries.
CertificatePolicy CertificatePolicyOf(std::string_view connectionText);

// The name a server's certificate must be for: the host part of its name as typed, with
// this machine's aliases ("(local)", ".") as "localhost".
std::string CertificateNameOf(std::string_view serverName);

class CertificateTrust {
 public:
  virtual ~CertificateTrust() = default;
  // Called on the connecting thread. True when the user trusts `certificate` for
  // `serverName` from now on; the handler then keeps the fingerprint in the server's entry.
  // `problem` says why the trust store does not vouch for it.
  virtual bool TrustCertificate(const std::string& serverName, const platform::CertificateInfo& certificate,
                                const std::string& problem) = 0;
};

// The process's handler; null (the default) checks nothing. Thread-safe.
void SetCertificateTrust(std::shared_ptr<CertificateTrust> trust);
std::shared_ptr<CertificateTrust> CurrentCertificateTrust();

// Probes `address` and applies the rules above. Returns the fingerprint of the accepted
// certificate (empty when an Optional connection meets a server without TLS). Throws
// SqlError(Connect) whose text says which side refused and why.
std::string VerifyServerCertificate(const std::string& serverName, const ServerAddress& address,
                                    const CertificatePolicy& policy, CertificateTrust& trust,
                                    const std::string& trustFile = "");

}  // namespace jobs
