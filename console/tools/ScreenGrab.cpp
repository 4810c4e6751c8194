// arkwell-screen-grab FILE: saves the whole screen of $DISPLAY as a PNG file.
// Exit status 0 when the file was written.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: arkwell-screen-grab FILE\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "arkwell-screen-grab: no screen\n");
    return 1;
  }
  const QPixmap picture = screen->grabWindow(0);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "arkwell-screen-grab: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
