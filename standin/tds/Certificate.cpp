/*
 * Makes a self-signed certificate and writes it with its private key as PEM files. The key is a
 * new P-256 key; the first name becomes the subject and issuer CN. Every name is a subject
 * alternative name, IP for IPv4 text and DNS otherwise. The certificate is its own CA and is
 * signed with SHA-256. Each file is created new and fails if it already exists; the key is written
 * first and deleted if the certificate cannot be written.
 */
#include "standin/tds/Certificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "standin/tds/Tls.h"

namespace standin::tds {

namespace {

// Lets unique_ptr free OpenSSL objects with their own free functions.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Only dotted IPv4 text counts as an address; any other name, IPv6 included, goes in as DNS.
bool IsAddress(const std::string& name) {
  in_addr a{};
  return ::inet_pton(AF_INET, name.c_str(), &a) == 1;
}

void AddExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here, which "hash" and the other extensions below
  // are made against.
  X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!extension) throw std::runtime_error("cannot make a certificate extension: " + TlsErrors());
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Opened for writing only when it does not exist yet.
FILE* CreateNew(const std::string& path, mode_t mode) {
  // O_EXCL makes the open fail when the file exists, so an existing key or certificate is never
  // overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  ::fchmod(fd, mode);  // whatever the umask
  return ::fdopen(fd, "w");
}

void WritePem(const std::string& path, mode_t mode, const std::function<int(FILE*)>& write) {
  FILE* file = CreateNew(path, mode);
  // The PEM writers return 1 on success; fclose runs even after a failed write so the descriptor
  // is closed, and either failure removes the partial file.
  bool ok = write(file) == 1;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write " + path + ": " + TlsErrors());
  }
}

}  // namespace

std::vector<std::string> DefaultCertificateNames(const std::string& host_name) {
  std::vector<std::string> names;
  if (!host_name.empty() && host_name != "localhost") names.push_back(host_name);
  names.push_back("localhost");
  names.push_back("127.0.0.1");
  return names;
}

void WriteSelfSignedCertificate(const std::string& certificate_file, const std::string& key_file,
                                const CertificateRequest& request) {
  if (request.names.empty()) throw std::runtime_error("a certificate needs a name");
  // Clears OpenSSL's error queue so earlier failures are not mixed into the messages below.
  ERR_clear_error();
  Key key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("cannot make a key: " + TlsErrors());
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  // Version value 2 is X.509 v3, which the extensions need.
  X509_set_version(c, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16-byte serial positive when read as a signed integer.
  serial[0] &= 0x7F;  // a positive number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
  BN_free(number);
  // Both bounds are offsets in seconds from the current time.
  X509_gmtime_adj(X509_getm_notBefore(c), static_cast<long>(request.not_before));
  X509_gmtime_adj(X509_getm_notAfter(c), static_cast<long>(request.not_after));
  X509_set_pubkey(c, key.get());
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(request.names[0].c_str()), -1, -1, 0);
  X509_set_issuer_name(c, name);
  std::string alternatives;
  for (const std::string& n : request.names) {
    if (!alternatives.empty()) alternatives += ",";
    alternatives += (IsAddress(n) ? "IP:" : "DNS:") + n;
  }
  AddExtension(c, NID_subject_alt_name, alternatives);
  AddExtension(c, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(c, NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(c, NID_ext_key_usage, "serverAuth");
  AddExtension(c, NID_subject_key_identifier, "hash");
  if (X509_sign(c, key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the certificate: " + TlsErrors());

  // The key file is readable by its owner only (0600); the certificate gets 0644.
  WritePem(key_file, 0600, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  try {
    WritePem(certificate_file, 0644, [&](FILE* f) { return PEM_write_X509(f, c); });
  } catch (...) {
    ::unlink(key_file.c_str());
    throw;
  }
}

}  // namespace standin::tds
