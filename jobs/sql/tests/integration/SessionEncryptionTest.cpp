// The whole-session encryption of Mandatory and Strict connections against the real
// stand-in: a relay that rewrites the pre-login's ENCRYPT byte both ways (so that the server
// and the client each see "login only") gets no statement and no password in the clear,
// whoever connects; a relay that leaves it alone sees only TLS, TLS first for Strict; and
// the tunnel's port takes no connection of another process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StandinFixture.h"
#include "jobs/sql/DriverTrust.h"
#include "jobs/sql/ServerCertificate.h"
#include "jobs/sql/SqlConnection.h"
#include "jobs/sql/SqlError.h"
#include "platform/TdsTunnel.h"
#include "jobs/util/tests/TempFolder.h"
#include "standin/testing/LoopbackRelay.h"

namespace jobs {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Consents to every certificate, as a user who pinned the server.
class Consent : public CertificateTrust {
 public:
  bool TrustCertificate(const std::string&, const platform::CertificateInfo&, const std::string&) override { return true; }
};

class SessionEncryptionTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    UseDriverTrustFolder(driverFolder_ / "tds");
  }
  void TearDown() override { SetCertificateTrust(nullptr); }

  // Opens `p` and runs a batch naming `marker` whose answer (over 200 KB) outgrows any one
  // read of the tunnel; the refusal, or "" with the marker read back.
  static std::string Run(const TConnectionProperties& p, const std::string& marker, std::string* value) {
    try {
      SqlConnection c(p);
      std::string sql = "SELECT '" + marker + "' AS m";
      for (int i = 0; i < 25; ++i) sql += ", REPLICATE('x', 8000) AS c" + std::to_string(i);
      SqlConnection::BatchResult result = c.RunBatch(sql, 0);
      if (!result.resultSets.empty() && !result.resultSets[0].rows.empty()) {
        const std::vector<SqlValue>& row = result.resultSets[0].rows[0];
        *value = row[0].s;
        EXPECT_EQ(row.size(), 26u);
        for (size_t i = 1; i < row.size(); ++i) EXPECT_EQ(row[i].s, std::string(8000, 'x'));
      }
      return "";
    } catch (const SqlError& e) {
      return e.what();
    }
  }

  TempFolder driverFolder_;
};

TEST_F(SessionEncryptionTest, ARelayThatRewritesEncryptionBothWaysGetsNothingAfterTheLoginInTheClear) {
  struct Case {
    const char* name;
    bool forceEncryption;  // of the server
    bool checkCertificates;  // a process that checks them (the console, the command line)
    bool trustServerCertificate;
  };
  const Case cases[] = {
      {"unchecked client, server offering encryption", false, false, false},
      {"unchecked client, server forcing encryption", true, false, false},
      {"pinning client", false, true, false},
      {"client trusting any certificate", true, true, true},
  };
  for (const Case& c : cases) {
    standin::testing::StandinOptions options;
    options.force_encryption = c.forceEncryption;
    StartServer(options);
    SetCertificateTrust(c.checkCertificates ? std::make_shared<Consent>() : nullptr);
    standin::testing::LoopbackRelay relay(Server().port());
    relay.RewriteEncryption(0x00);  // ENCRYPT_OFF, both ways
    TConnectionProperties p = Login("127.0.0.1," + std::to_string(relay.port()));
    p.TrustServerCertificate = c.trustServerCertificate;
    const std::string marker = "downgrade_marker_51c2";
    std::string value;
    const std::string refused = Run(p, marker, &value);
    EXPECT_TRUE(Contains(refused, "would encrypt only the login")) << c.name << ": " << refused;
    EXPECT_TRUE(Contains(refused, "refused by this client")) << c.name << ": " << refused;
    const std::string captured = relay.captured();
    EXPECT_FALSE(Contains(captured, Utf16(marker))) << c.name << ": the batch went in the clear";
    EXPECT_FALSE(Contains(captured, Utf16(Server().sa_password()))) << c.name;
  }
}

TEST_F(SessionEncryptionTest, ARelayThatLeavesThePreLoginAloneSeesOnlyTls) {
  for (const EncryptMode mode : {EncryptMode::Mandatory, EncryptMode::Strict}) {
    standin::testing::LoopbackRelay relay(Server().port());
    TConnectionProperties p = Login("127.0.0.1," + std::to_string(relay.port()));
    p.EncryptConnection = mode;
    p.TrustServerCertificate = mode != EncryptMode::Strict;  // Strict checks: the console's consent pins
    SetCertificateTrust(mode == EncryptMode::Strict ? std::make_shared<Consent>() : nullptr);
    const std::string marker = "session_marker_8d4e";
    std::string value;
    ASSERT_EQ(Run(p, marker, &value), "") << static_cast<int>(mode);
    EXPECT_EQ(value, marker);
    const std::string captured = relay.captured();
    EXPECT_FALSE(Contains(captured, Utf16(marker)));
    EXPECT_FALSE(Contains(captured, std::string(200, 'x')));
    EXPECT_FALSE(Contains(captured, Utf16(Server().sa_password())));
    // Strict opens with a TLS record, before any TDS packet; the others with pre-login.
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(captured[0], mode == EncryptMode::Strict ? '\x16' : '\x12');
  }
}

TEST_F(SessionEncryptionTest, TheTunnelsPortTakesNoConnectionOfAnotherProcess) {
  platform::TdsTunnel tunnel;
  platform::TlsProbeRequest request;
  request.host = "127.0.0.1";
  request.port = Server().port();
  request.name = "localhost";
  ASSERT_EQ(tunnel.Open(request).outcome, platform::TlsProbeResult::Outcome::kShown);
  const int port = tunnel.Serve(10000);
  const auto connect = [port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    // A pre-login (VERSION and ENCRYPTION OFF); the tunnel answers only its own process.
    const unsigned char preLogin[] = {0x12, 0x01, 0x00, 0x1A, 0, 0, 1, 0, 0x00, 0x00, 0x0B, 0x00, 0x06,
                                      0x01, 0x00, 0x11, 0x00, 0x01, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0x00};
    ::send(fd, preLogin, sizeof preLogin, MSG_NOSIGNAL);
    char answer[64];
    const ssize_t n = ::recv(fd, answer, sizeof answer, 0);  // ends when the tunnel closes or answers
    ::close(fd);
    return n > 0 ? static_cast<int>(static_cast<unsigned char>(answer[0])) : 0;
  };
  const pid_t child = ::fork();
  if (child == 0) ::_exit(connect());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process was answered";
  EXPECT_EQ(connect(), 0x04) << "this process was not answered";
}

}  // namespace
}  // namespace jobs
