#include "console/app/InstanceLock.h"

#include <QDir>
#include <QStandardPaths>

namespace console::app {

TInstanceLock::TInstanceLock() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  QDir().mkpath(folder);
  FLock = std::make_unique<QLockFile>(folder + QStringLiteral("/Norvale Arkwell Manager.lock"));
  // A lock whose process is gone is taken over; a live one is never stale by age.
  FLock->setStaleLockTime(0);
  FHeld = FLock->tryLock(0);
}

}  // namespace console::app
