/*
 * Lets a second start of the console hand off to the one already running. The running console
 * builds the listener, which owns a QLocalServer on the socket path and reads one line from each
 * connection. A line equal to the show request brings the window forward, and the listener writes
 * back the shown answer before closing. AskRunningConsoleToShow is the other side: it blocks on
 * each step for up to the timeout and reports success only when that exact answer line comes back.
 */
#include "console/gui/frame/RunningConsole.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

namespace console::gui {
namespace {

// The request and its answer, one line each.
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");

void BringToFront(QWidget& Window) {
  if (Window.isMinimized()) Window.showNormal();
  Window.show();
  Window.raise();
  Window.activateWindow();
}

}  // namespace

QString ConsoleRuntimeFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // With no runtime location reported, the system temp folder is used, so the returned folder is
  // never empty.
  if (folder.isEmpty()) folder = QDir::tempPath();
  QDir().mkpath(folder);
  return folder;
}

QString ConsoleSocketPath() { return ConsoleRuntimeFolder() + QStringLiteral("/Norvale Arkwell Manager.socket"); }

TRunningConsoleListener::TRunningConsoleListener(QWidget& Window, const QString& SocketPath)
    : FWindow(Window), FServer(new QLocalServer(this)) {
  FServer->setSocketOptions(QLocalServer::UserAccessOption);  // only this user may ring
  // Removes a leftover socket file first; without this, listen would fail on a name that a dead
  // console left behind.
  QLocalServer::removeServer(SocketPath);
  FServer->listen(SocketPath);
  connect(FServer, &QLocalServer::newConnection, this, [this] { Answer(); });
}

bool TRunningConsoleListener::Listening() const { return FServer->isListening(); }

void TRunningConsoleListener::Answer() {
  while (QLocalSocket* caller = FServer->nextPendingConnection()) {
    connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
    const auto serve = [this, caller] {
      if (!caller->canReadLine()) return;
      if (caller->readLine() == kShowRequest) {
        BringToFront(FWindow);
        caller->write(kShownAnswer);
        caller->flush();
      }
      caller->disconnectFromServer();
    };
    connect(caller, &QLocalSocket::readyRead, this, serve);
    serve();  // the request may have come with the connection
  }
}

bool AskRunningConsoleToShow(const QString& SocketPath, int TimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath);
  if (!socket.waitForConnected(TimeoutMs)) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(TimeoutMs)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(TimeoutMs)) return false;
  return socket.readLine() == kShownAnswer;
}

}  // namespace console::gui
