#pragma once
// One console per user: a lock file in the user's runtime folder, held for the life of the
// process. The system frees it when the process ends, also after a crash.
#include <QLockFile>
#include <memory>

namespace console::app {

class TInstanceLock {
 public:
  // Tries once; Held() tells whether this process is the one running console.
  TInstanceLock();
  bool Held() const { return FHeld; }

 private:
  std::unique_ptr<QLockFile> FLock;
  bool FHeld = false;
};

}  // namespace console::app
