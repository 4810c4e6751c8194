#pragma once
// The agent service of one SQL Server instance. It finds its instance in the machine key
// store (the InstalledInstances subkey whose "Path" is the folder of its program file),
// connects with the stored login (to a server showing the recorded certificate only), listens on its pipe for the extended procedure's commands
// and writes its start, stop and failure messages to the event log. Commands are run by the
// command interpreter on the pipe thread; backups and restores run as jobs, which the
// release timer (ReleaseFinishedJobs, every kReleaseInterval) frees once their thread ended.
//
// Threads: construction, Install, Uninstall, Start, Stop, ReleaseFinishedJobs and the
// destructor run on the service's main thread. The pipe thread and job threads use the
// server's options and job list under Server().DataLock().
//
// Stopping closes the listener first (a running command is let finish), then aborts the
// jobs and waits until each job thread has ended (each still answers its caller), and only
// then frees the jobs and the server data.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "agent/commands/CommandInterpreter.h"
#include "agent/engine/JobEngine.h"
#include "agent/reply/ReplyChannel.h"
#include "jobs/server/ServerInfo.h"
#include "pipes/Communication.h"
#include "platform/EventLog.h"
#include "platform/KeyStore.h"
#include "platform/ServiceControl.h"

namespace agent {

// The SQL Server service account whose process may send commands, when the instance key
// names none (value "SqlServerAccount").
inline constexpr const char* kDefaultSqlServerAccount = "mssql";
// Admitted beside it when the key names none: the account of the packaged SQL Server
// stand-in.
inline constexpr const char* kPackagedSqlServerAccount = "arkwell-sqlserver";

struct TAgentSetup {
  std::string ProgramFile;                          // absolute path of the agent's program
  platform::KeyStore Root = platform::KeyStore::Machine();
  std::shared_ptr<platform::EventSink> EventSink;   // null: syslog
  std::unique_ptr<TJobEngine> Engine;               // null: MissingJobEngine()
};

class TBackupAgent {
 public:
  static constexpr std::chrono::seconds kReleaseInterval{5};
  static constexpr int kConnectionTimeOut = 100;  // seconds

  // Finds the instance and loads its settings; a failure stays in Error() and fails every
  // Start of this object.
  explicit TBackupAgent(TAgentSetup Setup);
  ~TBackupAgent();
  TBackupAgent(const TBackupAgent&) = delete;
  TBackupAgent& operator=(const TBackupAgent&) = delete;

  // The first InstalledInstances subkey, in key-store order, whose "Path" (any case, with or
  // without trailing "/") is the program's folder sets the instance, the login and the
  // connection; LoadSettings also loads the options and applies the connection. The names
  // are then set from the instance (the default names when nothing matched). False when
  // nothing matched or loading failed (Error gets the reason).
  bool FindInstance(bool LoadSettings, std::string& Error);

  // Registers / removes the service of this instance. Throws platform::ServiceError.
  void Install(platform::ServiceControl& Control);
  void Uninstall(platform::ServiceControl& Control);

  // Records the certificate the instance shows now as the one the agent trusts
  // (InstanceCertificate.h) and returns its fingerprint. Throws jobs::SqlError or
  // platform::KeyStoreError.
  std::string TrustCertificate();

  // Checks the login, against the recorded certificate only, and starts listening. False,
  // with the start failure in the event log, when the service must not run (also when no
  // certificate is recorded).
  bool Start();
  // Ends a started service as described above and writes the stop message.
  void Stop();
  // Frees every job whose run is finished and whose thread has ended; others stay.
  void ReleaseFinishedJobs();

  const std::string& Error() const { return FError; }
  const std::string& Instance() const { return FInstance; }
  const std::string& ServiceName() const { return FServiceName; }
  const std::string& DisplayName() const { return FDisplayName; }
  const std::string& PipeName() const { return FPipeName; }
  jobs::TServerInfo& Server() { return *FServer; }

 private:
  void SetNames();
  void RemoveLeftPartialFiles();
  // Aborts, on a thread of its own, the object store uploads a killed run left.
  void AbortLeftUploads();
  // Writes the items a killed run left unfinished into the history as failed.
  void RecordCutOffRuns();
  void HandleMessage(pipes::TCommunication& Endpoint, pipes::TDataInfo& Message);
  void FreeJobs();

  std::string FProgramFile;
  platform::KeyStore FRoot;
  std::shared_ptr<platform::EventSink> FEventSink;
  std::unique_ptr<TJobEngine> FEngine;
  std::string FError;
  std::string FInstance;
  std::string FLogin;
  std::string FServiceName;
  std::string FDisplayName;
  std::string FPipeName;
  std::string FSqlServerAccount = kDefaultSqlServerAccount;
  std::unique_ptr<jobs::TServerInfo> FServer;
  std::unique_ptr<platform::EventLog> FEvents;
  pipes::TCommunication FReplyEndpoint;  // sends every answer; outlives the jobs
  std::unique_ptr<TReplyChannel> FReplies;
  std::unique_ptr<TJobContext> FContext;
  std::unique_ptr<TCommandInterpreter> FInterpreter;
  std::unique_ptr<pipes::TCommunication> FListener;
  bool FStarted = false;
  std::thread FUploadAbort;  // of AbortLeftUploads; joined when the agent stops
};

}  // namespace agent
