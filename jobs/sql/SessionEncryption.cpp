/*
 * Opens a TLS tunnel to the server's port and checks what its handshake met.
 * OpenCheckedSessionTunnel judges that handshake when a CertificateTrust is given. When consent is
 * needed, it drops the tunnel, asks, and then opens a fresh tunnel through OpenSessionTunnel. That
 * function checks the new handshake against the accepted certificate. Every refusal throws
 * SqlError(Connect).
 */
#include "jobs/sql/SessionEncryption.h"

#include "jobs/sql/SqlClientTexts.h"
#include "jobs/sql/SqlError.h"

namespace jobs {
namespace {

// Used when the caller gives zero or negative seconds.
constexpr int kDefaultTimeoutMs = 15000;

[[noreturn]] void Refuse(std::string reason) { throw SqlError(SqlError::Kind::Connect, std::move(reason)); }

// Why what the tunnel's connection met is not what was accepted for the server.
std::string Mismatch(const std::string& serverName, const ServerAddress& address, const CertificatePolicy& policy,
                     const AcceptedCertificate& accepted) {
  // A second look says whether the server itself changed or only this connection was caught.
  std::string why;
  try {
    // A SqlError from the second probe or judgement becomes the reason itself.
    why = ExplainDriverRefusal(serverName, address, policy, accepted);
  } catch (const SqlError& e) {
    why = e.what();
  }
  if (!why.empty()) return why;
  // Used when the second look passes; the texts match ExplainDriverRefusal's own last answer.
  return accepted.driverTrust->certificatePem.empty()
             ? std::string(sqltexts::kStoreCheckFailedOnConnection)
             : sqltexts::Fill(sqltexts::kCertificateSwapped, {{"pinned", accepted.fingerprint}});
}

platform::TlsProbeRequest TunnelRequest(const std::string& serverName, const ServerAddress& address,
                                        const CertificatePolicy& policy, const std::string& trustFile, int timeoutSeconds) {
  platform::TlsProbeRequest request;
  request.host = address.host;
  request.port = address.port;
  request.name = CertificateNameOf(serverName);
  request.framing = policy.mode == EncryptMode::Strict ? platform::TlsFraming::kStrict
                                                       : platform::TlsFraming::kInsidePreLogin;
  request.trustFile = trustFile;
  // Example: 30 seconds gives 30000 ms, and 0 gives 15000 ms.
  request.timeoutMs = timeoutSeconds > 0 ? timeoutSeconds * 1000 : kDefaultTimeoutMs;
  return request;
}

}  // namespace

// Optional connections go without a tunnel.
bool NeedsSessionTunnel(EncryptMode mode) { return mode != EncryptMode::Optional; }

std::unique_ptr<platform::TdsTunnel> OpenSessionTunnel(const std::string& serverName, const ServerAddress& address,
                                                       const CertificatePolicy& policy,
                                                       const AcceptedCertificate* accepted, int timeoutSeconds) {
  if (address.port == 0) Refuse(std::string(sqltexts::kNoPortToEncrypt));
  // Without accepted or its driverTrust, the tunnel only encrypts and checks no certificate.
  const bool checked = accepted != nullptr && accepted->driverTrust;
  auto tunnel = std::make_unique<platform::TdsTunnel>();
  const platform::TlsProbeResult met =
      tunnel->Open(TunnelRequest(serverName, address, policy, checked ? accepted->driverTrust->anchorsFile : "", timeoutSeconds));
  using Outcome = platform::TlsProbeResult::Outcome;
  switch (met.outcome) {
    case Outcome::kUnreachable:
      Refuse(sqltexts::Fill(sqltexts::kNoServerAnswers, {{"address", address.host + ":" + std::to_string(address.port)}}));
    case Outcome::kNoTls:
      // Unlike Judge, this refuses a server without TLS in any mode, since a tunnel needs TLS.
      Refuse(std::string(sqltexts::kServerHasNoTls));
    case Outcome::kFailed:
      Refuse(sqltexts::Fill(sqltexts::kTlsFailed, {{"reason", met.detail}}));
    case Outcome::kShown:
      break;
  }
  if (met.loginOnly) Refuse(std::string(sqltexts::kLoginOnlyAnswer));
  // The handshake of this very tunnel must show the certificate that was accepted.
  if (checked && !ConnectionMeetsAccepted(*accepted, met)) Refuse(Mismatch(serverName, address, policy, *accepted));
  return tunnel;
}

std::unique_ptr<platform::TdsTunnel> OpenCheckedSessionTunnel(const std::string& serverName,
                                                              const ServerAddress& address,
                                                              const CertificatePolicy& policy, CertificateTrust* trust,
                                                              int timeoutSeconds) {
  // No handler, or a policy that trusts any certificate, opens a tunnel without checks.
  if (trust == nullptr || (policy.trustServerCertificate && policy.mode != EncryptMode::Strict))
    return OpenSessionTunnel(serverName, address, policy, nullptr, timeoutSeconds);
  if (address.port == 0) Refuse(std::string(sqltexts::kNoPortToCheck));
  auto tunnel = std::make_unique<platform::TdsTunnel>();
  const platform::TlsProbeResult met = tunnel->Open(TunnelRequest(serverName, address, policy, "", timeoutSeconds));
  // Without consent, the same handshake is judged and the tunnel kept; a refusal throws and
  // destroys the tunnel.
  if (!AsksConsent(policy, met)) {
    JudgeConnectionCertificate(serverName, address, policy, met, *trust);
    return tunnel;
  }
  tunnel.reset();  // the user may take longer to answer than the server waits for a login
  // The judgement uses met from the dropped tunnel; consent pins that certificate, which the new
  // tunnel must then show.
  const AcceptedCertificate accepted = JudgeConnectionCertificate(serverName, address, policy, met, *trust);
  return OpenSessionTunnel(serverName, address, policy, &accepted, timeoutSeconds);
}

}  // namespace jobs
