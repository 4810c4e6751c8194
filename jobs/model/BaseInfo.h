#pragma once
// Task objects: every long operation of the console and every job of the agent is a
// TBaseInfo descendant, owned by a TBaseList. A task may show its steps in a progress
// window, which it reaches only through the TInProgressForm interface (the console
// implements it with Qt; the agent has no window and installs no factory).
//
// Threads: Execute, the window's callbacks (Cancel, WindowClosed, Retry) and the list
// operations run on the owning (UI) thread. A task owns its worker thread (StartWorker)
// and joins it, never detaches it. The worker reports through the progress handler,
// whose reports are posted to the UI thread (UiThread.h) in the order made, and polls
// IsCanceled; its end handler is posted after its last report. The flags it shares with
// other threads (canceled, finished, processed, running) are atomic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jobs/util/ProgressMeter.h"

namespace jobs {

class TBaseInfo;
class TBaseList;
class TServerInfo;  // the server that owns a list; defined by the server model

enum TProgressState : int {
  psPending = 0,
  psInProgress = 1,
  psSuccessful = 2,
  psFailed = 3,
  psCanceled = 4,
};

// Progress report of a worker thread: Sender (the thread or 0), the 0-based step row,
// its new state and the row's detail text. May be called on any thread.
using TTaskProgressEvent =
    std::function<void(const void* Sender, int Step, TProgressState State, const std::string& Text)>;

// Posted to a task's notify window when its progress window closes (WM_USER + 254).
inline constexpr unsigned WM_TASKCLOSED = 0x0400 + 254;

// The window told when a task's progress window closes.
class TNotifyWindow {
 public:
  virtual ~TNotifyWindow() = default;
  // REQUIRES: UI thread. Must not block; the receiver handles it later.
  virtual void PostMessage(unsigned Message, std::intptr_t WParam, std::intptr_t LParam) = 0;
};

// The progress window of one task, called in this order: BeginTask, AddStep per step,
// ShowWindow, SetStepState any number of times, EndTask once when the worker has ended.
// All calls but SetStepState come from the UI thread; SetStepState may come from the
// worker and the implementation applies the reports on its own thread in the order made.
class TInProgressForm {
 public:
  virtual ~TInProgressForm() = default;
  virtual void BeginTask(const std::string& ServerName, const std::string& TaskName,
                         bool CanCancel) = 0;
  virtual void AddStep(const std::string& Description) = 0;
  virtual void ShowWindow() = 0;
  virtual void SetStepState(int Row, TProgressState State, const std::string& Detail) = 0;
  // How far the running step Row has come; a window without a bar ignores it. UI thread.
  virtual void SetStepFigures(int /*Row*/, const TProgressFigures& /*Figures*/) {}
  virtual void EndTask() = 0;
};

// How far a worker's running step has come: the step row and its figures. Any thread.
using TStepFiguresEvent = std::function<void(int Step, const TProgressFigures& Figures)>;

// Makes the progress window of a task; the window keeps a reference back to the task.
using TProgressFormFactory = std::function<std::unique_ptr<TInProgressForm>(TBaseInfo& Task)>;

// Title of a progress window: "Server: Task - In Progress", without "Server: " when the
// server name is empty.
std::string ProgressTitle(const std::string& ServerName, const std::string& TaskName);

// The run record of a task. Copies take a snapshot of the atomic fields. The strings and
// times are written by the task's own worker and read under the owner's lock.
struct TRunProperties {
  double StartTime = 0;  // day number
  std::string DatabaseName;
  std::string UserName;
  std::atomic<bool> Finished{false};
  double DatabaseStartTime = 0;  // day number
  std::atomic<std::int64_t> Processed{0};
  // What the current phase (a database's backup, a restore, a verification) works through,
  // in Processed's unit; 0: not known. Each phase starts Processed again from 0.
  std::atomic<std::int64_t> Total{0};

  TRunProperties() = default;
  TRunProperties(const TRunProperties& Other);
  TRunProperties& operator=(const TRunProperties& Other);
};

class TBaseInfo {
 public:
  // Makes a new identifier; Finished false, Processed 0, no notify window, not canceled.
  TBaseInfo();
  virtual ~TBaseInfo();
  TBaseInfo(const TBaseInfo&) = delete;
  TBaseInfo& operator=(const TBaseInfo&) = delete;

  // Start of the operation. The base creates the progress window on the first call only
  // (when a factory is installed) and clears the cancel flag; descendants call it first,
  // then title the window, add their steps, show it and start their worker.
  // REQUIRES: UI thread.
  virtual void Execute();

  // Installs the factory used by Execute for every task of this process (the console does
  // this at start). An empty factory means tasks run without a window.
  static void SetProgressFormFactory(TProgressFormFactory Factory);

  // Called by the progress window: Cancel sets the cancel flag; WindowClosed posts
  // WM_TASKCLOSED (LParam 0, or -1 when a row failed) to the notify window, if any, and
  // marks the task finished. Retry is a second Execute.
  virtual void Cancel() { FCanceled = true; }
  void WindowClosed(bool AnyStepFailed);

  // A progress handler that posts every report unchanged to the window's SetStepState on
  // the UI thread (empty when the task has no window). Reports that arrive after the task
  // is gone are dropped.
  TTaskProgressEvent ProgressHandler();
  // The same for the figures of a running step (SetStepFigures); empty without a window.
  TStepFiguresEvent FiguresHandler();

  // Starts Body on the task's own thread; when Body has returned, OnTerminate is posted
  // to the UI thread (after every report Body made) and runs there unless the task is
  // gone by then. The task is not finished from here until its worker has ended: its end
  // marks it finished just before OnTerminate runs, whether or not its window is closed. An exception that escapes Body is dropped: workers report failures as
  // steps. A worker of an earlier Execute (Retry) is waited for first.
  // REQUIRES: UI thread.
  void StartWorker(std::function<void()> Body, std::function<void()> OnTerminate);
  // True from StartWorker until OnTerminate has run.
  bool IsWorkerRunning() const { return FWorkerRunning; }
  // Waits until the worker's end handler has run, processing posted UI work meanwhile, and
  // joins the thread. Descendants whose worker reads their own members call it first in
  // their destructor; the base destructor waits only for the thread itself.
  // REQUIRES: UI thread.
  void WaitForWorker();

  bool IsCanceled() const { return FCanceled; }
  const std::string& ID() const { return FID; }
  void SetID(std::string ID) { FID = std::move(ID); }
  TBaseList* Owner() const { return FOwner; }
  TInProgressForm* ProgressForm() const { return FProgressForm.get(); }
  TRunProperties& RunProperties() { return FRunProperties; }
  const TRunProperties& RunProperties() const { return FRunProperties; }
  TNotifyWindow* NotifyWindow() const { return FNotifyWindow; }
  void SetNotifyWindow(TNotifyWindow* Window) { FNotifyWindow = Window; }
  bool KeepVisible() const { return FKeepVisible; }
  void SetKeepVisible(bool Keep) { FKeepVisible = Keep; }

 private:
  friend class TBaseList;
  TBaseList* FOwner = nullptr;
  std::unique_ptr<TInProgressForm> FProgressForm;
  std::string FID;
  TRunProperties FRunProperties;
  TNotifyWindow* FNotifyWindow = nullptr;  // not owned; nullptr = nobody
  std::atomic<bool> FCanceled{false};
  bool FKeepVisible = false;
  std::thread FWorker;
  std::atomic<bool> FWorkerRunning{false};
  std::atomic<bool> FWorkerBodyEnded{false};
  bool FDestroying = false;
  // Posted work holds a weak reference: it does nothing once the task is gone.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// Owning list of tasks, in the order added. REQUIRES: one thread (the owner's).
class TBaseList {
 public:
  explicit TBaseList(TServerInfo* Server = nullptr) : FServer(Server) {}
  virtual ~TBaseList();
  TBaseList(const TBaseList&) = delete;
  TBaseList& operator=(const TBaseList&) = delete;

  // Appends the task and makes this list its owner; returns the task.
  TBaseInfo* Add(std::unique_ptr<TBaseInfo> Task);
  // Frees the task at Index; a task whose worker still runs is waited for first, after it
  // has left the list (the wait processes events, which may walk the list).
  // REQUIRES: 0 <= Index < Count().
  void Delete(int Index);
  // Frees every task, likewise once they have left the list.
  virtual void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  TBaseInfo* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

  TServerInfo* Server() const { return FServer; }
  void SetServer(TServerInfo* Server) { FServer = Server; }

 private:
  std::vector<std::unique_ptr<TBaseInfo>> FItems;
  TServerInfo* FServer;  // not owned
};

// The step protocol of a worker: reports each step as in progress, then successful or
// failed with the texts every operation shows. Reports only when a handler is set.
// REQUIRES: used by one worker thread.
class TStepReporter {
 public:
  explicit TStepReporter(TTaskProgressEvent Handler, const void* Sender = nullptr)
      : FHandler(std::move(Handler)), FSender(Sender) {}

  int Step() const { return FStep; }
  // The current step is in progress.
  void Begin();
  // The current step is still in progress; Detail (how far it has come) follows the text
  // after a blank line.
  void Progress(const std::string& Detail);
  // The current step worked; Report, when not empty, follows the text after a blank line.
  // Moves on to the next step.
  void Succeed(const std::string& Report = {});
  // The current step failed with Error. Moves on to the next step.
  void Fail(const std::string& Error);
  // The current step is left pending and not reported. Moves on to the next step.
  void Skip() { ++FStep; }
  // The current step was canceled; Text is its detail. Moves on to the next step.
  void Cancel(const std::string& Text);

 private:
  void Report(TProgressState State, const std::string& Text);
  TTaskProgressEvent FHandler;
  const void* FSender;
  int FStep = 0;
};

}  // namespace jobs
