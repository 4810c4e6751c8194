/*
 * Probes a server's TLS setup: it opens a TCP connection with a time-out, optionally runs a TDS
 * pre-login that asks for encryption, and then drives an OpenSSL client handshake through two
 * memory BIOs, so the handshake bytes can be wrapped in pre-login packets or sent raw on the
 * socket. Once the handshake ends, it describes the server's leaf certificate and judges chain
 * trust, host name and validity dates separately. TdsTlsSession keeps the socket, the SSL context
 * and object and the BIOs after Open, and ExchangeInside uses them to send one packet through the
 * established TLS and read one packet back, so Open comes first. Trust stores are cached for the
 * whole process under a mutex, keyed by trust file, and read again when the file's stamp changes.
 */
#include "platform/TdsTlsSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

namespace tds {

// The header written here is eight bytes: type, status, a two-byte total length (high byte first),
// two zero bytes, the packet id and a zero byte. The length counts the header as well, so a total
// of 300 is stored as 0x01 0x2C.
std::string Packet(unsigned char type, const std::string& payload, unsigned char id) {
  std::string p;
  size_t length = payload.size() + kHeader;
  p += static_cast<char>(type);
  // Each packet is sent as a complete message, so a receiver never waits for a continuation.
  p += '\x01';  // end of message
  p += static_cast<char>(length >> 8);
  p += static_cast<char>(length);
  p.append(2, '\0');
  p += static_cast<char>(id);
  p += '\0';
  return p + payload;
}

// Walks the pre-login option table, whose five-byte entries are a token, a two-byte offset and a
// two-byte length, until it meets 0xFF or fewer than five bytes remain. For example, the entry 01
// 00 11 00 01 yields offset 17, counted from the start of the payload.
size_t EncryptionOffset(const std::string& payload) {
  constexpr char kEncryptionToken = 0x01;
  for (size_t at = 0; at + 5 <= payload.size() && static_cast<unsigned char>(payload[at]) != 0xFF; at += 5) {
    if (payload[at] != kEncryptionToken) continue;
    const size_t offset = static_cast<size_t>(static_cast<unsigned char>(payload[at + 1]) << 8 |
                                              static_cast<unsigned char>(payload[at + 2]));
    const size_t length = static_cast<size_t>(static_cast<unsigned char>(payload[at + 3]) << 8 |
                                              static_cast<unsigned char>(payload[at + 4]));
    // The first ENCRYPTION entry decides the result: an entry with zero length or an offset past
    // the end gives npos, and no later entry is examined.
    return length >= 1 && offset < payload.size() ? offset : std::string::npos;
  }
  return std::string::npos;
}

// The table has two entries and a terminator (11 bytes), so VERSION's value sits at offset 11
// (0x0B) and ENCRYPTION's at 17 (0x11), which gives an 18-byte payload.
std::string EncryptingPreLogin() {
  // VERSION (6 bytes) and ENCRYPTION (1 byte) after an option table of 2 x 5 + 1 bytes.
  std::string payload = {0x00, 0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01, static_cast<char>(0xFF)};
  payload += std::string("\x0F\x00\x00\x00\x00\x00", 6);
  payload += static_cast<char>(kEncryptOn);
  return payload;
}

// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. With the SO_SNDTIMEO
// set in Connect, a stalled send fails with EAGAIN and this returns false.
bool SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// recv returning 0 means the peer closed the connection. A receive time-out returns -1, which also
// ends the read with false.
bool ReadExactly(int fd, char* buffer, size_t size) {
  for (size_t got = 0; got < size;) {
    ssize_t n = ::recv(fd, buffer + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Joins packets until one has the end-of-message status bit set; type receives the last packet's
// type.
bool ReadMessage(int fd, unsigned char* type, std::string* payload) {
  payload->clear();
  for (;;) {
    char header[kHeader];
    if (!ReadExactly(fd, header, kHeader)) return false;
    size_t length = static_cast<size_t>(static_cast<unsigned char>(header[2]) << 8 | static_cast<unsigned char>(header[3]));
    // The length covers the header, so a smaller value would make the body size underflow.
    if (length < kHeader) return false;
    std::string body(length - kHeader, '\0');
    if (!ReadExactly(fd, body.data(), body.size())) return false;
    *type = static_cast<unsigned char>(header[0]);
    payload->append(body);
    if (header[1] & 0x01) return true;
  }
}

}  // namespace tds

namespace {

// Lets a unique_ptr call a C free function such as X509_free without storing a function pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

// Takes the oldest queued OpenSSL error on this thread and drops the rest. An empty queue is
// reported as a closed connection.
std::string OpenSslReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the server closed the connection";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Tries each resolved address in turn. The socket is non-blocking only so that connect can be
// bounded by poll with timeoutMs, and success is confirmed through SO_ERROR. The error text
// describes the last address that failed.
int Connect(const TlsProbeRequest& r, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(r.host.c_str(), std::to_string(r.port).c_str(), &hints, &found); rc != 0) {
    *error = r.host + ": " + ::gai_strerror(rc);
    return -1;
  }
  std::unique_ptr<addrinfo, Deleter<addrinfo, freeaddrinfo>> list(found);
  *error = "no address for " + r.host;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int soerr = 0;
      socklen_t len = sizeof soerr;
      rc = ::poll(&p, 1, r.timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0
               ? 0
               : -1;
      // A poll time-out leaves soerr at 0, so ETIMEDOUT is reported.
      if (rc != 0) errno = soerr != 0 ? soerr : ETIMEDOUT;
    }
    if (rc == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // The socket goes back to blocking mode, with later sends and receives bounded by the same
      // time-out; 2500 ms gives {2, 500000}.
      timeval tv{r.timeoutMs / 1000, (r.timeoutMs % 1000) * 1000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      return fd;
    }
    *error = r.host + ":" + std::to_string(r.port) + ": " + std::strerror(errno);
    ::close(fd);
  }
  return -1;
}

// The server's pre-login answer to EncryptingPreLogin; false when it gave none.
bool PreLogin(int fd, std::string* answer) {
  unsigned char type = 0;
  return tds::SendAll(fd, tds::Packet(tds::kPreLogin, tds::EncryptingPreLogin(), 1)) &&
         tds::ReadMessage(fd, &type, answer);
}

// Returns everything OpenSSL has written to the memory BIO and empties it, so each call yields
// only the bytes added since the previous call.
std::string TakeOutput(BIO* out) {
  char* data = nullptr;
  long n = BIO_get_mem_data(out, &data);
  std::string bytes(data, n > 0 ? static_cast<size_t>(n) : 0);
  (void)BIO_reset(out);
  return bytes;
}

// OpenSSL never touches the socket here. Each round runs a handshake step, sends whatever it
// produced (as pre-login packets with rising ids, or raw), returns on success, and otherwise reads
// the server's next message or chunk into the input BIO.
bool Handshake(SSL* ssl, BIO* in, BIO* out, int fd, TlsFraming framing, std::string* error) {
  unsigned char id = 2;
  for (;;) {
    ERR_clear_error();
    int rc = SSL_do_handshake(ssl);
    int reason = SSL_get_error(ssl, rc);
    std::string flight = TakeOutput(out);
    // Any result other than success or needing more input ends the handshake, and the pending
    // flight is not sent.
    if (rc != 1 && reason != SSL_ERROR_WANT_READ) {
      *error = "TLS handshake failed: " + OpenSslReason();
      return false;
    }
    // The flight is sent before the success check, because the step that completes the handshake
    // can still produce the client's final messages.
    if (!flight.empty()) {
      bool sent = framing == TlsFraming::kInsidePreLogin ? tds::SendAll(fd, tds::Packet(tds::kPreLogin, flight, id++))
                                                          : tds::SendAll(fd, flight);
      if (!sent) {
        *error = "the server closed the connection during the TLS handshake";
        return false;
      }
    }
    if (rc == 1) return true;
    std::string bytes;
    // Pre-login framing reads one whole TDS message per round; the other framings take whatever a
    // single recv returns, up to 16 KiB.
    if (framing == TlsFraming::kInsidePreLogin) {
      unsigned char type = 0;
      if (!tds::ReadMessage(fd, &type, &bytes)) {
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

// Formats the name in RFC 2253 form using a temporary memory BIO.
std::string NameText(X509_NAME* name) {
  std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
  return TakeOutput(bio.get());
}

// Returns an empty string when the ASN.1 time cannot be converted.
std::string TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// Only dotted IPv4 counts as an address, so an IPv6 literal is handled as a host name.
bool IsAddress(const std::string& name) {
  in_addr a{};
  return ::inet_pton(AF_INET, name.c_str(), &a) == 1;
}

// The fingerprint is the SHA-256 of the certificate as uppercase hex pairs joined by colons, so
// bytes 0xAB 0x01 give "AB:01". Names come from the DNS and IPv4 subject-alternative-name entries,
// with the subject's common name used only when there are none.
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

using StoreHandle = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;

// What a trust source looked like when it was read: a change of any of these reads it anew.
std::string SourceStamp(const char* path) {
  struct stat facts {};
  // A file that is missing is stamped "-", so when it appears later the stamp differs and the file
  // is read.
  if (::stat(path, &facts) != 0) return "-";
  return std::to_string(facts.st_dev) + ':' + std::to_string(facts.st_ino) + ':' + std::to_string(facts.st_size) + ':' +
         std::to_string(facts.st_mtim.tv_sec) + '.' + std::to_string(facts.st_mtim.tv_nsec);
}

// The trust anchors of trustFile (empty: the system's), read once while they stay as they
// were: the system's bundle takes some 20 ms to parse, and each connection judged its
// certificate twice (the probe's and the tunnel's). A store is safe to verify against from
// several threads at once. nullptr when no anchor could be read.
StoreHandle TrustStore(const std::string& trustFile) {
  // For the system's anchors, the stamps of the default file and the default directory are joined
  // with '|'.
  const std::string stamp = trustFile.empty() ? SourceStamp(X509_get_default_cert_file()) + '|' +
                                                    SourceStamp(X509_get_default_cert_dir())
                                              : SourceStamp(trustFile.c_str());
  static std::mutex lock;
  // Shared by every thread in the process, with one entry per trust file asked for; entries are
  // never removed.
  static std::map<std::string, std::pair<std::string, StoreHandle>> kept;  // by file: stamp, store
  const std::lock_guard<std::mutex> hold(lock);
  auto& [keptStamp, keptStore] = kept[trustFile];
  // A missing store counts as stale, so a failed load is tried again on every call, not only after
  // the stamp changes.
  if (!keptStore || keptStamp != stamp) {
    StoreHandle store(X509_STORE_new());
    const bool loaded = store && (trustFile.empty() ? X509_STORE_set_default_paths(store.get()) == 1
                                                    : X509_STORE_load_file(store.get(), trustFile.c_str()) == 1);
    keptStore = loaded ? std::move(store) : nullptr;
    keptStamp = stamp;
  }
  // The extra reference means the caller's handle keeps the store alive even if a later call
  // replaces it in the map.
  if (!keptStore || X509_STORE_up_ref(keptStore.get()) != 1) return nullptr;
  return StoreHandle(keptStore.get());
}

// Trust is judged apart from time and name, so that each can be reported for itself.
void Judge(X509* leaf, STACK_OF(X509) * chain, const TlsProbeRequest& r, TlsProbeResult& result) {
  // The peer's chain is passed as untrusted intermediates.
  const StoreHandle store = TrustStore(r.trustFile);
  std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
  if (store && X509_STORE_CTX_init(ctx.get(), store.get(), leaf, chain) == 1) {
    // Time checks are switched off, so an expired but otherwise anchored chain still counts as
    // trusted; the dates are reported in their own fields below.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx.get()), X509_V_FLAG_NO_CHECK_TIME);
    X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(ctx.get()), X509_PURPOSE_SSL_SERVER);
    result.chainTrusted = X509_verify_cert(ctx.get()) == 1;
    if (!result.chainTrusted) result.chainProblem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  } else {
    result.chainProblem = "no trust anchors could be read";
  }
  // Verification can leave entries in the error queue, and they would otherwise show up in a later
  // OpenSslReason.
  ERR_clear_error();
  result.nameMatches = IsAddress(r.name) ? X509_check_ip_asc(leaf, r.name.c_str(), 0) == 1
                                         : X509_check_host(leaf, r.name.c_str(), r.name.size(), 0, nullptr) == 1;
  result.expired = X509_cmp_current_time(X509_get0_notAfter(leaf)) < 0;
  result.notYetValid = X509_cmp_current_time(X509_get0_notBefore(leaf)) > 0;
}

}  // namespace

// Owns the connection's descriptor and closes it when the session is destroyed.
struct TdsTlsSession::Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

TdsTlsSession::TdsTlsSession()
    : socket_(std::make_unique<Socket>()), context_(nullptr, SSL_CTX_free), ssl_(nullptr, SSL_free) {}

TdsTlsSession::~TdsTlsSession() = default;

int TdsTlsSession::socket() const { return socket_->fd; }

// If Connect fails, the outcome keeps its default value; after a connection it stays kFailed until
// a certificate has been seen.
TlsProbeResult TdsTlsSession::Open(const TlsProbeRequest& r) {
  TlsProbeResult result;
  socket_->fd = Connect(r, &result.detail);
  if (socket_->fd < 0) return result;
  result.outcome = TlsProbeResult::Outcome::kFailed;
  if (r.framing == TlsFraming::kInsidePreLogin) {
    // An empty answer is treated the same as no answer.
    if (!PreLogin(socket_->fd, &preLoginAnswer_) || preLoginAnswer_.empty()) {
      preLoginAnswer_.clear();
      result.detail = "the server did not answer pre-login";
      return result;
    }
    const size_t at = tds::EncryptionOffset(preLoginAnswer_);
    // No ENCRYPTION option: a server that knows none.
    const unsigned char answer = at == std::string::npos ? tds::kEncryptNotSupported
                                                          : static_cast<unsigned char>(preLoginAnswer_[at]);
    if (answer == tds::kEncryptNotSupported) {
      result.outcome = TlsProbeResult::Outcome::kNoTls;
      return result;
    }
    // Asked for the whole session, a server answers ON (or "required"); OFF covers only
    // the login, whoever wrote it.
    result.loginOnly = answer != tds::kEncryptOn && answer != tds::kEncryptRequired;
  }
  // Only TLS 1.2 and 1.3 are offered.
  context_.reset(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context_.get(), TLS1_3_VERSION);
  ssl_.reset(SSL_new(context_.get()));
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  // With -1, an empty input BIO reports "retry" instead of end of file, so SSL calls give
  // SSL_ERROR_WANT_READ and the loops in Handshake and ExchangeInside go back to the socket.
  BIO_set_mem_eof_return(in_, -1);
  // The SSL object now owns both BIOs and frees them with SSL_free; in_ and out_ are borrowed
  // pointers.
  SSL_set_bio(ssl_.get(), in_, out_);
  SSL_set_connect_state(ssl_.get());
  // SNI carries only host names; it is left out for IPv4 addresses.
  if (!IsAddress(r.name)) SSL_set_tlsext_host_name(ssl_.get(), r.name.c_str());
  if (r.framing == TlsFraming::kStrict) {
    // A length-prefixed ALPN list, and sizeof minus one leaves out the string's terminating NUL.
    static const unsigned char kAlpn[] = "\x07tds/8.0";
    SSL_set_alpn_protos(ssl_.get(), kAlpn, sizeof kAlpn - 1);
  }
  if (!Handshake(ssl_.get(), in_, out_, socket_->fd, r.framing, &result.detail)) return result;
  // The get1 call returns a new reference, which the unique_ptr releases.
  std::unique_ptr<X509, Deleter<X509, X509_free>> leaf(SSL_get1_peer_certificate(ssl_.get()));
  if (!leaf) {
    result.detail = "the server showed no certificate";
    return result;
  }
  result.outcome = TlsProbeResult::Outcome::kShown;
  result.certificate = Describe(leaf.get());
  Judge(leaf.get(), SSL_get_peer_cert_chain(ssl_.get()), r, result);
  return result;
}

// The packet is encrypted into out_ and sent. The loop then drains decrypted bytes, forwards any
// TLS output OpenSSL produced while reading, and returns once the plaintext holds exactly one
// complete end-of-message packet, giving its payload without the header.
bool TdsTlsSession::ExchangeInside(const std::string& packet, std::string* answer, std::string* error) {
  ERR_clear_error();
  if (SSL_write(ssl_.get(), packet.data(), static_cast<int>(packet.size())) <= 0 ||
      !tds::SendAll(socket_->fd, TakeOutput(out_))) {
    *error = "the server closed the connection after the TLS handshake";
    return false;
  }
  // The answer's header gives its length; it is read whole before it is taken.
  std::string plain;
  char buffer[16384];
  for (;;) {
    int n;
    while ((n = SSL_read(ssl_.get(), buffer, sizeof buffer)) > 0) plain.append(buffer, static_cast<size_t>(n));
    if (SSL_get_error(ssl_.get(), n) != SSL_ERROR_WANT_READ) {
      *error = "TLS failed: " + OpenSslReason();
      return false;
    }
    if (const std::string more = TakeOutput(out_); !more.empty() && !tds::SendAll(socket_->fd, more)) {
      *error = "the server closed the connection after the TLS handshake";
      return false;
    }
    if (plain.size() >= tds::kHeader) {
      const size_t length = static_cast<size_t>(static_cast<unsigned char>(plain[2]) << 8 | static_cast<unsigned char>(plain[3]));
      // If the header gives a length of 48, exactly 48 bytes must arrive: 40 is not yet complete
      // and more is read, while 60 is rejected as more than one packet.
      if (length < tds::kHeader || !(plain[1] & 0x01) || plain.size() > length) {
        *error = "the server's pre-login answer inside TLS is not one packet";
        return false;
      }
      if (plain.size() == length) {
        *answer = plain.substr(tds::kHeader);
        return true;
      }
    }
    // This read blocks until data arrives or SO_RCVTIMEO expires.
    const ssize_t got = ::recv(socket_->fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      *error = "the server closed the connection after the TLS handshake";
      return false;
    }
    BIO_write(in_, buffer, static_cast<int>(got));
  }
}

}  // namespace platform
