/*
 * Tests the hex payload form of jobs and options and the protection of job passwords. A payload is
 * the saved document passed through StringToCompressedHex, and loading reverses that. Loading
 * raises PayloadError for bad hex or compression and EDocumentError for bad XML. The password test
 * points the configuration folder variable at a temporary folder, and switching it to another
 * folder stands for another agent with another key pair.
 */
#include "jobs/model/BackupInfo.h"
#include "jobs/model/HexPayload.h"
#include "jobs/model/JobPassword.h"
#include "jobs/model/Option.h"
#include "jobs/model/XmlDocument.h"
#include "platform/DataProtection.h"
#include "jobs/util/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace jobs;

TEST(Payload, JobTravelsAsUpperCaseHexAndComesBack) {
  TBackupInfo job;
  job.Name = "Nightly";
  job.BackupFolder = "/var/backups";
  job.VerifyFile = true;
  job.FDatabases.Add()->DatabaseName = "Sales";
  job.FDatabases.Items(0)->Selected = true;
  const std::string payload = job.SaveToPayload();
  EXPECT_EQ(payload.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Decoding the payload gives exactly the document bytes, so a payload is that document
  // compressed and hex-encoded.
  EXPECT_EQ(CompressedHexToString(payload), job.SaveToDocument());

  TBackupInfo read;
  // MoveTo is set before loading to show that the load resets it to the value held in the payload.
  read.MoveTo = true;
  read.LoadFromPayload(payload);
  // The ID comes from the payload, so the loaded job keeps the identity of the saved one.
  EXPECT_EQ(read.ID(), job.ID());
  EXPECT_FALSE(read.MoveTo);
  EXPECT_EQ(read.SaveToDocument(), job.SaveToDocument());
}

TEST(Payload, TextThatIsNoPayloadIsReported) {
  TBackupInfo job;
  EXPECT_THROW(job.LoadFromPayload("ZZ"), PayloadError);
  // Valid hex of a valid compressed text fails one step later, when that text is parsed as XML.
  EXPECT_THROW(job.LoadFromPayload(StringToCompressedHex("not xml")), EDocumentError);
  TOption options;
  EXPECT_THROW(options.LoadFromPayload("0102"), PayloadError);
}

TEST(Payload, OptionsComeBackAndAnEmptyTextKeepsThem) {
  TOption source;
  source.SMTPServer = "mail";
  source.SMTPPort = 2525;
  source.FAgentPublicKey = "AKK1:a2V5";
  TOption read;
  read.LoadFromPayload(source.SaveToPayload());
  EXPECT_EQ(read.SMTPServer, "mail");
  EXPECT_EQ(read.SMTPPort, 2525);
  EXPECT_EQ(read.FAgentPublicKey, "AKK1:a2V5");

  TOption fresh;
  // An empty payload is accepted and leaves every default in place, whereas an empty string given
  // to CompressedHexToString throws.
  fresh.LoadFromPayload("");
  EXPECT_EQ(fresh.SMTPPort, 25);
  EXPECT_EQ(fresh.BackupFilename, "<server>_<type>_<database>_<datetime>");
}

class JobPasswordTest : public ::testing::Test {
 protected:
  // Each test runs with the configuration folder variable pointing inside its own temporary
  // folder, and TearDown removes the variable afterwards.
  void SetUp() override { ::setenv("ARKWELL_CONFIG_DIR", (tmp_ / "machine").c_str(), 1); }
  void TearDown() override { ::unsetenv("ARKWELL_CONFIG_DIR"); }
  TempFolder tmp_;
};

TEST_F(JobPasswordTest, OnlyTheAgentOpensThePasswordOfAJob) {
  // The agent answers GetOptions with its key beside the settings.
  TOption agentOptions;
  agentOptions.FAgentPublicKey = AgentPublicKey();
  TOption consoleOptions;
  consoleOptions.LoadFromPayload(agentOptions.SaveToPayload());

  TBackupInfo job;
  job.UseEncryption = true;
  job.Password = ProtectJobPassword(consoleOptions.FAgentPublicKey, "s3cr'et");
  TRestoreFileInfo* file = job.FRestoreFiles.Add();
  file->FPassword = ProtectJobPassword(consoleOptions.FAgentPublicKey, "other");
  const std::string payload = job.SaveToPayload();
  // These are the first four password characters in UTF-16 LE. Finding them in the decoded
  // document would mean the password was stored as clear text.
  const std::string clearUtf16("s\0" "3\0" "c\0" "r\0", 8);
  EXPECT_EQ(CompressedHexToString(payload).find(clearUtf16), std::string::npos)
      << "no clear text in the document";

  TBackupInfo agentJob;
  agentJob.LoadFromPayload(payload);
  EXPECT_EQ(UnprotectJobPassword(agentJob.Password), "s3cr'et");
  EXPECT_EQ(UnprotectJobPassword(agentJob.FRestoreFiles.Items(0)->FPassword), "other");
  // An empty password stays empty in both directions, so no protected text is produced for it.
  EXPECT_EQ(ProtectJobPassword(consoleOptions.FAgentPublicKey, ""), "");
  EXPECT_EQ(UnprotectJobPassword(""), "");

  // Another agent (another key pair) cannot open it.
  ::setenv("ARKWELL_CONFIG_DIR", (tmp_ / "other-machine").c_str(), 1);
  // The stored password was sealed for the key under the first folder, so opening it under another
  // folder throws DataProtectionError.
  EXPECT_THROW(UnprotectJobPassword(agentJob.Password), platform::DataProtectionError);
}

}  // namespace
