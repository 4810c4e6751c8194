// arkwell-icons FOLDER: writes the console's picture at the desktop's usual sizes as
// FOLDER/<size>x<size>/apps/arkwell-manager.png (the hicolor theme's layout), for the
// install rules. Runs on any Qt platform, offscreen too. Exit status 0 done, 1 failed.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <iostream>

#include "console/gui/widgets/ImageLists.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: arkwell-icons FOLDER\n";
    return 1;
  }
  for (int side : console::gui::ProgramIconSizes) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(side);
    if (!QDir().mkpath(folder) || !console::gui::ProgramPicture(side).save(folder + QStringLiteral("/arkwell-manager.png"))) {
      std::cerr << "cannot write the icons into " << folder.toStdString() << "\n";
      return 1;
    }
  }
  return 0;
}
