// One QApplication for every window test, offscreen unless the environment says otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "console/gui/widgets/Placement.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/sql/DriverTrust.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  // The main windows' certificate checks write their driver settings here.
  char folder[] = "/tmp/arkwell-gui-tds-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  jobs::UseDriverTrustFolder(std::string(folder) + "/tds");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  console::gui::InstallUiThread();
  console::gui::InstallWindowPlacement();
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(folder);
  return status;
}
