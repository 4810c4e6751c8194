#pragma once
// The worker of a TBackupClient with baLogShipping: the client's server is the source,
// FDestinationServer the destination. Four rows, each run only when every row before it
// worked: a full backup on the source, its restore on the destination (the database
// files moved into FRestoreFiles.FDataFolder), the log backup job on the source (job
// slot 0, verb "backup") and the restore job on the destination (slot 1, verb "restore").
// A slot whose FBackupType is -1 is skipped. Each job is made in a transaction of its
// own. There is no refresh row.
//
// Move targets are named after the destination database and the source file's
// extension; a second file with the same extension gets "_2" (and so on) before it, so no
// two files of one database are given the same path.
//
// Threads: the worker only; it changes the client's job (type, file name, restore files,
// job ids).
#include <string>
#include <vector>

#include "jobs/model/BaseInfo.h"
#include "jobs/model/RestoreFileInfo.h"

namespace jobs {

class TBackupClient;

// The new path of each file (PhysicalFiles of one source database, in order): DataFolder
// + Database + the file's extension, made unique within the database.
std::vector<std::string> MoveTargetPaths(const std::string& DataFolder, const std::string& Database,
                                         const std::vector<std::string>& PhysicalFiles);

// The file mask the restore job on the destination matches Database's log backups with:
// the database as kShippedBackupFile names it, followed by any time. "logshipping_Sales_*"
// also matches Sales_EU's files; the agent tells them apart by the database they hold.
std::string ShippedFileMask(const std::string& Database);

// On the calling thread, each row reported to OnProgress.
void RunLogShipping(TBackupClient& Client, const TTaskProgressEvent& OnProgress);

}  // namespace jobs
