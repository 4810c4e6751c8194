/*
 * Keeps the compiled-in version text in one string, built on first call.
 */
#include "platform/Version.h"

namespace platform {

const std::string& ProgramVersion() {
  static const std::string version = ARKWELL_VERSION;
  return version;
}

}  // namespace platform
