#pragma once
// Runs one task of the console's task layer (a jobs::TBackupClient: a backup, a restore, a
// job action) to its end for a command: the calling thread stands in for the console's UI
// thread (a queue drained here), the task's progress window is a record of its rows, and
// while a backup or restore runs the agent's running operations are read twice a second for
// the progress line on Errors. A stop request (Ctrl+C) is the progress window's Cancel:
// the agent call under way gets an attention, which stops the agent's job; the task's own
// rows then say it was stopped.
//
// REQUIRES: one task at a time in the process (it installs the process's UI thread and
// progress windows for its run and removes them after).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/tasks/BackupClient.h"

namespace cli {

struct TTaskRow {
  std::string Description;
  jobs::TProgressState State = jobs::psPending;
  std::string Detail;  // the text after the state sentence: the agent's report or the error
};

struct TTaskResult {
  std::vector<TTaskRow> Rows;
  bool StopAsked = false;  // a stop request came while it ran

  bool Stopped() const;  // a row was canceled
  bool Failed() const;   // a row failed or never ended
  // The first failed row's detail (the server's own message), or the first canceled row's.
  std::string Problem() const;
};

struct TProgressDisplay {
  bool Show = true;       // progress lines at all
  bool Terminal = false;  // Errors is a terminal: one bar redrawn in place
};

// Adds Client to Server's operations, executes it and waits for its end.
TTaskResult RunTask(jobs::TServerInfo& Server, std::unique_ptr<jobs::TBackupClient> Client,
                    const TProgressDisplay& Display, std::ostream& Errors);

// The same for a task of the server itself, which runs no operation of the agent (the
// installation of the server components): its progress is its rows, a line on Errors for
// each row as it begins and ends ("Run setup on server: in progress"). It cannot be stopped.
TTaskResult RunServerTask(jobs::TServerInfo& Server, std::unique_ptr<jobs::TBaseInfo> Task, std::ostream& Errors);

}  // namespace cli
