/*
 * Decides whether a server's TLS certificate is accepted and what the driver must check
 * afterwards. VerifyServerCertificate probes the server, while JudgeConnectionCertificate takes a
 * handshake that was already made. Both pass to Judge, which either refuses by throwing
 * SqlError(Connect) or returns an AcceptedCertificate. That result's DriverTrust either pins the
 * certificate's PEM and fingerprint or names the anchors file. The process's CertificateTrust
 * handler is kept behind a mutex. ExplainDriverRefusal probes and judges again with a handler that
 * never consents, to tell why a connection failed.
 */
#include "jobs/sql/ServerCertificate.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "jobs/sql/SqlClientTexts.h"
#include "jobs/sql/SqlError.h"
#include "platform/Text.h"

namespace jobs {
namespace {

using platform::SameText;

// Fingerprints compare without regard to case or separators.
std::string HexDigits(std::string_view fingerprint) {
  // Example: "ab:cd-Ef" gives "ABCDEF", so a pin typed with colons or in lower case still matches.
  std::string digits;
  for (char c : fingerprint)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

std::mutex trustMutex;
// Handed out as a shared_ptr copy under the lock, so a caller keeps its handler alive even if
// SetCertificateTrust replaces it meanwhile.
std::shared_ptr<CertificateTrust> currentTrust;

// Because it never returns, the switch cases in Judge that call it need no break.
[[noreturn]] void Refuse(std::string reason) { throw SqlError(SqlError::Kind::Connect, std::move(reason)); }

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  // Example: {"a", "b"} gives "a", "b" with each name quoted; an empty list gives "no name".
  for (const std::string& n : names) list += (list.empty() ? "\"" : ", \"") + n + "\"";
  return list.empty() ? "no name" : list;
}

}  // namespace

CertificatePolicy CertificatePolicyOf(std::string_view connectionText) {
  CertificatePolicy policy;
  for (const auto& [key, value] : ParseConnectionString(connectionText)) {
    // An unrecognised encryption value becomes Mandatory rather than being ignored; a key given
    // twice keeps its last value.
    if (SameText(key, "Use Encryption for Data")) policy.mode = ParseEncryptMode(value).value_or(EncryptMode::Mandatory);
    else if (SameText(key, "Trust Server Certificate")) policy.trustServerCertificate = SameText(value, "True");
    else if (SameText(key, "Certificate Fingerprint")) policy.pinnedFingerprint = value;
  }
  return policy;
}

std::string CertificateNameOf(std::string_view serverName) {
  std::string_view name = serverName;
  for (std::string_view prefix : {"admin:", "tcp:"})
    if (platform::StartsWithText(name, prefix)) name.remove_prefix(prefix.size());
  // Cuts at a port comma or an instance backslash: "tcp:db1,1433" and "db1\INST" both give "db1".
  name = name.substr(0, name.find_first_of(",\\"));
  if (name.empty() || name == "." || SameText(name, "(local)")) return "localhost";
  return std::string(name);
}

std::string CertificateTrust::ReplacedCertificateAdvice(const ReplacedCertificate&) {
  return std::string(sqltexts::kCheckReplacedCertificate);
}

void SetCertificateTrust(std::shared_ptr<CertificateTrust> trust) {
  std::lock_guard lock(trustMutex);
  currentTrust = std::move(trust);
}

std::shared_ptr<CertificateTrust> CurrentCertificateTrust() {
  std::lock_guard lock(trustMutex);
  return currentTrust;
}

namespace {

platform::TlsProbeResult Probe(const std::string& serverName, const ServerAddress& address, EncryptMode mode,
                               const std::string& trustFile) {
  // Port 0 leaves nothing to probe, so this refuses before any network call.
  if (address.port == 0) Refuse(std::string(sqltexts::kNoPortToCheck));
  platform::TlsProbeRequest request;
  request.host = address.host;
  request.port = address.port;
  request.name = CertificateNameOf(serverName);
  request.framing = mode == EncryptMode::Strict ? platform::TlsFraming::kStrict : platform::TlsFraming::kInsidePreLogin;
  request.trustFile = trustFile;
  return platform::ProbeServerCertificate(request);
}

// The rules of the header for what `probe` saw; `trust` is asked about an untrusted one.
AcceptedCertificate Judge(const std::string& serverName, const ServerAddress& address, const CertificatePolicy& policy,
                          const platform::TlsProbeResult& probe, CertificateTrust& trust, const std::string& trustFile) {
  using Outcome = platform::TlsProbeResult::Outcome;
  switch (probe.outcome) {
    case Outcome::kUnreachable:
      Refuse(sqltexts::Fill(sqltexts::kNoServerAnswers, {{"address", address.host + ":" + std::to_string(address.port)}}));
    case Outcome::kNoTls:
      // Only Optional accepts a server without TLS; the empty result has no driverTrust, so
      // nothing is checked later.
      if (policy.mode == EncryptMode::Optional) return {};
      Refuse(std::string(sqltexts::kServerHasNoTls));
    case Outcome::kFailed:
      Refuse(sqltexts::Fill(sqltexts::kTlsFailed, {{"reason", probe.detail}}));
    case Outcome::kShown:
      break;
  }
  // A server that encrypts only the login is accepted only under Optional.
  if (probe.loginOnly && policy.mode != EncryptMode::Optional) Refuse(std::string(sqltexts::kLoginOnlyAnswer));
  const platform::CertificateInfo& shown = probe.certificate;
  AcceptedCertificate accepted;
  accepted.fingerprint = shown.sha256;
  // From here on every returned result has driverTrust set, which ConnectionMeetsAccepted
  // requires.
  accepted.driverTrust.emplace();
  DriverTrust& driver = *accepted.driverTrust;
  // The connection must show this very certificate.
  const auto pinThis = [&] {
    // A non-empty PEM makes ConnectionMeetsAccepted compare fingerprints only.
    driver.certificatePem = shown.pem;
    driver.fingerprint = shown.sha256;
    return accepted;
  };
  // The pin is tested before expiry, so a replaced certificate reports the change and the
  // handler's advice rather than its dates.
  if (!policy.pinnedFingerprint.empty() && HexDigits(policy.pinnedFingerprint) != HexDigits(shown.sha256))
    Refuse(sqltexts::Fill(sqltexts::kPinChanged, {{"pinned", policy.pinnedFingerprint},
                                                  {"shown", shown.sha256},
                                                  {"advice", trust.ReplacedCertificateAdvice(
                                                                 {serverName, policy.pinnedFingerprint, shown.sha256})}}));
  if (probe.expired) Refuse(sqltexts::Fill(sqltexts::kCertificateExpired, {{"date", shown.notAfter}}));
  if (probe.notYetValid) Refuse(sqltexts::Fill(sqltexts::kCertificateNotYetValid, {{"date", shown.notBefore}}));
  // A pin that matched skips the name and chain checks.
  if (!policy.pinnedFingerprint.empty()) return pinThis();
  const std::string name = CertificateNameOf(serverName);
  if (probe.chainTrusted) {
    if (!probe.nameMatches) Refuse(sqltexts::Fill(sqltexts::kNameMismatch, {{"names", NameList(shown.names)}, {"name", name}}));
    // The chain must lead to the same anchors on the connection. The driver checks the name
    // against the host it connects to: where that is not the name typed (this machine's
    // aliases reach 127.0.0.1), the probe's check of the name stands alone.
    driver.anchorsFile = trustFile;
    driver.checkName = SameText(address.host, name);
    return accepted;
  }
  std::string problem = probe.chainProblem;
  // The name mismatch is added to the chain problem, so the user sees both before consenting.
  if (!probe.nameMatches) problem += "; it is for " + NameList(shown.names) + ", not for \"" + name + "\"";
  if (!trust.TrustCertificate(serverName, shown, problem))
    Refuse(sqltexts::Fill(sqltexts::kCertificateUntrusted, {{"problem", problem}}));
  // Consent pins the certificate in the same way as a configured fingerprint does.
  return pinThis();
}

// Asks nobody: an untrusted certificate is refused. Advises as the process's handler does.
class AskNobody : public CertificateTrust {
 public:
  bool TrustCertificate(const std::string&, const platform::CertificateInfo&, const std::string&) override {
    return false;
  }
  std::string ReplacedCertificateAdvice(const ReplacedCertificate& replaced) override {
    const std::shared_ptr<CertificateTrust> current = CurrentCertificateTrust();
    // Falls back to the base advice when no handler is installed.
    return current ? current->ReplacedCertificateAdvice(replaced) : CertificateTrust::ReplacedCertificateAdvice(replaced);
  }
};

}  // namespace

AcceptedCertificate VerifyServerCertificate(const std::string& serverName, const ServerAddress& address,
                                            const CertificatePolicy& policy, CertificateTrust& trust,
                                            const std::string& trustFile) {
  // Trust server certificate returns no fingerprint and no driverTrust without any probe; under
  // Strict it is ignored.
  if (policy.trustServerCertificate && policy.mode != EncryptMode::Strict) return {};
  return Judge(serverName, address, policy, Probe(serverName, address, policy.mode, trustFile), trust, trustFile);
}

bool AsksConsent(const CertificatePolicy& policy, const platform::TlsProbeResult& probe) {
  // These are exactly the results that reach Judge's final branch, where the handler is asked.
  return probe.outcome == platform::TlsProbeResult::Outcome::kShown && policy.pinnedFingerprint.empty() &&
         !probe.chainTrusted && !probe.expired && !probe.notYetValid;
}

AcceptedCertificate JudgeConnectionCertificate(const std::string& serverName, const ServerAddress& address,
                                               const CertificatePolicy& policy, const platform::TlsProbeResult& met,
                                               CertificateTrust& trust) {
  // An empty trust file leaves the system's trust store to judge the chain.
  return Judge(serverName, address, policy, met, trust, "");
}

bool ConnectionMeetsAccepted(const AcceptedCertificate& accepted, const platform::TlsProbeResult& met) {
  const DriverTrust& driver = *accepted.driverTrust;
  // A pinned certificate needs only the same fingerprint; otherwise the connection's own handshake
  // must pass chain, name and validity.
  if (!driver.certificatePem.empty()) return HexDigits(met.certificate.sha256) == HexDigits(driver.fingerprint);
  return met.chainTrusted && met.nameMatches && !met.expired && !met.notYetValid;
}

std::string ExplainDriverRefusal(const std::string& serverName, const ServerAddress& address,
                                 const CertificatePolicy& policy, const AcceptedCertificate& accepted) {
  // Nothing was checked on the connection, so there is nothing to explain.
  if (!accepted.driverTrust) return "";
  const DriverTrust& driver = *accepted.driverTrust;
  const bool onePinned = !driver.certificatePem.empty();
  CertificatePolicy again = policy;
  // Clearing the trust flag makes Judge run. A pinned certificate's fingerprint becomes the pin,
  // so a different certificate now throws the changed-pin refusal.
  again.trustServerCertificate = false;
  if (onePinned) again.pinnedFingerprint = accepted.fingerprint;
  const platform::TlsProbeResult probe = Probe(serverName, address, policy.mode, driver.anchorsFile);
  if (probe.outcome == platform::TlsProbeResult::Outcome::kUnreachable) return "";
  try {
    AskNobody nobody;
    // AskNobody turns an untrusted certificate into a refusal instead of a prompt. An empty
    // fingerprint means an Optional server without TLS, which leaves nothing to report.
    if (Judge(serverName, address, again, probe, nobody, driver.anchorsFile).fingerprint.empty()) return "";
  } catch (const SqlError& e) {
    return e.what();
  }
  // The probe still met the accepted certificate, so only the driver's connection saw another one.
  return onePinned ? sqltexts::Fill(sqltexts::kCertificateSwapped, {{"pinned", accepted.fingerprint}})
                   : std::string(sqltexts::kStoreCheckFailedOnConnection);
}

}  // namespace jobs
