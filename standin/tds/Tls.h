#pragma once
// The server side of TLS with OpenSSL, TLS 1.2 and 1.3 only.
//
// TlsContext holds the certificate chain and key, loaded once at start and shared by every
// connection (read-only after Load, so any thread may use it). TlsTransport is one
// connection's session over its socket: Handshake() once on the reader thread, then Read on
// the reader thread and Write from the connection's writers, as Transport.h allows.
#include <openssl/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "standin/tds/Transport.h"

namespace standin::tds {

// The protocol name a strict (TLS-first) client offers in ALPN.
inline constexpr std::string_view kStrictAlpn = "tds/8.0";

class TlsContext {
 public:
  // Loads a PEM certificate chain and its PEM private key. Throws std::runtime_error naming
  // the file and OpenSSL's reason when either cannot be read or they do not belong together.
  static std::shared_ptr<TlsContext> Load(const std::string& certificate_file, const std::string& key_file);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;
  SSL_CTX* get() const { return ctx_; }

 private:
  explicit TlsContext(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

enum class HandshakeFraming {
  kInsidePreLogin,  // TDS 7.x: each TLS flight is the payload of pre-login (0x12) packets
  kDirect,          // strict: TLS records straight on the socket, before any TDS packet
};

class TlsTransport : public Transport {
 public:
  TlsTransport(int fd, const TlsContext& context);
  ~TlsTransport() override;
  TlsTransport(const TlsTransport&) = delete;
  TlsTransport& operator=(const TlsTransport&) = delete;

  // Runs the server's half of the handshake. False with `error` set (the peer's alert or
  // OpenSSL's reason, or the socket's end) when it fails.
  bool Handshake(HandshakeFraming framing, std::string* error);
  // The ALPN protocol agreed on; empty when the client offered none we speak.
  std::string alpn() const;

  ssize_t Read(char* buffer, size_t size) override;
  bool Write(std::string_view bytes) override;
  bool encrypted() const override { return true; }

 private:
  std::string TakeOutput();  // REQUIRES: ssl_mutex_ held
  bool FlushOutput();
  bool SendInPreLoginPackets(const std::string& flight);
  bool ReadPreLoginPacket(std::string* error);

  int fd_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // bytes from the peer, owned by ssl_
  BIO* out_ = nullptr;  // bytes for the peer, owned by ssl_
  std::mutex write_mutex_;  // orders encrypted output on the socket; taken before ssl_mutex_
  std::mutex ssl_mutex_;    // one OpenSSL call on ssl_ at a time
  unsigned char packet_id_ = 1;
};

// OpenSSL's reasons queued on this thread, joined by "; ", and the queue cleared.
std::string TlsErrors();

}  // namespace standin::tds
