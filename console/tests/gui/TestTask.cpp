/*
 * Execute opens the progress window with the task's steps and starts a worker that sends the
 * scripted reports and, when held, waits on FRelease under FLock until Release sets it. The
 * destructor releases the worker before it waits for it.
 */
#include "console/tests/gui/TestTask.h"

namespace console::gui::testing {

TTestTask::~TTestTask() {
  Release();
  WaitForWorker();
}

void TTestTask::Execute() {
  jobs::TBaseInfo::Execute();
  ++FRuns;
  {
    std::lock_guard lock(FLock);
    // Cleared on each run, so a task executed again is held again.
    FRelease = false;
  }
  ProgressForm()->BeginTask(FServer, FName, true);
  for (const std::string& step : FSteps) ProgressForm()->AddStep(step);
  ProgressForm()->ShowWindow();
  StartWorker([this] { Work(); }, [this] { ProgressForm()->EndTask(); });
}

void TTestTask::Release() {
  std::lock_guard lock(FLock);
  FRelease = true;
  FReleased.notify_all();
}

void TTestTask::Work() {
  const jobs::TTaskProgressEvent progress = ProgressHandler();
  for (const TReportStep& report : FReports) progress(this, report.Step, report.State, report.Text);
  if (!HoldWorker) return;
  std::unique_lock lock(FLock);
  FReleased.wait(lock, [this] { return FRelease; });
}

}  // namespace console::gui::testing
