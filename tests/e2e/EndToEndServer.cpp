/*
 * Builds one test server and tears it down again: it points this process's environment at folders
 * private to the object, starts the StandinServer, installs the agent and registers backupcommand
 * when asked, then fills the sample database through an ODBC client. Call wraps a command in a
 * batch that declares two output variables, and splits the procedure's first result set from the
 * closing SELECT of those outputs. Methods that reach the launcher or the key store call
 * UseEnvironment first. The destructor undoes the constructor in reverse order: client, agent
 * registration, server, then the variables.
 */
#include "tests/e2e/EndToEndServer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "agent/host/AgentOptions.h"
#include "jobs/sql/DriverTrust.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "tests/e2e/AgentInstallation.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {

namespace {

// The destructor unsets each of these, except FREETDSCONF when KeptByDriverTrust holds, so the
// next object in the process starts without them.
constexpr const char* kPrivateVariables[] = {"ARKWELL_CONFIG_DIR", "ARKWELL_DATA_DIR", "ARKWELL_RUNTIME_DIR",
                                             "ARKWELL_REGISTRY_DIR", "FREETDSCONF", "ARKWELL_SQL_PORT"};

// Every row of the current result set of Session, with its column names.
TCallResult ReadResultSet(standin::testing::OdbcSession& Session, SQLSMALLINT Count) {
  TCallResult result;
  // ODBC columns are 1-based; a name longer than the 256-byte buffer comes back cut short.
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(Count); ++i) {
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(Session.stmt(), i, name, sizeof name, &length, &type, &size, &digits, &nullable);
    result.Columns.emplace_back(reinterpret_cast<const char*>(name));
  }
  // Reads rows until SQLFetch fails; each value comes from Session.Column, and a null arrives as
  // "NULL".
  while (SQL_SUCCEEDED(SQLFetch(Session.stmt()))) {
    std::vector<std::string> row;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(Count); ++i) row.push_back(Session.Column(i));
    result.Rows.push_back(std::move(row));
  }
  return result;
}

// A process that checks certificates keeps the driver on its own settings (DriverTrust.h).
bool KeptByDriverTrust(const std::string& Name) {
  // While DriverTrustConfigFile names a file, FREETDSCONF is neither set nor unset here, so the
  // driver keeps the settings it already has.
  return Name == "FREETDSCONF" && !jobs::DriverTrustConfigFile().empty();
}

}  // namespace

std::string TCallResult::Joined(size_t Column) const {
  std::string text;
  // Values are joined with no separator, and rows shorter than Column are skipped, so a column
  // past every row gives "".
  for (const auto& row : Rows)
    if (Column < row.size()) text += row[Column];
  return text;
}

std::vector<std::string> TCallResult::ColumnValues(const std::string& Name) const {
  std::vector<std::string> values;
  // With duplicate names, each matching column's values are appended in column order. No match
  // gives an empty vector; row.at throws on a row shorter than the column.
  for (size_t column = 0; column < Columns.size(); ++column)
    if (Columns[column] == Name)
      for (const auto& row : Rows) values.push_back(row.at(column));
  return values;
}

TEndToEndServer::TEndToEndServer(const TProgramFiles& Programs, const TInstanceSetup& Setup,
                                 const std::string& SqlServerProgram)
    : FInstance(Setup.Instance), FServiceName(std::string(kServicePrefix) + Setup.Instance) {
  ::unsetenv("ARKWELL_SQL_PORT");  // the agent finds the port where the stand-in records it
  // These are set before the server starts, so its process inherits them along with the procedure
  // and the agent it launches.
  FEnvironment = {{"ARKWELL_CONFIG_DIR", Folder("config")}, {"ARKWELL_DATA_DIR", Folder("data")}};
  for (const auto& [name, value] : FEnvironment) ::setenv(name.c_str(), value.c_str(), 1);
  standin::testing::StandinOptions options;
  options.instance_name = FInstance;
  options.executable = SqlServerProgram;
  options.run_as = Programs.SqlServerAccount;
  options.force_encryption = Setup.ForceEncryption;
  options.settable_clock = Setup.SettableClock;
  // Only with a separate account: FFolder is opened to mode 0755 so that account can walk into the
  // object's folders.
  if (!options.run_as.empty()) {
    // The stand-in's account reads the launcher's registrations, as every caller may.
    std::filesystem::permissions(FFolder.path(), std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  }
  FSql = std::make_unique<standin::testing::StandinServer>(options);
  FSql->Start();
  // The server's own variables are added after Start and then applied, so later clients and the
  // launcher find the same folders and port.
  for (const auto& [name, value] : FSql->environment()) FEnvironment.emplace_back(name, value);
  UseEnvironment();
  // The runtime folder is the agent's (root's), as /run/arkwell is: the stand-in's account
  // writes nothing there, its reply pipes need no folder.
  if (!options.run_as.empty() && ::chown(FSql->runtime_dir().c_str(), 0, 0) != 0)
    throw std::runtime_error("cannot give the runtime folder back to root");

  // The instance is registered with the server's sa password before --install runs; a nonzero exit
  // status throws.
  if (Setup.AgentInstalled) {
    TAgentLogin login;
    login.SqlPassword = FSql->sa_password();
    RegisterAgentInstance(FInstance, Programs.Service, login);
    const std::string install = Programs.Service + " --install >/dev/null";
    if (std::system(install.c_str()) != 0) throw std::runtime_error("arkwell-service --install failed");
  }
  FServices = platform::ServiceControl::Launcher(std::chrono::seconds(10));

  FClient = std::make_unique<standin::testing::OdbcSession>(ConnectionString());
  if (!FClient->connected()) throw std::runtime_error("no T-SQL client: " + FClient->error());
  std::string rows;
  // One batch inserts every sample row; with kSampleRows at 25 it holds (1, 'item 1') through (25,
  // 'item 25').
  for (int i = 1; i <= kSampleRows; ++i)
    rows += "INSERT INTO Sample..items VALUES (" + std::to_string(i) + ", 'item " + std::to_string(i) + "');";
  std::vector<std::string> batches = {"CREATE DATABASE " + std::string(kSampleDatabase),
                                      std::string("CREATE TABLE Sample..items (id int, label varchar(40))"), rows};
  // The extended procedure is registered first, and only when the agent is installed. SqlLiteral
  // doubles any quote in the library path.
  if (Setup.AgentInstalled)
    batches.insert(batches.begin(), "EXEC sp_addextendedproc 'backupcommand', " + SqlLiteral(Programs.Library));
  // The first failing batch throws, reporting its first 80 characters and the client's error.
  for (const std::string& batch : batches)
    if (!Sql(batch)) throw std::runtime_error(batch.substr(0, 80) + ": " + Error());
}

void TEndToEndServer::UseEnvironment() const {
  for (const auto& [name, value] : FEnvironment)
    if (!KeptByDriverTrust(name)) ::setenv(name.c_str(), value.c_str(), 1);
}

TEndToEndServer::~TEndToEndServer() {
  // The client closes first. The environment is restored next, so that Uninstall removes this
  // object's registration and not another object's.
  FClient.reset();
  UseEnvironment();
  if (FServices) FServices->Uninstall(FServiceName);  // stops the agent the procedure started
  FSql.reset();
  for (const char* name : kPrivateVariables)
    if (!KeptByDriverTrust(name)) ::unsetenv(name);
}

TCallResult TEndToEndServer::Call(standin::testing::OdbcSession& Session, const std::string& Command) {
  // The two variables are passed as OUTPUT after the command, then selected, so they come back as
  // a two-column result set after any result the procedure returns.
  const std::string batch = "DECLARE @code int, @text varchar(8000); " + BackupCommandCall(Command) +
                            ", @code OUTPUT, @text OUTPUT; SELECT @code AS code, @text AS text";
  TCallResult result;
  if (!Session.Execute(batch)) {
    result.Error = Session.error();
    return result;
  }
  // The first set with columns is taken as the procedure's. A later set whose first row has two
  // values fills Code and Text. If the procedure returns no set, the output SELECT lands in
  // Columns and Rows and Code stays empty.
  bool first = true;
  do {
    SQLSMALLINT count = 0;
    SQLNumResultCols(Session.stmt(), &count);
    // Inside do-while, continue jumps to the condition, so SQLMoreResults still moves past sets
    // without columns, such as row counts.
    if (count == 0) continue;
    TCallResult set = ReadResultSet(Session, count);
    if (first) {
      result.Columns = std::move(set.Columns);
      result.Rows = std::move(set.Rows);
      first = false;
    } else if (!set.Rows.empty() && set.Rows[0].size() == 2) {
      result.Code = set.Rows[0][0];
      result.Text = set.Rows[0][1];
    }
  } while (SQL_SUCCEEDED(SQLMoreResults(Session.stmt())));
  return result;
}

bool TEndToEndServer::Sql(const std::string& Batch) {
  if (!FClient->Execute(Batch)) return false;
  // Drains every remaining result so the statement is free for the next Execute.
  while (SQL_SUCCEEDED(SQLMoreResults(FClient->stmt()))) {
  }
  return true;
}

std::vector<std::string> TEndToEndServer::Items(const std::string& Database) {
  // On failure the error text comes back as a one-element vector, so a comparison with the
  // expected rows fails and shows the message.
  if (!FClient->Execute("SELECT id, label FROM [" + Database + "]..items ORDER BY id")) return {FClient->error()};
  return FClient->Rows();
}

void TEndToEndServer::SetAgentSqlServerAccount(const std::string& Account) {
  // Sets the environment first so that the machine key store opened is this object's.
  UseEnvironment();
  platform::KeyStore::Machine().OpenKey(agent::InstanceKeyPath(FInstance), true)->WriteString("SqlServerAccount", Account);
}

pid_t TEndToEndServer::AgentPid() const {
  UseEnvironment();
  std::ifstream in(platform::RuntimeDir() + "/" + FServiceName + ".pid");
  pid_t pid = 0;
  // A missing or unreadable pid file gives 0.
  return in >> pid ? pid : 0;
}

}  // namespace e2e
