#include "jobs/tasks/RunWatch.h"

#include <chrono>
#include <exception>
#include <optional>

#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"

namespace jobs {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

struct TJobCount {
  std::int64_t ProcessedKB = 0;
  std::int64_t TotalKB = 0;
};

// The counts of the job whose payload carries JobID in the open Activity, if it is listed.
std::optional<TJobCount> CountOf(SqlQuery& Activity, const std::string& JobID) {
  if (!Activity.HasField("id") || !Activity.HasField("processed")) return std::nullopt;
  for (Activity.First(); !Activity.Eof(); Activity.Next()) {
    if (Activity.FieldByName("id").AsString() != JobID) continue;
    TJobCount count;
    count.ProcessedKB = Activity.FieldByName("processed").AsInt64();
    if (Activity.HasField("total")) count.TotalKB = Activity.FieldByName("total").AsInt64();
    return count;
  }
  return std::nullopt;
}

}  // namespace

TRunWatch::TRunWatch(const TConnectionProperties& Connection, std::string JobID, int Step, TStepFiguresEvent Handler)
    : FJobID(std::move(JobID)), FStep(Step), FHandler(std::move(Handler)) {
  if (FHandler && !FJobID.empty()) FThread = std::thread([this, Connection] { Run(Connection); });
}

TRunWatch::~TRunWatch() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TRunWatch::Run(TConnectionProperties Connection) {
  const auto start = std::chrono::steady_clock::now();
  TProgressMeter meter;
  std::optional<TWorkerConnection> sql;
  std::unique_lock lock(FLock);
  while (!FWake.wait_for(lock, kInterval, [this] { return FStop; })) {
    lock.unlock();
    try {
      if (!sql) sql.emplace(Connection, 0);
      RunSQLTemplate(sql->Query, "GetInProgress", true);
      if (const std::optional<TJobCount> count = CountOf(sql->Query, FJobID)) {
        meter.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), count->ProcessedKB);
        FHandler(FStep, meter.Figures(count->TotalKB));
      }
    } catch (const std::exception&) {
      sql.reset();  // connected again at the next turn
    }
    lock.lock();
  }
}

}  // namespace jobs
