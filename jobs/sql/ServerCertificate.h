#pragma once
// Whether the certificate a server shows may be trusted: judged on the handshake of a
// connection's own tunnel (SessionEncryption.h), or, for a connection the driver encrypts,
// with a probe before SqlConnection opens its ODBC connection (the driver cannot show what
// it saw), and what the driver must then check on that connection itself (DriverTrust.h),
// so that the connection meets the certificate the probe judged.
//
// Only a process that installs a CertificateTrust checks certificates: the console and the
// command line, whose connections cross the network, and the agent, which pins its
// instance's recorded certificate (agent/InstanceCertificate.h). Without one (the setup)
// connections are encrypted but not checked.
//
// The rules:
//   "Trust server certificate" (not with Strict) checks nothing, pin or not, as SQL
//   Server's own clients do;
//   otherwise a pinned fingerprint must match the certificate (then name and issuer do not
//   matter), and the connection must show that certificate;
//   otherwise an expired or not yet valid certificate is refused, a certificate the trust
//   store vouches for must be for the server's name (the connection's chain must lead to
//   the store as well), and one it does not vouch for is shown to the user, whose consent
//   pins it (the connection must show that one);
//   "Encrypt connection" Optional also accepts a server without TLS, and one that encrypts
//   only the login; the others refuse an answer to encrypt the login only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/DriverTrust.h"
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

// A pinned server that showed another certificate than the one trusted for it.
struct ReplacedCertificate {
  std::string serverName;  // as the connection names it
  std::string trusted;     // the pinned SHA-256 fingerprint
  std::string shown;       // the fingerprint of the certificate the server shows now
};

class CertificateTrust {
 public:
  virtual ~CertificateTrust() = default;
  // Called on the connecting thread. True when the user trusts `certificate` for
  // `serverName` from now on; the handler then keeps the fingerprint in the server's entry.
  // `problem` says why the trust store does not vouch for it.
  virtual bool TrustCertificate(const std::string& serverName, const platform::CertificateInfo& certificate,
                                const std::string& problem) = 0;
  // What the refusal of a pinned server that shows another certificate tells the user to do
  // when the server's certificate was replaced; a handler may keep `replaced` to offer
  // trusting the new one. Any thread.
  virtual std::string ReplacedCertificateAdvice(const ReplacedCertificate& replaced);
};

// The process's handler; null (the default) checks nothing. Thread-safe.
void SetCertificateTrust(std::shared_ptr<CertificateTrust> trust);
std::shared_ptr<CertificateTrust> CurrentCertificateTrust();

// What a connection goes on with once its certificate is accepted.
struct AcceptedCertificate {
  std::string fingerprint;  // of the accepted certificate; empty when none was looked at
  // What the driver must check on the connection; none when nothing is to be checked
  // (Trust server certificate, or an Optional connection to a server without TLS).
  std::optional<DriverTrust> driverTrust;
};

// Probes `address` and applies the rules above; `trustFile` (PEM anchors) stands for the
// system's trust store when given. Throws SqlError(Connect) whose text says which side
// refused and why.
AcceptedCertificate VerifyServerCertificate(const std::string& serverName, const ServerAddress& address,
                                            const CertificatePolicy& policy, CertificateTrust& trust,
                                            const std::string& trustFile = "");

// Whether the rules ask `trust` about the certificate `probe` met: one valid now that no pin
// names and the trust store does not vouch for.
bool AsksConsent(const CertificatePolicy& policy, const platform::TlsProbeResult& probe);

// The rules above for the certificate a connection's own handshake met (`met`), without a
// probe of its own. Throws as VerifyServerCertificate.
// REQUIRES: policy does not trust any certificate (as VerifyServerCertificate tests first).
AcceptedCertificate JudgeConnectionCertificate(const std::string& serverName, const ServerAddress& address,
                                               const CertificatePolicy& policy, const platform::TlsProbeResult& met,
                                               CertificateTrust& trust);

// Whether the certificate a connection met (`met`, of that connection's own handshake) is
// the one `accepted` stands for: the very certificate, or one the same anchors vouch for,
// for the server's name and valid now.
// REQUIRES: accepted.driverTrust is set.
bool ConnectionMeetsAccepted(const AcceptedCertificate& accepted, const platform::TlsProbeResult& met);

// Why the driver refused a connection after `accepted` was judged right for it, found by
// probing again: the rules' own refusal when the server shows another certificate (a
// changed pin, an expired or untrusted one), or a refusal saying the connection met another
// certificate than the one the check before saw. Empty when the server cannot be probed.
std::string ExplainDriverRefusal(const std::string& serverName, const ServerAddress& address,
                                 const CertificatePolicy& policy, const AcceptedCertificate& accepted);

}  // namespace jobs
