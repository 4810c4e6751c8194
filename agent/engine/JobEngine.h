#pragma once
// The seam between the command interpreter and the job engine: the jobs of the verbs
// Backup and Restore, and the two readers of a backup file (RestoreFileList, RestoreHeader).
// The engine implements TJobEngine; until it is part of the agent, MissingJobEngine answers
// every such verb with a failure.
//
// Jobs live in the agent server's job list Server.FOperations, which every thread uses
// under Server.DataLock() only: the pipe thread adds jobs and reads the running ones, job
// threads read it (IsDatabaseBusy) and the agent's release timer frees ended jobs. A job
// writes the run properties other threads read (DatabaseName, DatabaseStartTime, UserName,
// StartTime) under that lock; Processed and Finished are atomic.
#include <atomic>
#include <memory>
#include <string>

#include "agent/reply/ReplyChannel.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"
#include "pipes/DataInfo.h"
#include "platform/EventLog.h"

namespace agent {

// What a job and the readers may use of the agent. Outlives every job.
struct TJobContext {
  jobs::TServerInfo& Server;      // connection, options and job list
  const TReplyChannel& Replies;   // where a job sends its final answer
  const platform::EventLog& Events;
};

// What a user's stop of a job came to.
enum class TStopAnswer {
  Stopping,    // the job is cut short; its answer will say it was stopped
  Completing,  // the job's data was complete already: it completes, the stop is refused
  Ended,       // the job has already ended
};

// A backup or restore job of the agent (the engine's own class derives from it).
class TServedJob : public jobs::TBackupInfo, public jobs::TAgentJob {
 public:
  pipes::TDataInfo FRequest;  // the command that started the job; answered at its FSender

  // Starts the worker and returns at once. The worker answers FRequest when the run ends
  // and, once it has ended, RunProperties().Finished is set. Throws when no worker started.
  void Execute() override = 0;
  // Asks a running worker to stop soon; it still answers its request. Any thread.
  virtual void Abort() = 0;
  // A user's stop (the Abort verb): like Abort unless the data is complete already, so a
  // stop never leaves half a result. Any thread. A job that knows no better aborts.
  virtual TStopAnswer Stop() {
    if (ThreadEnded()) return TStopAnswer::Ended;
    Abort();
    return TStopAnswer::Stopping;
  }
  // Returns once the worker has ended (at once when none was started).
  virtual void WaitFor() = 0;
  // True once the worker thread has ended.
  virtual bool ThreadEnded() const = 0;
};

// The answer of a backup-file reader: a table reply (kind XML, code 0), or the failure's
// code and text (a password probe code, or a device result such as -1000).
struct TEngineReply {
  pipes::TMessageKind Kind = pipes::mkText;
  int Code = -1;
  std::string Text;
};

class TJobEngine {
 public:
  virtual ~TJobEngine() = default;
  // A new job, in no list yet. Throws EAgentError when the engine cannot make one.
  virtual std::unique_ptr<TServedJob> CreateJob(const TJobContext& Context) = 0;
  // The database files inside backup file FileName opened with Password. Once Stop is
  // true the reading ends at its next block (VerifyEngine.h).
  virtual TEngineReply RestoreFileList(const TJobContext& Context, const std::string& FileName,
                                       const std::string& Password, const std::atomic<bool>& Stop) = 0;
  // The description of backup file FileName opened with Password; Stop as above.
  virtual TEngineReply RestoreHeader(const TJobContext& Context, const std::string& FileName,
                                     const std::string& Password, const std::atomic<bool>& Stop) = 0;
};

// The engine of an agent built without one: CreateJob throws EAgentError and the readers
// answer code -1, each with the text msg::kNoJobEngine.
std::unique_ptr<TJobEngine> MissingJobEngine();

}  // namespace agent
