/*
 * Tests ParseSettings and CheckSettings. The fixture writes one temporary settings file per
 * process and clears ARKWELL_SA_PASSWORD before each case, so a password in the caller's
 * environment cannot change results. The cases cover file versus command-line precedence, defaults
 * and the environment password, certificate paths and yes/no values, each refusal message, and the
 * required settings.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "standin/server/Settings.h"

namespace standin::server {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ARKWELL_SA_PASSWORD");
    // ctest runs each case in its own process at once: one file per process.
    path_ = ::testing::TempDir() + "/standin-settings-" + std::to_string(::getpid()) + ".conf";
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void WriteFile(const std::string& text) { std::ofstream(path_) << text; }
  // The help flag is thrown away, since no case here passes --help.
  bool Parse(std::vector<std::string> args, Settings* s, std::string* error) {
    bool help = false;
    return ParseSettings(args, s, error, &help);
  }
  std::string path_;
};

TEST_F(SettingsTest, CommandLineWinsOverTheFileWhereverConfigStands) {
  // The padded " data_dir = /tmp/a " line checks trimming, and "p;w=d" checks that '=' inside a
  // value survives.
  WriteFile("# comment\ninstance_name = FILEINST\nport = 1500\n data_dir = /tmp/a \nsa_password = p;w=d\n");
  Settings s;
  std::string error;
  // --port 0 comes before --config yet still beats the file's 1500, because the file is read in a
  // first pass.
  ASSERT_TRUE(Parse({"--port", "0", "--config", path_, "--instance-name", "CLI"}, &s, &error)) << error;
  EXPECT_EQ(s.instance_name, "CLI");
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.data_dir, "/tmp/a");
  EXPECT_EQ(s.sa_password, "p;w=d");
  EXPECT_EQ(CheckSettings(s), "");
}

TEST_F(SettingsTest, DefaultsAndThePasswordFromTheEnvironment) {
  ::setenv("ARKWELL_SA_PASSWORD", "from env", 1);
  Settings s;
  std::string error;
  ASSERT_TRUE(Parse({"--data-dir", "/tmp/b"}, &s, &error)) << error;
  EXPECT_EQ(s.instance_name, "MSSQLSERVER");
  EXPECT_EQ(s.port, 1433);
  EXPECT_EQ(s.sa_password, "from env");
  // The certificate lives in the data folder unless named; the whole session must be encrypted.
  EXPECT_EQ(CertificateFile(s), "/tmp/b/certificate.pem");
  EXPECT_EQ(KeyFile(s), "/tmp/b/certificate.key");
  EXPECT_TRUE(s.force_encryption);
}

TEST_F(SettingsTest, TheCertificateAndForcedEncryptionComeFromTheFile) {
  WriteFile("data_dir = /tmp/c\ncertificate_file = /etc/ssl/db.pem\nkey_file = /etc/ssl/db.key\nforce_encryption = yes\n");
  Settings s;
  std::string error;
  ASSERT_TRUE(Parse({"--config", path_}, &s, &error)) << error;
  EXPECT_EQ(CertificateFile(s), "/etc/ssl/db.pem");
  EXPECT_EQ(KeyFile(s), "/etc/ssl/db.key");
  EXPECT_TRUE(s.force_encryption);
  // s is reused: the file sets force_encryption to yes again, then "--force-encryption off" turns
  // it off.
  ASSERT_TRUE(Parse({"--config", path_, "--force-encryption", "off"}, &s, &error)) << error;
  EXPECT_FALSE(s.force_encryption);
}

TEST_F(SettingsTest, RefusesWhatItCannotUse) {
  WriteFile("no equals sign here\n");
  struct Case {
    std::vector<std::string> args;
    const char* error_part;
  };
  // Each case must fail and leave an error that contains error_part.
  const Case cases[] = {
      {{"--sa-password", "x"}, "not taken from the command line"},
      {{"--bogus", "1"}, "unknown option: --bogus"},
      {{"--port", "70000"}, "not a port number"},
      {{"--port", "12ab"}, "not a port number"},
      {{"--port"}, "missing value"},
      {{"--config", "/nonexistent/file"}, "cannot read"},
      {{"--config", path_}, ":1: expected key = value"},
      {{"stray"}, "unknown option: stray"},
      {{"--force-encryption", "maybe"}, "expected yes or no: maybe"},
  };
  for (const Case& c : cases) {
    // A fresh Settings per case keeps one case's partial parse from affecting the next.
    Settings s;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &s, &error)) << c.error_part;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST_F(SettingsTest, AStartWithoutPasswordOrDataFolderIsRefused) {
  Settings s;
  // With nothing set, the data folder is reported first. Once data_dir is set the password is
  // next, and the instance name already has a default.
  EXPECT_NE(CheckSettings(s).find("data folder"), std::string::npos);
  s.data_dir = "/tmp/c";
  EXPECT_NE(CheckSettings(s).find("no sa password"), std::string::npos);
}

}  // namespace
}  // namespace standin::server
