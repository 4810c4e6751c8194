#pragma once
// A job store in memory and sessions whose batches do what each test says.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "standin/agent/AgentScheduler.h"

namespace standin::agent::test {

class MemoryJobStore : public JobStore {
 public:
  std::vector<AgentJob> LoadJobs() override {
    std::unique_lock lock(mutex);
    ++loads;
    loaded.wait(lock, [&] { return !hold_loads; });
    return jobs;
  }
  void RecordHistory(const HistoryRecord& record) override {
    std::lock_guard lock(mutex);
    history.push_back(record);
  }
  std::vector<HistoryRecord> History() {
    std::lock_guard lock(mutex);
    return history;
  }
  void HoldLoads(bool hold) {
    {
      std::lock_guard lock(mutex);
      hold_loads = hold;
    }
    loaded.notify_all();
  }

  std::mutex mutex;
  std::condition_variable loaded;
  bool hold_loads = false;
  int loads = 0;
  std::vector<AgentJob> jobs;
  std::vector<HistoryRecord> history;
};

// What a batch does: report to the sink; `cancelled` turns true on an attention.
using Behaviour = std::function<void(const std::string& command, sql::ResultSink& sink, const std::atomic<bool>& cancelled)>;

class FakeSession : public sql::Session {
 public:
  explicit FakeSession(Behaviour behaviour) : behaviour_(std::move(behaviour)) {}
  int spid() const override { return 51; }
  std::string current_database() const override { return "master"; }
  void ExecuteBatch(const std::string& text, sql::ResultSink& sink) override { behaviour_(text, sink, cancelled_); }
  void ExecuteRpc(const sql::RpcRequest&, sql::ResultSink&) override {}
  void Cancel() override { cancelled_ = true; }
  // Only "block" waits for a cancel, so a cancelled batch is one the cancel ended.
  bool BatchCutShort() const override { return cancelled_; }

 private:
  Behaviour behaviour_;
  std::atomic<bool> cancelled_{false};
};

inline sql::ServerMessage Error(int number, int severity, std::string text) {
  sql::ServerMessage m;
  m.number = number;
  m.severity = severity;
  m.text = std::move(text);
  return m;
}

}  // namespace standin::agent::test
