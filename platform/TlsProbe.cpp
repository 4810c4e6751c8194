#include "platform/TlsProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

namespace platform {
namespace {

constexpr unsigned char kPreLogin = 0x12;
constexpr size_t kHeader = 8;
constexpr unsigned char kEncryptOn = 0x01;
constexpr unsigned char kEncryptNotSupported = 0x02;

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::string OpenSslReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the server closed the connection";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool Connect(const TlsProbeRequest& r, Socket& s, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(r.host.c_str(), std::to_string(r.port).c_str(), &hints, &found); rc != 0) {
    *error = r.host + ": " + ::gai_strerror(rc);
    return false;
  }
  std::unique_ptr<addrinfo, Deleter<addrinfo, freeaddrinfo>> list(found);
  *error = "no address for " + r.host;
  for (addrinfo* a = found; a; a = a->ai_next) {
    s.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s.fd < 0) continue;
    int rc = ::connect(s.fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{s.fd, POLLOUT, 0};
      int soerr = 0;
      socklen_t len = sizeof soerr;
      rc = ::poll(&p, 1, r.timeoutMs) == 1 && ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0
               ? 0
               : -1;
      if (rc != 0) errno = soerr != 0 ? soerr : ETIMEDOUT;
    }
    if (rc == 0) {
      ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) & ~O_NONBLOCK);
      timeval tv{r.timeoutMs / 1000, (r.timeoutMs % 1000) * 1000};
      ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      return true;
    }
    *error = r.host + ":" + std::to_string(r.port) + ": " + std::strerror(errno);
    ::close(s.fd);
    s.fd = -1;
  }
  return false;
}

bool SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ReadExactly(int fd, char* buffer, size_t size) {
  for (size_t got = 0; got < size;) {
    ssize_t n = ::recv(fd, buffer + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

std::string Packet(unsigned char type, const std::string& payload, unsigned char id) {
  std::string p;
  size_t length = payload.size() + kHeader;
  p += static_cast<char>(type);
  p += '\x01';  // end of message
  p += static_cast<char>(length >> 8);
  p += static_cast<char>(length);
  p.append(2, '\0');
  p += static_cast<char>(id);
  p += '\0';
  return p + payload;
}

// One message's payload, packets joined; false when the stream ends first.
bool ReadMessage(int fd, std::string* payload) {
  payload->clear();
  for (;;) {
    char header[kHeader];
    if (!ReadExactly(fd, header, kHeader)) return false;
    size_t length = static_cast<size_t>(static_cast<unsigned char>(header[2]) << 8 | static_cast<unsigned char>(header[3]));
    if (length < kHeader) return false;
    std::string body(length - kHeader, '\0');
    if (!ReadExactly(fd, body.data(), body.size())) return false;
    payload->append(body);
    if (header[1] & 0x01) return true;
  }
}

// Pre-login asking for encryption; the server's ENCRYPTION answer, or -1.
int PreLogin(int fd) {
  // VERSION (6 bytes) and ENCRYPTION (1 byte) after an option table of 2 x 5 + 1 bytes.
  std::string payload = {0x00, 0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01, static_cast<char>(0xFF)};
  payload += std::string("\x0F\x00\x00\x00\x00\x00", 6);
  payload += static_cast<char>(kEncryptOn);
  std::string reply;
  if (!SendAll(fd, Packet(kPreLogin, payload, 1)) || !ReadMessage(fd, &reply)) return -1;
  for (size_t at = 0; at + 5 <= reply.size() && static_cast<unsigned char>(reply[at]) != 0xFF; at += 5) {
    if (reply[at] != 0x01) continue;
    size_t offset = static_cast<size_t>(static_cast<unsigned char>(reply[at + 1]) << 8 | static_cast<unsigned char>(reply[at + 2]));
    return offset < reply.size() ? static_cast<unsigned char>(reply[offset]) : -1;
  }
  return kEncryptNotSupported;  // no ENCRYPTION option: a server that knows none
}

std::string TakeOutput(BIO* out) {
  char* data = nullptr;
  long n = BIO_get_mem_data(out, &data);
  std::string bytes(data, n > 0 ? static_cast<size_t>(n) : 0);
  (void)BIO_reset(out);
  return bytes;
}

bool Handshake(SSL* ssl, BIO* in, BIO* out, int fd, TlsFraming framing, std::string* error) {
  unsigned char id = 2;
  for (;;) {
    ERR_clear_error();
    int rc = SSL_do_handshake(ssl);
    int reason = SSL_get_error(ssl, rc);
    std::string flight = TakeOutput(out);
    if (rc != 1 && reason != SSL_ERROR_WANT_READ) {
      *error = "TLS handshake failed: " + OpenSslReason();
      return false;
    }
    if (!flight.empty()) {
      bool sent = framing == TlsFraming::kInsidePreLogin ? SendAll(fd, Packet(kPreLogin, flight, id++)) : SendAll(fd, flight);
      if (!sent) {
        *error = "the server closed the connection during the TLS handshake";
        return false;
      }
    }
    if (rc == 1) return true;
    std::string bytes;
    if (framing == TlsFraming::kInsidePreLogin) {
      if (!ReadMessage(fd, &bytes)) {
        *error = "the server closed the connection during the TLS handshake";
        return false;
      }
    } else {
      char raw[16384];
      ssize_t n = ::recv(fd, raw, sizeof raw, 0);
      if (n <= 0) {
        *error = "the server closed the connection during the TLS handshake";
        return false;
      }
      bytes.assign(raw, static_cast<size_t>(n));
    }
    BIO_write(in, bytes.data(), static_cast<int>(bytes.size()));
  }
}

std::string NameText(X509_NAME* name) {
  std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
  return TakeOutput(bio.get());
}

std::string TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

bool IsAddress(const std::string& name) {
  in_addr a{};
  return ::inet_pton(AF_INET, name.c_str(), &a) == 1;
}

CertificateInfo Describe(X509* leaf) {
  CertificateInfo info;
  info.subject = NameText(X509_get_subject_name(leaf));
  info.issuer = NameText(X509_get_issuer_name(leaf));
  info.notBefore = TimeText(X509_get0_notBefore(leaf));
  info.notAfter = TimeText(X509_get0_notAfter(leaf));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(leaf, EVP_sha256(), digest, &length);
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < length; ++i) {
    if (i) info.sha256 += ':';
    info.sha256 += kHex[digest[i] >> 4];
    info.sha256 += kHex[digest[i] & 0xF];
  }
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_DNS) {
      info.names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName)),
                              static_cast<size_t>(ASN1_STRING_length(n->d.dNSName)));
    } else if (n->type == GEN_IPADD && ASN1_STRING_length(n->d.iPAddress) == 4) {
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, ASN1_STRING_get0_data(n->d.iPAddress), text, sizeof text);
      info.names.emplace_back(text);
    }
  }
  GENERAL_NAMES_free(names);
  if (info.names.empty()) {
    char cn[256] = "";
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(leaf), NID_commonName, cn, sizeof cn) > 0) info.names.emplace_back(cn);
  }
  std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> pem(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_X509(pem.get(), leaf) == 1) info.pem = TakeOutput(pem.get());
  return info;
}

// Trust is judged apart from time and name, so that each can be reported for itself.
void Judge(X509* leaf, STACK_OF(X509) * chain, const TlsProbeRequest& r, TlsProbeResult& result) {
  std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>> store(X509_STORE_new());
  bool loaded = r.trustFile.empty() ? X509_STORE_set_default_paths(store.get()) == 1
                                    : X509_STORE_load_file(store.get(), r.trustFile.c_str()) == 1;
  std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
  if (loaded && X509_STORE_CTX_init(ctx.get(), store.get(), leaf, chain) == 1) {
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx.get()), X509_V_FLAG_NO_CHECK_TIME);
    X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(ctx.get()), X509_PURPOSE_SSL_SERVER);
    result.chainTrusted = X509_verify_cert(ctx.get()) == 1;
    if (!result.chainTrusted) result.chainProblem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  } else {
    result.chainProblem = "no trust anchors could be read";
  }
  ERR_clear_error();
  result.nameMatches = IsAddress(r.name) ? X509_check_ip_asc(leaf, r.name.c_str(), 0) == 1
                                         : X509_check_host(leaf, r.name.c_str(), r.name.size(), 0, nullptr) == 1;
  result.expired = X509_cmp_current_time(X509_get0_notAfter(leaf)) < 0;
  result.notYetValid = X509_cmp_current_time(X509_get0_notBefore(leaf)) > 0;
}

}  // namespace

TlsProbeResult ProbeServerCertificate(const TlsProbeRequest& r) {
  TlsProbeResult result;
  Socket s;
  if (!Connect(r, s, &result.detail)) return result;
  result.outcome = TlsProbeResult::Outcome::kFailed;
  if (r.framing == TlsFraming::kInsidePreLogin) {
    int answer = PreLogin(s.fd);
    if (answer < 0) {
      result.detail = "the server did not answer pre-login";
      return result;
    }
    if (answer == kEncryptNotSupported) {
      result.outcome = TlsProbeResult::Outcome::kNoTls;
      return result;
    }
  }
  std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> context(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
  std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl(SSL_new(context.get()));
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(in, -1);
  SSL_set_bio(ssl.get(), in, out);
  SSL_set_connect_state(ssl.get());
  if (!IsAddress(r.name)) SSL_set_tlsext_host_name(ssl.get(), r.name.c_str());
  if (r.framing == TlsFraming::kStrict) {
    static const unsigned char kAlpn[] = "\x07tds/8.0";
    SSL_set_alpn_protos(ssl.get(), kAlpn, sizeof kAlpn - 1);
  }
  if (!Handshake(ssl.get(), in, out, s.fd, r.framing, &result.detail)) return result;
  std::unique_ptr<X509, Deleter<X509, X509_free>> leaf(SSL_get1_peer_certificate(ssl.get()));
  if (!leaf) {
    result.detail = "the server showed no certificate";
    return result;
  }
  result.outcome = TlsProbeResult::Outcome::kShown;
  result.certificate = Describe(leaf.get());
  Judge(leaf.get(), SSL_get_peer_cert_chain(ssl.get()), r, result);
  return result;
}

}  // namespace platform
