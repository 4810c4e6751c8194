#pragma once
// Self-signed server certificates: what a new install serves until an administrator gives
// the server a real one, and what tests serve to exercise a client's checks.
#include <cstdint>
#include <string>
#include <vector>

namespace standin::tds {

struct CertificateRequest {
  // DNS names and IPv4 addresses the certificate is for; the first is the subject's CN.
  std::vector<std::string> names;
  // Validity, in seconds from now (negative: in the past).
  int64_t not_before = -3600;
  int64_t not_after = int64_t{3650} * 24 * 3600;
};

// Writes a new P-256 key (created with mode 0600, never over an existing file) and a
// certificate signed by it, both PEM. Throws std::runtime_error naming the file and why.
void WriteSelfSignedCertificate(const std::string& certificate_file, const std::string& key_file,
                                const CertificateRequest& request);

// The names a new install's certificate is for: the host name, "localhost", "127.0.0.1".
std::vector<std::string> DefaultCertificateNames(const std::string& host_name);

}  // namespace standin::tds
