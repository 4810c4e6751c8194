// Any job or options document, as the agent and the console read those they are sent:
// the first byte chooses the reader (a job document, an options document, or either as
// the hex payload that commands and stored templates carry). The readers' errors are the
// only way out, and a document read is written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "jobs/model/BackupInfo.h"
#include "jobs/model/Option.h"

namespace {

template <typename Model>
void ReadDocument(const std::string& bytes, bool payload) {
  Model model;
  try {
    if (payload) model.LoadFromPayload(bytes);
    else model.LoadFromDocument(bytes);
  } catch (const std::exception&) {
    return;
  }
  const std::string saved = model.SaveToDocument();
  Model again;
  again.LoadFromDocument(saved);  // what was written must read back: an exception here is a crash
  if (again.SaveToDocument() != saved) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: ReadDocument<jobs::TBackupInfo>(bytes, false); break;
    case 1: ReadDocument<jobs::TOption>(bytes, false); break;
    case 2: ReadDocument<jobs::TBackupInfo>(bytes, true); break;
    default: ReadDocument<jobs::TOption>(bytes, true); break;
  }
  return 0;
}
