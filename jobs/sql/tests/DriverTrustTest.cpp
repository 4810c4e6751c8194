// The driver's own certificate check: the sections of the console's freetds.conf, the
// file's privacy, and the refusals when the check could not be what it says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "jobs/sql/DriverTrust.h"
#include "jobs/sql/OdbcConnectionText.h"
#include "jobs/sql/SqlError.h"
#include "jobs/util/tests/TempFolder.h"
#include "platform/Files.h"

namespace jobs {
namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::string Refusal(const ServerAddress& address, const DriverTrust& trust) {
  try {
    DriverTrustSection(address, EncryptMode::Mandatory, trust);
    return "";
  } catch (const SqlError& e) {
    return e.what();
  }
}

TEST(DriverTrust, SectionsNameTheirAnchorsInAPrivateFileAndOneNameMeansOneCheck) {
  const TempFolder temp;
  const std::string folder = temp / "tds";
  UseDriverTrustFolder(folder);
  ASSERT_EQ(std::getenv("FREETDSCONF"), DriverTrustConfigFile());
  EXPECT_EQ(DriverTrustConfigFile(), folder + "/freetds.conf");
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "/freetds.conf"), 0600u);

  DriverTrust pinned;
  pinned.certificatePem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  pinned.fingerprint = "ab:cd:01";
  const ServerAddress db1{"db1.example.test", 1433, ""};
  const std::string first = DriverTrustSection(db1, EncryptMode::Mandatory, pinned);
  EXPECT_EQ(first.rfind("arkwell-", 0), 0u) << first;
  EXPECT_EQ(platform::ReadWholeFile(folder + "/ABCD01.pem"), pinned.certificatePem);
  EXPECT_EQ(ModeOf(folder + "/ABCD01.pem"), 0600u);
  EXPECT_EQ(DriverTrustSection(db1, EncryptMode::Mandatory, pinned), first);

  DriverTrust store;
  store.checkName = true;
  const std::string second = DriverTrustSection(db1, EncryptMode::Optional, store);
  EXPECT_NE(second, first);
  const std::string text = platform::ReadWholeFile(folder + "/freetds.conf").value_or("");
  EXPECT_NE(text.find("[" + first + "]\n" +
                      DriverSectionBody(db1, EncryptMode::Mandatory, folder + "/ABCD01.pem", false)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[" + second + "]\n" + DriverSectionBody(db1, EncryptMode::Optional, "system", true)),
            std::string::npos)
      << text;
  EXPECT_EQ(DriverSectionBody(db1, EncryptMode::Optional, "system", true),
            "\thost = db1.example.test\n\tport = 1433\n\ttds version = 7.4\n\tclient charset = UTF-8\n"
            "\tencryption = request\n\tca file = system\n\tcheck certificate hostname = yes\n");

  // The connection then names the section, and nothing the section says.
  const std::string odbc =
      ToOdbcConnectionString("User ID=sa;Password=pw;Data Source=db1.example.test", {}, first);
  EXPECT_EQ(odbc, "DRIVER={" + TdsOdbcDriverLibrary() + "};SERVERNAME=" + first +
                      ";TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD=pw");
}

TEST(DriverTrust, RefusesWhatItCannotWriteOrWhenTheDriverReadsAnotherFile) {
  const TempFolder temp;
  UseDriverTrustFolder(temp / "tds");
  const DriverTrust store;
  // A host name could otherwise add lines of its own to the file.
  for (const std::string host : {"db1;x", "db1\n\tca file = /tmp/any.pem", "db 1", ""})
    EXPECT_NE(Refusal({host, 1433, ""}, store).find("refused by this client"), std::string::npos) << host;
  EXPECT_EQ(Refusal({"db1", 1433, ""}, store), "");

  // Without its file the driver would take the section's name for a host and check nothing.
  ::setenv("FREETDSCONF", (temp / "other.conf").c_str(), 1);
  EXPECT_NE(Refusal({"db1", 1433, ""}, store).find("not set up the driver's check"), std::string::npos);
  UseDriverTrustFolder(temp / "tds");

  // A folder whose name the driver would read otherwise than written.
  UseDriverTrustFolder(temp / "a;b");
  EXPECT_NE(Refusal({"db1", 1433, ""}, store).find("cannot be written in the driver's settings"), std::string::npos);
  UseDriverTrustFolder(temp / "tds");
}

}  // namespace
}  // namespace jobs
