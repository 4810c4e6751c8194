#pragma once
// The backup run of one job: each selected database, in list order, is backed up through
// a virtual device into an ".akb" file (compressed and encrypted as the job says), its
// msdb record is made to name that file, the description block is written, the file is
// optionally verified and copied, old history and old files are purged, a history row
// goes into log.dat, and the item joins the report; the notice mail ends the run. The
// first failing database ends the run. A local file is verified while it is written, the
// server reading back each block the file holds as the next are written
// (TFollowingVerification, VerifyEngine.h); an object of the store once it is uploaded.
//
// A file is written under a temporary name and takes its real name only once its backup
// (and verification) succeeded, so a failed backup never destroys an earlier good file.
// The temporary file is this run's alone while it is written (mode 0600), written and
// named through its own descriptor (a name swapped meanwhile redirects nothing), and a
// backup is done only once its last block is on the disk. Whether the run may write the
// name is settled before the server backs anything up: once it holds the temporary file
// and an earlier job on the database has ended. The real name never replaces a file that
// appeared meanwhile; the backup, which the server has committed by then, keeps the first
// free of NAME_2.akb, NAME_3.akb, ... instead. A purge never reaches the files of its own run;
// it works in the folder the database's backup went into, for that database only, and keeps
// every file a restore to a point of the kept period needs (BackupPurge.h).
//
// Threads: runs on the job's worker thread; Interface.Abort may come from any thread, also
// before the run begins (the interface is fresh for each run, so an abort set on it stands),
// and reaches a verification running beside the backup. The backup's device calls run on
// the worker thread, which owns the file written; a verification beside it owns its reader
// and runs on a thread of its own, sharing only the file's stored length with the writer.
// REQUIRES: Job is in Context.Server.FOperations while it runs (the per-database wait
// looks there) and outlives the run.
#include <string>
#include <vector>

#include "agent/engine/EngineSettings.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/util/TapsterInterface.h"

namespace agent {

// Removes the partial files in Folder that a killed run left behind; a file that a live
// backup writes (of this or another agent) stays. Nothing for a Folder that is no full path.
void RemoveAbandonedPartialFiles(const std::string& Folder);

// The folders the files of Job go into on the server ServerName, as far as they are known
// before the job runs: a folder named by the time of the run is left out. None for a job
// whose folder or pattern a run would refuse.
std::vector<std::string> BackupFoldersOf(const jobs::TBackupInfo& Job, const std::string& ServerName);

// True when every database tried succeeded (warnings allowed); Report gets the report.
// Throws only when the history database cannot be opened.
bool RunBackup(jobs::TTapsterInterface& Interface, jobs::TBackupInfo& Job, const TEngineContext& Context,
               std::string& Report);

}  // namespace agent
