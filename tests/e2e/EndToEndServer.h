#pragma once
// Real processes only: the SQL Server stand-in (instance E2E) with a database holding
// rows, libxp_arkwell.so registered in it with sp_addextendedproc, and the real
// arkwell-service registered for the instance with the platform's launcher and not
// running. A T-SQL client (ODBC, FreeTDS) calls master..backupcommand; the procedure,
// inside the stand-in, starts the agent.
//
// The constructor sets this process's environment to folders private to the object
// (stand-in data, key store, runtime, launcher registrations, agent data), so that the
// stand-in, the procedure, the agent and the process's own clients share them; the
// destructor stops the agent and the stand-in and clears that environment. Throws
// std::runtime_error when a part cannot be set up. One thread uses an object.
//
// Several objects may live in one process as long as their instance names differ (a
// log-shipping source and destination): every call that reaches the launcher or the key
// store sets the process's environment back to its own object's folders first. An object
// made with AgentInstalled false is a server on which nothing of the agent is installed
// yet: no instance key, no launcher registration and no backupcommand.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "jobs/util/tests/TempFolder.h"
#include "platform/ServiceControl.h"
#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace e2e {

inline constexpr const char* kInstance = "E2E";
inline constexpr const char* kServicePrefix = "ArkwellService";
inline constexpr const char* kSampleDatabase = "Sample";
inline constexpr int kSampleRows = 25;

// What one backupcommand call gave the client: its first result set and the two outputs.
struct TCallResult {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;  // "NULL" for a null value
  std::string Code;                            // output parameter 2, as text
  std::string Text;                            // output parameter 3
  std::string Error;                           // the driver's diagnostics of a failed call

  // Every row's value of column Column joined (an Info table's report spans records).
  std::string Joined(size_t Column) const;
  // The values of the column named Name.
  std::vector<std::string> ColumnValues(const std::string& Name) const;
};

struct TProgramFiles {
  std::string Service;  // arkwell-service
  std::string Library;  // libxp_arkwell.so
  // The account the stand-in runs as (needs root); empty: this process's. Its folders are
  // then opened to that account, as a SQL Server under a service account reaches them.
  std::string SqlServerAccount;
};

struct TInstanceSetup {
  std::string Instance = kInstance;
  bool AgentInstalled = true;
  bool ForceEncryption = false;  // the stand-in refuses clients that do not encrypt
  bool SettableClock = false;    // AdvanceSqlServerClock() steps the stand-in's clock
};

class TEndToEndServer {
 public:
  // SqlServerProgram: the stand-in program to start; empty: this build's.
  explicit TEndToEndServer(const TProgramFiles& Programs, const TInstanceSetup& Setup = {},
                           const std::string& SqlServerProgram = "");
  ~TEndToEndServer();
  TEndToEndServer(const TEndToEndServer&) = delete;
  TEndToEndServer& operator=(const TEndToEndServer&) = delete;

  // Runs Command through master..backupcommand with both outputs declared.
  // REQUIRES: Command made by JobCommand or VerbCommand (or free of single quotes).
  TCallResult Call(const std::string& Command) { return Call(*FClient, Command); }
  static TCallResult Call(standin::testing::OdbcSession& Session, const std::string& Command);
  // Runs a batch and drops its results; false with Error() set when it fails.
  bool Sql(const std::string& Batch);
  const std::string& Error() const { return FClient->error(); }
  // "id|label" of every row of Database..items, in id order.
  std::vector<std::string> Items(const std::string& Database);

  platform::ServiceState AgentState() {
    UseEnvironment();
    return FServices->QueryState(FServiceName);
  }
  // The process the launcher runs the agent as; 0 when none.
  pid_t AgentPid() const;

  std::string Folder(const std::string& Name) const { return FFolder / Name; }
  std::string ConnectionString() const { return FSql->odbc_connection_string(); }
  std::string ConnectionString(const std::string& Login, const std::string& Password) const {
    return FSql->odbc_connection_string("", Login, Password);
  }
  int Port() const { return FSql->port(); }
  const std::string& SaPassword() const { return FSql->sa_password(); }
  // Removes the agent's registration (stopping it), as an uninstaller does.
  void UninstallAgent() {
    UseEnvironment();
    FServices->Uninstall(FServiceName);
  }
  // Starts or stops the agent through the launcher, as this process's account.
  void StartAgent() {
    UseEnvironment();
    FServices->Start(FServiceName);
  }
  void StopAgent() {
    UseEnvironment();
    FServices->Stop(FServiceName);
  }
  // Names, in the agent's instance key, the SQL Server account its pipe admits.
  void SetAgentSqlServerAccount(const std::string& Account);
  standin::testing::OdbcSession& Client() { return *FClient; }
  const std::string& Instance() const { return FInstance; }
  const std::string& ServiceName() const { return FServiceName; }
  // The stand-in's own data folder (where its databases live).
  std::string DataDir() const { return FSql->data_dir(); }
  // Moves the stand-in's clock on. REQUIRES: made with SettableClock.
  void AdvanceSqlServerClock(int Seconds) { FSql->AdvanceClock(Seconds); }
  // The stand-in itself (its tsql command, its certificate).
  const standin::testing::StandinServer& Standin() const { return *FSql; }
  // Sets this process's environment to this object's folders.
  void UseEnvironment() const;

 private:
  std::string FInstance;
  std::string FServiceName;
  std::vector<std::pair<std::string, std::string>> FEnvironment;
  TempFolder FFolder;
  std::unique_ptr<standin::testing::StandinServer> FSql;
  std::unique_ptr<platform::ServiceControl> FServices;
  std::unique_ptr<standin::testing::OdbcSession> FClient;
};

}  // namespace e2e
