#pragma once
// A loopback address of the test's server as a server restarted with a new certificate
// answers it: until Replace() every connection leads to another stand-in (the same sa
// password, a certificate of its own); Replace() stops that one, ending the connections
// made to it, and every later connection leads to the test's server.
//
// One test thread uses an object; the relay's threads only read the target.
#include <atomic>
#include <memory>

#include "standin/testing/LoopbackRelay.h"
#include "standin/testing/StandinServer.h"
#include "tests/e2e/EndToEndServer.h"

namespace e2e {

class TReplacedCertificate {
 public:
  explicit TReplacedCertificate(TEndToEndServer& Server) : FServer(Server), FBefore(BeforeOptions(Server)) {
    FBefore.Start();
    FTarget = FBefore.port();
    FAddress = std::make_unique<standin::testing::LoopbackRelay>([this](int) { return FTarget.load(); });
  }
  int Port() const { return FAddress->port(); }
  void Replace() {
    FBefore.Stop();
    FTarget = FServer.Port();
  }

 private:
  static standin::testing::StandinOptions BeforeOptions(const TEndToEndServer& Server) {
    standin::testing::StandinOptions options;
    options.sa_password = Server.SaPassword();
    return options;
  }
  TEndToEndServer& FServer;
  standin::testing::StandinServer FBefore;
  std::atomic<int> FTarget{0};
  std::unique_ptr<standin::testing::LoopbackRelay> FAddress;
};

}  // namespace e2e
