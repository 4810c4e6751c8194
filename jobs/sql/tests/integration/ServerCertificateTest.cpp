// The certificate checks of the console's connections against the real stand-in: an
// untrusted certificate is shown and pinned on consent, a changed one is refused, a name
// that does not match is refused unless trusted, an expired one is refused, and a server
// without TLS is refused unless encryption is optional. The certificate judged is the one
// of the connection's own handshake: a man in the middle who catches it is refused, one who
// catches only connections after it meets nothing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "StandinFixture.h"
#include "jobs/sql/DriverTrust.h"
#include "jobs/sql/ServerCertificate.h"
#include "jobs/sql/SqlConnection.h"
#include "jobs/sql/SqlError.h"
#include "standin/testing/LoopbackRelay.h"
#include "standin/tds/Certificate.h"

namespace jobs {
namespace {

class RecordingTrust : public CertificateTrust {
 public:
  explicit RecordingTrust(bool answer) : answer_(answer) {}
  bool TrustCertificate(const std::string& serverName, const platform::CertificateInfo& certificate,
                        const std::string& problem) override {
    servers.push_back(serverName);
    shown.push_back(certificate);
    problems.push_back(problem);
    return answer_;
  }
  std::vector<std::string> servers, problems;
  std::vector<platform::CertificateInfo> shown;

 private:
  bool answer_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct TempFolderName {
  TempFolderName() {
    char pattern[] = "/tmp/arkwell-certificate-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolderName() { std::filesystem::remove_all(path); }
  std::string path;
};

class ServerCertificateTest : public StandinTest {
 protected:
  // The driver's own checks write their settings in a folder of the test.
  void SetUp() override { UseDriverTrustFolder(driverFolder_.path + "/tds"); }
  void TearDown() override { SetCertificateTrust(nullptr); }

  // A server serving a certificate made for the test.
  void StartWithCertificate(std::vector<std::string> names, int64_t notBefore, int64_t notAfter) {
    folder_ = std::make_unique<TempFolderName>();
    standin::tds::CertificateRequest request;
    request.names = std::move(names);
    request.not_before = notBefore;
    request.not_after = notAfter;
    standin::tds::WriteSelfSignedCertificate(folder_->path + "/c.pem", folder_->path + "/c.key", request);
    standin::testing::StandinOptions options;
    options.certificate_file = folder_->path + "/c.pem";
    options.key_file = folder_->path + "/c.key";
    StartServer(options);
  }

  // "127.0.0.1,port": the certificate must then be for 127.0.0.1.
  TConnectionProperties ByAddress() { return Login("127.0.0.1," + std::to_string(Server().port())); }

  // The reason a connection is refused with; empty when it opens.
  static std::string Refusal(const TConnectionProperties& p) {
    try {
      SqlConnection c(p);
      c.Open();
      return "";
    } catch (const SqlError& e) {
      return e.what();
    }
  }

  TempFolderName driverFolder_;
  std::unique_ptr<TempFolderName> folder_;
};

TEST_F(ServerCertificateTest, AnUntrustedCertificateIsShownAndPinnedOnlyWithConsent) {
  StartServer({});
  auto refuse = std::make_shared<RecordingTrust>(false);
  SetCertificateTrust(refuse);
  const std::string refused = Refusal(Login());
  EXPECT_TRUE(Contains(refused, "Cannot connect to SQL Server \"(local)\"")) << refused;
  EXPECT_TRUE(Contains(refused, "not trusted (self-signed certificate)")) << refused;
  EXPECT_TRUE(Contains(refused, "refused by this client")) << refused;
  ASSERT_EQ(refuse->shown.size(), 1u);
  const platform::CertificateInfo& shown = refuse->shown[0];
  EXPECT_EQ(refuse->servers[0], "(local)");
  EXPECT_EQ(shown.subject, shown.issuer);
  EXPECT_EQ(shown.subject.rfind("CN=", 0), 0u) << shown.subject;
  EXPECT_FALSE(shown.notBefore.empty());
  EXPECT_FALSE(shown.notAfter.empty());
  EXPECT_EQ(shown.sha256.size(), 95u);

  auto consent = std::make_shared<RecordingTrust>(true);
  SetCertificateTrust(consent);
  TConnectionProperties p = Login();
  {
    SqlConnection c(p);
    c.Open();
  }
  ASSERT_EQ(consent->shown.size(), 1u);
  EXPECT_EQ(consent->shown[0].sha256, shown.sha256);
  // Pinned, the same certificate is taken without a question.
  p.CertificateFingerprint = consent->shown[0].sha256;
  EXPECT_EQ(Refusal(p), "");
  EXPECT_EQ(consent->shown.size(), 1u);
}

TEST_F(ServerCertificateTest, APinnedServerShowingAnotherCertificateIsRefused) {
  StartServer({});
  auto consent = std::make_shared<RecordingTrust>(true);
  SetCertificateTrust(consent);
  TConnectionProperties p = Login();
  p.CertificateFingerprint = "00:11:22:33";
  const std::string refused = Refusal(p);
  EXPECT_TRUE(Contains(refused, "shows a different certificate from the one trusted for it")) << refused;
  EXPECT_TRUE(Contains(refused, "00:11:22:33")) << refused;
  EXPECT_TRUE(consent->shown.empty());
  // Trusting any certificate checks nothing, a pin neither.
  p.TrustServerCertificate = true;
  EXPECT_EQ(Refusal(p), "");
}

TEST_F(ServerCertificateTest, ANameMismatchIsRefusedUnlessTheCertificateIsTrusted) {
  StartWithCertificate({"db.elsewhere.test"}, -3600, 86400);
  const ServerAddress address{"127.0.0.1", Server().port(), ""};
  auto consent = std::make_shared<RecordingTrust>(true);
  // The trust store vouches for the certificate, but it is for another name.
  try {
    VerifyServerCertificate("127.0.0.1," + std::to_string(Server().port()), address, {}, *consent,
                            folder_->path + "/c.pem");
    ADD_FAILURE() << "accepted";
  } catch (const SqlError& e) {
    EXPECT_TRUE(Contains(e.what(), "is for \"db.elsewhere.test\", not for \"127.0.0.1\"")) << e.what();
  }
  EXPECT_TRUE(consent->shown.empty());
  CertificatePolicy trusting;
  trusting.trustServerCertificate = true;
  EXPECT_NO_THROW(VerifyServerCertificate("127.0.0.1", address, trusting, *consent, folder_->path + "/c.pem"));
  // Strict never trusts blindly.
  trusting.mode = EncryptMode::Strict;
  EXPECT_THROW(VerifyServerCertificate("127.0.0.1", address, trusting, *consent, folder_->path + "/c.pem"), SqlError);

  SetCertificateTrust(consent);
  TConnectionProperties p = ByAddress();
  p.TrustServerCertificate = true;
  EXPECT_EQ(Refusal(p), "");
}

TEST_F(ServerCertificateTest, AnExpiredCertificateIsRefusedEvenWhenPinned) {
  StartWithCertificate({"localhost"}, -2 * 86400, -86400);
  auto consent = std::make_shared<RecordingTrust>(true);
  SetCertificateTrust(consent);
  const std::string refused = Refusal(Login());
  EXPECT_TRUE(Contains(refused, "the server's certificate expired on")) << refused;
  EXPECT_TRUE(consent->shown.empty());
}

// A relay in front of the pinned server that sends some connections to a second server
// with a certificate of its own.
TEST_F(ServerCertificateTest, AConnectionIsJudgedByTheCertificateOfItsOwnHandshake) {
  standin::testing::StandinOptions same;
  same.sa_password = "Relay-Test-Pass1";
  StartServer(same);
  standin::testing::StandinServer other(same);  // its own self-signed certificate
  other.Start();
  const int pinned = Server().port(), intruder = other.port();
  auto consent = std::make_shared<RecordingTrust>(true);
  SetCertificateTrust(consent);
  {
    SqlConnection c(Login());
    c.Open();
  }
  ASSERT_EQ(consent->shown.size(), 1u);
  const std::string pin = consent->shown[0].sha256;

  struct Case {
    const char* name;
    standin::testing::LoopbackRelay::Route route;  // by connection: the session's own first
    bool trustServerCertificate;
    std::string refusal;  // a part of it; empty: it connects
  };
  const std::vector<Case> cases = {
      {"unchanged", [&](int) { return pinned; }, false, ""},
      {"caught", [&](int n) { return n == 0 ? intruder : pinned; }, false,
       "shows a different certificate from the one trusted for it"},
      {"caught after the session's connection", [&](int n) { return n == 0 ? pinned : intruder; }, false, ""},
      {"trusting any certificate", [&](int) { return intruder; }, true, ""},
  };
  for (const Case& c : cases) {
    standin::testing::LoopbackRelay relay(c.route);
    TConnectionProperties p = Login("127.0.0.1," + std::to_string(relay.port()));
    p.CertificateFingerprint = pin;
    p.TrustServerCertificate = c.trustServerCertificate;
    const std::string refused = Refusal(p);
    if (c.refusal.empty()) {
      EXPECT_EQ(refused, "") << c.name;
      continue;
    }
    EXPECT_TRUE(Contains(refused, c.refusal)) << c.name << ": " << refused;
    EXPECT_TRUE(Contains(refused, pin)) << c.name << ": " << refused;
    EXPECT_TRUE(Contains(refused, "refused by this client")) << c.name << ": " << refused;
  }
  EXPECT_EQ(consent->shown.size(), 1u);  // a pinned server is never asked about again

  // A certificate the user is asked about is shown from a probe; the session must meet it.
  auto asked = std::make_shared<RecordingTrust>(true);
  SetCertificateTrust(asked);
  standin::testing::LoopbackRelay relay([&](int n) { return n == 1 ? intruder : pinned; });
  const std::string refused = Refusal(Login("127.0.0.1," + std::to_string(relay.port())));
  EXPECT_EQ(asked->shown.size(), 1u);
  EXPECT_TRUE(Contains(refused, "the connection met a certificate other than the one trusted")) << refused;
}

// Answers pre-login without offering encryption, as a server without a certificate does.
class ClearServer {
 public:
  ClearServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[512];
      ::recv(client, request, sizeof request, 0);
      const unsigned char reply[] = {0x04, 0x01, 0x00, 0x0F, 0, 0, 1, 0, 0x01, 0x00, 0x06, 0x00, 0x01, 0xFF, 0x02};
      ::send(client, reply, sizeof reply, MSG_NOSIGNAL);
      ::close(client);
    });
  }
  ~ClearServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::thread thread_;
};

TEST(ServerCertificateNoTlsTest, AServerWithoutTlsIsRefusedUnlessEncryptionIsOptional) {
  RecordingTrust trust(true);
  {
    ClearServer server;
    try {
      VerifyServerCertificate("db", {"127.0.0.1", server.port(), ""}, {}, trust);
      ADD_FAILURE() << "accepted";
    } catch (const SqlError& e) {
      EXPECT_TRUE(Contains(e.what(), "the server offers no encryption (no TLS)")) << e.what();
    }
  }
  ClearServer server;
  CertificatePolicy optional;
  optional.mode = EncryptMode::Optional;
  const AcceptedCertificate accepted = VerifyServerCertificate("db", {"127.0.0.1", server.port(), ""}, optional, trust);
  EXPECT_EQ(accepted.fingerprint, "");
  EXPECT_FALSE(accepted.driverTrust);
}

}  // namespace
}  // namespace jobs
