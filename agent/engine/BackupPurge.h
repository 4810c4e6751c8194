#pragma once
// The purge a backup or restore run makes of a folder it writes into, local or s3://, by
// the retention rules of jobs/history/Retention.h, and its account in the run's report.
// Any thread.
#include <set>
#include <string>
#include <vector>

#include "jobs/history/Retention.h"
#include "jobs/model/Option.h"
#include "jobs/sql/ConnectionProperties.h"

namespace agent {

struct TPurgeAccount {
  std::string Text;      // a line per file deleted (with the rule that let it go), per older file kept (with why), per failure
  bool Warning = false;  // a deletion failed, or the folder could not be purged at all
};

// Purges Folder (a full local path, or an s3:// folder of the store Options name) of the
// backups of Owners that the window from Cutoff on needs no more, never a file of Keep.
// The files' heads are held against what msdb of the server at Msdb records of their
// backup sets; when msdb cannot be read, the files are judged by themselves. A folder that
// cannot be purged at all (not a full path, a store that cannot be listed) gives the
// reason as the account's one warning.
TPurgeAccount PurgeBackups(const jobs::TOption& Options, const std::string& Folder, double Cutoff,
                           const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep,
                           const jobs::TConnectionProperties& Msdb);

}  // namespace agent
