#include "console/tests/gui/TestTask.h"

#include <QObject>

#include "console/gui/UiThread.h"

namespace console::gui::testing {

TTestTask::~TTestTask() {
  Release();
  if (FWorker.joinable()) FWorker.join();
}

void TTestTask::Execute() {
  if (FWorker.joinable()) FWorker.join();
  jobs::TBaseInfo::Execute();
  ++FRuns;
  FEnded = false;
  {
    std::lock_guard lock(FLock);
    FRelease = false;
  }
  ProgressForm()->BeginTask(FServer, FName, true);
  for (const std::string& step : FSteps) ProgressForm()->AddStep(step);
  ProgressForm()->ShowWindow();
  FWorker = std::thread([this] { Work(); });
}

void TTestTask::Release() {
  std::lock_guard lock(FLock);
  FRelease = true;
  FReleased.notify_all();
}

void TTestTask::Work() {
  const jobs::TTaskProgressEvent progress = ProgressHandler();
  for (const TReportStep& report : FReports) progress(this, report.Step, report.State, report.Text);
  if (HoldWorker) {
    std::unique_lock lock(FLock);
    FReleased.wait(lock, [this] { return FRelease; });
  }
  FEnded = true;
  // The end handler runs on the UI thread after the worker's last report.
  PostToUiThread([this] { ProgressForm()->EndTask(); }, dynamic_cast<QObject*>(ProgressForm()));
}

}  // namespace console::gui::testing
