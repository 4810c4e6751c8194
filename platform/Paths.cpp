/*
 * Resolves where things live from environment variables with fixed fallbacks, and creates folder
 * chains. Every lookup reads the environment on each call and caches nothing, so a variable
 * changed at run time takes effect at the next call. A variable that is set but empty is treated
 * as unset throughout.
 */
#include "platform/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// An empty value counts as unset, so "ARKWELL_DATA_DIR=" still gives the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::string(value) : fallback;
}

}  // namespace

std::string RuntimeDir() { return EnvOr("ARKWELL_RUNTIME_DIR", "/run/arkwell"); }

std::string MachineConfigDir() { return EnvOr("ARKWELL_CONFIG_DIR", "/etc/arkwell"); }

std::string UserConfigDir() {
  if (const char* dir = std::getenv("ARKWELL_USER_CONFIG_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/arkwell";
  return EnvOr("HOME", "/root") + "/.config/arkwell";
}

std::string MachineDataDir() { return EnvOr("ARKWELL_DATA_DIR", "/var/lib/arkwell"); }

// A two-step chain: $ARKWELL_PROGRAM_DIR, then $ARKWELL_DATA_DIR, then /opt/arkwell.
std::string MachineProgramDir() { return EnvOr("ARKWELL_PROGRAM_DIR", EnvOr("ARKWELL_DATA_DIR", "/opt/arkwell")); }

std::string ServiceRegistrationDir() {
  // $ARKWELL_CONFIG_DIR only changes the default, and $ARKWELL_LAUNCHER_DIR still wins: with
  // ARKWELL_CONFIG_DIR=/tmp/t and no launcher variable the result is /tmp/t/services.
  if (const char* config = std::getenv("ARKWELL_CONFIG_DIR"); config && *config)
    return EnvOr("ARKWELL_LAUNCHER_DIR", std::string(config) + "/services");
  return EnvOr("ARKWELL_LAUNCHER_DIR", "/etc/arkwell-launcher");
}

std::string SpecialFolderPath(SpecialFolder folder) {
  const std::string home = EnvOr("HOME", "/root");
  switch (folder) {
    case SpecialFolder::Documents: return EnvOr("XDG_DOCUMENTS_DIR", home + "/Documents");
    case SpecialFolder::Desktop: return EnvOr("XDG_DESKTOP_DIR", home + "/Desktop");
    case SpecialFolder::UserConfig: return EnvOr("XDG_CONFIG_HOME", home + "/.config");
    case SpecialFolder::UserData: return EnvOr("XDG_DATA_HOME", home + "/.local/share");
    case SpecialFolder::CommonData: return "/var/lib";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

bool MakeDirs(const std::string& path, unsigned mode, std::string* error) {
  if (path.empty()) {
    if (error) *error = "empty folder name";
    return false;
  }
  // Starting at 1 skips the empty prefix before a leading "/"; for "/a/b" the parts tried are "/a"
  // then "/a/b".
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    // An existing entry is accepted only if stat, which follows links, shows a folder, so a file
    // of that name fails.
    if (::mkdir(part.c_str(), mode) == 0 || errno == EEXIST) {
      struct stat st;
      if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      if (error) *error = part + ": not a folder";
      return false;
    }
    // Any other mkdir error, such as EACCES, ends the walk, and the folders already made are kept.
    if (error) *error = part + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
