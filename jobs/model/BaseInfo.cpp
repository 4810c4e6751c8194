/*
 * Implements the task base and its supports. A mutex guards the process-wide progress window
 * factory. A worker thread posts its end handler to the UI thread, and weak copies of an alive
 * token let posted work skip a destroyed task. The file also holds the owning task list and the
 * step reporter's texts.
 */
#include "jobs/model/BaseInfo.h"

#include "jobs/model/JobTexts.h"
#include "jobs/util/UiThread.h"
#include "platform/Guid.h"

#include <mutex>

namespace jobs {

namespace {

// A function-local static is built on its first call, so the mutex and the factory exist whenever
// they are first used.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

TProgressFormFactory& Factory() {
  static TProgressFormFactory factory;
  return factory;
}

}  // namespace

std::string ProgressTitle(const std::string& ServerName, const std::string& TaskName) {
  std::string title;
  if (!ServerName.empty()) title = ServerName + std::string(texts::kTitleServerSeparator);
  return title + TaskName + std::string(texts::kTitleInProgress);
}

// Atomics cannot be copied, so the copy goes through operator=, which reads them with load.
TRunProperties::TRunProperties(const TRunProperties& Other) { *this = Other; }

TRunProperties& TRunProperties::operator=(const TRunProperties& Other) {
  if (this == &Other) return *this;
  StartTime = Other.StartTime;
  DatabaseName = Other.DatabaseName;
  UserName = Other.UserName;
  Finished = Other.Finished.load();
  DatabaseStartTime = Other.DatabaseStartTime;
  Processed = Other.Processed.load();
  Total = Other.Total.load();
  return *this;
}

TBaseInfo::TBaseInfo() : FID(platform::NewGuidString()) {}

TBaseInfo::~TBaseInfo() {
  // Resetting FAlive before the wait makes every posted handler, OnTerminate included, return
  // early. FDestroying lets WaitForWorker stop at the end of the worker's body instead of waiting
  // for that handler.
  FDestroying = true;
  FAlive.reset();
  WaitForWorker();
}

void TBaseInfo::SetProgressFormFactory(TProgressFormFactory NewFactory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  Factory() = std::move(NewFactory);
}

void TBaseInfo::Execute() {
  if (!FProgressForm) {
    TProgressFormFactory factory;
    {
      std::lock_guard<std::mutex> guard(FactoryLock());
      // The factory is copied under the lock and called outside it, so a concurrent
      // SetProgressFormFactory cannot change it mid-call, and creating the window holds no lock.
      factory = Factory();
    }
    // The window is created once per task; a Retry's second Execute reuses it.
    if (factory) FProgressForm = factory(*this);
  }
  FCanceled = false;
}

void TBaseInfo::WindowClosed(bool AnyStepFailed) {
  if (FNotifyWindow) FNotifyWindow->PostMessage(WM_TASKCLOSED, 0, AnyStepFailed ? -1 : 0);
  FRunProperties.Finished = true;
}

TTaskProgressEvent TBaseInfo::ProgressHandler() {
  TInProgressForm* form = FProgressForm.get();
  if (!form) return {};
  // The raw form pointer is used only while the weak token is unexpired, since the form is
  // destroyed with the task.
  std::weak_ptr<int> alive = FAlive;
  return [form, alive](const void*, int Step, TProgressState State, const std::string& Text) {
    UiThread()->Post([form, alive, Step, State, Text] {
      if (!alive.expired()) form->SetStepState(Step, State, Text);
    });
  };
}

TStepFiguresEvent TBaseInfo::FiguresHandler() {
  TInProgressForm* form = FProgressForm.get();
  if (!form) return {};
  std::weak_ptr<int> alive = FAlive;
  return [form, alive](int Step, const TProgressFigures& Figures) {
    UiThread()->Post([form, alive, Step, Figures] {
      if (!alive.expired()) form->SetStepFigures(Step, Figures);
    });
  };
}

void TBaseInfo::StartWorker(std::function<void()> Body, std::function<void()> OnTerminate) {
  // Waits out a previous worker so the thread object can be reassigned; assigning to a joinable
  // std::thread would call std::terminate.
  WaitForWorker();
  FRunProperties.Finished = false;
  FWorkerRunning = true;
  FWorkerBodyEnded = false;
  std::weak_ptr<int> alive = FAlive;
  FWorker = std::thread([this, alive, Body = std::move(Body), OnTerminate = std::move(OnTerminate)] {
    try {
      Body();
    } catch (...) {
    }
    // Set before the end handler is posted; a destroying task's wait looks for this flag.
    FWorkerBodyEnded = true;
    UiThread()->Post([this, alive, OnTerminate] {
      if (alive.expired()) return;
      // Finished whatever its window does: a hidden window may never be closed.
      FRunProperties.Finished = true;
      if (OnTerminate) OnTerminate();
      // Cleared last, after OnTerminate, so IsWorkerRunning stays true while the handler runs.
      FWorkerRunning = false;
    });
  });
}

void TBaseInfo::WaitForWorker() {
  // Once the task is being destroyed its end handler will not run: the thread's end is enough.
  WaitProcessingPending([this] { return !FWorkerRunning || (FDestroying && FWorkerBodyEnded); });
  if (FWorker.joinable()) FWorker.join();
}

TBaseList::~TBaseList() { Clear(); }

TBaseInfo* TBaseList::Add(std::unique_ptr<TBaseInfo> Task) {
  Task->FOwner = this;
  FItems.push_back(std::move(Task));
  return FItems.back().get();
}

// A task's destructor waits for its worker and processes the window's events meanwhile,
// which may walk this list: the items leave it first and are destroyed once it is whole.
void TBaseList::Delete(int Index) {
  // vector::at throws std::out_of_range for a bad index. The task is destroyed when leaving goes
  // out of scope, after the erase.
  std::unique_ptr<TBaseInfo> leaving = std::move(FItems.at(static_cast<size_t>(Index)));  // throws for a bad index
  FItems.erase(FItems.begin() + Index);
}

void TBaseList::Clear() {
  std::vector<std::unique_ptr<TBaseInfo>> leaving;
  leaving.swap(FItems);  // destroyed on return, the list already empty
}

void TStepReporter::Begin() { Report(psInProgress, std::string(texts::kStepInProgress)); }

void TStepReporter::Progress(const std::string& Detail) {
  Report(psInProgress, std::string(texts::kStepInProgress) + std::string(texts::kStepDetailBreak) + Detail);
}

void TStepReporter::Succeed(const std::string& ReportText) {
  std::string text(texts::kStepSucceeded);
  if (!ReportText.empty()) text += std::string(texts::kStepDetailBreak) + ReportText;
  Report(psSuccessful, text);
  // Succeed, Fail and Cancel advance to the next row, while Begin and Progress stay on the same
  // one.
  ++FStep;
}

void TStepReporter::Fail(const std::string& Error) {
  Report(psFailed, std::string(texts::kStepFailed) + std::string(texts::kStepDetailBreak) + Error);
  ++FStep;
}

void TStepReporter::Cancel(const std::string& Text) {
  Report(psCanceled, Text);
  ++FStep;
}

void TStepReporter::Report(TProgressState State, const std::string& Text) {
  if (FHandler) FHandler(FSender, FStep, State, Text);
}

}  // namespace jobs
