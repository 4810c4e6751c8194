// TLS between the real clients and the real process: FreeTDS's tsql and ODBC driver and
// tedious (a TDS client of its own), with and without force_encryption.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/TlsProbe.h"
#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Output and exit status of a shell command, stdin from `input`.
std::pair<std::string, int> Shell(const std::string& command, const std::string& input = "") {
  char name[] = "/tmp/arkwell-encryption-input-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd >= 0) {
    std::ofstream(name) << input;
    ::close(fd);
  }
  FILE* p = ::popen(("{ timeout 60 " + command + "; } < " + name + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  int status = ::pclose(p);
  ::unlink(name);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string WithEncryption(const std::string& odbc, const std::string& level) {
  std::string text = odbc;
  text.replace(text.find("Encryption=require"), 18, "Encryption=" + level);
  return text;
}

// tsql with the server's configuration, its "encryption" line set to `level`.
std::pair<std::string, int> Tsql(const StandinServer& server, const std::string& level, const std::string& sql) {
  std::string conf = server.root() + "/freetds-" + level + ".conf";
  std::string settings = ReadAll(server.root() + "/freetds.conf");
  settings.replace(settings.find("encryption = require"), 20, "encryption = " + level);
  std::ofstream(conf) << settings;
  std::string command = server.tsql_command();
  command.replace(command.find("freetds.conf"), 12, "freetds-" + level + ".conf");
  return Shell(command, sql + "\ngo\nexit\n");
}

// tedious with `encrypt` (true, false or "strict") running one batch; it checks the
// server's certificate against the server's own (self-signed) one.
std::pair<std::string, int> Tedious(const StandinServer& server, const std::string& encrypt, const std::string& sql) {
  std::string input = server.root() + "/tedious-" + std::to_string(std::rand()) + ".json";
  std::ofstream(input) << "{\"port\": " << server.port() << ", \"encrypt\": " << encrypt << ", \"ca\": \""
                       << server.certificate_file() << "\", \"batches\": [\"" << sql << "\"]}\n";
  return Shell("env ARKWELL_CONFORMANCE_PASSWORD='" + server.sa_password() + "' NODE_PATH=" TEDIOUS_NODE_MODULES
               " node " TEDIOUS_RUNNER " " + input);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ForcedEncryptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StandinOptions options;
    options.force_encryption = true;
    server_ = new StandinServer(options);
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static StandinServer* server_;
};

StandinServer* ForcedEncryptionTest::server_ = nullptr;

TEST_F(ForcedEncryptionTest, EveryEncryptingClientConnectsAndRunsABatch) {
  auto [tsql, tsql_status] = Tsql(*server_, "require", "SELECT 40 + 2");
  EXPECT_EQ(tsql_status, 0) << tsql;
  EXPECT_TRUE(Contains(tsql, "42")) << tsql;

  // "request" asks for the login only; the forced server answers that it must be all.
  for (const char* level : {"require", "request"}) {
    OdbcSession db(WithEncryption(server_->odbc_connection_string(), level));
    ASSERT_TRUE(db.connected()) << level << ": " << db.error();
    ASSERT_TRUE(db.Execute("SELECT 40 + 2")) << db.error();
    EXPECT_EQ(db.Rows(), std::vector<std::string>{"42"}) << level;
  }

  for (const char* encrypt : {"true", "\"strict\""}) {
    auto [out, status] = Tedious(*server_, encrypt, "SELECT 40 + 2 AS answer");
    EXPECT_EQ(status, 0) << encrypt << ": " << out;
    EXPECT_TRUE(Contains(out, "[answer]\n42\n")) << encrypt << ": " << out;
  }
}

TEST_F(ForcedEncryptionTest, ClientsThatDoNotEncryptAreRefused) {
  auto [tsql, tsql_status] = Tsql(*server_, "off", "SELECT 40 + 2");
  EXPECT_FALSE(Contains(tsql, "42")) << tsql;

  OdbcSession db(WithEncryption(server_->odbc_connection_string(), "off"));
  EXPECT_FALSE(db.connected());

  auto [out, status] = Tedious(*server_, "false", "SELECT 40 + 2");
  EXPECT_EQ(status, 2) << out;
  EXPECT_TRUE(Contains(out, "requires encryption")) << out;
  EXPECT_TRUE(Contains(ReadAll(server_->log_file()), "refused: the client does not encrypt")) << server_->log_file();
}

TEST(StandinEncryptionTest, ANewInstallServesItsOwnCertificateAndStillTakesClearClients) {
  StandinServer server;
  server.Start();
  struct stat key{};
  ASSERT_EQ(::stat((server.data_dir() + "/certificate.key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);

  platform::TlsProbeRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.name = "localhost";
  request.trustFile = server.certificate_file();
  for (platform::TlsFraming framing : {platform::TlsFraming::kInsidePreLogin, platform::TlsFraming::kStrict}) {
    request.framing = framing;
    platform::TlsProbeResult seen = platform::ProbeServerCertificate(request);
    ASSERT_EQ(seen.outcome, platform::TlsProbeResult::Outcome::kShown) << seen.detail;
    EXPECT_TRUE(seen.chainTrusted) << seen.chainProblem;
    EXPECT_TRUE(seen.nameMatches);
    EXPECT_FALSE(seen.expired);
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(seen.certificate.subject, std::string("CN=") + host);
    EXPECT_EQ(seen.certificate.issuer, seen.certificate.subject);
    EXPECT_EQ(seen.certificate.sha256.size(), 32u * 3 - 1);
  }

  // Without force, a client that encrypts nothing, or only its login, is served as before;
  // sys.dm_exec_connections says TRUE only of a session encrypted as a whole (FreeTDS's
  // "request" asks for the login's encryption alone when the server does not insist).
  const std::string encrypt_option =
      "SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID";
  const std::pair<const char*, const char*> odbc_levels[] = {{"off", "FALSE"}, {"request", "FALSE"}, {"require", "TRUE"}};
  for (const auto& [level, shown] : odbc_levels) {
    OdbcSession db(WithEncryption(server.odbc_connection_string(), level));
    ASSERT_TRUE(db.connected()) << level << ": " << db.error();
    ASSERT_TRUE(db.Execute(encrypt_option)) << db.error();
    EXPECT_EQ(db.Rows(), std::vector<std::string>{shown}) << level;
  }
  const std::pair<const char*, const char*> tedious_modes[] = {{"false", "FALSE"}, {"true", "TRUE"}, {"\"strict\"", "TRUE"}};
  for (const auto& [mode, shown] : tedious_modes) {
    auto [out, status] = Tedious(server, mode, encrypt_option);
    EXPECT_EQ(status, 0) << mode << ": " << out;
    EXPECT_TRUE(Contains(out, std::string("[encrypt_option]\n") + shown + "\n")) << mode << ": " << out;
  }
}

// The client keeps the anchors it read only while their file stays as it was: a file
// replaced by other anchors at the same path is read anew by the next check.
TEST(StandinEncryptionTest, AReplacedTrustFileIsReadAnewByTheNextCheck) {
  StandinServer server;
  server.Start();
  const std::string other = server.root() + "/other.pem", trust = server.root() + "/trust.pem";
  auto [made, status] = Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other -keyout " +
                              server.root() + "/other.key -out " + other);
  ASSERT_EQ(status, 0) << made;
  const auto placeAs = [&](const std::string& anchors) {
    const std::string next = trust + ".next";
    std::ofstream(next) << ReadAll(anchors);
    ASSERT_EQ(std::rename(next.c_str(), trust.c_str()), 0);
  };
  platform::TlsProbeRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.name = "localhost";
  request.trustFile = trust;
  const std::pair<const std::string*, bool> steps[] = {
      {&other, false}, {&other, false}, {nullptr, true}, {nullptr, true}, {&other, false}};
  for (const auto& [anchors, trusted] : steps) {
    placeAs(anchors != nullptr ? *anchors : server.certificate_file());
    const platform::TlsProbeResult seen = platform::ProbeServerCertificate(request);
    ASSERT_EQ(seen.outcome, platform::TlsProbeResult::Outcome::kShown) << seen.detail;
    EXPECT_EQ(seen.chainTrusted, trusted) << (anchors != nullptr ? "other anchors" : "the server's own");
  }
}

}  // namespace
}  // namespace standin::testing
