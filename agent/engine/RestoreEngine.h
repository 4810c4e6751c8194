#pragma once
// The restore run of one job: the restore files, wildcard masks expanded first, are read
// from their ".akb" files through a virtual device into their destination databases, in
// list order; msdb's record of each restore is made to name the file, the file is
// optionally moved and old files of the databases the files come from purged by the same
// rules as a backup's (BackupPurge.h), a history row goes into log.dat and the item
// joins the report; the notice mail ends the run. The first failing file ends the run.
//
// The restore options of a file are read into their parts and written anew (a job cannot
// add T-SQL of its own); of several files restored into one database in this run, only the
// last keeps its recovery choice and the earlier ones are restored WITH NORECOVERY.
//
// Before a REPLACE into a database that exists, the file is read through once and judged
// by the server (RESTORE VERIFYONLY), so that a damaged file never leaves that database
// half restored. A file without a destination database name is refused.
//
// A job without any restore file fails with its own text; a job whose masks match no file
// restores nothing and succeeds with an empty report. A mask in a store that cannot be
// listed fails the run with the cause.
//
// Threads and requirements as RunBackup.
#include <string>
#include <vector>

#include "agent/engine/EngineSettings.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/util/TapsterInterface.h"

namespace agent {

bool RunRestore(jobs::TTapsterInterface& Interface, jobs::TBackupInfo& Job, const TEngineContext& Context,
                std::string& Report);

// The full names of the regular files that match Mask ("*" and "?" in its last part),
// ascending by byte order; empty when none match or the folder is missing.
std::vector<std::string> FindBackupFiles(const std::string& Mask);

// The s3:// URLs of the objects that match Mask, an s3:// URL with "*" and "?" in its last
// part, in the store of Options, ascending by byte order. Throws EAgentError or
// objectstore::S3Error naming the cause when the store cannot list them.
std::vector<std::string> FindBackupObjects(const std::string& Mask, const jobs::TOption& Options);

// Replaces every restore file whose SourceFile holds "*" by one copy per matching file, in
// the order the run uses (files without a mask first, later masks before earlier ones).
// Masks that are s3:// URLs are matched in the store of Options, and stay as they are
// without Options; throws as FindBackupObjects does. A restore file that names its source
// database (FDatabaseName) takes no match whose description names another database.
void ExpandRestoreMasks(jobs::TRestoreFileList& Files, const jobs::TOption* Options);

}  // namespace agent
