#include "standin/tds/Tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

#include "standin/tds/Protocol.h"

namespace standin::tds {

std::string TlsErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "no reason given" : text;
}

namespace {

// Chooses "tds/8.0" when the client offers it; a client that offers only other names goes
// on without ALPN.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
               unsigned int offered_length, void*) {
  static const unsigned char kOurs[] = "\x07tds/8.0";
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, out_length, kOurs, sizeof kOurs - 1, offered, offered_length) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

std::shared_ptr<TlsContext> TlsContext::Load(const std::string& certificate_file, const std::string& key_file) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("TLS: " + TlsErrors());
  std::shared_ptr<TlsContext> context(new TlsContext(ctx));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // No resumption: a ticket sent after the handshake would land in the clear stream of a
  // connection that encrypts only its login.
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  if (SSL_CTX_use_certificate_chain_file(ctx, certificate_file.c_str()) != 1) {
    throw std::runtime_error("cannot use the certificate " + certificate_file + ": " + TlsErrors());
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot use the key " + key_file + ": " + TlsErrors());
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    throw std::runtime_error("the key " + key_file + " does not belong to " + certificate_file);
  }
  SSL_CTX_set_alpn_select_cb(ctx, SelectAlpn, nullptr);
  return context;
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

TlsTransport::TlsTransport(int fd, const TlsContext& context) : fd_(fd) {
  ssl_ = SSL_new(context.get());
  if (!ssl_) throw std::runtime_error("TLS: " + TlsErrors());
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  // Reading an empty input asks for more instead of reporting its end.
  BIO_set_mem_eof_return(in_, -1);
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_accept_state(ssl_);
}

TlsTransport::~TlsTransport() { SSL_free(ssl_); }

std::string TlsTransport::TakeOutput() {
  std::string bytes;
  char* data = nullptr;
  long n = BIO_get_mem_data(out_, &data);
  if (n > 0) bytes.assign(data, static_cast<size_t>(n));
  (void)BIO_reset(out_);
  return bytes;
}

bool TlsTransport::FlushOutput() {
  std::lock_guard write(write_mutex_);
  std::string bytes;
  {
    std::lock_guard lock(ssl_mutex_);
    bytes = TakeOutput();
  }
  return bytes.empty() || SendAll(fd_, bytes);
}

bool TlsTransport::SendInPreLoginPackets(const std::string& flight) {
  constexpr size_t kPayload = kDefaultPacketSize - kHeaderSize;
  std::string packets;
  for (size_t at = 0; at < flight.size();) {
    size_t n = std::min(kPayload, flight.size() - at);
    size_t length = n + kHeaderSize;
    bool last = at + n == flight.size();
    packets += static_cast<char>(kPreLogin);
    packets += static_cast<char>(last ? kEndOfMessage : 0);
    packets += static_cast<char>(length >> 8);
    packets += static_cast<char>(length);
    packets.append(2, '\0');  // spid
    packets += static_cast<char>(packet_id_++);
    packets += '\0';
    packets.append(flight, at, n);
    at += n;
  }
  return SendAll(fd_, packets);
}

namespace {

bool ReadExactly(int fd, char* buffer, size_t size, std::string* error) {
  for (size_t got = 0; got < size;) {
    ssize_t n = ReceiveSome(fd, buffer + got, size - got);
    if (n <= 0) {
      *error = n == 0 ? "client closed the connection during the TLS handshake" : "no TLS handshake in time";
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool TlsTransport::ReadPreLoginPacket(std::string* error) {
  char header[kHeaderSize];
  if (!ReadExactly(fd_, header, 1, error)) return false;
  // Some clients send their last flight as bare TLS records (content types 20 to 23).
  if (auto first = static_cast<uint8_t>(header[0]); first >= 0x14 && first <= 0x17) {
    char raw[16384];
    raw[0] = header[0];
    ssize_t n = ReceiveSome(fd_, raw + 1, sizeof raw - 1);
    if (n < 0) {
      *error = "no TLS handshake in time";
      return false;
    }
    std::lock_guard lock(ssl_mutex_);
    BIO_write(in_, raw, static_cast<int>(n + 1));
    return true;
  }
  if (!ReadExactly(fd_, header + 1, sizeof header - 1, error)) return false;
  auto length = static_cast<size_t>(static_cast<uint8_t>(header[2]) << 8 | static_cast<uint8_t>(header[3]));
  if (static_cast<uint8_t>(header[0]) != kPreLogin || length < kHeaderSize) {
    *error = "protocol error: the TLS handshake must travel in pre-login packets";
    return false;
  }
  std::string payload(length - kHeaderSize, '\0');
  if (!ReadExactly(fd_, payload.data(), payload.size(), error)) return false;
  std::lock_guard lock(ssl_mutex_);
  BIO_write(in_, payload.data(), static_cast<int>(payload.size()));
  return true;
}

bool TlsTransport::Handshake(HandshakeFraming framing, std::string* error) {
  // TDS 7.x clients expect TLS 1.2 inside pre-login (some cap themselves there); 1.3 is
  // for strict connections.
  if (framing == HandshakeFraming::kInsidePreLogin) {
    std::lock_guard lock(ssl_mutex_);
    SSL_set_max_proto_version(ssl_, TLS1_2_VERSION);
  }
  for (;;) {
    int result;
    int reason;
    std::string flight;
    {
      std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      result = SSL_do_handshake(ssl_);
      reason = SSL_get_error(ssl_, result);
      if (result != 1 && reason != SSL_ERROR_WANT_READ) *error = "TLS handshake failed: " + TlsErrors();
      flight = TakeOutput();
    }
    // What OpenSSL wrote goes out first: the server's flight, or the alert of a failure.
    if (!flight.empty()) {
      bool sent = framing == HandshakeFraming::kInsidePreLogin ? SendInPreLoginPackets(flight) : SendAll(fd_, flight);
      if (!sent) {
        *error = "client closed the connection during the TLS handshake";
        return false;
      }
    }
    if (result == 1) return true;
    if (reason != SSL_ERROR_WANT_READ) return false;
    if (framing == HandshakeFraming::kInsidePreLogin) {
      if (!ReadPreLoginPacket(error)) return false;
      continue;
    }
    char raw[16384];
    ssize_t n = ReceiveSome(fd_, raw, sizeof raw);
    if (n <= 0) {
      *error = n == 0 ? "client closed the connection during the TLS handshake" : "no TLS handshake in time";
      return false;
    }
    std::lock_guard lock(ssl_mutex_);
    BIO_write(in_, raw, static_cast<int>(n));
  }
}

std::string TlsTransport::alpn() const {
  const unsigned char* name = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl_, &name, &length);
  return std::string(reinterpret_cast<const char*>(name), length);
}

ssize_t TlsTransport::Read(char* buffer, size_t size) {
  const int wanted = static_cast<int>(std::min<size_t>(size, INT_MAX));
  for (;;) {
    int n;
    int reason;
    {
      std::lock_guard lock(ssl_mutex_);
      ERR_clear_error();
      n = SSL_read(ssl_, buffer, wanted);
      reason = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
    }
    // Reading may answer the peer (a key update, an alert).
    if (!FlushOutput()) return -1;
    if (n > 0) return n;
    if (reason == SSL_ERROR_ZERO_RETURN) return 0;
    if (reason != SSL_ERROR_WANT_READ) {
      errno = EPROTO;
      return -1;
    }
    char raw[16384 + 512];
    ssize_t got = ReceiveSome(fd_, raw, sizeof raw);
    if (got <= 0) return got;
    std::lock_guard lock(ssl_mutex_);
    BIO_write(in_, raw, static_cast<int>(got));
  }
}

bool TlsTransport::Write(std::string_view bytes) {
  std::lock_guard write(write_mutex_);
  std::string records;
  {
    std::lock_guard lock(ssl_mutex_);
    for (size_t at = 0; at < bytes.size();) {
      int chunk = static_cast<int>(std::min<size_t>(bytes.size() - at, 1u << 20));
      ERR_clear_error();
      int n = SSL_write(ssl_, bytes.data() + at, chunk);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    records = TakeOutput();
  }
  return SendAll(fd_, records);
}

}  // namespace standin::tds
