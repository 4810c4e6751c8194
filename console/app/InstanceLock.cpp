#include "console/app/InstanceLock.h"

#include "console/gui/frame/RunningConsole.h"

namespace console::app {

TInstanceLock::TInstanceLock() {
  FLock = std::make_unique<QLockFile>(console::gui::ConsoleRuntimeFolder() + QStringLiteral("/Norvale Arkwell Manager.lock"));
  // A lock whose process is gone is taken over; a live one is never stale by age.
  FLock->setStaleLockTime(0);
  FHeld = FLock->tryLock(0);
}

}  // namespace console::app
