#pragma once
// A job engine for tests: its jobs run a worker thread that waits until the test lets it
// finish, then answers its request with the text "done" (code 0) and ends. Its readers
// answer with the reply the test gives them; with ReadersWaitForStop they first wait until
// they are told to stop (at most 10 s) and answer that they stopped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agent/engine/JobEngine.h"
#include "agent/Messages.h"

class FakeJob : public agent::TServedJob {
 public:
  explicit FakeJob(const agent::TJobContext& Context) : FContext(Context) {}
  ~FakeJob() override {
    Abort();
    WaitFor();
  }

  void Execute() override {
    RunProperties().StartTime = 45000.25;
    RunProperties().UserName = "sa";
    FThread = std::thread([this] {
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FWake.wait(lock, [this] { return FLetFinish || FAborted; });
      }
      FContext.Replies.Reply(FRequest, pipes::mkText, FAborted ? -1 : 0, FAborted ? "aborted" : "done");
      RunProperties().Finished = true;
      FEnded = true;
    });
  }
  void Abort() override {
    std::lock_guard<std::mutex> lock(FMutex);
    FAborted = true;
    FWake.notify_all();
  }
  void WaitFor() override {
    if (FThread.joinable()) FThread.join();
  }
  bool ThreadEnded() const override { return FEnded; }

  // Lets the worker answer and end.
  void Finish() {
    std::lock_guard<std::mutex> lock(FMutex);
    FLetFinish = true;
    FWake.notify_all();
  }

 private:
  const agent::TJobContext& FContext;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FLetFinish = false;
  bool FAborted = false;
  std::atomic<bool> FEnded{false};
};

class FakeJobEngine : public agent::TJobEngine {
 public:
  std::unique_ptr<agent::TServedJob> CreateJob(const agent::TJobContext& Context) override {
    auto job = std::make_unique<FakeJob>(Context);
    LastJob = job.get();
    return job;
  }
  agent::TEngineReply RestoreFileList(const agent::TJobContext&, const std::string&, const std::string&,
                                      const std::atomic<bool>& Stop) override {
    return Read(Stop, FileListReply);
  }
  agent::TEngineReply RestoreHeader(const agent::TJobContext&, const std::string&, const std::string&,
                                    const std::atomic<bool>& Stop) override {
    return Read(Stop, HeaderReply);
  }

  std::atomic<bool> ReadersWaitForStop{false};
  std::atomic<int> ReadersStarted{0};

  agent::TEngineReply Read(const std::atomic<bool>& Stop, const agent::TEngineReply& Reply) {
    ++ReadersStarted;
    if (!ReadersWaitForStop) return Reply;
    for (int i = 0; i < 10000 && !Stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Stop ? agent::TEngineReply{pipes::mkText, -1, agent::msg::kReadingStopped} : Reply;
  }

  std::atomic<FakeJob*> LastJob{nullptr};  // set on the agent's pipe thread
  agent::TEngineReply FileListReply;
  agent::TEngineReply HeaderReply;
};
