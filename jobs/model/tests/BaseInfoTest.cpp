/*
 * Tests TBaseInfo tasks, TBaseList ownership, TStepReporter texts and the background worker path.
 * A fake form factory, installed per test, turns every form call into a text line in a FormLog, so
 * the checks compare strings. RecordingNotify keeps posted messages instead of sending them, and
 * UiQueueScope sends UI-thread work into a queue that the test drains itself. The worker tests
 * show that reports go from the worker through ProgressHandler and the UI queue to the form, and
 * that deleting or retrying a task first waits for its running worker.
 */
#include "jobs/model/BaseInfo.h"
#include "jobs/util/UiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace jobs;

// Holds the form calls as text lines, in order, plus how many forms the factory has built.
struct FormLog {
  std::vector<std::string> calls;
  int created = 0;
};

// Each callback becomes one log line with the state written as its integer, e.g. SetStepState(2,
// psFailed, "detail") logs "state 2 3 detail".
class FakeForm : public TInProgressForm {
 public:
  explicit FakeForm(FormLog& Log) : log_(Log) {}
  void BeginTask(const std::string& Server, const std::string& Task, bool CanCancel) override {
    log_.calls.push_back("begin " + ProgressTitle(Server, Task) + (CanCancel ? " cancel" : ""));
  }
  void AddStep(const std::string& Description) override { log_.calls.push_back("step " + Description); }
  void ShowWindow() override { log_.calls.push_back("show"); }
  void SetStepState(int Row, TProgressState State, const std::string& Detail) override {
    log_.calls.push_back("state " + std::to_string(Row) + " " + std::to_string(State) + " " + Detail);
  }
  void EndTask() override { log_.calls.push_back("end"); }

 private:
  FormLog& log_;
};

// The factory is set on the class, not on one task, so the destructor resets it to an empty
// function; later tests then run without a window.
class FormFactoryScope {
 public:
  explicit FormFactoryScope(FormLog& Log) {
    // Log is captured by reference, so the FormLog must outlive every form built while the scope
    // lasts.
    TBaseInfo::SetProgressFormFactory([&Log](TBaseInfo&) {
      ++Log.created;
      return std::make_unique<FakeForm>(Log);
    });
  }
  ~FormFactoryScope() { TBaseInfo::SetProgressFormFactory({}); }
};

// Counts its own destructions through the shared int, so list tests can see exactly when the list
// frees a task.
class CountedTask : public TBaseInfo {
 public:
  explicit CountedTask(int& Destroyed) : destroyed_(Destroyed) {}
  ~CountedTask() override { ++destroyed_; }

 private:
  int& destroyed_;
};

// Records each message as a (message, wParam, lParam) tuple.
struct RecordingNotify : TNotifyWindow {
  std::vector<std::tuple<unsigned, std::intptr_t, std::intptr_t>> posted;
  void PostMessage(unsigned M, std::intptr_t W, std::intptr_t L) override { posted.emplace_back(M, W, L); }
};

TEST(BaseInfo, NewTaskHasGuidIdentifierAndCleanRunRecord) {
  TBaseInfo a, b;
  // 38 characters is a GUID written in braces: 36 plus the two braces.
  EXPECT_EQ(a.ID().size(), 38u);
  EXPECT_EQ(a.ID().front(), '{');
  EXPECT_NE(a.ID(), b.ID());
  EXPECT_FALSE(a.RunProperties().Finished);
  EXPECT_EQ(a.RunProperties().Processed, 0);
  EXPECT_FALSE(a.IsCanceled());
  EXPECT_EQ(a.NotifyWindow(), nullptr);
  EXPECT_EQ(a.Owner(), nullptr);
  EXPECT_EQ(a.ProgressForm(), nullptr);  // never executed: no window
}

TEST(BaseInfo, ExecuteMakesTheWindowOnceAndClearsCancel) {
  FormLog log;
  FormFactoryScope scope(log);
  TBaseInfo task;
  task.Execute();
  TInProgressForm* first = task.ProgressForm();
  ASSERT_NE(first, nullptr);
  task.Cancel();
  EXPECT_TRUE(task.IsCanceled());
  task.Execute();  // Retry
  EXPECT_EQ(task.ProgressForm(), first);
  // The factory ran only once across both Execute calls, so a retry reuses the form and only
  // clears the cancel flag.
  EXPECT_EQ(log.created, 1);
  EXPECT_FALSE(task.IsCanceled());
}

TEST(BaseInfo, WithoutFactoryTheTaskRunsWindowless) {
  TBaseInfo task;
  task.Execute();
  EXPECT_EQ(task.ProgressForm(), nullptr);
  // With no factory set, ProgressHandler gives an empty function, so callers must test it before
  // calling.
  EXPECT_FALSE(task.ProgressHandler());
}

TEST(BaseInfo, ClosingTheWindowPostsOutcomeToNotifyWindowAndFinishes) {
  RecordingNotify notify;
  TBaseInfo ok, failed, nobody;
  ok.SetNotifyWindow(&notify);
  failed.SetNotifyWindow(&notify);
  // false posts lParam 0 and true posts -1, both with wParam 0; nobody has no notify window, so
  // nothing is posted for it, yet Finished is still set.
  ok.WindowClosed(false);
  failed.WindowClosed(true);
  nobody.WindowClosed(true);
  ASSERT_EQ(notify.posted.size(), 2u);
  EXPECT_EQ(notify.posted[0], std::make_tuple(WM_TASKCLOSED, std::intptr_t{0}, std::intptr_t{0}));
  EXPECT_EQ(notify.posted[1], std::make_tuple(WM_TASKCLOSED, std::intptr_t{0}, std::intptr_t{-1}));
  EXPECT_TRUE(ok.RunProperties().Finished);
  EXPECT_TRUE(nobody.RunProperties().Finished);
}

TEST(BaseInfo, ProgressHandlerForwardsReportsUnchanged) {
  FormLog log;
  FormFactoryScope scope(log);
  TBaseInfo task;
  task.Execute();
  TTaskProgressEvent handler = task.ProgressHandler();
  ASSERT_TRUE(handler);
  // The row, state and detail reach SetStepState unchanged; the null first argument is ignored by
  // the fake.
  handler(nullptr, 2, psFailed, "detail");
  EXPECT_EQ(log.calls.back(), "state 2 3 detail");
}

TEST(BaseInfo, TitleLeavesOutAnEmptyServer) {
  // Server and task are joined by ": " and " - In Progress" is added; an empty server drops both
  // the server and the colon.
  EXPECT_EQ(ProgressTitle("SRV\\A", "Backup"), "SRV\\A: Backup - In Progress");
  EXPECT_EQ(ProgressTitle("", "Backup"), "Backup - In Progress");
}

TEST(BaseInfo, RunRecordCopiesSnapshotOfSharedFlags) {
  TRunProperties run;
  run.DatabaseName = "db";
  run.Finished = true;
  run.Processed = 1234;
  TRunProperties copy = run;
  run.Processed = 5;
  EXPECT_EQ(copy.DatabaseName, "db");
  EXPECT_TRUE(copy.Finished);
  EXPECT_EQ(copy.Processed, 1234);
}

TEST(BaseInfo, CancelFromAnotherThreadIsSeenByWorker) {
  TBaseInfo task;
  // The worker spins until it sees Cancel from the main thread; if the flag were not visible
  // across threads, the test would hang instead of failing.
  std::thread worker([&task] {
    while (!task.IsCanceled()) std::this_thread::yield();
    task.RunProperties().Processed += 1;
  });
  task.Cancel();
  worker.join();
  EXPECT_EQ(task.RunProperties().Processed, 1);
}

TEST(BaseList, OwnsItsTasks) {
  int destroyed = 0;
  {
    TBaseList list;
    // Add takes ownership, sets Owner to the list and returns a raw pointer that stays valid only
    // while the list holds the task.
    TBaseInfo* first = list.Add(std::make_unique<CountedTask>(destroyed));
    list.Add(std::make_unique<CountedTask>(destroyed));
    list.Add(std::make_unique<CountedTask>(destroyed));
    EXPECT_EQ(first->Owner(), &list);
    EXPECT_EQ(list.Count(), 3);
    list.Delete(0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.Count(), 2);
    // With two tasks left, index 2 is past the end, so Delete throws instead of doing nothing.
    EXPECT_THROW(list.Delete(2), std::out_of_range);
    list.Clear();
    EXPECT_EQ(destroyed, 3);
    list.Add(std::make_unique<CountedTask>(destroyed));
  }
  EXPECT_EQ(destroyed, 4);  // the destructor clears
}

// A task whose destructor walks the list that owned it, as the window's events do while
// a destructor waits for its worker.
class ListWalkingTask : public TBaseInfo {
 public:
  ListWalkingTask(const TBaseList& List, std::vector<int>& Seen) : list_(List), seen_(Seen) {}
  // Counts listed items that are neither null nor this task; a null slot, or this task still
  // listed, makes the count differ and records -1.
  ~ListWalkingTask() override {
    int whole = 0;
    for (int i = 0; i < list_.Count(); ++i) whole += list_.Items(i) != nullptr && list_.Items(i) != this;
    seen_.push_back(list_.Count() == whole ? whole : -1);
  }

 private:
  const TBaseList& list_;
  std::vector<int>& seen_;
};

TEST(BaseList, ATaskIsDestroyedOnceItHasLeftAWholeList) {
  std::vector<int> seen;  // per destruction: the tasks still listed, -1 for a broken list
  TBaseList list;
  for (int i = 0; i < 4; ++i) list.Add(std::make_unique<ListWalkingTask>(list, seen));
  list.Delete(1);
  list.Delete(0);
  list.Clear();
  // Delete(1) leaves 3 others and Delete(0) leaves 2; Clear then gives 0 twice, so it empties the
  // list before destroying either task.
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 0, 0}));
}

TEST(StepReporter, ReportsTheProtocolTexts) {
  std::vector<std::tuple<int, TProgressState, std::string>> seen;
  TStepReporter steps([&seen](const void*, int Step, TProgressState State, const std::string& Text) {
    seen.emplace_back(Step, State, Text);
  });
  // Begin reports in-progress for the current step; Succeed and Fail report on that step and
  // advance; Skip only advances. Trace: Begin 0, Succeed moves to 1, Skip to 2, Begin 2, Succeed
  // to 3, Begin 3, Fail to 4, and any detail comes after "\r\n\r\n".
  steps.Begin();
  steps.Succeed();
  steps.Skip();
  steps.Begin();
  steps.Succeed("3 files");
  steps.Begin();
  steps.Fail("Login failed");
  const std::vector<std::tuple<int, TProgressState, std::string>> expected = {
      {0, psInProgress, "This operation is in progress."},
      {0, psSuccessful, "This operation completed successfully."},
      {2, psInProgress, "This operation is in progress."},
      {2, psSuccessful, "This operation completed successfully.\r\n\r\n3 files"},
      {3, psInProgress, "This operation is in progress."},
      {3, psFailed, "This operation failed with errors.\r\n\r\nLogin failed"},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(steps.Step(), 4);
}

TEST(StepReporter, WithoutHandlerOnlyCounts) {
  // An empty handler sends nothing, but Begin and Fail still move the count to 1.
  TStepReporter steps({});
  steps.Begin();
  steps.Fail("x");
  EXPECT_EQ(steps.Step(), 1);
}

}  // namespace

// The worker's reports and its end handler reach the UI thread through a queue the test
// drains, in the order made.
class UiQueueScope {
 public:
  // SetUiThread sends UI work into this queue, and the destructor clears it so the queue is not
  // used after the test ends.
  UiQueueScope() : queue(std::make_shared<TUiQueue>()) { SetUiThread(queue); }
  ~UiQueueScope() { SetUiThread(nullptr); }
  std::shared_ptr<TUiQueue> queue;
};

TEST(BaseInfoWorker, ReportsAndTheEndHandlerArriveOnTheUiThreadInTheOrderMade) {
  FormLog log;
  FormFactoryScope factory(log);
  UiQueueScope ui;
  TBaseInfo task;
  task.Execute();
  const auto uiThread = std::this_thread::get_id();
  std::thread::id endThread;
  TTaskProgressEvent progress = task.ProgressHandler();
  // StartWorker runs the body on another thread; its reports and the end handler are queued for
  // whichever thread drains the UI queue.
  task.StartWorker(
      [progress] {
        TStepReporter steps(progress);
        steps.Begin();
        steps.Succeed();
        steps.Begin();
        steps.Fail("boom");
      },
      [&] {
        log.calls.push_back("end");
        endThread = std::this_thread::get_id();
      });
  EXPECT_TRUE(task.IsWorkerRunning());
  // DrainUntil runs queued work on this thread until the worker stops, failing after 10 seconds;
  // the 5 lines are the 4 state reports and then "end".
  ASSERT_TRUE(ui.queue->DrainUntil([&] { return !task.IsWorkerRunning(); }, std::chrono::seconds(10)));
  ASSERT_EQ(log.calls.size(), 5u);
  EXPECT_EQ(log.calls[0], "state 0 1 This operation is in progress.");
  EXPECT_EQ(log.calls[3], "state 1 3 This operation failed with errors.\r\n\r\nboom");
  EXPECT_EQ(log.calls[4], "end");
  EXPECT_EQ(endThread, uiThread);
}

TEST(BaseInfoWorker, DeletingATaskWaitsForItsWorkerAndDropsLateReports) {
  FormLog log;
  FormFactoryScope factory(log);
  UiQueueScope ui;
  TBaseList list;
  std::atomic<bool> release{false};
  std::atomic<bool> bodyEnded{false};
  auto* task = list.Add(std::make_unique<TBaseInfo>());
  task->Execute();
  TTaskProgressEvent progress = task->ProgressHandler();
  // The body waits until the releaser sets release after 100 ms, so Delete is called while the
  // worker is still blocked.
  task->StartWorker(
      [&, progress] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TStepReporter(progress).Begin();
        bodyEnded = true;
      },
      [&] { log.calls.push_back("end"); });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release = true;
  });
  list.Delete(0);  // returns only once the worker has ended
  EXPECT_TRUE(bodyEnded);
  releaser.join();
  ui.queue->Drain();
  // The report made after deletion is dropped, and the end handler never runs.
  EXPECT_TRUE(log.calls.empty()) << log.calls.front();
}

TEST(BaseInfoWorker, RetryWaitsForTheEarlierWorkerFirst) {
  UiQueueScope ui;
  TBaseInfo task;
  std::atomic<int> running{0}, overlaps{0}, ends{0};
  const auto body = [&] {
    // A nonzero result from fetch_add means another body was already running.
    if (running.fetch_add(1) != 0) ++overlaps;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --running;
  };
  task.StartWorker(body, [&] { ++ends; });
  // Called while the first body still sleeps; overlaps at 0 shows it waited, and ends at 2 shows
  // both end handlers ran.
  task.StartWorker(body, [&] { ++ends; });
  ASSERT_TRUE(ui.queue->DrainUntil([&] { return !task.IsWorkerRunning(); }, std::chrono::seconds(10)));
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(ends, 2);
}
