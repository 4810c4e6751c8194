#pragma once
// The SQL Server Agent service of one instance as xp_servicecontrol sees it: its name
// ("SQLSERVERAGENT", or "SQLAgent$" and the instance name), its state texts, and START
// and STOP, which start and stop the scheduler's clock thread.
//
// Thread-safe. Start returns at once: the state reads "Starting." until the jobs are
// loaded, then "Running.". Stop waits until the thread and the running jobs have ended.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "standin/agent/AgentScheduler.h"

namespace standin::agent {

class AgentService {
 public:
  enum class State { Stopped, Starting, Running, Stopping };

  // `instance_name`: "MSSQLSERVER" (or empty) for the default instance.
  AgentService(AgentScheduler& scheduler, std::string instance_name,
               std::chrono::milliseconds tick = std::chrono::seconds(1));
  ~AgentService();  // stops
  AgentService(const AgentService&) = delete;
  AgentService& operator=(const AgentService&) = delete;

  std::string service_name() const;
  // Whether xp_servicecontrol's service name means this agent (without regard to case):
  // its service name, or "SQLServerAgent", which names the agent of whichever instance
  // is asked.
  bool IsAgentService(const std::string& name) const;
  // Whether it means the SQL Server service of the instance, which is always running:
  // "MSSQLSERVER" or "MSSQL$" and the instance name, or "MSSQLSERVER" on any instance.
  bool IsServerService(const std::string& name) const;

  State state() const;
  static const char* StateText(State state);  // "Running.", "Stopped.", "Starting.", "Stopping."
  bool running() const { return state() == State::Running; }

  // false, with the service manager's text, when it is not stopped / not running.
  bool Start(std::string* error);
  bool Stop(std::string* error);

 private:
  void Loop();
  bool IsDefaultInstance() const;

  AgentScheduler& scheduler_;
  std::string instance_name_;
  std::chrono::milliseconds tick_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  State state_ = State::Stopped;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace standin::agent
