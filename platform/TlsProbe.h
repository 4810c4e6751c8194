#pragma once
// Looks at the TLS certificate a SQL Server shows, before the real connection is made:
// connects over TCP, opens TLS as a TDS client does (inside pre-login packets, or first of
// all for strict encryption), takes the server's certificate chain and closes again. It
// sends no login. The ODBC driver cannot show what it checked, so this is where the
// certificate is seen and judged. Thread-safe; blocks for at most the time-out.
#include <string>
#include <vector>

namespace platform {

struct CertificateInfo {
  std::string subject;      // one line, RFC 2253, e.g. "CN=db1.example.com"
  std::string issuer;
  std::string notBefore;    // "YYYY-MM-DD HH:MM:SS UTC"
  std::string notAfter;
  std::string sha256;       // of the DER certificate, upper-case hex pairs joined by ':'
  std::vector<std::string> names;  // the names it is for: subject alternative names, else the CN
  std::string pem;          // the certificate itself, PEM ("-----BEGIN CERTIFICATE-----...")
};

enum class TlsFraming {
  kInsidePreLogin,  // TDS 7.x: pre-login asking for encryption, then TLS in pre-login packets
  kStrict,          // TLS first, ALPN "tds/8.0"
};

struct TlsProbeResult {
  enum class Outcome {
    kShown,         // the handshake finished; certificate and the checks below are set
    kUnreachable,   // no TCP connection (detail says why)
    kNoTls,         // the server answered pre-login without offering encryption
    kFailed,        // the TLS handshake or the pre-login exchange failed (detail says why)
  };
  Outcome outcome = Outcome::kUnreachable;
  std::string detail;
  CertificateInfo certificate;
  bool chainTrusted = false;  // the trust anchors vouch for the chain
  std::string chainProblem;   // why not, from the verifier ("self-signed certificate", ...)
  bool nameMatches = false;   // the certificate is for the name asked about
  bool expired = false;       // now is after its validity
  bool notYetValid = false;   // now is before its validity
  // Asked to encrypt the whole session, the server answered that it would encrypt the
  // login only (ENCRYPT_OFF): no honest server does, a man in the middle who rewrote the
  // request or the answer does. TDS 7.x only; the handshake was still made.
  bool loginOnly = false;
};

struct TlsProbeRequest {
  std::string host;        // address to connect to
  int port = 0;
  std::string name;        // the name the certificate must be for (a DNS name or an IPv4 address)
  TlsFraming framing = TlsFraming::kInsidePreLogin;
  std::string trustFile;   // PEM trust anchors; empty: the system's trust store
  int timeoutMs = 15000;
};

TlsProbeResult ProbeServerCertificate(const TlsProbeRequest& request);

}  // namespace platform
