#pragma once
// The setting of the engines' tests: the SQL Server stand-in, started once per test suite
// and reached through libtapster.so; a server record with its sa login, its options' log
// folder in private folders, and the engine's context (no pauses); SQL helpers that make
// small databases, and helpers that make and run restore jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "agent/engine/BackupEngine.h"
#include "agent/engine/EngineSettings.h"
#include "agent/engine/RestoreEngine.h"
#include "agent/tests/AgentTestFolders.h"
#include "jobs/history/LogStorage.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/sql/SqlConnection.h"
#include "jobs/util/TapsterInterface.h"
#include "platform/EventLog.h"
#include "standin/testing/StandinServer.h"

namespace agent {

class EngineFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sql_ = new standin::testing::StandinServer();
    sql_->Start();
    ::setenv("ARKWELL_RUNTIME_DIR", sql_->runtime_dir().c_str(), 1);
    ::setenv("ARKWELL_VDEVICE_TIMEOUT_MS", "5000", 1);
  }
  static void TearDownTestSuite() {
    delete sql_;
    sql_ = nullptr;
  }

  void SetUp() override {
    jobs::TConnectionProperties login;
    login.ServerName = "127.0.0.1," + std::to_string(sql_->port());
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = sql_->sa_password();
    login.ConnectionTimeOut = 10;
    server_ = std::make_unique<jobs::TServerInfo>();
    server_->SetConnectionProperties(login);
    server_->FServerProperties.LoginName = "sa";
    server_->FOptions.LogFolder = folders_ / "log";
    server_->FOperations = std::make_unique<jobs::TBaseList>(server_.get());
    TEngineSettings settings;
    settings.DeviceLibrary = TAPSTER_LIBRARY_PATH;
    settings.BusyPollMs = 10;
    context_ = std::make_unique<TEngineContext>(TEngineContext{*server_, events_, settings});
    connection_ = std::make_unique<jobs::SqlConnection>(login);
  }

  void Sql(const std::string& batch) {
    jobs::SqlQuery query(*connection_);
    query.SetSQL(batch);
    query.Execute();
  }
  int Count(const std::string& database) {
    jobs::SqlQuery query(*connection_);
    query.SetSQL("SELECT COUNT(*) FROM [" + database + "]..items");
    query.Open();
    return query.Field(0).AsInteger();
  }
  // A database with one table of N rows, its files in the test's folder.
  void CreateDatabase(const std::string& name, int rows) {
    const std::string base = folders_ / name;
    Sql("CREATE DATABASE [" + name + "] ON (NAME = " + name + ", FILENAME = '" + base + ".mdf') LOG ON (NAME = " + name +
        "_log, FILENAME = '" + base + ".ldf')");
    Sql("CREATE TABLE [" + name + "]..items (id int, label varchar(40))");
    AddRows(name, 0, rows);
  }
  // A database of 2^Doublings wide rows of about 3.6 KB each, made by doubling the table.
  void CreateWideDatabase(const std::string& name, int doublings) {
    CreateDatabase(name, 1);
    AddWideTable(name, doublings);
  }
  // The table of such rows in an existing database.
  void AddWideTable(const std::string& name, int doublings) {
    Sql("CREATE TABLE [" + name + "]..wide (id int, filler varchar(4000))");
    Sql("INSERT INTO [" + name + "]..wide VALUES (0, REPLICATE(CONVERT(varchar(36), NEWID()), 100))");
    for (int i = 0, rows = 1; i < doublings; ++i, rows *= 2)
      Sql("INSERT INTO [" + name + "]..wide SELECT id + " + std::to_string(rows) + ", filler FROM [" + name + "]..wide");
  }
  void AddRows(const std::string& database, int from, int rows) {
    for (int i = from; i < from + rows; ++i)
      Sql("INSERT INTO [" + database + "]..items VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
  }

  jobs::TRestoreFileInfo& AddRestore(jobs::TBackupInfo& job, const std::string& file, int type, const std::string& to) {
    jobs::TRestoreFileInfo& entry = *job.FRestoreFiles.Add();
    entry.FSourceFile = file;
    entry.FBackupType = type;
    entry.FRestoreToDatabase = to;
    entry.FEncryption = -1;
    return entry;
  }
  // Moves the data and log file of a database made by CreateDatabase to files of Copy.
  void MoveFilesOf(jobs::TRestoreFileInfo& entry, const std::string& database, const std::string& copy) {
    auto* target = entry.FMoveTargets.Add();
    for (const std::string& logical : {database, database + "_log"}) {
      auto* move = target->Files.Add();
      move->LogicalName = logical;
      move->PhysicalName = folders_ / (copy + "_" + logical + ".db");
    }
  }
  // A backup job of one database into Folder, its files named by Pattern.
  std::unique_ptr<jobs::TBackupInfo> BackupJob(const std::string& database, int type, const std::string& folder,
                                               const std::string& pattern) {
    auto job = std::make_unique<jobs::TBackupInfo>();
    job->BackupType = type;
    job->BackupFolder = folder;
    job->BackupFilename = pattern;
    jobs::TDBOptionInfo* entry = job->FDatabases.Add();
    entry->DatabaseName = database;
    entry->Selected = true;
    return job;
  }
  bool Backup(jobs::TBackupInfo& job, std::string& report) {
    jobs::TTapsterInterface interface;
    return RunBackup(interface, job, *context_, report);
  }
  std::vector<jobs::TBackupLogProperties> BackupRows() {
    jobs::TLogStorage log;
    log.Open(folders_ / "log/log.dat");
    return log.ReadBackupLogs();
  }
  bool Restore(jobs::TBackupInfo& job, std::string& report) {
    job.BuildRestoreOptions();
    jobs::TTapsterInterface interface;
    return RunRestore(interface, job, *context_, report);
  }
  std::vector<jobs::TRestoreLogProperties> RestoreRows() {
    jobs::TLogStorage log;
    log.Open(folders_ / "log/log.dat");
    return log.ReadRestoreLogs();
  }

  static inline standin::testing::StandinServer* sql_ = nullptr;
  AgentTestFolders folders_;
  platform::EventLog events_{"ArkwellService", std::make_shared<platform::RecordingEventSink>()};
  std::unique_ptr<jobs::TServerInfo> server_;
  std::unique_ptr<TEngineContext> context_;
  std::unique_ptr<jobs::SqlConnection> connection_;
};

}  // namespace agent
