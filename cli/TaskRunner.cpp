/*
 * Runs one task to its end on the calling thread, which stands in for the UI thread. TTaskScope
 * installs a UI queue and a progress-form factory for the run, and removes both afterwards. The
 * factory's forms, TRecordingForm, write every step into a row vector they share with the runner.
 * RunTask executes a backup client and drains the queue in 100 ms slices. It turns a pending stop
 * request into one Cancel and, for backups and restores, samples the agent's activity every 500 ms
 * into per-database meters. RunServerTask does the same for a server task, without stops or
 * activity, and prints a line whenever a row's state changes. Both return a copy of the recorded
 * rows, which Stopped, Failed and Problem then read.
 */
#include "cli/TaskRunner.h"

#include <chrono>
#include <map>
#include <ostream>

#include "cli/Progress.h"
#include "cli/Texts.h"
#include "jobs/model/JobTexts.h"
#include "jobs/util/UiThread.h"
#include "platform/StopRequests.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;
// Longest a single DrainUntil call waits before the loop checks the worker again. It bounds how
// late a stop request or an activity sample is acted on.
constexpr auto kQueueSlice = std::chrono::milliseconds(100);
// Interval between activity samples. Each sample refreshes the server's activity, so a shorter
// interval means more refresh calls while a backup or restore runs.
constexpr auto kActivityInterval = std::chrono::milliseconds(500);

// The text after the state sentence of a row's report.
std::string DetailOf(const std::string& Report) {
  // Without the break text the whole report is the detail. Otherwise the detail is what follows
  // the break's first occurrence: "State<break>rest" gives "rest".
  const std::string breakText(jobs::texts::kStepDetailBreak);
  const std::size_t at = Report.find(breakText);
  return at == std::string::npos ? Report : Report.substr(at + breakText.size());
}

// A progress form that draws nothing and only keeps the task's rows in the shared vector. The
// runner reads that vector after draining the queue. Each BeginTask clears the rows, so only the
// latest task's steps remain.
class TRecordingForm : public jobs::TInProgressForm {
 public:
  explicit TRecordingForm(std::shared_ptr<std::vector<TTaskRow>> Rows) : FRows(std::move(Rows)) {}
  void BeginTask(const std::string&, const std::string&, bool) override { FRows->clear(); }
  void AddStep(const std::string& Description) override { FRows->push_back({Description, jobs::psPending, ""}); }
  void ShowWindow() override {}
  void SetStepState(int Row, jobs::TProgressState State, const std::string& Detail) override {
    // A row index out of range is ignored instead of growing the vector, so a state for a step
    // that was never added is dropped.
    if (Row < 0 || Row >= static_cast<int>(FRows->size())) return;
    TTaskRow& row = (*FRows)[static_cast<size_t>(Row)];
    row.State = State;
    // Only the text after the state sentence is stored; the state itself is kept in State.
    row.Detail = DetailOf(Detail);
  }
  void EndTask() override {}

 private:
  std::shared_ptr<std::vector<TTaskRow>> FRows;
};

// The process's UI thread and progress windows for one run.
class TTaskScope {
 public:
  // The factory captures the shared rows by value, so every form made during the run writes into
  // the same vector the runner copies out at the end.
  explicit TTaskScope(std::shared_ptr<std::vector<TTaskRow>> Rows) : FQueue(std::make_shared<jobs::TUiQueue>()) {
    jobs::SetUiThread(FQueue);
    jobs::TBaseInfo::SetProgressFormFactory(
        [Rows](jobs::TBaseInfo&) { return std::make_unique<TRecordingForm>(Rows); });
  }
  // Draining first lets queued form calls still reach the rows before the factory and the UI
  // thread are removed.
  ~TTaskScope() {
    FQueue->Drain();
    jobs::TBaseInfo::SetProgressFormFactory({});
    jobs::SetUiThread(nullptr);
  }
  jobs::TUiQueue& Queue() { return *FQueue; }

 private:
  std::shared_ptr<jobs::TUiQueue> FQueue;
};

// The progress of the agent's running operations, one meter per database.
class TActivityProgress {
 public:
  // FStart is taken here, so the seconds given to the meters count from construction, just before
  // the task executes.
  TActivityProgress(jobs::TServerInfo& Server, const TProgressDisplay& Display, std::ostream& Errors)
      : FServer(Server), FDisplay(Display), FLine(Errors, Display.Terminal), FStart(Clock::now()) {}

  void Sample() {
    // Nothing is sampled when progress is hidden or the activity refresh fails; the line keeps its
    // last figures.
    if (!FDisplay.Show || !FServer.Refresh(jobs::rkActivity)) return;
    struct TRunning {
      std::int64_t Processed;
      std::int64_t Total;
    };
    // The map is keyed by database, so two running operations on one database collapse into the
    // later one in the activity list. The map also orders the lines by database name.
    std::map<std::string, TRunning> running;
    {
      // The activity is copied under the data lock, and the lock is released before any output, so
      // writing to Errors never holds the server's data.
      std::lock_guard lock(FServer.DataLock());
      for (int i = 0; i < FServer.FActivity->Count(); ++i) {
        const jobs::TRunProperties& run = FServer.FActivity->Items(i)->RunProperties();
        running[run.DatabaseName] = {run.Processed, run.Total};
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - FStart).count();
    for (const auto& [database, now] : running) {
      jobs::TProgressMeter& meter = FMeters[database];
      // A line counts as moving when its meter is new or the processed figure changed. For
      // example, 2048 after 2048 gives false, and a processed figure of 0 is never shown as
      // moving.
      const bool moved = meter.Empty() || now.Processed != meter.ProcessedKB();
      meter.Add(seconds, now.Processed);
      const std::int64_t total = now.Total;  // of the phase, as the agent says; 0: not known
      FLine.Show(database, meter.Figures(total), moved && now.Processed > 0);
    }
  }
  void Finish() { FLine.Finish(); }

 private:
  jobs::TServerInfo& FServer;
  const TProgressDisplay& FDisplay;
  TProgressLine FLine;
  Clock::time_point FStart;
  std::map<std::string, jobs::TProgressMeter> FMeters;
};

// The state of a row as its progress line names it.
const char* StateName(jobs::TProgressState State) {
  // psPending, and any state not listed here, gets the pending text.
  switch (State) {
    case jobs::psInProgress: return texts::kRowInProgress;
    case jobs::psSuccessful: return texts::kRowSucceeded;
    case jobs::psFailed: return texts::kRowFailed;
    case jobs::psCanceled: return texts::kRowCanceled;
    default: return texts::kRowPending;
  }
}

// A line for each row whose state changed since the last call.
class TRowProgress {
 public:
  // Holds a reference to the rows, so it must not outlive them. It sees rows the form adds after
  // construction.
  TRowProgress(const std::vector<TTaskRow>& Rows, std::ostream& Errors) : FRows(Rows), FErrors(Errors) {}
  void Show() {
    // FShown follows the current row count, growing with pending entries and shrinking after a
    // clear. A newly added pending row therefore prints nothing until its state moves.
    FShown.resize(FRows.size(), jobs::psPending);
    for (std::size_t i = 0; i < FRows.size(); ++i) {
      if (FRows[i].State == FShown[i]) continue;
      FShown[i] = FRows[i].State;
      FErrors << FRows[i].Description << ": " << StateName(FShown[i]) << std::endl;
    }
  }

 private:
  const std::vector<TTaskRow>& FRows;
  std::ostream& FErrors;
  std::vector<jobs::TProgressState> FShown;
};

}  // namespace

// True when any row is canceled, whatever states the other rows have.
bool TTaskResult::Stopped() const {
  for (const TTaskRow& row : Rows)
    if (row.State == jobs::psCanceled) return true;
  return false;
}

// A row still in progress after the worker ended also counts as a failure, since the task never
// finished it. Pending rows do not count.
bool TTaskResult::Failed() const {
  for (const TTaskRow& row : Rows)
    if (row.State == jobs::psFailed || row.State == jobs::psInProgress) return true;
  return false;
}

// Failed rows come first: rows [canceled "a", failed "b"] give "b". The result is empty when no
// row failed or was canceled.
std::string TTaskResult::Problem() const {
  for (const TTaskRow& row : Rows)
    if (row.State == jobs::psFailed) return row.Detail;
  for (const TTaskRow& row : Rows)
    if (row.State == jobs::psCanceled) return row.Detail;
  return "";
}

// The server's operations list takes the client. The runner then works through the reference that
// Add returns, cast back to the backup client it was.
TTaskResult RunTask(jobs::TServerInfo& Server, std::unique_ptr<jobs::TBackupClient> Client,
                    const TProgressDisplay& Display, std::ostream& Errors) {
  auto rows = std::make_shared<std::vector<TTaskRow>>();
  TTaskScope scope(rows);
  // Stop requests are counted from here on, but only a backup or a restore acts on them.
  const platform::TStopRequests stops;
  const bool stoppable = Client->FAction == jobs::baBackup || Client->FAction == jobs::baRestore;
  const char* what = Client->FAction == jobs::baRestore ? texts::kTheRestore : texts::kTheBackup;
  jobs::TBaseInfo& task = *Server.FOperations->Add(std::move(Client));
  auto& client = static_cast<jobs::TBackupClient&>(task);
  TActivityProgress progress(Server, Display, Errors);
  TTaskResult result;

  client.Execute();
  auto nextSample = Clock::now() + kActivityInterval;
  // A stop is acted on once. After the first request StopAsked makes this false, so further Ctrl+C
  // presses neither cancel again nor print again.
  const auto stopPending = [&] { return stoppable && !result.StopAsked && stops.Count() > 0; };
  while (client.IsWorkerRunning()) {
    // Returns when the worker ends, a stop is pending, or the slice runs out, so the loop can
    // sample activity on its own schedule.
    scope.Queue().DrainUntil([&] { return !client.IsWorkerRunning() || stopPending(); }, kQueueSlice);
    if (stopPending()) {
      result.StopAsked = true;
      // The progress line is finished before the stop message so the message starts on its own
      // line. No further samples are taken after a stop.
      progress.Finish();
      Errors << texts::kErrorPrefix << texts::kStopping << what << texts::kStoppingEnd << std::endl;
      client.Cancel();
    }
    if (stoppable && !result.StopAsked && Clock::now() >= nextSample) {
      progress.Sample();
      nextSample = Clock::now() + kActivityInterval;
    }
  }
  // A final drain delivers form updates the worker queued just before ending, so the rows are
  // complete before they are copied.
  scope.Queue().Drain();
  progress.Finish();
  result.Rows = *rows;
  return result;
}

TTaskResult RunServerTask(jobs::TServerInfo& Server, std::unique_ptr<jobs::TBaseInfo> Task, std::ostream& Errors) {
  auto rows = std::make_shared<std::vector<TTaskRow>>();
  TTaskScope scope(rows);
  jobs::TBaseInfo& task = *Server.FOperations->Add(std::move(Task));
  TRowProgress progress(*rows, Errors);
  task.Execute();
  while (task.IsWorkerRunning()) {
    scope.Queue().DrainUntil([&] { return !task.IsWorkerRunning(); }, kQueueSlice);
    // Printed once per slice, so a state that changes and changes back within one slice is never
    // shown.
    progress.Show();
  }
  scope.Queue().Drain();
  progress.Show();
  TTaskResult result;
  result.Rows = *rows;
  return result;
}

}  // namespace cli
