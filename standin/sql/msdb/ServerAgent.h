#pragma once
// SQL Server Agent of one engine: the job store over msdb, the scheduler that runs the
// jobs and the service that xp_servicecontrol starts and stops. Built by the engine
// after its catalog and destroyed before it (the service stops first and waits for the
// running jobs, whose sessions use the catalog).
//
// Thread-safe: sessions reach the scheduler and the service from their own threads.
#include <memory>

#include "standin/agent/AgentClock.h"
#include "standin/agent/AgentScheduler.h"
#include "standin/agent/AgentService.h"
#include "standin/sql/Engine.h"
#include "standin/sql/msdb/MsdbJobStore.h"

namespace standin::sql {

class ServerAgent {
 public:
  // `sessions` opens the job steps' sessions. Starts the service when settings.start_agent.
  ServerAgent(const EngineSettings& settings, const std::string& msdb_file, const std::string& server_name,
              agent::SessionFactory sessions);
  ~ServerAgent();
  ServerAgent(const ServerAgent&) = delete;
  ServerAgent& operator=(const ServerAgent&) = delete;

  agent::AgentScheduler& scheduler() { return scheduler_; }
  agent::AgentService& service() { return service_; }
  // The clock schedules are read by; sp_help_jobschedule's next run is computed from it.
  const agent::AgentClock& clock() const { return *clock_; }

 private:
  std::shared_ptr<const agent::AgentClock> clock_;
  MsdbJobStore store_;
  agent::AgentScheduler scheduler_;
  agent::AgentService service_;
};

}  // namespace standin::sql
