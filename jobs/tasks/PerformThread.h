#pragma once
// The worker of the SQL Server Agent job actions of a TBackupClient (baCreateJobs to
// baDeleteTemplate): every job slot in use is one SQL Server Agent job whose single step
// hands the job document, with that slot's backup type, to the agent.
//
// Create, update and delete run one transaction per slot on the worker's own connection:
// a failing statement rolls the whole slot back (and forgets a job id it had been given),
// and later slots still run. Start and stop work on the slot of the job's BackupType and
// are refused before anything is sent when that slot holds no job. The last row refreshes
// the server's jobs (templates after a template deletion).
//
// Threads: the worker only; it writes the client's BackupType and the slots' job ids.
#include <string>

#include "jobs/model/BackupInfo.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {

class TBackupClient;

// The command of a job's step: the seven lines that call the agent with Verb and Payload
// and raise its text (severity 16) when it returns a code other than 0.
std::string JobStepCommand(const std::string& Verb, const std::string& Payload);

// The statements that create the job of Slot (after sp_add_job has given it JobID), in
// order: sp_add_jobserver, one sp_add_jobschedule per schedule ("Schedule 1", ...), then
// sp_add_jobstep with the step command of Verb and Payload.
std::vector<std::string> CreateJobStatements(const TScheduleList& Slot, const std::string& JobID,
                                             const std::string& Verb, const std::string& Payload);
// The statement of sp_add_job for the slot's name; its result's first column is the id.
std::string AddJobStatement(const std::string& JobName);

// Creates the job of Slot inside the caller's transaction: sp_add_job, then the statements
// above; the slot's FJobID is set as soon as the job exists. Throws SqlError.
void CreateJob(SqlQuery& Query, TScheduleList& Slot, const std::string& Verb, const std::string& Payload);

// On the calling thread, each row reported to OnProgress.
void RunJobActions(TBackupClient& Client, const TTaskProgressEvent& OnProgress);

}  // namespace jobs
