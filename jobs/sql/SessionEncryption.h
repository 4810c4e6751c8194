#pragma once
// The whole-session encryption of a Mandatory or Strict connection. The TDS driver, asked to
// encrypt everything, still takes a server's answer that only the login be encrypted, so a
// man in the middle who rewrites the pre-login's ENCRYPT byte both ways would have every
// statement after the login sent in the clear. Such connections therefore run through a
// tunnel of this process (platform/TdsTunnel.h) that makes the TLS itself: it asks for the
// whole session, refuses a login-only answer, checks on that very connection the certificate
// accepted before it (ServerCertificate.h), and the driver connects through it without
// encrypting anything of its own. Strict connections open TLS first (TDS 8.0).
//
// Threads: any; one call per connection being opened.
#include <memory>
#include <string>

#include "jobs/sql/ServerCertificate.h"
#include "platform/TdsTunnel.h"

namespace jobs {

// Whether a connection of `mode` runs through the tunnel.
bool NeedsSessionTunnel(EncryptMode mode);

// Opens the tunnel's connection to `address` and judges what it met: TLS for the whole
// session, and the certificate `accepted` names (null: any certificate, as for "Trust server
// certificate" or a process that checks none). Returns the tunnel ready for Serve. Throws
// SqlError(Connect), refused by this client, with the reason.
std::unique_ptr<platform::TdsTunnel> OpenSessionTunnel(const std::string& serverName, const ServerAddress& address,
                                                       const CertificatePolicy& policy,
                                                       const AcceptedCertificate* accepted, int timeoutSeconds);

// The tunnel of a connection whose certificate `trust` checks (null: a process that checks
// none): the rules of ServerCertificate.h judge what the tunnel's own handshake met, so the
// session is checked on the one TLS connection it runs on. Only a certificate the user is
// to be asked about is asked about with no session held open, and then must be met again
// by a new tunnel (OpenSessionTunnel). Throws as OpenSessionTunnel and
// VerifyServerCertificate.
std::unique_ptr<platform::TdsTunnel> OpenCheckedSessionTunnel(const std::string& serverName,
                                                              const ServerAddress& address,
                                                              const CertificatePolicy& policy, CertificateTrust* trust,
                                                              int timeoutSeconds);

}  // namespace jobs
