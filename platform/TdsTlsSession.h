#pragma once
// The TLS of one TDS connection, opened as a client opens it: TCP to the server, then a
// pre-login asking to encrypt the whole session and the handshake inside pre-login packets
// (TDS 7.x), or the handshake first of all (strict). The probe (TlsProbe.h) looks at what the
// server showed and drops the session; the tunnel (TdsTunnel.h) keeps it and carries a
// session through it. Inside platform/ only: it hands out OpenSSL's handles.
//
// Threads: one thread at a time.
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "platform/TlsProbe.h"

namespace platform {

class TdsTlsSession {
 public:
  TdsTlsSession();
  ~TdsTlsSession();
  TdsTlsSession(const TdsTlsSession&) = delete;
  TdsTlsSession& operator=(const TdsTlsSession&) = delete;

  // Connects, negotiates and completes the handshake; the result says how far it came and
  // what the server showed. Called once.
  TlsProbeResult Open(const TlsProbeRequest& request);

  // After an Open that showed a certificate:
  // The payload of the server's pre-login answer (TDS 7.x; empty for strict, where nothing
  // was negotiated before TLS).
  const std::string& PreLoginAnswer() const { return preLoginAnswer_; }
  int socket() const;
  SSL* ssl() const { return ssl_.get(); }
  BIO* incoming() const { return in_; }   // what came from the server, for ssl() to read
  BIO* outgoing() const { return out_; }  // what ssl() wrote, to be sent to the server
  // Sends a whole TDS message (one packet) inside TLS and reads one back: the strict
  // pre-login. False, with `error` set, when the server closed or broke TLS first.
  bool ExchangeInside(const std::string& packet, std::string* answer, std::string* error);

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context_;
  std::unique_ptr<SSL, void (*)(SSL*)> ssl_;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  std::string preLoginAnswer_;
};

// TDS framing shared by the probe and the tunnel.
namespace tds {
inline constexpr unsigned char kPreLogin = 0x12;
inline constexpr unsigned char kTabularResult = 0x04;
inline constexpr size_t kHeader = 8;
inline constexpr unsigned char kEncryptOff = 0x00;
inline constexpr unsigned char kEncryptOn = 0x01;
inline constexpr unsigned char kEncryptNotSupported = 0x02;
inline constexpr unsigned char kEncryptRequired = 0x03;

// One packet that ends its message.
std::string Packet(unsigned char type, const std::string& payload, unsigned char id);
// Where the ENCRYPTION option's value stands in a pre-login payload; npos when it has none.
size_t EncryptionOffset(const std::string& payload);
// A pre-login asking to encrypt the whole session.
std::string EncryptingPreLogin();
// Reads whole packets from `fd` up to the end of one message; its type and joined payload.
// False when the stream ends, breaks or is not framed as TDS.
bool ReadMessage(int fd, unsigned char* type, std::string* payload);
bool SendAll(int fd, const std::string& bytes);
}  // namespace tds

}  // namespace platform
