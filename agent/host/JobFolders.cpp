/*
 * Collects the distinct backup folders the agent knows at start: the options' backup folder, then
 * those named in the template payloads and in the BACKUP job steps of msdb. Each payload is parsed
 * into a backup job and its folders are added to one set, so duplicates collapse and the result
 * comes back sorted. Failures are absorbed per source and per job, so one unreadable source or job
 * leaves the rest in the list.
 */
#include "agent/host/JobFolders.h"

#include <exception>
#include <set>

#include "agent/Messages.h"
#include "agent/commands/TemplateStore.h"
#include "agent/engine/BackupEngine.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerRefresh.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"

namespace agent {
namespace {

constexpr const char* kJobStepCommands = "SELECT command FROM msdb..sysjobsteps";
constexpr const char* kBackupVerb = "BACKUP";

// The job documents of the backup jobs in msdb.
std::vector<std::string> ScheduledBackupPayloads(const jobs::TConnectionProperties& Connection) {
  std::vector<std::string> payloads;
  jobs::TSQLExecuteObject msdb(Connection);
  jobs::SqlQuery& query = msdb.Query();
  jobs::RunSQLTemplate(query, kJobStepCommands, true);
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string command = query.Field(0).AsString();
    // Only steps whose command verb contains BACKUP are taken, and only when they carry a
    // non-empty payload.
    if (jobs::GetJobCommandVerb(command).find(kBackupVerb) == std::string::npos) continue;
    const std::string payload = jobs::GetJobCommandPayload(command);
    if (!payload.empty()) payloads.push_back(payload);
  }
  return payloads;
}

void AddFoldersOf(const std::string& Payload, const std::string& ServerName, std::set<std::string>& Folders) {
  try {
    jobs::TBackupInfo job;
    job.LoadFromPayload(Payload);
    for (const std::string& folder : BackupFoldersOf(job, ServerName)) Folders.insert(folder);
  } catch (const std::exception&) {
    // a job that cannot be read names no folder
  }
}

}  // namespace

std::vector<std::string> KnownBackupFolders(const jobs::TOption& Options, const jobs::TConnectionProperties& Connection,
                                            const platform::EventLog& Events) {
  // Seeded with the options' backup folder so it is listed even when every other source fails.
  std::set<std::string> folders{Options.BackupFolder};
  std::vector<std::string> payloads;
  try {
    payloads = TemplatePayloads(Options.LogFolder);
  } catch (const std::exception&) {
    // no templates to read
  }
  // An msdb failure is written as a warning with the server's text, while a template failure stays
  // silent; payloads already read from msdb are dropped too, since the vector comes back only when
  // the whole query succeeded.
  try {
    for (std::string& payload : ScheduledBackupPayloads(Connection)) payloads.push_back(std::move(payload));
  } catch (const std::exception& error) {
    // the other folders are still cleaned
    Events.Warning(msg::kJobFoldersUnread + std::string(error.what()));
  }
  for (const std::string& payload : payloads) AddFoldersOf(payload, Connection.ServerName, folders);
  return {folders.begin(), folders.end()};
}

}  // namespace agent
