#pragma once
// One T-SQL statement run on a worker thread with a connection of its own, collecting the
// INFO messages the server sends while it runs (progress of a BACKUP or RESTORE).
//
// The thread is created suspended: the owner sets Query()'s statement, then calls Start
// once. Messages() and Succeeded() are read after the thread has ended (WaitFor). Without
// Start, Query() also serves as a plain query on the thread's connection, used on the
// owner's thread. Destroying the object while the statement runs first cancels the
// statement and waits for the thread; nothing is freed while the thread uses it.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {

class TSQLExecuteThread {
 public:
  // executeOnly: the statement is executed (no result set expected), else opened.
  TSQLExecuteThread(const TConnectionProperties& connection, bool executeOnly);
  ~TSQLExecuteThread();
  TSQLExecuteThread(const TSQLExecuteThread&) = delete;
  TSQLExecuteThread& operator=(const TSQLExecuteThread&) = delete;

  SqlConnection& Connection() { return connection_; }
  // No command time-out: the statement may run as long as it needs.
  SqlQuery& Query() { return query_; }
  bool ExecuteOnly() const { return executeOnly_; }

  // REQUIRES: called once, by the owner. Throws std::logic_error on a second call.
  void Start();
  // Waits until the thread body has ended; returns at once when never started.
  void WaitFor();
  // Marks the thread as asked to stop. The statement itself goes on; the destructor
  // cancels it when it still runs.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }

  // Each INFO message followed by CR LF; after a failure the error's text instead.
  std::string Messages() const;
  // True until a run raised an error.
  bool Succeeded() const;
  // The server's error numbers behind the failure of the last run, in the order sent;
  // empty after a good run or a failure that was not the server's.
  std::vector<int> ErrorNumbers() const;

 private:
  void Execute();
  void InfoMessage(const SqlMessage& message);

  SqlConnection connection_;
  SqlQuery query_;
  const bool executeOnly_;

  mutable std::mutex resultMutex_;  // guards messages_, succeeded_ and errorNumbers_
  std::string messages_;
  bool succeeded_ = true;
  std::vector<int> errorNumbers_;

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last member: started after, and joined before, the rest ends
};

}  // namespace jobs
