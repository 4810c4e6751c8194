// The agent's options and credentials in a private machine key store.
#include <gtest/gtest.h>

#include <fstream>

#include "agent/AgentError.h"
#include "agent/host/AgentOptions.h"
#include "agent/tests/AgentTestFolders.h"
#include "platform/DataProtection.h"
#include "platform/Files.h"

using namespace agent;

namespace {

jobs::TOption OptionsFor(const std::string& Instance) {
  jobs::TOption options;
  SetInstance(options, Instance);
  return options;
}

// Every setting gets a value unlike its default, with non-ASCII bytes and a quote in both secrets,
// so a round trip shows any field that is dropped, reset or mangled.
jobs::TOption Filled(const std::string& Instance) {
  jobs::TOption options = OptionsFor(Instance);
  options.BackupFolder = "/srv/backup";
  options.BackupFilename = "<database>_<type>_<datetime>.akb";
  options.LogFolder = "/srv/arkwell-log";
  options.BackupDelete = true;
  options.BackupDeleteHours = 12;
  options.BackupDeleteOptions = 2;
  options.SMTPServer = "mail.example.com";
  options.SMTPPort = 2525;
  options.SMTPAccount = "agent";
  options.SMTPPassword = "p\xC3\xA4ss'word";
  options.SMTPSender = "arkwell@example.com";
  options.S3Endpoint = "http://127.0.0.1:7480";
  options.S3Region = "eu-west-1";
  options.S3AccessKey = "AKIDEXAMPLE";
  options.S3SecretKey = "wJalr/s3cr\xC3\xA9t+key";
  return options;
}

// Compares only the persisted settings, not the instance name, key or public key.
void ExpectSameSettings(const jobs::TOption& A, const jobs::TOption& B) {
  EXPECT_EQ(A.BackupFolder, B.BackupFolder);
  EXPECT_EQ(A.BackupFilename, B.BackupFilename);
  EXPECT_EQ(A.LogFolder, B.LogFolder);
  EXPECT_EQ(A.BackupDelete, B.BackupDelete);
  EXPECT_EQ(A.BackupDeleteHours, B.BackupDeleteHours);
  EXPECT_EQ(A.BackupDeleteOptions, B.BackupDeleteOptions);
  EXPECT_EQ(A.SMTPServer, B.SMTPServer);
  EXPECT_EQ(A.SMTPPort, B.SMTPPort);
  EXPECT_EQ(A.SMTPAccount, B.SMTPAccount);
  EXPECT_EQ(A.SMTPPassword, B.SMTPPassword);
  EXPECT_EQ(A.SMTPSender, B.SMTPSender);
  EXPECT_EQ(A.S3Endpoint, B.S3Endpoint);
  EXPECT_EQ(A.S3Region, B.S3Region);
  EXPECT_EQ(A.S3AccessKey, B.S3AccessKey);
  EXPECT_EQ(A.S3SecretKey, B.S3SecretKey);
}

}  // namespace

// The default instance ("") is stored under the lower-case (local) subkey, while a named instance
// keeps its name as written.
TEST(AgentOptions, InstanceKeys) {
  jobs::TOption options = OptionsFor("");
  EXPECT_EQ(options.FInstanceName, "");
  EXPECT_EQ(options.FInstanceKey, "(local)");
  EXPECT_EQ(OptionsKeyPath(options.FInstanceKey),
            "Software\\Norvale Software\\Arkwell Manager\\InstalledInstances\\(local)\\Options");
  options = OptionsFor("SQL2019");
  EXPECT_EQ(options.FInstanceName, "SQL2019");
  EXPECT_EQ(options.FInstanceKey, "SQL2019");
}

// Loading from an empty store resets a field set beforehand (SMTPServer) to its default, creates
// the Options key and puts the log folder in the instance's own data folder, the data folder +
// "/(local)/".
TEST(AgentOptions, FreshKeyGivesDefaultsInTheInstancesOwnFolder) {
  AgentTestFolders folders;
  jobs::TOption options = OptionsFor("");
  options.SMTPServer = "left over";
  LoadFromRegistry(options, folders.Machine());
  jobs::TOption defaults = OptionsFor("");
  defaults.LogFolder = options.LogFolder;
  ExpectSameSettings(options, defaults);
  EXPECT_EQ(options.SMTPServer, "");
  EXPECT_EQ(options.LogFolder, folders.DataDir() + "/(local)/");
  EXPECT_TRUE(folders.Machine().KeyExists(OptionsKeyPath("(local)")));
  EXPECT_EQ(options.FAgentPublicKey, platform::AgentPublicKeyText());
}

TEST(AgentOptions, SavedOptionsLoadBackPerInstanceWithTheMailPasswordAndSecretKeyProtected) {
  AgentTestFolders folders;
  // Both instances are saved, then Sales again with another backup folder, showing that each
  // instance reads only its own key and that the last save wins.
  for (const std::string instance : {"", "Sales"}) SaveToRegistry(Filled(instance), folders.Machine());
  jobs::TOption other = Filled("Sales");
  other.BackupFolder = "/srv/sales";
  SaveToRegistry(other, folders.Machine());

  jobs::TOption local = OptionsFor("");
  LoadFromRegistry(local, folders.Machine());
  ExpectSameSettings(local, Filled(""));
  jobs::TOption sales = OptionsFor("Sales");
  LoadFromRegistry(sales, folders.Machine());
  ExpectSameSettings(sales, other);

  const auto key = folders.Machine().OpenKey(OptionsKeyPath("(local)"), false);
  // Each secret must be stored with the "AKP1:" prefix and contain no fragment of its clear text.
  for (const auto& [value, clear] : {std::pair{"SMTPPassword", "ss'word"}, std::pair{"S3SecretKey", "s3cr"}}) {
    const std::string stored = key->ReadString(value);
    EXPECT_EQ(stored.rfind("AKP1:", 0), 0u) << value;
    EXPECT_EQ(stored.find(clear), std::string::npos) << value;
  }
  // The store's file is also searched as raw bytes, so the secrets appear nowhere in it, not only
  // not in the values read back.
  const auto raw = platform::ReadWholeFile(folders.Machine().FilePath());
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("ss'word"), std::string::npos);
  EXPECT_EQ(raw->find("s3cr"), std::string::npos);
}

// A value without the prefix is taken as clear text and the integer and empty folder are read as
// written; the next save rewrites the password protected, and loading it back still gives the
// clear text.
TEST(AgentOptions, EarlierPlainMailPasswordIsReadAndProtectedAtTheNextSave) {
  AgentTestFolders folders;
  const platform::RegistryKey key = *folders.Machine().OpenKey(OptionsKeyPath("(local)"), true);
  key.WriteString("SMTPPassword", "plain old");
  key.WriteString("LogFolder", "");
  key.WriteInteger("SMTPPort", 587);
  jobs::TOption options = OptionsFor("");
  LoadFromRegistry(options, folders.Machine());
  EXPECT_EQ(options.SMTPPassword, "plain old");
  EXPECT_EQ(options.SMTPPort, 587);
  EXPECT_EQ(options.LogFolder, folders.DataDir() + "/(local)/");  // an empty folder is the default one
  SaveToRegistry(options, folders.Machine());
  EXPECT_NE(key.ReadString("SMTPPassword"), "plain old");
  LoadFromRegistry(options, folders.Machine());
  EXPECT_EQ(options.SMTPPassword, "plain old");
}

TEST(AgentOptions, LogFolderOfAnEmptySettingIsTheDefault) {
  AgentTestFolders folders;
  jobs::TOption options = OptionsFor("Sales");
  options.LogFolder = "";
  EXPECT_EQ(LogFolderOf(options), folders.DataDir() + "/Sales/");
  options.LogFolder = "/srv/log";
  EXPECT_EQ(LogFolderOf(options), "/srv/log/");
}

// Each kind of failure has its own exception: a value of the wrong type raises KeyStoreError, a
// protected value that cannot be unprotected raises DataProtectionError, and an unusable store
// raises EAgentError on both save and load.
TEST(AgentOptions, FailuresRaise) {
  AgentTestFolders folders;
  const platform::RegistryKey key = *folders.Machine().OpenKey(OptionsKeyPath("(local)"), true);
  key.WriteString("BackupDeleteHours", "twelve");
  jobs::TOption options = OptionsFor("");
  EXPECT_THROW(LoadFromRegistry(options, folders.Machine()), platform::KeyStoreError);

  key.DeleteValue("BackupDeleteHours");
  key.WriteString("SMTPPassword", "AKP1:damaged");
  EXPECT_THROW(LoadFromRegistry(options, folders.Machine()), platform::DataProtectionError);

  // A store that cannot be written: its folder is a plain file.
  std::ofstream(folders / "blocker") << "x";
  // "blocker" exists as a plain file, so the store's folder blocker/registry can never be created.
  const platform::KeyStore broken(folders / "blocker/registry");
  EXPECT_THROW(SaveToRegistry(Filled(""), broken), EAgentError);
  EXPECT_THROW(LoadFromRegistry(options, broken), EAgentError);
}

// A protected Login value decodes to the clear fields, and so does the earlier form built below.
TEST(LoginValue, DecodesProtectedAndEarlierScrambledForms) {
  AgentTestFolders folders;
  const std::string fields = std::string("svc\xFF") + "pw\xFF" + "sa\xFF" + "secret\xFF";
  EXPECT_EQ(DecodeLoginValue(platform::Protect(fields, platform::ProtectionScope::Machine)), fields);

  // Builds the earlier form as two upper-case hex digits per byte after XOR with the constant
  // shown; the 17 bytes of fields become 34 digits.
  std::string scrambled;
  char pair[3];
  for (unsigned char c : fields) {
    std::snprintf(pair, sizeof pair, "%02X", c ^ 0x5A);
    scrambled += pair;
  }
  EXPECT_EQ(DecodeLoginValue(scrambled), fields);
  EXPECT_EQ(DecodeLoginValue(scrambled + "7"), fields);  // an odd last digit is ignored
  // Empty text decodes to empty, non-hex digits raise EAgentError, and a damaged protected value
  // raises DataProtectionError.
  EXPECT_EQ(DecodeLoginValue(""), "");
  EXPECT_THROW(DecodeLoginValue("zz"), EAgentError);
  EXPECT_THROW(DecodeLoginValue("AKP1:broken"), platform::DataProtectionError);
}
