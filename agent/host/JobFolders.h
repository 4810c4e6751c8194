#pragma once
// The folders the agent's backups write into, as far as the agent knows them when it
// starts: the default backup folder of its options, the folders of its templates
// (Template.dat in the log folder) and those of the SQL Server Agent jobs of this system
// in msdb (the job document in each job step's command, as the console writes it). The
// service start cleans each of them of the partial files of killed backups before any job
// can begin.
//
// Threads: the caller's; reads the stores once and keeps nothing. Never throws: a store or
// a job that cannot be read adds no folder; msdb that cannot be read is written to Events
// as a warning with the server's reason, since the folders of its jobs then stay uncleaned.
#include <string>
#include <vector>

#include "jobs/model/Option.h"
#include "jobs/sql/ConnectionProperties.h"
#include "platform/EventLog.h"

namespace agent {

std::vector<std::string> KnownBackupFolders(const jobs::TOption& Options, const jobs::TConnectionProperties& Connection,
                                            const platform::EventLog& Events);

}  // namespace agent
