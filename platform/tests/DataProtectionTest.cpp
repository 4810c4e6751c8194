/*
 * Checks that values protected under the machine or user scope open only with that scope's key,
 * that damaged, foreign or unknown-format text gives a fixed message, and that values sealed to
 * the agent's public key open only with that agent's key. The fixture points both key folders at a
 * fresh temporary folder through environment variables, so each test makes its own keys, and
 * switching the machine folder name gives a second machine key.
 */
#include "platform/DataProtection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TempFolder.h"

using platform::DataProtectionError;
using platform::ProtectionScope;

namespace {

// Points the machine and user folders at private folders for one test.
class DataProtectionTest : public ::testing::Test {
 protected:
  // Every test starts in machine folder "machine-a"; TearDown clears both variables so later tests
  // do not see them.
  void SetUp() override { UseFolders("a"); }
  void TearDown() override {
    ::unsetenv("ARKWELL_CONFIG_DIR");
    ::unsetenv("ARKWELL_USER_CONFIG_DIR");
  }
  // Changing only the machine folder gives a new machine key while the user folder stays; tests
  // switch back to "a" to reach the first key again.
  void UseFolders(const std::string& machine) {
    ::setenv("ARKWELL_CONFIG_DIR", (dir_ / ("machine-" + machine)).c_str(), 1);
    ::setenv("ARKWELL_USER_CONFIG_DIR", (dir_ / "user").c_str(), 1);
  }
  // Returns the error's text, or "no error" when the call finished, so messages can be compared
  // exactly.
  std::string ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const DataProtectionError& e) {
      return e.what();
    }
    return "no error";
  }
  platform::testing::TempFolder dir_;
};

}  // namespace

TEST_F(DataProtectionTest, ProtectedValuesOpenOnlyInTheirOwnScope) {
  // The length is given so the embedded NUL and the text after it are kept; a round trip must
  // return all 21 bytes.
  const std::string secret("pa$$w0rd \0 with a NUL", 21);
  const std::string machine = platform::Protect(secret, ProtectionScope::Machine);
  const std::string user = platform::Protect(secret, ProtectionScope::User);
  EXPECT_EQ(machine.rfind("AKP1:", 0), 0u);
  // Not even the first 8 bytes of the secret may show in the output.
  EXPECT_EQ(machine.find(secret.substr(0, 8)), std::string::npos);
  EXPECT_NE(machine, platform::Protect(secret, ProtectionScope::Machine));  // a fresh nonce each time
  EXPECT_EQ(platform::Unprotect(machine, ProtectionScope::Machine), secret);
  EXPECT_EQ(platform::Unprotect(user, ProtectionScope::User), secret);
  EXPECT_EQ(platform::Unprotect(platform::Protect("", ProtectionScope::User), ProtectionScope::User), "");
  // A user-scope value must not open under the machine key.
  EXPECT_THROW(platform::Unprotect(user, ProtectionScope::Machine), DataProtectionError);

  struct stat st;
  // Protecting created the machine key file, and only its owner may read and write it.
  ASSERT_EQ(::stat((dir_ / "machine-a/protection.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataProtectionTest, DamagedOrForeignValuesGiveAClearError) {
  const std::string good = platform::Protect("secret", ProtectionScope::Machine);
  std::string flipped = good;
  // Changes one character of the encoded body past the prefix, so the text still decodes but no
  // longer opens.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // A value made under another machine key; the original key folder is back for the checks.
  UseFolders("b");
  const std::string foreign = platform::Protect("secret", ProtectionScope::Machine);
  UseFolders("a");
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "not a protected value (missing or unknown version prefix)"},
      {"secret", "not a protected value (missing or unknown version prefix)"},
      {"AKP2:" + good.substr(5), "not a protected value (missing or unknown version prefix)"},
      {"AKP1:", "protected value is damaged"},
      {"AKP1:not base64!", "protected value is damaged"},
      {"AKP1:" + good.substr(5, 20), "protected value is damaged"},
      {flipped, "protected value cannot be opened with this key (damaged, or protected on another machine or account)"},
      {good.substr(0, good.size() - 4), "protected value cannot be opened with this key (damaged, or protected on another machine or account)"},
      {foreign, "protected value cannot be opened with this key (damaged, or protected on another machine or account)"},
  };
  // Errors come in three stages: a missing or unknown prefix, then a body that does not decode or
  // is too short, then a body that decodes but does not open, the truncated and foreign values
  // included.
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { platform::Unprotect(c.text, ProtectionScope::Machine); }), c.error) << c.text;
}

// A key file of the wrong length already in place makes Protect fail with the file's path in the
// message, instead of protecting with its five bytes.
TEST_F(DataProtectionTest, AKeyFileOfTheWrongSizeIsReportedNotUsed) {
  std::filesystem::create_directories(dir_ / "machine-a");
  { std::ofstream(dir_ / "machine-a/protection.key") << "short"; }
  EXPECT_EQ(ErrorOf([] { platform::Protect("x", ProtectionScope::Machine); }),
            "damaged key file " + (dir_ / "machine-a/protection.key"));
}

// AgentPublicKeyText gives the same text on each call, so the key pair is kept; once the machine
// folder changes, the new agent's key differs and cannot open the earlier sealed value.
TEST_F(DataProtectionTest, SealedValuesOpenOnlyWithTheAgentsKey) {
  const std::string publicKey = platform::AgentPublicKeyText();
  EXPECT_EQ(publicKey, platform::AgentPublicKeyText());  // created once
  const std::string sealed = platform::SealForAgent(publicKey, "backup password");
  EXPECT_EQ(sealed.rfind("AKS1:", 0), 0u);
  EXPECT_EQ(platform::OpenSealed(sealed), "backup password");
  EXPECT_EQ(platform::OpenSealed(platform::SealForAgent(publicKey, "")), "");

  UseFolders("other-agent");
  const std::string otherKey = platform::AgentPublicKeyText();
  EXPECT_NE(otherKey, publicKey);
  EXPECT_EQ(ErrorOf([&] { platform::OpenSealed(sealed); }),
            "sealed value cannot be opened with this agent's key (damaged, or sealed for another agent)");

  // Texts with the wrong prefix, no prefix, an empty or too short body, or characters outside the
  // encoding are all refused with the same message.
  for (const std::string& bad : {std::string(""), std::string("AKK1:"), std::string("AKK1:AAAA"), "AKS1:" + otherKey.substr(5),
                                otherKey.substr(5), std::string("AKK1:%%%")})
    EXPECT_EQ(ErrorOf([&] { platform::SealForAgent(bad, "x"); }), "not a public key text") << bad;
  // Damaged sealed values must fail, whatever the message.
  for (const std::string& bad : {std::string(""), std::string("AKS1:"), std::string("AKS1:AAAA"), std::string("AKS1:?")})
    EXPECT_NE(ErrorOf([&] { platform::OpenSealed(bad); }), "no error") << bad;
  EXPECT_EQ(ErrorOf([] { platform::OpenSealed("plain"); }), "not a sealed value (missing or unknown version prefix)");
}
