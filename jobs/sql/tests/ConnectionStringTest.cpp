/*
 * Checks the connection-text layer: how a settings record becomes provider-style connection text,
 * how values are quoted and parsed back, how a server name resolves to host, port and instance,
 * and which ODBC driver library the machine registers. It also checks how provider-style text
 * translates to the driver's keywords. Driver registration is probed in a forked child with its
 * own ODBCSYSINI. The last test writes instance-port entries into a key store file and reads them
 * back through KeyStoreInstancePortLookup.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/OdbcConnectionText.h"
#include "jobs/sql/SqlError.h"
#include "jobs/util/tests/TempFolder.h"

namespace jobs {
namespace {

// AuthenticationMode 1 is the mode the expected texts write as User ID and Password with Persist
// Security Info=True.
TConnectionProperties SqlLogin(std::string server, std::string login, std::string password) {
  TConnectionProperties p;
  p.ServerName = std::move(server);
  p.AuthenticationMode = 1;
  p.LoginName = std::move(login);
  p.Password = std::move(password);
  return p;
}

TEST(BuildConnectionString, ExactTexts) {
  TConnectionProperties windows;
  windows.ServerName = "DBHOST\\SALES";
  windows.NetworkProtocol = 1;
  windows.EncryptConnection = EncryptMode::Strict;
  windows.TrustServerCertificate = true;
  TConnectionProperties pinned = SqlLogin("db1", "sa", "pw");
  pinned.EncryptConnection = EncryptMode::Optional;
  pinned.CertificateFingerprint = "AB:CD";

  // Protocols 1, 2 and 3 add Network Library dbmssocn, dbnmpntw and dbmsrpcn, and 7 adds nothing.
  // An empty password leaves out the Password part.
  TConnectionProperties pipes = SqlLogin("db1", "sa", "pw");
  pipes.NetworkProtocol = 2;
  TConnectionProperties multi = SqlLogin("db1", "sa", "");
  multi.NetworkProtocol = 3;
  TConnectionProperties odd = SqlLogin("db1", "sa", "pw");
  odd.NetworkProtocol = 7;

  struct Case {
    TConnectionProperties properties;
    bool admin;
    std::string expected;
  } cases[] = {
      {windows, false,
       "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=DBHOST\\SALES"
       ";Network Library=dbmssocn;Use Encryption for Data=Strict;Trust Server Certificate=True"},
      {pinned, false,
       "Provider=SQLOLEDB.1;User ID=sa;Persist Security Info=True;Password=pw;Data Source=db1"
       ";Use Encryption for Data=Optional;Certificate Fingerprint=AB:CD"},
      {SqlLogin("db1", "sa", "secret"), false,
       "Provider=SQLOLEDB.1;User ID=sa;Persist Security Info=True;Password=secret;Data Source=db1"},
      {multi, false, "Provider=SQLOLEDB.1;User ID=sa;Persist Security Info=True;Data Source=db1;Network Library=dbmsrpcn"},
      {pipes, false,
       "Provider=SQLOLEDB.1;User ID=sa;Persist Security Info=True;Password=pw;Data Source=db1;Network Library=dbnmpntw"},
      {odd, false, "Provider=SQLOLEDB.1;User ID=sa;Persist Security Info=True;Password=pw;Data Source=db1"},
      {SqlLogin("db1", "sa", "pw"), true,
       "Provider=SQLNCLI.1;User ID=sa;Persist Security Info=True;Password=pw;Data Source=admin:db1"},
  };
  // The admin flag switches the provider to SQLNCLI.1 and prefixes admin: to the Data Source,
  // while every other case keeps SQLOLEDB.1.
  for (const Case& c : cases) EXPECT_EQ(BuildConnectionString(c.properties, c.admin), c.expected);
}

// A semicolon, a single quote or an edge space puts the value in double quotes, and a double quote
// alone puts it in single quotes. With both kinds of quote, double quotes wrap the value and the
// inner ones are doubled.
TEST(BuildConnectionString, QuotesValuesThatCouldEndTheirPart) {
  const struct {
    std::string value, quoted;
  } cases[] = {
      {"plain", "plain"},
      {"a;Data Source=evil", "\"a;Data Source=evil\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "\"both ' and \"\"\""},
      {" padded ", "\" padded \""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteConnectionValue(c.value), c.quoted) << c.value;
    // Whatever the quoting, ParseConnectionString must hand back the exact password. An empty one
    // is left out of the text, so the key never appears.
    const std::string text = BuildConnectionString(SqlLogin("db1", "sa", c.value), false);
    std::string password = "<none>";
    for (const auto& [key, value] : ParseConnectionString(text))
      if (key == "Password") password = value;
    EXPECT_EQ(password, c.value.empty() ? "<none>" : c.value) << text;
  }
}

TEST(ResolveServerAddress, Forms) {
  const InstancePortLookup lookup = [](std::string_view instance) -> std::optional<int> {
    if (instance == "MSSQLSERVER") return 51000;
    if (instance == "SALES") return 51001;
    return std::nullopt;
  };
  const struct {
    std::string name, host;
    int port;
    std::string instance;
  } cases[] = {
      {"(local)", "127.0.0.1", 51000, ""},
      {".", "127.0.0.1", 51000, ""},
      {"LOCALHOST\\SALES", "127.0.0.1", 51001, ""},
      {"(local),1500", "127.0.0.1", 1500, ""},
      {"admin:.\\SALES", "127.0.0.1", 51001, ""},
      {"db.example.net", "db.example.net", 1433, ""},
      {"db.example.net\\HR", "db.example.net", 0, "HR"},
      {"db.example.net\\HR,2000", "db.example.net", 2000, ""},
  };
  // Local aliases become the loopback address, and a name without an instance asks the lookup for
  // the default instance. An explicit port wins over the lookup and drops the instance. A remote
  // instance without a port keeps its name with port 0.
  for (const auto& c : cases) {
    const ServerAddress a = ResolveServerAddress(c.name, lookup);
    EXPECT_EQ(a.host, c.host) << c.name;
    EXPECT_EQ(a.port, c.port) << c.name;
    EXPECT_EQ(a.instance, c.instance) << c.name;
  }
  // Without a registered default instance, this machine's default port is used.
  EXPECT_EQ(ResolveServerAddress("(local)", nullptr).port, 1433);
}

TEST(ResolveServerAddress, RejectsUnknownLocalInstanceAndBadPorts) {
  const InstancePortLookup none = [](std::string_view) { return std::optional<int>(); };
  // Each must fail with SqlError(Connect): an instance the lookup does not know, ports 0 and
  // 70000, digits followed by letters, and an empty port.
  for (const char* name : {".\\NOPE", "host,0", "host,70000", "host,12ab", "host,"}) {
    try {
      ResolveServerAddress(name, none);
      ADD_FAILURE() << name;
    } catch (const SqlError& e) {
      EXPECT_EQ(e.kind(), SqlError::Kind::Connect);
      EXPECT_NE(std::string(e.what()).find('"'), std::string::npos) << e.what();
    }
  }
}

// What TdsOdbcDriverLibrary says with unixODBC's driver registration `Content` (its text, or
// the error), asked in a child process: unixODBC reads its registration once a process.
std::string DriverLibraryWith(const std::string& Content) {
  TempFolder folder;
  // The registration file goes into a temporary folder that only the child names through
  // ODBCSYSINI, so the parent's environment stays as it was.
  std::ofstream(folder / "odbcinst.ini") << Content;
  int report[2];
  if (::pipe(report) != 0) return "pipe failed";
  const pid_t child = ::fork();
  // The child closes the read end it does not use and reports either the library path or the
  // error's kind and text.
  if (child == 0) {
    ::close(report[0]);
    ::setenv("ODBCSYSINI", folder.path().c_str(), 1);
    std::string said;
    try {
      said = TdsOdbcDriverLibrary();
    } catch (const SqlError& e) {
      said = std::string(e.kind() == SqlError::Kind::Connect ? "connect error: " : "error: ") + e.what();
    }
    // _exit skips exit handlers and stdio flushing in the forked copy of the test process.
    [[maybe_unused]] const ssize_t n = ::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[1024];
  // End of file arrives only once both write ends are closed: the parent's just above, and the
  // child's when it exits.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

TEST(TdsOdbcDriverLibrary, IsTheRegisteredTdsLibraryOnAnyArchitectureOrAnErrorNamingThePackage) {
  // The section name does not matter: the entry whose Driver is libtdsodbc.so is chosen over
  // another entry and returned as written, also when it is a bare file name.
  EXPECT_EQ(DriverLibraryWith("[Other]\nDriver=/usr/lib/aarch64-linux-gnu/odbc/libother.so\n\n"
                           "[TDS here]\nDescription=test\nDriver=/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so\n"),
            "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so");
  EXPECT_EQ(DriverLibraryWith("[FreeTDS]\nDriver=libtdsodbc.so\n"), "libtdsodbc.so");
  const std::string none = DriverLibraryWith("[Other]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libother.so\n");
  // Without such an entry the result is a Connect error whose text names tdsodbc.
  EXPECT_EQ(none.rfind("connect error: ", 0), 0u) << none;
  EXPECT_NE(none.find("tdsodbc"), std::string::npos) << none;
}

TEST(ToOdbcConnectionString, TranslatesKeywords) {
  const InstancePortLookup lookup = [](std::string_view) { return std::optional<int>(41433); };
  // Built from this machine's registration, so this test needs a registered tdsodbc driver.
  const std::string driver = "DRIVER={" + TdsOdbcDriverLibrary() + "}";  // as this machine registers it
  const struct {
    std::string oledb, odbc;
  } cases[] = {
      {BuildConnectionString(SqlLogin("(local)", "sa", "pw"), false),
       driver + ";SERVER=127.0.0.1;PORT=41433;TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD=pw;Encryption=require"},
      {BuildConnectionString(SqlLogin("(local)", "sa", "p;w}x"), true),
       driver + ";SERVER=127.0.0.1;PORT=41433;TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD={p;w}}x};Encryption=require"},
      {"Provider=SQLOLEDB.1;User ID=sa;Password=x;Data Source=db9,1600;Use Encryption for Data=Optional",
       driver + ";SERVER=db9;PORT=1600;TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD=x;Encryption=request"},
      {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=db9,1600"
       ";Network Library=dbmssocn;Use Encryption for Data=True",
       driver + ";SERVER=db9;PORT=1600;TDS_Version=7.4;ClientCharset=UTF-8;Trusted_Connection=Yes;Encryption=require"},
      {"Provider=SQLOLEDB.1;User ID=sa;Password=x;Data Source=db9\\HR;Initial Catalog=msdb",
       driver + ";SERVER=db9\\HR;TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD=x;DATABASE=msdb;Encryption=require"},
  };
  // TDS_Version=7.4 and ClientCharset=UTF-8 always follow the server, and a password with ; or }
  // is braced with its } doubled. No encryption setting, or True, gives Encryption=require, and
  // Optional gives request. SSPI becomes Trusted_Connection=Yes and Initial Catalog becomes
  // DATABASE. A remote instance stays in SERVER without a PORT.
  for (const auto& c : cases) EXPECT_EQ(ToOdbcConnectionString(c.oledb, lookup), c.odbc) << c.oledb;
}

}  // namespace
}  // namespace jobs

namespace jobs {
namespace {

TEST(KeyStoreInstancePortLookup, ReadsThePortSetupRecorded) {
  const std::string file = ::testing::TempDir() + "arkwell-client-registry-" + std::to_string(::getpid());
  std::remove(file.c_str());
  const platform::KeyStore store(file);
  const std::string root = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\";
  const platform::RegistryKey names = *store.OpenKey(root + "Instance Names\\SQL", true);
  names.WriteString("MSSQLSERVER", "MSSQL.1");
  names.WriteString("SALES", "MSSQL.2");
  names.WriteString("HR", "MSSQL.3");
  store.OpenKey(root + "MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll", true)->WriteString("TcpPort", "41433");
  const platform::RegistryKey sales = *store.OpenKey(root + "MSSQL.2\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll", true);
  // An empty TcpPort makes the lookup use the first of the dynamic ports, so 50123,50124 gives
  // 50123.
  sales.WriteString("TcpPort", "");
  sales.WriteString("TcpDynamicPorts", "50123,50124");

  const InstancePortLookup lookup = KeyStoreInstancePortLookup(store);
  EXPECT_EQ(lookup("MSSQLSERVER"), 41433);
  EXPECT_EQ(lookup("sales"), 50123);      // instance names ignore case
  // HR has an instance-name entry but no port key under it, and that reads as no port rather than
  // as an error.
  EXPECT_EQ(lookup("HR"), std::nullopt);  // registered without a port
  EXPECT_EQ(lookup("NONE"), std::nullopt);
  // ResolveServerAddress takes the local instance's port from the store through this same lookup.
  EXPECT_EQ(ResolveServerAddress("(local)\\SALES", lookup).port, 50123);
  std::remove(file.c_str());
}

}  // namespace
}  // namespace jobs
