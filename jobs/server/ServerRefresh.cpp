/*
 * Loads one server's state over its SQL connection in ordered steps and stores each step's result
 * in TServerInfo fields under its data lock. Refresh and RefreshWhenFree claim FBusy.
 * RefreshClaimed turns any exception into an "E<step>:" error text and ssError. LoadClaimed runs
 * the sysadmin check and then the Load* steps that the kind asks for. Each step reads its rows
 * into local objects, so the lock is held only while results are copied in and never while a query
 * runs. The database tree nodes point into FDatabases, so they are deleted before those entries
 * are rewritten and rebuilt afterwards.
 */
#include "jobs/server/ServerRefresh.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "jobs/model/BackupInfo.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/history/LogColumns.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/server/ServerTexts.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Text.h"

namespace jobs {

namespace {

using platform::UpperText;

std::string Trim(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  // Length runs from the first to the last non-blank character: for "  ab \n", first is 2 and last
  // is 3, giving "ab". An all-blank text returns early, before npos could reach the subtraction.
  return Text.substr(first, Text.find_last_not_of(" \t\r\n") - first + 1);
}

// Single quotes doubled, for text placed inside '...'.
std::string QuoteText(const std::string& Text) {
  std::string out;
  // "O'Neil" becomes "O''Neil", so a job ID cannot end the SQL string literal it is placed in.
  for (char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

// Only the integer 1 counts as set; 0, 2 or -1 all give false.
bool Flag(const SqlQuery& Query, const char* Name) { return Query.FieldByName(Name).AsInteger() == 1; }

// A status answer of the agent (a row with ReturnCode) instead of a table: a code below 0
// raises the agent's text; true tells the caller that no table came.
bool IsStatusAnswer(const SqlQuery& Query) {
  // Without a ReturnCode column the result is an ordinary table. A code of 0 or above is a
  // harmless status, and the caller skips reading rows.
  if (!Query.HasField(texts::kReturnCodeField)) return false;
  if (Query.FieldByName(texts::kReturnCodeField).AsInteger() < 0)
    throw ERefreshError(Query.FieldByName(texts::kReturnInfoField).AsString());
  return true;
}

// Step 0: the server facts.
void LoadServerProperties(TServerInfo& Server) {
  SqlQuery& q = Server.Query();
  TServerProperties p;
  {
    std::lock_guard lock(Server.DataLock());
    // Starting from a copy keeps fields that this step does not read, notably SQLAgentState, which
    // is tested below.
    p = Server.FServerProperties;
  }
  RunSQLTemplate(q, "ProductVersion", true);
  p.ProductVersion = q.Field(0).AsString();
  RunSQLTemplate(q, "InstanceName", true);
  p.InstanceName = q.FieldByName("InstanceName").AsString();
  RunSQLTemplate(q, "GetLoginName", true);
  p.LoginName = q.Field(0).AsString();
  RunSQLTemplate(q, "TimeZone", true);
  // The server's value is wrapped between the prefix and suffix: "-5" becomes "GMT-5:00".
  p.TimeZone = std::string(texts::kTimeZonePrefix) + q.Field(0).AsString() + std::string(texts::kTimeZoneSuffix);
  RunSQLTemplate(q, "Collation", true);
  p.Collation = q.Field(0).AsString();
  RunSQLTemplate(q, "IsClustered", true);
  p.IsClustered = q.Field(0).AsBoolean();
  RunSQLTemplate(q, "Platform", true);
  p.Platform = q.FieldByName("Character_Value").AsString();
  // Once a refresh has stored kNotInstalled, later refreshes skip the agent-state query instead of
  // failing on it again.
  if (p.SQLAgentState != texts::kNotInstalled) {
    try {
      RunSQLTemplate(q, "SQLAgentState", true);
      p.SQLAgentState = q.Field(0).AsString();
    } catch (const std::exception&) {
      p.SQLAgentState = texts::kNotInstalled;  // no service control on this server
    }
  }
  RunSQLTemplate(q, "SQLServerDirectory", true);
  p.DataDirectory = q.FieldByName("DataDirectory").AsString();
  p.LogDirectory = q.FieldByName("LogDirectory").AsString();
  p.BackupDirectory = q.FieldByName("BackupDirectory").AsString();
  // When the server reports no data folder, the folder of the master file is used for both data
  // and logs: "/var/opt/data/master.mdf" gives "/var/opt/data". A file name without a slash gives
  // an empty folder.
  if (p.DataDirectory.empty()) {
    RunSQLTemplate(q, "MasterFilePath", true);
    const std::string file = q.FieldByName("Filename").AsString();
    const size_t slash = file.find_last_of('/');
    p.DataDirectory = slash == std::string::npos ? std::string() : file.substr(0, slash);
    p.LogDirectory = p.DataDirectory;
  }
  // Published only after every query succeeded, so an error on any of them leaves the earlier
  // properties untouched.
  std::lock_guard lock(Server.DataLock());
  Server.FServerProperties = p;
}

// Step 1000: the agent's presence, version and options.
void LoadService(TServerInfo& Server) {
  SqlQuery& q = Server.Query();
  TServiceProperties service;
  RunSQLTemplate(q, "ServiceInstalled", true);
  service.Installed = q.FieldByName("Installed").AsInteger() != 0;
  if (service.Installed) {
    RunSQLTemplate(q, "ServiceVersion", true);
    // An answer without ReturnCode means the procedure is not the agent's, so the agent counts as
    // not installed. A non-zero code fails the step.
    if (q.HasField(texts::kReturnCodeField)) {
      if (q.FieldByName(texts::kReturnCodeField).AsInteger() != 0)
        throw ERefreshError(q.FieldByName(texts::kReturnInfoField).AsString());
      service.Version = q.FieldByName(texts::kReturnInfoField).AsString();
    } else {
      service.Installed = false;
    }
  }
  // Left empty when the agent is absent; the stored options are then not touched.
  std::optional<TOption> options;
  if (service.Installed) {
    RunSQLTemplate(q, "GetOptions", true);
    {
      std::lock_guard lock(Server.DataLock());
      // The copy is taken after the query, so the payload is applied on top of the current values.
      // A non-zero return code leaves this copy unchanged, and it is written back as it is.
      options = Server.FOptions;
    }
    if (q.FieldByName(texts::kReturnCodeField).AsInteger() == 0) {
      try {
        options->LoadFromPayload(q.FieldByName(texts::kReturnInfoField).AsString());
      } catch (const std::exception&) {
        std::lock_guard lock(Server.DataLock());
        options = Server.FOptions;  // a payload that cannot be read leaves the options as they were
      }
    }
  } else {
    service.Version = texts::kNotInstalled;
  }
  std::lock_guard lock(Server.DataLock());
  Server.FServiceProperties = service;
  if (!options) return;
  // Needs FServerProperties from step 0, which is read here under the same lock.
  if (options->BackupFolder.empty()) options->BackupFolder = DefaultBackupFolder(Server.FServerProperties);
  Server.FOptions = *options;
}

bool AgentInstalled(TServerInfo& Server) {
  std::lock_guard lock(Server.DataLock());
  return Server.FServiceProperties.Installed;
}

// Replaces the items of List by Items under the data lock.
void Publish(TServerInfo& Server, TBaseList& List, std::vector<std::unique_ptr<TBaseInfo>> Items) {
  // Items are built outside the lock; only the swap holds it. An empty vector just clears the
  // list.
  std::lock_guard lock(Server.DataLock());
  List.Clear();
  for (auto& item : Items) List.Add(std::move(item));
}

void ClearList(TServerInfo& Server, TBaseList& List) { Publish(Server, List, {}); }

// Step 1001: the agent's templates.
void LoadTemplates(TServerInfo& Server) {
  // Cleared first, so an absent agent or a status answer leaves an empty list rather than stale
  // templates.
  ClearList(Server, *Server.FTemplates);
  if (!AgentInstalled(Server)) return;
  SqlQuery& q = Server.Query();
  RunSQLTemplate(q, "GetTemplate", true);
  if (IsStatusAnswer(q)) return;
  std::vector<std::unique_ptr<TBaseInfo>> templates;
  for (q.First(); !q.Eof(); q.Next()) {
    // Rows without a name are skipped.
    if (q.FieldByName("name").AsString().empty()) continue;
    auto job = std::make_unique<TBackupInfo>();
    job->SetID(q.FieldByName("id").AsString());
    job->Name = q.FieldByName("name").AsString();
    templates.push_back(std::move(job));
  }
  Publish(Server, *Server.FTemplates, std::move(templates));
}

// The row of the current result set whose first column is Name (case counts), or false.
bool LocateName(SqlQuery& Query, const std::string& Name) {
  // On success the cursor is left on the matching row, which callers read next. Each call scans
  // from the first row.
  for (Query.First(); !Query.Eof(); Query.Next())
    if (Query.Field(0).AsString() == Name) return true;
  return false;
}

// Step 1002: the databases, by name, without tempdb, with their sizes.
void LoadDatabases(TServerInfo& Server) {
  SqlQuery& q = Server.Query();
  RunSQLTemplate(q, "DatabaseInfo", true);
  std::vector<TDatabaseProperties> databases;
  int rows = 0;
  // The row count rises in the for's increment, which `continue` also reaches. Skipped tempdb rows
  // therefore count toward kMaxDatabases.
  for (q.First(); !q.Eof() && rows < TServerInfo::kMaxDatabases; q.Next(), ++rows) {
    TDatabaseProperties d;
    d.Name = q.FieldByName("DatabaseName").AsString();
    // Compared upper-cased, so "TempDB" and "tempdb" are both left out.
    if (UpperText(d.Name) == texts::kTempDatabase) continue;
    d.CreationDate = q.FieldByName("CreationDate").AsDateTime();
    d.Collation = q.FieldByName("Collation").AsString();
    d.FileName = q.FieldByName("FileName").AsString();
    d.IsSystemDatabase = Flag(q, "IsSystemDatabase");
    d.IsInLoad = Flag(q, "IsInLoad");
    d.IsInStandby = Flag(q, "IsInStandby");
    d.IsOnline = Flag(q, "IsOnline");
    d.IsOffline = Flag(q, "IsOffline");
    d.IsRestoring = Flag(q, "IsRestoring");
    d.IsRecovering = Flag(q, "IsRecovering");
    d.IsSuspect = Flag(q, "IsSuspect");
    d.IsEmergency = Flag(q, "IsEmergency");
    d.IsReadOnly = Flag(q, "IsReadOnly");
    d.IsPublished = Flag(q, "IsPublished");
    d.RecoveryModel = q.FieldByName("RecoveryModel").AsInteger();
    d.DisplayName = DatabaseDisplayName(d);
    databases.push_back(std::move(d));
  }
  RunSQLTemplate(q, "DataSize", true);
  for (TDatabaseProperties& d : databases)
    if (LocateName(q, d.Name)) d.DataSize = q.FieldByName("size").AsInteger();
  RunSQLTemplate(q, "LogSize", true);
  for (TDatabaseProperties& d : databases)
    if (LocateName(q, d.Name)) d.LogSize = static_cast<std::int64_t>(std::trunc(q.Field(1).AsFloat() * 1024));

  std::lock_guard lock(Server.DataLock());
  // The last-backup dates belong to a database, not to a position: carried over by name.
  for (TDatabaseProperties& d : databases) {
    // Looked up before the entries are overwritten below, while the old entries are still in
    // place.
    const int old = Server.IndexOfDatabase(d.Name);
    if (old < 0) continue;
    const TDatabaseProperties& before = Server.FDatabases[static_cast<size_t>(old)];
    d.LastFullBackup = before.LastFullBackup;
    d.LastDiffBackup = before.LastDiffBackup;
    d.LastLogBackup = before.LastLogBackup;
  }
  // Only places in use are written: the entries beyond them were never made or are empty.
  const size_t used = std::max(databases.size(), static_cast<size_t>(Server.FDatabaseCount));
  // Also bounded by the array size, so more databases than places are never written past its end.
  for (size_t i = 0; i < used && i < Server.FDatabases.size(); ++i)
    Server.FDatabases[i] = i < databases.size() ? std::move(databases[i]) : TDatabaseProperties();
  Server.FDatabaseCount = static_cast<int>(databases.size());
}

// Whether the server's databases are others than the entries: one made or restored, or one
// dropped, by anyone (the command line, another console, a script) since they were read.
bool DatabasesChanged(TServerInfo& Server) {
  SqlQuery& q = Server.Query();
  // A literal query run through the template call; the names come back in server order and are
  // sorted below anyway.
  RunSQLTemplate(q, "SELECT name FROM master.dbo.sysdatabases ORDER BY name", true);
  std::vector<std::string> names;
  for (q.First(); !q.Eof(); q.Next())
    if (const std::string name = q.Field(0).AsString(); UpperText(name) != texts::kTempDatabase) names.push_back(UpperText(name));
  std::vector<std::string> known;
  {
    std::lock_guard lock(Server.DataLock());
    for (int i = 0; i < Server.FDatabaseCount; ++i) known.push_back(UpperText(Server.FDatabases[static_cast<size_t>(i)].Name));
  }
  std::sort(names.begin(), names.end());
  std::sort(known.begin(), known.end());
  return names != known;
}

TDateTime AgentDateTime(const SqlQuery& Query, const char* DateColumn, const char* TimeColumn) {
  // The date number and the time number are converted separately and added, giving one date-time.
  return YYYYMMDDToDate(Query.FieldByName(DateColumn).AsInteger()) +
         HHMMSSToTime(Query.FieldByName(TimeColumn).AsInteger());
}

// One SQL Server Agent job of GetJobs as a job of this system; nullptr when it is not one
// or cannot be read.
std::unique_ptr<TBackupInfo> LoadJob(SqlQuery& Query, const std::string& JobID, const std::string& JobName,
                                     bool Running) {
  auto job = std::make_unique<TBackupInfo>();
  try {
    // The job ID is quoted, so a quote inside it cannot close the literal. Only the first step
    // row's command is read.
    RunSQLTemplate(Query, std::string(texts::kJobStepCall) + QuoteText(JobID) + std::string(texts::kJobCallEnd), true);
    const std::string command = Query.FieldByName("command").AsString();
    const std::string payload = GetJobCommandPayload(command);
    // Steps whose command does not call the agent procedure with a quoted payload are not listed.
    if (payload.empty()) return nullptr;  // not a job of this system
    // Any verb containing BACKUP makes a backup job; every other verb, including an empty one,
    // makes a restore.
    job->FAction = GetJobCommandVerb(command).find(texts::kBackupVerb) != std::string::npos ? baBackup : baRestore;
    job->LoadFromPayload(payload);
    // A backup type outside the slot range has no slot to fill, so the job is dropped.
    if (job->BackupType < 0 || job->BackupType >= TBackupInfo::kJobSlots) return nullptr;
    const size_t type = static_cast<size_t>(job->BackupType);
    TScheduleList& slot = job->FJobSlots[type];
    slot.FJobName = JobName;
    slot.FJobID = JobID;
    slot.FBackupType = job->BackupType;
    slot.FRunning = Running;
    // A last_run_date of 0 means the job never ran; FLastRun then keeps its default.
    if (Query.FieldByName("last_run_date").AsInteger() >= 1)
      slot.FLastRun = AgentDateTime(Query, "last_run_date", "last_run_time");
    slot.FLastRunOutcome = Query.FieldByName("last_run_outcome").AsInteger();

    RunSQLTemplate(Query, std::string(texts::kJobScheduleCall) + QuoteText(JobID) + std::string(texts::kJobCallEnd),
                   true);
    for (Query.First(); !Query.Eof(); Query.Next()) {
      const auto value = [&](const char* name) { return Query.FieldByName(name).AsInteger(); };
      slot.Add()->LoadFromAgentSchedule(value("freq_type"), value("freq_interval"), value("freq_subday_type"),
                                        value("freq_subday_interval"), value("freq_relative_interval"),
                                        value("freq_recurrence_factor"), value("active_start_date"),
                                        value("active_end_date"), value("active_start_time"),
                                        value("active_end_time"));
      // Across several schedules the earliest next run is kept; schedules without a next-run date
      // are ignored.
      if (value("next_run_date") >= 1)
        slot.FNextRun = std::min(slot.FNextRun, AgentDateTime(Query, "next_run_date", "next_run_time"));
      // Names are pushed in the same order as the schedules added above, so index i names schedule
      // i.
      job->FScheduleNames[type].push_back(Query.FieldByName("schedule_name").AsString());
    }
  } catch (const std::exception&) {
    return nullptr;  // one unreadable job is dropped, the others are still listed
  }
  return job;
}

// Step 1003: the SQL Server Agent jobs of this system with their schedules.
void LoadJobs(TServerInfo& Server) {
  ClearList(Server, *Server.FJobs);
  if (!AgentInstalled(Server)) return;
  // A separate query keeps the GetJobs cursor in place while LoadJob reuses Server.Query() for
  // each job's step and schedule calls.
  SqlQuery jobs(Server.Connection());
  // Takes the execution timeout from the connection properties.
  jobs.SetCommandTimeout(Server.ConnectionProperties().ExecutionTimeOut);
  RunSQLTemplate(jobs, "GetJobs", true);
  std::vector<std::unique_ptr<TBaseInfo>> found;
  for (jobs.First(); !jobs.Eof(); jobs.Next()) {
    // Jobs that LoadJob rejects return nullptr and are just left out.
    if (auto job = LoadJob(Server.Query(), jobs.FieldByName("job_id").AsString(), jobs.FieldByName("name").AsString(),
                           AgentRunsJob(jobs.FieldByName("current_execution_status").AsInteger())))
      found.push_back(std::move(job));
  }
  Publish(Server, *Server.FJobs, std::move(found));
}

// The agent sends every history value as text; times are day numbers in either decimal mark.
void Assign(std::string& Field, const SqlField& Value) { Field = Value.AsString(); }
// "1.5" and "1,5" both give 1.5.
void Assign(double& Field, const SqlField& Value) { Field = StrToFloatAnyDecimal(Value.AsString()); }
void Assign(std::int64_t& Field, const SqlField& Value) { Field = Value.AsInt64(); }
void Assign(int& Field, const SqlField& Value) { Field = Value.AsInteger(); }

template <typename Props>
std::vector<TLogInfo> ReadHistory(SqlQuery& Query, TLogKind Kind, Props TLogInfo::*Entry,
                                  const TLogColumns<Props>& Columns) {
  // Builds one TLogInfo per row. Entry selects which of its records (FBackup or FRestore) the row
  // fills.
  std::vector<TLogInfo> entries;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    // Rows with an empty id are skipped.
    if (Query.FieldByName("id").AsString().empty()) continue;
    TLogInfo entry;
    entry.FKind = Kind;
    Props& row = entry.*Entry;
    // The id is read directly; every other column comes from the column table.
    row.ID = Query.FieldByName("id").AsInteger();
    for (const auto& column : Columns)
      std::visit([&](auto field) { Assign(row.*field, Query.FieldByName(column.Name)); }, column.Field);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Raises the larger of the date and Time.
void KeepLater(double& Date, double Time) { Date = std::max(Date, Time); }

// Step 1004: the history entries newer than those held.
void LoadHistory(TServerInfo& Server) {
  if (!AgentInstalled(Server)) return;
  SqlQuery& q = Server.Query();
  std::int32_t backupID = 0, restoreID = 0;
  {
    std::lock_guard lock(Server.DataLock());
    backupID = Server.FLastBackupLogID;
    restoreID = Server.FLastRestoreLogID;
    // An ID of 0 means no backup history has been read yet. The last-backup dates are then cleared
    // so that the full history rebuilds them rather than mixing with stale values.
    if (backupID == 0) {
      for (int i = 0; i < Server.FDatabaseCount; ++i) {
        TDatabaseProperties& d = Server.FDatabases[static_cast<size_t>(i)];
        d.LastFullBackup = d.LastDiffBackup = d.LastLogBackup = 0;
      }
    }
  }
  // Asks only for entries with an ID above the highest one held: with backupID 120, the call ends
  // in ID>120.
  RunSQLTemplate(q, std::string(texts::kBackupLogCall) + std::to_string(backupID) + std::string(texts::kLogCallEnd),
                 true);
  std::vector<TLogInfo> backups;
  // A result without an id column, such as a status row, gives no entries.
  if (q.HasField("id")) backups = ReadHistory(q, lkBackup, &TLogInfo::FBackup, BackupLogColumns());
  {
    std::lock_guard lock(Server.DataLock());
    for (TLogInfo& entry : backups) {
      const int index = Server.IndexOfDatabase(entry.FBackup.DBName);
      if (index >= 0) {
        TDatabaseProperties& d = Server.FDatabases[static_cast<size_t>(index)];
        // Letters other than full and differential all count as log backups.
        switch (BackupTypeFromLetter(entry.FBackup.BackupType)) {
          // KeepLater keeps the latest start time, whatever order the entries arrive in.
          case btFull: KeepLater(d.LastFullBackup, entry.FBackup.StartTime); break;
          case btDifferential: KeepLater(d.LastDiffBackup, entry.FBackup.StartTime); break;
          default: KeepLater(d.LastLogBackup, entry.FBackup.StartTime); break;
        }
      }
      // Entries for databases that are not listed still advance the ID and go into the history, so
      // they are not asked for again.
      Server.FLastBackupLogID = std::max<std::int32_t>(Server.FLastBackupLogID, static_cast<std::int32_t>(entry.FBackup.ID));
      *Server.FHistory->Add() = std::move(entry);
    }
  }
  // Restores have their own ID sequence and set no database dates.
  RunSQLTemplate(q, std::string(texts::kRestoreLogCall) + std::to_string(restoreID) + std::string(texts::kLogCallEnd),
                 true);
  std::vector<TLogInfo> restores;
  if (q.HasField("id")) restores = ReadHistory(q, lkRestore, &TLogInfo::FRestore, RestoreLogColumns());
  std::lock_guard lock(Server.DataLock());
  for (TLogInfo& entry : restores) {
    Server.FLastRestoreLogID =
        std::max<std::int32_t>(Server.FLastRestoreLogID, static_cast<std::int32_t>(entry.FRestore.ID));
    *Server.FHistory->Add() = std::move(entry);
  }
}

// Step 1005: the operations the agent runs now.
void LoadActivity(TServerInfo& Server) {
  {
    std::lock_guard lock(Server.DataLock());
    // Stamped before anything else, even when the agent is absent or a later query fails.
    Server.FLastActivityRefresh = Now();
  }
  ClearList(Server, *Server.FActivity);
  if (!AgentInstalled(Server)) return;
  SqlQuery& q = Server.Query();
  RunSQLTemplate(q, "GetInProgress", true);
  if (IsStatusAnswer(q)) return;
  std::vector<std::unique_ptr<TBaseInfo>> running;
  for (q.First(); !q.Eof(); q.Next()) {
    // Only rows with action 0 and a database name are shown.
    if (q.FieldByName("action").AsInteger() != 0 || q.FieldByName("database").AsString().empty()) continue;
    auto job = std::make_unique<TBackupInfo>();
    job->BackupType = q.FieldByName("backuptype").AsInteger();
    // Older agents say nothing of the operation, and run restores too: those show as backups.
    if (q.HasField("operation") && q.FieldByName("operation").AsInteger() == baRestore) job->FAction = baRestore;
    // Only the value 1 marks encryption.
    job->UseEncryption = q.FieldByName("encrypted").AsInteger() == 1;
    TRunProperties& run = job->RunProperties();
    run.Processed = q.FieldByName("processed").AsInteger();
    if (q.HasField("total")) run.Total = q.FieldByName("total").AsInteger();  // older agents send none
    run.DatabaseName = q.FieldByName("database").AsString();
    run.StartTime = q.FieldByName("date").AsDateTime();
    run.UserName = q.FieldByName("username").AsString();
    if (q.HasField("job")) job->Name = q.FieldByName("job").AsString();  // what Abort names; older agents send none
    running.push_back(std::move(job));
  }
  Publish(Server, *Server.FActivity, std::move(running));
}

std::string NotSysAdminText() {
  std::string text(texts::kNotSysAdmin);
  // Replaces the first "%s" of the message with the product name.
  text.replace(text.find("%s"), 2, texts::kConsoleProductName);
  return text;
}

TDatabaseNodesView CurrentView(const TDatabaseNodes& Nodes) {
  TDatabaseNodesView view;
  view.Expanded = Nodes.Expanded();
  // Without a selected database, SelectedName stays empty and no selection is restored later.
  if (const TDatabaseProperties* selected = Nodes.SelectedDatabase()) view.SelectedName = selected->Name;
  return view;
}

}  // namespace

std::string DefaultBackupFolder(const TServerProperties& Server) {
  // The server's backup directory is returned exactly as given.
  if (!Server.BackupDirectory.empty()) return Server.BackupDirectory;
  // Otherwise the folder name goes beside the data folder: "/srv/sql/data" gives
  // "/srv/sql/BACKUP". A data directory without a slash gives "BACKUP" alone.
  const size_t slash = Server.DataDirectory.find_last_of('/');
  return (slash == std::string::npos ? std::string() : Server.DataDirectory.substr(0, slash + 1)) +
         std::string(texts::kDefaultBackupFolderName);
}

int GetDatabaseImageIndex(const TDatabaseProperties& Entry) {
  // The order of checks decides ties: a database that is both suspect and read-only gets 9, not 8.
  if (Entry.IsSuspect || Entry.IsEmergency) return 9;
  if (Entry.IsReadOnly) return 8;
  if (Entry.IsRestoring || Entry.IsRecovering) return 11;
  return 7;
}

bool AgentRunsJob(int ExecutionStatus) { return ExecutionStatus != 4 && ExecutionStatus != 5; }

std::string GetJobCommandPayload(const std::string& Command) {
  const std::string upper = UpperText(Command);
  const size_t call = upper.find(texts::kAgentProcedure);
  if (call == std::string::npos) return "";
  const size_t open = upper.find('"', call);
  if (open == std::string::npos) return "";
  const size_t close = upper.find('"', open + 1);
  if (close == std::string::npos) return "";
  // For `exec master..backupcommand 'backup "db=x"'` this returns "DB=X". The payload is
  // upper-cased like the rest of the command.
  return upper.substr(open + 1, close - open - 1);
}

std::string GetJobCommandVerb(const std::string& Command) {
  const std::string upper = UpperText(Command);
  const size_t call = upper.find(texts::kAgentProcedure);
  if (call == std::string::npos) return "";
  // Scanning starts right after the procedure name. For "...BACKUPCOMMAND 'RESTORE \"..." the text
  // up to the quote, trimmed, is "'RESTORE".
  const size_t start = call + texts::kAgentProcedure.size();
  const size_t quote = upper.find('"', start);
  if (quote == std::string::npos) return "";
  return Trim(upper.substr(start, quote - start));
}

void TServerInfo::RebuildDatabaseNodes() {
  // Without a tree there is nothing to rebuild.
  if (!FDatabaseNodes) return;
  const auto rebuild = [this] {
    TDatabaseNodes& nodes = *FDatabaseNodes;
    // The view saved by DeleteDatabaseNodes is preferred, because deleting the nodes lost the
    // selection. It is reset so that it is applied only once.
    const TDatabaseNodesView view = FNodesBeforeDelete ? *FNodesBeforeDelete : CurrentView(nodes);
    FNodesBeforeDelete.reset();
    const std::optional<std::string>& remembered = view.SelectedName;
    const bool expanded = view.Expanded;
    // Paired with EndUpdate inside restore, which runs on both the normal path and the exception
    // path.
    nodes.BeginUpdate();
    const auto restore = [&] {
      nodes.SetExpanded(expanded);
      // The selection is restored only when the node is expanded; each node whose entry has the
      // remembered name is selected in turn.
      if (expanded && remembered) {
        for (int i = 0; i < nodes.Count(); ++i)
          if (nodes.Entry(i) && nodes.Entry(i)->Name == *remembered) nodes.Select(i);
      }
      nodes.EndUpdate();
    };
    try {
      // The lock is held while the nodes take pointers to the entries, so the entries cannot
      // change mid-build.
      std::lock_guard lock(FDataLock);
      for (int i = 0; i < FDatabaseCount; ++i) {
        const TDatabaseProperties& entry = FDatabases[static_cast<size_t>(i)];
        nodes.Add(entry.DisplayName, &entry, GetDatabaseImageIndex(entry));
      }
    } catch (...) {
      restore();
      throw;
    }
    restore();
  };
  // When a UI callback is set, the work runs through it; otherwise it runs on the calling thread.
  if (FCallOnUiThread) {
    FCallOnUiThread(rebuild);
  } else {
    rebuild();
  }
}

bool TServerInfo::Refresh(TRefreshKind Kind) {
  // Stamped before the busy check, so a call that finds another refresh running still updates
  // FLastFullRefresh.
  if (Kind == rkAll) FLastFullRefresh = Now();
  {
    std::lock_guard lock(FDataLock);
    FErrorText.clear();
  }
  // exchange returns the earlier value. When another refresh holds FBusy, this call returns true
  // without loading anything, so true does not mean that data was loaded.
  if (FBusy.exchange(true)) return true;
  return RefreshClaimed(Kind);
}

TRefreshOutcome TServerInfo::RefreshWhenFree(TRefreshKind Kind) {
  // When ClaimBusy refuses, Busy is returned without running. Unlike Refresh, the full-refresh
  // time is stamped only after the claim succeeds.
  if (!ClaimBusy(FBusyWaitLimit, false)) return TRefreshOutcome::Busy;
  if (Kind == rkAll) FLastFullRefresh = Now();
  return RefreshClaimed(Kind) ? TRefreshOutcome::Loaded : TRefreshOutcome::Failed;
}

void TServerInfo::LoadClaimed(TRefreshKind Kind, int& Step) {
  FConnection->Open();
  // The sysadmin check runs only for rkAll and rkLogin; other kinds rely on the state left by an
  // earlier refresh.
  if (Kind == rkAll || Kind == rkLogin) {
    RunSQLTemplate(*FQuery, "IsAdminMember", true);
    // A non-zero value means the login is a sysadmin; only then are the server facts read.
    if (FQuery->Field(0).AsInteger() != 0) {
      LoadServerProperties(*this);
      SetState(ssConnected);
    } else {
      {
        std::lock_guard lock(FDataLock);
        FErrorText = NotSysAdminText();
      }
      SetState(ssNotSysAdmin);
    }
  }
  // Also stops when an earlier refresh left ssError or ssNotSysAdmin: the run then loads nothing
  // and still counts as a success.
  if (State() != ssConnected) return;
  // Step is set before each load, so an exception reports the code of the step that raised it.
  const auto run = [&](TRefreshStep Next, bool Wanted, void (*Load)(TServerInfo&)) {
    if (!Wanted) return;
    Step = Next;
    Load(*this);
  };
  bool databases = Kind == rkAll || Kind == rkDatabases;
  run(kStepService, Kind == rkAll || Kind == rkService, LoadService);
  run(kStepTemplates, Kind == rkAll || Kind == rkTemplates, LoadTemplates);
  // The views' refresh picks up databases made, restored or dropped elsewhere.
  if (Kind == rkViews) {
    Step = kStepDatabases;
    if (DatabasesChanged(*this)) {
      databases = true;
      // The nodes point at the entries, so they go before LoadDatabases rewrites those entries.
      DeleteDatabaseNodes();
    }
  }
  run(kStepDatabases, databases, LoadDatabases);
  const bool views = Kind == rkAll || Kind == rkViews;
  run(kStepJobs, views || Kind == rkJobs, LoadJobs);
  run(kStepHistory, views || Kind == rkHistory, LoadHistory);
  run(kStepActivity, views || Kind == rkActivity, LoadActivity);
  // The tree is rebuilt only when the entries were read again.
  if (databases) {
    Step = kStepDatabaseNodes;
    RebuildDatabaseNodes();
  }
}

bool TServerInfo::RefreshClaimed(TRefreshKind Kind) {
  {
    // Cleared here as well, because RefreshWhenFree reaches this point without going through
    // Refresh.
    std::lock_guard lock(FDataLock);
    FErrorText.clear();
  }
  // The destructor runs on every exit, including the error return and an exception, and releases
  // FBusy and sets FRefreshed.
  struct EndOfRun {
    TServerInfo& server;
    ~EndOfRun() {
      server.FBusy = false;
      server.FRefreshed = true;
    }
  } endOfRun{*this};

  int step = kStepConnection;
  try {
    // Nodes are deleted before LoadDatabases overwrites the entries they point at.
    if (Kind == rkAll || Kind == rkDatabases) DeleteDatabaseNodes();
    // Records whether the connection was already open before this run, which is the only case that
    // is retried.
    const bool kept = FConnection->Connected();
    try {
      LoadClaimed(Kind, step);
    } catch (const SqlError& error) {
      // A connection kept from an earlier refresh dies with its server (restarted, perhaps
      // with a new certificate): a new one says why, or goes on.
      if (!kept || error.kind() != SqlError::Kind::ConnectionLost) throw;
      // Reset so that a failing reconnect is reported as step 0.
      step = kStepConnection;
      LoadClaimed(Kind, step);
    }
  } catch (const std::exception& error) {
    {
      std::lock_guard lock(FDataLock);
      // Step 1002 with the message "deadlock" gives "E1002:deadlock".
      FErrorText = "E" + std::to_string(step) + ":" + error.what();
    }
    SetState(ssError);
    return false;
  }
  return true;
}

// The nodes point at the entries: they go before the entries are read again.
void TServerInfo::DeleteDatabaseNodes() {
  // Without a tree there is nothing to delete.
  if (!FDatabaseNodes) return;
  const auto remove = [this] {
    // The expansion and selection are saved first, so RebuildDatabaseNodes can restore them after
    // the nodes are gone.
    FNodesBeforeDelete = CurrentView(*FDatabaseNodes);
    FDatabaseNodes->DeleteAll();
  };
  if (FCallOnUiThread) {
    FCallOnUiThread(remove);
  } else {
    remove();
  }
}

}  // namespace jobs
