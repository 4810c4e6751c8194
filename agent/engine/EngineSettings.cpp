/*
 * Picks the coder thread count: the environment value when its whole text is a decimal integer
 * from 1 to 256, else the platform's usable processor count.
 */
#include "agent/engine/EngineSettings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/Host.h"

namespace agent {

int DefaultCoderThreads() {
  if (const char* text = std::getenv("ARKWELL_CODER_THREADS")) {
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto parsed = std::from_chars(text, end, value);
    if (parsed.ec == std::errc() && parsed.ptr == end && value >= 1 && value <= 256) return value;
  }
  return platform::UsableProcessors();
}

}  // namespace agent
