/*
 * Work is handed to the thread of the QCoreApplication instance. Posts are queued invokeMethod
 * calls on the context or application object, and waits use BlockingQueuedConnection. The jobs
 * layer reaches both through TQtUiThread and UiThreadCall.
 */
#include "console/gui/widgets/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>

namespace console::gui {

void PostToUiThread(std::function<void()> Work, QObject* Context) {
  QObject* target = Context ? Context : QCoreApplication::instance();
  QMetaObject::invokeMethod(target, std::move(Work), Qt::QueuedConnection);
}

void CallOnUiThread(const std::function<void()>& Work) {
  QCoreApplication* application = QCoreApplication::instance();
  // A blocking queued call from the UI thread to itself would deadlock, so Work runs directly.
  if (QThread::currentThread() == application->thread()) {
    Work();
    return;
  }
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      application,
      [&] {
        try {
          Work();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  // The exception caught on the UI thread is rethrown on the waiting thread.
  if (error) std::rethrow_exception(error);
}

// Each call processes events for at most 50 ms.
void TQtUiThread::ProcessPending() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void InstallUiThread() { jobs::SetUiThread(std::make_shared<TQtUiThread>()); }

jobs::TUiThreadCall UiThreadCall() { return [](const std::function<void()>& Work) { CallOnUiThread(Work); }; }

}  // namespace console::gui
