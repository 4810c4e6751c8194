// arkwell-manager: the desktop console. A second start for the same user brings the
// running console's window to the front and ends (exit code 0). A start that finds an update its
// updater did not finish hands it to the updater and ends; the updater starts it again.
#include <unistd.h>

#include <QApplication>

#include "console/app/InstanceLock.h"
#include "console/core/LocalSetting.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/frame/RunningConsole.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Placement.h"
#include "console/gui/widgets/UiThread.h"
#include "console/update/UpdateCheck.h"
#include "jobs/sql/DriverTrust.h"
#include "platform/Files.h"
#include "platform/Processes.h"

namespace {

// How long a second start waits for the running console to answer.
constexpr int kAskRunningConsoleMs = 3000;

// True when an unfinished update in the program's folder went to the updater.
bool HandedUnfinishedUpdateOver() {
  const std::string programFile = platform::OwnProgramFile();
  const std::string programFolder = platform::FolderOf(programFile);
  if (!console::update::UnfinishedUpdateIn(programFolder)) return false;
  try {
    console::update::ResumeUnfinishedUpdate(programFolder, programFile.substr(programFolder.size() + 1), ::getpid());
    return true;
  } catch (const console::update::UpdateError&) {
    return false;  // no updater to finish it: this console runs as the files stand
  }
}

}  // namespace

int main(int argc, char** argv) {
  const console::app::TInstanceLock instance;
  if (!instance.Held()) {
    console::gui::AskRunningConsoleToShow(console::gui::ConsoleSocketPath(), kAskRunningConsoleMs);
    return 0;
  }
  if (HandedUnfinishedUpdateOver()) return 0;
  // Before any thread starts: it sets the environment the TDS driver reads.
  jobs::UseDriverTrustFolder(console::SettingsFolder() + "/tds");
  QApplication application(argc, argv);
  console::gui::InstallUiThread();
  console::gui::InstallWindowPlacement();
  // No display name: it would be appended to every window title, the main window's
  // caption naming the program twice.
  QApplication::setApplicationName(console::gui::msg::kApplicationTitle);
  QApplication::setWindowIcon(console::gui::ProgramIcon());
  console::gui::TArkwellManagerForm window(QString::fromStdString(console::SettingsFolder()));
  const console::gui::TRunningConsoleListener listener(window, console::gui::ConsoleSocketPath());
  window.show();
  return application.exec();
}
