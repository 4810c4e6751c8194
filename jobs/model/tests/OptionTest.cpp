/*
 * Tests how TOption is written to and read from its UTF-16 XML document. The tests cover the exact
 * bytes of a fresh default set, a round trip of every field including text that needs escaping,
 * and the reader's rules for booleans and numbers. They also cover the rejection of documents
 * without Options/Data and a default BackupFolder taken from a provider. Utf16Bytes builds the
 * input and AsciiOf turns failures into readable text.
 */
#include "jobs/model/Option.h"
#include "jobs/model/XmlDocument.h"
#include "DocumentTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace jobs;

// The declaration written before the root element in the expected bytes.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

TEST(OptionDocument, FreshOptionsGoldenBytes) {
  const TOption fresh;
  const std::string expected = Utf16Bytes(
      kDeclaration +
      "<Options><Data><BackupFolder></BackupFolder><BackupFilename>&lt;server&gt;_&lt;type&gt;_&lt;database&gt;_&lt;"
      "datetime&gt;</BackupFilename><LogFolder></LogFolder><BackupDelete>False</BackupDelete><BackupDeleteHours>60"
      "</BackupDeleteHours><BackupDeleteOptions>1</BackupDeleteOptions><SMTPServer></SMTPServer><SMTPPort>25</SMTPPort>"
      "<SMTPAccount></SMTPAccount><SMTPPassword></SMTPPassword><SMTPSender></SMTPSender></Data></Options>");
  const std::string bytes = fresh.SaveToDocument();
  // Comparing the ASCII views first gives a readable difference when the text differs. The byte
  // comparison that follows also catches the byte order mark and any non-ASCII output.
  EXPECT_EQ(AsciiOf(bytes), AsciiOf(expected));
  EXPECT_EQ(bytes, expected);
}

TEST(OptionDocument, FullRoundTrip) {
  TOption source;
  // Non-ASCII letters, an ampersand and angle brackets exercise both escaping and the UTF-16
  // encoding of characters outside ASCII.
  source.BackupFolder = "/var/opt/backups/Ünïcode & <x>";
  source.BackupFilename = "<database>_<num>";
  source.LogFolder = "/var/lib/arkwell";
  source.BackupDelete = true;
  source.BackupDeleteHours = 3;
  source.BackupDeleteOptions = 2;
  source.SMTPServer = "mail.example.com";
  source.SMTPPort = 587;
  source.SMTPAccount = "agent";
  source.SMTPPassword = "pa\"ss'word";
  source.SMTPSender = "agent@example.com";
  source.S3Endpoint = "https://store.example.com:9000";
  source.S3Region = "eu-west-1";
  source.S3AccessKey = "AKIDEXAMPLE";
  source.S3SecretKey = "AKS1:c2VhbGVk";
  TOption read;
  // These are set before loading to show that LoadFromDocument leaves them untouched.
  read.FInstanceName = "INST";
  read.FInstanceKey = "INST";
  read.LoadFromDocument(source.SaveToDocument());
  // Saving what was read must give identical bytes, so no field is lost or altered along the way.
  EXPECT_EQ(read.SaveToDocument(), source.SaveToDocument());
  EXPECT_EQ(read.BackupFolder, source.BackupFolder);
  EXPECT_EQ(read.SMTPPassword, source.SMTPPassword);
  EXPECT_EQ(read.S3Endpoint, source.S3Endpoint);
  EXPECT_EQ(read.S3SecretKey, source.S3SecretKey);
  EXPECT_EQ(read.SMTPPort, 587);
  EXPECT_TRUE(read.BackupDelete);
  EXPECT_EQ(read.FInstanceName, "INST") << "instance fields are not in the document";
}

TEST(OptionDocument, ReaderRules) {
  // Each case loads only the given Data children. Any element left out reads as zero, false or
  // empty rather than as its fresh default, as port 0 instead of 25 shows. "yes" and "t" read
  // true, while "No" and "1" read false. Numbers must be whole 32-bit integers; surrounding spaces
  // are allowed, but "25a", "x" and 99999999999 all read 0.
  const struct {
    const char* name;
    std::string data;
    int port;
    bool deleteOld;
    int hours;
  } cases[] = {
      {"missing port reads 0, not 25", "<BackupDeleteHours>5</BackupDeleteHours>", 0, false, 5},
      {"yes reads true", "<BackupDelete>yes</BackupDelete><SMTPPort>26</SMTPPort>", 26, true, 0},
      {"lower-case t reads true", "<BackupDelete>t</BackupDelete>", 0, true, 0},
      {"No reads false", "<BackupDelete>No</BackupDelete>", 0, false, 0},
      {"other text reads false", "<BackupDelete>1</BackupDelete>", 0, false, 0},
      {"number with text reads 0", "<SMTPPort>25a</SMTPPort><BackupDeleteHours>x</BackupDeleteHours>", 0,
       false, 0},
      {"number beyond 32 bits reads 0", "<SMTPPort>99999999999</SMTPPort>", 0, false, 0},
      {"negative number", "<SMTPPort> -7 </SMTPPort>", -7, false, 0},
  };
  for (const auto& c : cases) {
    TOption o;
    o.LoadFromDocument(Utf16Bytes("<Options><Data>" + c.data + "</Data></Options>"));
    EXPECT_EQ(o.SMTPPort, c.port) << c.name;
    EXPECT_EQ(o.BackupDelete, c.deleteOld) << c.name;
    EXPECT_EQ(o.BackupDeleteHours, c.hours) << c.name;
    // BackupFilename has a non-empty default, so an empty result shows that a missing element
    // clears it.
    EXPECT_EQ(o.BackupFilename, "") << c.name;
  }
}

TEST(OptionDocument, DocumentWithoutDataOrNotXmlIsRejectedAndChangesNothing) {
  // The inputs are a root without Data, a Data element with no Options root, unclosed elements,
  // and bytes that are not UTF-16 XML at all.
  for (const std::string& bytes : {Utf16Bytes("<Options><Other/></Options>"), Utf16Bytes("<Data/>"),
                                   Utf16Bytes("<Options><Data>"), std::string("garbage")}) {
    TOption o;
    EXPECT_THROW(o.LoadFromDocument(bytes), EDocumentError) << AsciiOf(bytes);
    // A port still at its default of 25 shows that the failed load assigned nothing.
    EXPECT_EQ(o.SMTPPort, 25);
  }
}

TEST(OptionDocument, DefaultBackupFolderComesFromTheProvider) {
  // The provider receives the instance name, which is empty for a fresh option set, and its result
  // becomes the default BackupFolder.
  TOption o([](const std::string& Instance) { return "/backups/" + (Instance.empty() ? "default" : Instance); });
  EXPECT_EQ(o.BackupFolder, "/backups/default");
  o.FInstanceName = "SALES";
  o.BackupFolder = "/elsewhere";
  // SetDefaults calls the provider again with the current instance name and overwrites
  // BackupFolder, but it keeps the instance name itself.
  o.SetDefaults();
  EXPECT_EQ(o.BackupFolder, "/backups/SALES");
  EXPECT_EQ(o.FInstanceName, "SALES");
}

}  // namespace
