#pragma once
// Pieces every worker of the console's tasks uses: the agent's reply read as one result,
// the command text of a verb, and the closing refresh step. Any thread; each worker uses
// its own connection.
#include <string>
#include <vector>

#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {

struct TAgentReply {
  bool Success = false;
  std::string Report;  // every row's ReturnInfo, in row order, without separators
};

// The open result of a master..backupcommand call: success is the first row's ReturnCode
// 0 (columns found without regard to case, so the table reply of a finished job reads
// like a text reply's row). A reply without rows is a failure with its own text; a reply
// without the columns raises SqlError.
TAgentReply ReadAgentReply(SqlQuery& Query);

// "master..backupcommand '<verb> "<arg1>", "<arg2>"'": each argument escaped for the
// agent's parser and the T-SQL literal (pipes::EscapeArgument; a hex payload stays as it is).
std::string AgentCall(const std::string& Verb, const std::vector<std::string>& Arguments);

// Text for inside '...' or N'...' in T-SQL: every single quote doubled.
std::string SqlQuoted(const std::string& Text);

// The last row of a task: refreshes Server with Kind on this thread, waiting a bounded time
// for a refresh of another thread. The row fails with the server's error text, with the
// busy text when the wait runs out, and with the reason when the server is not connected
// (nothing was loaded then).
void RefreshStep(TServerInfo& Server, TRefreshKind Kind, TStepReporter& Steps);

// A connection to Server of the worker's own (the server's record, no administrator
// connection) and a query on it with CommandTimeout seconds (0: none).
struct TWorkerConnection {
  TWorkerConnection(const TConnectionProperties& Record, int CommandTimeout);
  SqlConnection Connection;
  SqlQuery Query;
};

}  // namespace jobs
