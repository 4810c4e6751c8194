#pragma once
// What msdb's SQL Server Agent procedures need of the session that calls them: msdb's
// tables on the session's own connection (so that the job procedures take part in the
// caller's transaction and roll back with it), the server's catalog and name, the login,
// the engine's agent, the OUTPUT arguments of the call, and where its messages and rows
// go.
//
// The session implements it for one call. The executor calls it on the session's thread
// only, while that call runs.
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/eval/Values.h"
#include "standin/sql/session/QueryResult.h"
#include "standin/sql/store/Catalog.h"

namespace standin::sql {

class ServerAgent;

class AgentProcedureContext {
 public:
  virtual ~AgentProcedureContext() = default;

  virtual Catalog& catalog() = 0;
  // msdb attached to the session's connection: the schema its tables are read by.
  virtual std::string MsdbSchema() = 0;
  // A statement on the session's connection, its parameters bound as ?1, ?2, ...; throws
  // SqlError as the session's own statements do.
  virtual QueryResult Query(const std::string& sql, const std::vector<Value>& params) = 0;
  virtual int64_t Modify(const std::string& sql, const std::vector<Value>& params) = 0;  // rows changed
  virtual int64_t last_insert_rowid() = 0;
  virtual Value ServerName() = 0;  // @@SERVERNAME

  virtual std::string login_name() const = 0;
  virtual bool IsSysadmin() const = 0;
  virtual void RequireSysadmin() = 0;  // throws SqlError 15247 unless the login is sysadmin

  // The engine's agent; null when the engine runs without one.
  virtual ServerAgent* agent() = 0;
  // A job procedure changed the jobs: the session tells the agent once they are committed.
  virtual void NoteJobsChanged() = 0;
  // Lets a login outside sysadmin write msdb's job tables, which it may write only through
  // the job procedures, or forbids it again. Returns whether it was allowed before.
  virtual bool AllowJobTableWrites(bool allow) = 0;

  // Gives the call's OUTPUT argument `lower_name`, if there is one, its value.
  virtual void SetOutput(const std::string& lower_name, const Value& value) = 0;
  // The call's output, in the order given.
  virtual void Message(const ServerMessage& m) = 0;
  // A result set as a SELECT sends it: its values in their columns' types, @@ROWCOUNT its
  // rows.
  virtual void SendResult(const QueryResult& r) = 0;
  // A result set sent as it is, @@ROWCOUNT left as it was.
  virtual void SendReply(const QueryResult& r) = 0;
};

}  // namespace standin::sql
