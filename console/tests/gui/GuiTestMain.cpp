// One QApplication for every window test, offscreen unless the environment says otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "console/gui/widgets/Placement.h"
#include "console/gui/widgets/UiThread.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  console::gui::InstallUiThread();
  console::gui::InstallWindowPlacement();
  return RUN_ALL_TESTS();
}
