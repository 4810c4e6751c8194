// arkwell-manager: the desktop console. A second start for the same user ends at once
// (exit code 0) and leaves the running console alone.
#include <QApplication>

#include "console/app/InstanceLock.h"
#include "console/core/LocalSetting.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/UiThread.h"

int main(int argc, char** argv) {
  const console::app::TInstanceLock instance;
  if (!instance.Held()) return 0;
  QApplication application(argc, argv);
  console::gui::InstallUiThread();
  QApplication::setApplicationName(console::gui::msg::kApplicationTitle);
  QApplication::setApplicationDisplayName(console::gui::msg::kApplicationTitle);
  QApplication::setWindowIcon(console::gui::ProgramIcon());
  console::gui::TArkwellManagerForm window(QString::fromStdString(console::SettingsFolder()));
  window.show();
  return application.exec();
}
