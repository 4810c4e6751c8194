/*
 * Builds one engine's agent from its settings: a clock, the msdb job store, the scheduler over
 * that store and the service that drives it. The service starts at once when the settings ask for
 * it and stops in the destructor.
 */
#include "standin/sql/msdb/ServerAgent.h"

#include <algorithm>
#include <stdexcept>

namespace standin::sql {
namespace {

std::shared_ptr<const agent::AgentClock> ClockOf(const EngineSettings& settings) {
  if (settings.agent_clock) return settings.agent_clock;
  return std::make_shared<agent::SystemClock>();
}

}  // namespace

// Initialisers run in member order, so each one exists before the next uses it: the scheduler
// takes store_ and *clock_, and the service takes scheduler_. A tick setting below 1 ms is raised
// to 1.
ServerAgent::ServerAgent(const EngineSettings& settings, const std::string& msdb_file, const std::string& server_name,
                         agent::SessionFactory sessions)
    : clock_(ClockOf(settings)),
      store_(msdb_file, server_name),
      scheduler_(store_, std::move(sessions), *clock_),
      service_(scheduler_, settings.instance_name, std::chrono::milliseconds(std::max(1, settings.agent_tick_ms))) {
  std::string error;
  if (settings.start_agent && !service_.Start(&error)) throw std::runtime_error(error);
}

ServerAgent::~ServerAgent() {
  std::string not_running;
  service_.Stop(&not_running);
}

}  // namespace standin::sql
