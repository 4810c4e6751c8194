#include "xproc/TimeLimits.h"

#include <exception>

namespace xproc {
namespace {

constexpr const char* kInstalledInstancesKey = "Software\\Norvale Software\\Arkwell Manager\\InstalledInstances\\";
constexpr const char* kDefaultInstanceKey = "(LOCAL)";

void ReadLimit(const platform::RegistryKey& Key, const char* Name, std::chrono::milliseconds& Limit) {
  if (Key.TypeOf(Name) != platform::ValueType::Integer) return;
  const std::int32_t seconds = Key.ReadInteger(Name);
  if (seconds > 0) Limit = std::chrono::seconds(seconds);
}

}  // namespace

std::string InstanceKeyPath(const std::string& Instance) {
  return kInstalledInstancesKey + (Instance.empty() ? std::string(kDefaultInstanceKey) : Instance);
}

TAgentTimings WithStoredTimeLimits(TAgentTimings Timings, const std::string& Instance, const platform::KeyStore& Root) {
  try {
    if (const auto key = Root.OpenKey(InstanceKeyPath(Instance), false)) {
      ReadLimit(*key, kJobTimeLimitValue, Timings.JobLimit);
      ReadLimit(*key, kCommandTimeLimitValue, Timings.CommandLimit);
    }
  } catch (const std::exception&) {
    // a key store that cannot be read keeps the defaults: the call still has a limit
  }
  return Timings;
}

TAgentTimings TStoredTimeLimits::For(const std::string& Instance, const platform::KeyStore& Root) {
  const std::string version = Root.Version();
  const std::string key = Root.FilePath() + "\n" + Instance;
  std::lock_guard<std::mutex> hold(FLock);
  const auto found = FRead.find(key);
  if (found != FRead.end() && found->second.Version == version) return found->second.Timings;
  TAgentTimings timings = WithStoredTimeLimits({}, Instance, Root);
  // a file written while it was read gets another version: it is read again next time
  if (Root.Version() == version) FRead[key] = TRead{version, timings};
  return timings;
}

}  // namespace xproc
