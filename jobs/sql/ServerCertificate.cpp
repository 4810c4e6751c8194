#include "jobs/sql/ServerCertificate.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "jobs/sql/SqlClientTexts.h"
#include "jobs/sql/SqlError.h"

namespace jobs {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Fingerprints compare without regard to case or separators.
std::string HexDigits(std::string_view fingerprint) {
  std::string digits;
  for (char c : fingerprint)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

std::mutex trustMutex;
std::shared_ptr<CertificateTrust> currentTrust;

[[noreturn]] void Refuse(std::string reason) { throw SqlError(SqlError::Kind::Connect, std::move(reason)); }

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "\"" : ", \"") + n + "\"";
  return list.empty() ? "no name" : list;
}

}  // namespace

CertificatePolicy CertificatePolicyOf(std::string_view connectionText) {
  CertificatePolicy policy;
  for (const auto& [key, value] : ParseConnectionString(connectionText)) {
    if (SameText(key, "Use Encryption for Data")) policy.mode = ParseEncryptMode(value).value_or(EncryptMode::Mandatory);
    else if (SameText(key, "Trust Server Certificate")) policy.trustServerCertificate = SameText(value, "True");
    else if (SameText(key, "Certificate Fingerprint")) policy.pinnedFingerprint = value;
  }
  return policy;
}

std::string CertificateNameOf(std::string_view serverName) {
  std::string_view name = serverName;
  for (std::string_view prefix : {"admin:", "tcp:"})
    if (name.size() >= prefix.size() && SameText(name.substr(0, prefix.size()), prefix)) name.remove_prefix(prefix.size());
  name = name.substr(0, name.find_first_of(",\\"));
  if (name.empty() || name == "." || SameText(name, "(local)")) return "localhost";
  return std::string(name);
}

void SetCertificateTrust(std::shared_ptr<CertificateTrust> trust) {
  std::lock_guard lock(trustMutex);
  currentTrust = std::move(trust);
}

std::shared_ptr<CertificateTrust> CurrentCertificateTrust() {
  std::lock_guard lock(trustMutex);
  return currentTrust;
}

std::string VerifyServerCertificate(const std::string& serverName, const ServerAddress& address,
                                    const CertificatePolicy& policy, CertificateTrust& trust,
                                    const std::string& trustFile) {
  const bool strict = policy.mode == EncryptMode::Strict;
  if (policy.trustServerCertificate && !strict && policy.pinnedFingerprint.empty()) return "";
  if (address.port == 0) Refuse(std::string(sqltexts::kNoPortToCheck));

  platform::TlsProbeRequest request;
  request.host = address.host;
  request.port = address.port;
  request.name = CertificateNameOf(serverName);
  request.framing = strict ? platform::TlsFraming::kStrict : platform::TlsFraming::kInsidePreLogin;
  request.trustFile = trustFile;
  const platform::TlsProbeResult probe = platform::ProbeServerCertificate(request);
  using Outcome = platform::TlsProbeResult::Outcome;
  switch (probe.outcome) {
    case Outcome::kUnreachable:
      Refuse(sqltexts::Fill(sqltexts::kNoServerAnswers, {{"address", address.host + ":" + std::to_string(address.port)}}));
    case Outcome::kNoTls:
      if (policy.mode == EncryptMode::Optional) return "";
      Refuse(std::string(sqltexts::kServerHasNoTls));
    case Outcome::kFailed:
      Refuse(sqltexts::Fill(sqltexts::kTlsFailed, {{"reason", probe.detail}}));
    case Outcome::kShown:
      break;
  }
  const platform::CertificateInfo& shown = probe.certificate;
  if (!policy.pinnedFingerprint.empty()) {
    if (HexDigits(policy.pinnedFingerprint) != HexDigits(shown.sha256))
      Refuse(sqltexts::Fill(sqltexts::kPinChanged, {{"pinned", policy.pinnedFingerprint}, {"shown", shown.sha256}}));
  } else if (policy.trustServerCertificate && !strict) {
    return shown.sha256;
  }
  if (probe.expired) Refuse(sqltexts::Fill(sqltexts::kCertificateExpired, {{"date", shown.notAfter}}));
  if (probe.notYetValid) Refuse(sqltexts::Fill(sqltexts::kCertificateNotYetValid, {{"date", shown.notBefore}}));
  if (!policy.pinnedFingerprint.empty()) return shown.sha256;
  if (probe.chainTrusted) {
    if (!probe.nameMatches)
      Refuse(sqltexts::Fill(sqltexts::kNameMismatch, {{"names", NameList(shown.names)}, {"name", request.name}}));
    return shown.sha256;
  }
  std::string problem = probe.chainProblem;
  if (!probe.nameMatches) problem += "; it is for " + NameList(shown.names) + ", not for \"" + request.name + "\"";
  if (!trust.TrustCertificate(serverName, shown, problem))
    Refuse(sqltexts::Fill(sqltexts::kCertificateUntrusted, {{"problem", problem}}));
  return shown.sha256;
}

}  // namespace jobs
