#pragma once
// One console per user, found again: the running console listens on a local socket beside
// its instance lock in the user's runtime folder; a second start of the console connects,
// asks it to show itself, and ends. The running one brings its main window to the front
// (restored when minimised) and answers, so the second start knows it was heard.
//
// REQUIRES: the listener lives on the UI thread; AskRunningConsoleToShow runs before any
// QApplication exists or on any thread that has no event loop of its own to serve.
#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace console::gui {

// The user's runtime folder (made when missing): where the instance lock and the socket are.
QString ConsoleRuntimeFolder();
// The socket of the running console in that folder.
QString ConsoleSocketPath();

class TRunningConsoleListener : public QObject {
  Q_OBJECT
 public:
  // Listens on SocketPath, replacing what a console that died left there (the caller holds
  // the instance lock, so no live console owns it). Window is brought to the front on each
  // request; it outlives the listener.
  // REQUIRES: a QApplication exists.
  TRunningConsoleListener(QWidget& Window, const QString& SocketPath);
  bool Listening() const;

 private:
  void Answer();
  QWidget& FWindow;
  QLocalServer* FServer;
};

// Asks the console listening on SocketPath to show itself; true when it answered within
// TimeoutMs.
bool AskRunningConsoleToShow(const QString& SocketPath, int TimeoutMs);

}  // namespace console::gui
