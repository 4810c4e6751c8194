#include "standin/agent/AgentService.h"

#include <strings.h>

#include "standin/agent/Messages.h"

namespace standin::agent {

AgentService::AgentService(AgentScheduler& scheduler, std::string instance_name, std::chrono::milliseconds tick)
    : scheduler_(scheduler), instance_name_(std::move(instance_name)), tick_(tick) {}

AgentService::~AgentService() {
  std::string ignored;
  Stop(&ignored);
}

bool AgentService::IsDefaultInstance() const {
  return instance_name_.empty() || ::strcasecmp(instance_name_.c_str(), "MSSQLSERVER") == 0;
}

std::string AgentService::service_name() const {
  return IsDefaultInstance() ? "SQLSERVERAGENT" : "SQLAgent$" + instance_name_;
}

bool AgentService::IsAgentService(const std::string& name) const {
  return ::strcasecmp(name.c_str(), service_name().c_str()) == 0 || ::strcasecmp(name.c_str(), "SQLSERVERAGENT") == 0;
}

bool AgentService::IsServerService(const std::string& name) const {
  std::string server = IsDefaultInstance() ? "MSSQLSERVER" : "MSSQL$" + instance_name_;
  return ::strcasecmp(name.c_str(), server.c_str()) == 0 || ::strcasecmp(name.c_str(), "MSSQLSERVER") == 0;
}

AgentService::State AgentService::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

const char* AgentService::StateText(State state) {
  switch (state) {
    case State::Running: return messages::kRunning;
    case State::Starting: return messages::kStarting;
    case State::Stopping: return messages::kStopping;
    case State::Stopped: break;
  }
  return messages::kStopped;
}

bool AgentService::Start(std::string* error) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Stopped) {
    *error = messages::kAlreadyStarted;
    return false;
  }
  if (thread_.joinable()) thread_.join();
  state_ = State::Starting;
  stop_ = false;
  thread_ = std::thread(&AgentService::Loop, this);
  return true;
}

bool AgentService::Stop(std::string* error) {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Stopped || state_ == State::Stopping) {
      *error = messages::kNotStarted;
      return false;
    }
    state_ = State::Stopping;
    stop_ = true;
    thread.swap(thread_);
  }
  wake_.notify_all();
  thread.join();
  scheduler_.StopAll("");
  scheduler_.WaitForJobs();
  std::lock_guard lock(mutex_);
  state_ = State::Stopped;
  return true;
}

void AgentService::Loop() {
  scheduler_.OnAgentStart();
  std::unique_lock lock(mutex_);
  if (!stop_) state_ = State::Running;
  while (!stop_) {
    lock.unlock();
    scheduler_.Tick();
    lock.lock();
    wake_.wait_for(lock, tick_, [&] { return stop_; });
  }
}

}  // namespace standin::agent
