// Any update list, read as the updater reads one: every entry it takes must lie inside the
// program folder, and cleaning up in order must keep every entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/UpdateList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder that does not exist: the walk over the parts stops at once, touching nothing.
  static const std::string folder = "/nonexistent/arkwell-fuzz/program";
  const updater::UpdateList list = updater::ParseUpdateList(std::string(reinterpret_cast<const char*>(data), size));
  if (updater::CleanupOrder(list).size() != list.size()) __builtin_trap();
  for (const updater::UpdateEntry& entry : list) {
    const auto confined = updater::ConfinedPath(folder, entry.value);
    if (confined && (confined->size() <= folder.size() + 1 || confined->compare(0, folder.size() + 1, folder + "/") != 0))
      __builtin_trap();
  }
  return 0;
}
