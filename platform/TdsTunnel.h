#pragma once
// A TDS session carried inside TLS of this process's own, for an ODBC driver that cannot be
// trusted to keep a session encrypted: asked to encrypt everything, the driver still takes a
// server's answer that only the login be encrypted, and a man in the middle who rewrites the
// pre-login makes it send everything after the login in the clear.
//
// Open makes the TLS connection to the server on the calling thread, as the probe does
// (TlsProbe.h), and reports what the server showed; the caller judges it. Serve then
// listens on a loopback port for one connection of the driver, taken only from this process
// (any other is closed unread), answers its pre-login as a server without encryption would
// (the driver encrypts nothing: its bytes go into the tunnel's TLS), and relays every later
// byte of both sides through the TLS session until either side closes. No byte of the
// driver after its pre-login reaches the network outside TLS; for strict framing the
// server's pre-login runs inside TLS too (TDS 8.0).
//
// Threads: Open, Serve and the destructor on the owner's thread; the relay runs on a thread
// of its own, which the destructor ends (closing both sides). Failure() from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/TlsProbe.h"

namespace platform {

class TdsTlsSession;

class TdsTunnel {
 public:
  TdsTunnel();
  ~TdsTunnel();
  TdsTunnel(const TdsTunnel&) = delete;
  TdsTunnel& operator=(const TdsTunnel&) = delete;

  // Connects, negotiates the whole session's encryption and completes the handshake (for
  // strict framing also the pre-login inside TLS). Serve only after an outcome kShown
  // without loginOnly. Called once.
  TlsProbeResult Open(const TlsProbeRequest& request);

  // The loopback port (on 127.0.0.1) the driver is to connect to, without encryption of its
  // own. The relay waits at most `acceptTimeoutMs` for it. Throws std::runtime_error when
  // nothing can listen.
  // REQUIRES: Open showed a certificate.
  int Serve(int acceptTimeoutMs);

  // Why the relay ended before either side closed in order; empty while it has not.
  std::string Failure() const;

 private:
  void Relay(int acceptTimeoutMs);
  int AcceptDriver(int acceptTimeoutMs);
  bool AnswerPreLogin(int driver);
  void Pump(int driver);
  void Fail(std::string reason);

  std::unique_ptr<TdsTlsSession> session_;
  std::string preLoginAnswer_;  // the server's, given to the driver with its encryption taken out
  int listener_ = -1;
  int wake_ = -1;  // an eventfd: the destructor ends the relay
  std::thread relay_;
  mutable std::mutex mutex_;  // guards failure_
  std::string failure_;
};

}  // namespace platform
