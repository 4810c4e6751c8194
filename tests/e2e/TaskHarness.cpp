/*
 * Stands in for the console's progress windows and event loop in tests. The constructor makes the
 * test's queue the UI thread and installs a form factory, so each task that opens a progress form
 * gets a recording form whose record is appended to a shared list. WaitFor drains that queue until
 * the task's worker stops, and Window finds a record by task address. The destructor drains
 * pending work before removing the factory and the UI thread.
 */
#include "tests/e2e/TaskHarness.h"

namespace e2e {

namespace {

class TRecordingForm : public jobs::TInProgressForm {
 public:
  // Holding the record by shared pointer keeps it readable after the task drops its form.
  explicit TRecordingForm(std::shared_ptr<TRecordedWindow> Window) : FWindow(std::move(Window)) {}
  void BeginTask(const std::string& ServerName, const std::string& TaskName, bool) override {
    FWindow->Title = jobs::ProgressTitle(ServerName, TaskName);
    FWindow->Rows.clear();
  }
  void AddStep(const std::string& Description) override { FWindow->Rows.push_back({Description, jobs::psPending, ""}); }
  void ShowWindow() override {}
  void SetStepState(int Row, jobs::TProgressState State, const std::string& Detail) override {
    // at throws on a row that AddStep never added, rather than writing past Rows.
    auto& row = FWindow->Rows.at(static_cast<size_t>(Row));
    row.State = State;
    row.Detail = Detail;
  }
  void EndTask() override { ++FWindow->Ended; }

 private:
  std::shared_ptr<TRecordedWindow> FWindow;
};

}  // namespace

std::vector<jobs::TProgressState> TRecordedWindow::States() const {
  std::vector<jobs::TProgressState> states;
  for (const Row& row : Rows) states.push_back(row.State);
  return states;
}

TTaskHarness::TTaskHarness()
    : FQueue(std::make_shared<jobs::TUiQueue>()), FWindows(std::make_shared<std::vector<TEntry>>()) {
  jobs::SetUiThread(FQueue);
  // The factory captures a copy of the shared list, not this, so it never reaches through the
  // harness object.
  auto windows = FWindows;
  jobs::TBaseInfo::SetProgressFormFactory([windows](jobs::TBaseInfo& Task) {
    auto window = std::make_shared<TRecordedWindow>();
    windows->push_back({&Task, window});
    return std::make_unique<TRecordingForm>(window);
  });
}

TTaskHarness::~TTaskHarness() {
  FQueue->Drain();
  jobs::TBaseInfo::SetProgressFormFactory({});
  jobs::SetUiThread(nullptr);
}

const TRecordedWindow* TTaskHarness::Window(const jobs::TBaseInfo& Task) const {
  // The first matching entry wins, so a task executed again still yields the window of its first
  // run.
  for (const TEntry& entry : *FWindows)
    if (entry.Task == &Task) return entry.Window.get();
  return nullptr;
}

bool TTaskHarness::WaitFor(const jobs::TBaseInfo& Task, std::chrono::seconds Limit) {
  return FQueue->DrainUntil([&] { return !Task.IsWorkerRunning(); }, Limit);
}

jobs::TConnectionProperties StandinLogin(int Port, const std::string& Password) {
  jobs::TConnectionProperties login;
  login.ServerName = "127.0.0.1," + std::to_string(Port);
  login.AuthenticationMode = 1;
  login.LoginName = "sa";
  login.Password = Password;
  login.ConnectionTimeOut = 10;
  return login;
}

}  // namespace e2e
