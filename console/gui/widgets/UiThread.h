#pragma once
// Hand-overs from worker threads to the console's UI thread (Qt's main thread).
//
// PostToUiThread queues Work and returns at once; queued works run in the order posted,
// and not at all once Context (when given) is destroyed. CallOnUiThread runs Work there and
// waits for it (at once when already there); an exception of Work reaches the caller.
// Any thread; REQUIRES a QApplication.
#include <QObject>
#include <functional>

#include "jobs/server/DatabaseNodes.h"
#include "jobs/util/UiThread.h"

namespace console::gui {

void PostToUiThread(std::function<void()> Work, QObject* Context = nullptr);
void CallOnUiThread(const std::function<void()>& Work);
// CallOnUiThread as the server model takes it.
jobs::TUiThreadCall UiThreadCall();

// The UI thread of the tasks and servers (jobs::SetUiThread): posts are Qt queued calls,
// run in the order posted; waiting on the UI thread processes the pending events.
class TQtUiThread : public jobs::TUiThread {
 public:
  void Post(std::function<void()> Work) override { PostToUiThread(std::move(Work)); }
  void ProcessPending() override;
};
// Installs a TQtUiThread for this process. REQUIRES: a QApplication.
void InstallUiThread();

}  // namespace console::gui
