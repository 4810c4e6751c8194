#pragma once
// msdb's SQL Server Agent procedures for one call of a session: the job procedures
// (sp_add_job, sp_add_jobstep, sp_add_jobschedule, sp_update_job, sp_delete_job, ... and
// the sp_help_job* that read jobs back), kept in msdb's own tables; and the agent's
// control (sp_start_job, sp_stop_job, xp_servicecontrol), which reaches the engine's
// running agent.
//
// Made for one call and used on the session's thread, as its context
// (AgentProcedureContext.h) is. A failure is thrown as SqlError with SQL Server's number,
// for the session to report as it reports any.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/agent/AgentClock.h"
#include "standin/agent/Schedule.h"
#include "standin/sql/msdb/AgentProcedureContext.h"
#include "standin/sql/msdb/JobProcArgs.h"

namespace standin::sql {

class AgentProcedureExecutor {
 public:
  explicit AgentProcedureExecutor(AgentProcedureContext& context) : context_(context) {}

  // Whether `lower_name` is one of the procedures.
  static bool Runs(const std::string& lower_name);
  // Runs the procedure; `status` gets its return status where the procedure sets one.
  // REQUIRES: Runs(lower_name).
  void Call(const std::string& lower_name, const std::vector<jobs::ProcArgument>& args, int* status);

 private:
  // The job procedures (AgentProcedureExecutor.cpp).
  void CallJobProcedure(const std::string& n, const std::vector<jobs::ProcArgument>& args);
  std::pair<std::string, std::string> FindJob(const Value& job_id, const Value& job_name);  // id, name
  std::string JobOwner(const jobs::ProcArgs& args);  // sp_add_job's and sp_update_job's owner
  void DeleteUnusedSchedule(const Value& schedule_id);
  // The sp_help_* job procedures (AgentHelpProcedures.cpp).
  void HelpJobs(const std::string& n, const std::vector<jobs::ProcArgument>& args);
  void HelpJob(const std::vector<jobs::ProcArgument>& args);
  void HelpJobHistory(const std::vector<jobs::ProcArgument>& args);
  QueryResult JobStepRows(const std::string& job_id, const Value& step_id, const Value& step_name);  // NULL: any
  QueryResult JobScheduleRows(const std::string& job_id, const Value& name, const Value& schedule_id,
                              bool include_description);
  std::vector<std::pair<int, agent::AgentSchedule>> JobSchedules(const std::string& job_id);  // by schedule_id
  agent::LocalSeconds AgentNow();  // the agent's clock
  // The schedule's next run by the agent's clock, after the time it last fired.
  std::optional<agent::LocalSeconds> NextAgentRun(const std::string& job_id, int schedule_id,
                                                  const agent::AgentSchedule& schedule);
  // sp_start_job, sp_stop_job, xp_servicecontrol (AgentControlProcedures.cpp).
  void CallControlProcedure(const std::string& n, const std::vector<jobs::ProcArgument>& args, int* status);
  void ServiceControl(const std::vector<jobs::ProcArgument>& args);
  ServerAgent& RunningAgent();  // throws 22022 unless the agent runs

  AgentProcedureContext& context_;
};

}  // namespace standin::sql
