// arkwell-upgrader ProgramFile ProcessId: see updater/ProgramSwap.h.
//
// ARKWELL_UPGRADER_KILL_AFTER=N makes the updater kill itself (SIGKILL) right after its
// Nth change of a name in the program folder (a rename, link or removal), so that tests
// can show that a swap broken off at any point is completed by the next run.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "updater/ProgramSwap.h"

namespace {

constexpr const char* kKillAfterVariable = "ARKWELL_UPGRADER_KILL_AFTER";

class KilledAfterChanges : public updater::FileMoves {
 public:
  explicit KilledAfterChanges(long changes) : left_(changes) {}
  std::error_code Move(const std::string& from, const std::string& to) override {
    return Counted(Disk().Move(from, to));
  }
  std::error_code Link(const std::string& existing, const std::string& to) override {
    return Counted(Disk().Link(existing, to));
  }
  bool Exists(const std::string& path) override { return Disk().Exists(path); }
  bool IsFolder(const std::string& path) override { return Disk().IsFolder(path); }
  void Remove(const std::string& path) override {
    if (!Disk().Exists(path)) return;
    Disk().Remove(path);
    Counted({});
  }
  void RemoveEmptyFolder(const std::string& path) override {
    if (!Disk().IsFolder(path)) return;
    Disk().RemoveEmptyFolder(path);
    Counted({});
  }
  void SyncFolder(const std::string& folder) override { Disk().SyncFolder(folder); }

 private:
  static updater::FileMoves& Disk() { return updater::DiskFileMoves(); }
  std::error_code Counted(std::error_code result) {
    if (--left_ == 0) ::raise(SIGKILL);
    return result;
  }
  long left_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const char* killAfter = std::getenv(kKillAfterVariable);
  const long changes = killAfter ? std::strtol(killAfter, nullptr, 10) : 0;
  if (changes <= 0) return updater::RunProgramSwap(arguments, platform::OwnProgramFile());
  KilledAfterChanges moves(changes);
  return updater::RunProgramSwap(arguments, platform::OwnProgramFile(), {}, moves);
}
