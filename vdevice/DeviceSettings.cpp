/*
 * Reads the device layer's two settings from the environment on every call, falling back to
 * defaults when a variable is missing or unusable.
 */
#include "vdevice/DeviceSettings.h"

#include <cstdlib>

namespace vdevice {
namespace {

constexpr int kDefaultConfigurationTimeoutMs = 10000;
constexpr long kMaxConfigurationTimeoutMs = 600000;

}  // namespace

int ConfigurationTimeoutMs() {
  const char* text = std::getenv("ARKWELL_VDEVICE_TIMEOUT_MS");
  if (!text || !*text) return kDefaultConfigurationTimeoutMs;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Trailing text or a value outside 1..600000 yields the default: "250ms" and "0" both give
  // 10000.
  if (*end != '\0' || value < 1 || value > kMaxConfigurationTimeoutMs)
    return kDefaultConfigurationTimeoutMs;
  return static_cast<int>(value);
}

std::string DeviceInstance() {
  const char* text = std::getenv("ARKWELL_VDEVICE_INSTANCE");
  return text ? std::string(text) : std::string();
}

}  // namespace vdevice
