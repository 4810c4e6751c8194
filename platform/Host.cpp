/*
 * Works out how many processors this process may use, and reads the host name and the locale's
 * separators and formats. UsableProcessors starts from the affinity mask and lowers it to the
 * tightest cgroup CPU quota. CgroupCpuQuota finds that quota by reading each group named in
 * /proc/self/cgroup, and every group above it, through the version 1 or version 2 quota files.
 * LocaleText reads the current C locale and gives ISO 8601 date and time formats when only the C
 * locale is in effect.
 */
#include "platform/Host.h"

#include <langinfo.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform {
namespace {

// A missing, unreadable or empty file gives nullopt rather than an empty line.
std::optional<std::string> FirstLine(const std::filesystem::path& File) {
  std::ifstream in(File);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// A quota over a period, both in microseconds; nullopt for none ("max", -1) or nonsense.
std::optional<double> Processors(const std::string& Quota, const std::string& Period) {
  try {
    const double quota = std::stod(Quota), period = std::stod(Period);
    // A negative quota such as version 1's "-1" ends here, and text with no leading number makes
    // stod throw into the catch; for example, 150000 over 100000 gives 1.5 processors.
    if (quota <= 0 || period <= 0) return std::nullopt;
    return quota / period;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Version 2: "QUOTA PERIOD" or "max PERIOD".
std::optional<double> QuotaV2(const std::filesystem::path& Group) {
  const auto line = FirstLine(Group / "cpu.max");
  if (!line) return std::nullopt;
  std::istringstream words(*line);
  std::string quota, period;
  words >> quota >> period;
  // A line with only one word leaves period empty, which stod rejects in Processors.
  return quota == "max" ? std::nullopt : Processors(quota, period);
}

std::optional<double> QuotaV1(const std::filesystem::path& Group) {
  const auto quota = FirstLine(Group / "cpu.cfs_quota_us"), period = FirstLine(Group / "cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return Processors(*quota, *period);
}

void KeepLeast(std::optional<double>& Least, std::optional<double> Quota) {
  if (Quota && (!Least || *Quota < *Least)) Least = Quota;
}

// The quotas of Group (a path inside Hierarchy) and of every group above it.
template <class TRead>
void WalkUp(const std::filesystem::path& Hierarchy, const std::string& Group, TRead Read,
            std::optional<double>& Least) {
  // For Group "/a/b" this reads Hierarchy/a/b, then Hierarchy/a, then Hierarchy itself, because
  // the parent_path of "a" is empty; "/" reads only Hierarchy.
  std::filesystem::path relative = std::filesystem::path(Group).relative_path();
  for (;;) {
    KeepLeast(Least, Read(Hierarchy / relative));
    if (relative.empty()) return;
    relative = relative.parent_path();
  }
}

// Matches whole names only: "cpu,cpuacct" names it, "cpuacct" alone does not.
bool NamesCpuController(const std::string& Controllers) {
  std::istringstream names(Controllers);
  for (std::string name; std::getline(names, name, ',');)
    if (name == "cpu") return true;
  return false;
}

int AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  // Used only when the mask cannot be read; this count may be 0, which UsableProcessors raises to
  // 1.
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> CgroupCpuQuota(const std::string& CgroupList, const std::string& Root) {
  std::optional<double> least;
  std::istringstream lines(CgroupList);
  for (std::string line; std::getline(lines, line);) {
    // "ID:CONTROLLERS:PATH"; version 2 has ID 0 and no controllers
    const auto first = line.find(':'), second = line.find(':', first + 1);
    // Lines without two colons are skipped, so an empty or malformed list yields nullopt.
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), group = line.substr(second + 1);
    if (controllers.empty()) {
      WalkUp(Root, group, QuotaV2, least);
    } else if (NamesCpuController(controllers)) {
      // mounted under the list's name ("cpu,cpuacct") and often also as "cpu"
      for (const std::string& mount : {controllers, std::string("cpu")}) {
        // Only the first of the two mount names that exists is walked, so one hierarchy is never
        // read twice.
        if (!std::filesystem::exists(std::filesystem::path(Root) / mount)) continue;
        WalkUp(std::filesystem::path(Root) / mount, group, QuotaV1, least);
        break;
      }
    }
  }
  return least;
}

int UsableProcessors() {
  int count = AffinityProcessors();
  std::ifstream list("/proc/self/cgroup");
  const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  if (const auto quota = CgroupCpuQuota(text, "/sys/fs/cgroup"))
    count = std::min(count, static_cast<int>(std::ceil(*quota)));
  return std::max(count, 1);
}

std::optional<std::string> ComputerName() {
  char name[256] = {};
  // One byte short of the zeroed buffer, so the name stays terminated even when gethostname
  // truncates it.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

namespace {

// No locale chosen for times: the C locale, under any of its names.
bool TimesInCLocale() {
  const char* name = std::setlocale(LC_TIME, nullptr);
  const std::string text = name ? name : "C";
  // A null locale name counts as C, and "C.UTF-8" passes the prefix test.
  return text == "C" || text == "POSIX" || text.rfind("C.", 0) == 0;
}

}  // namespace

std::string LocaleText(LocaleItem item) {
  switch (item) {
    case LocaleItem::DecimalSeparator: return std::localeconv()->decimal_point;
    case LocaleItem::ThousandSeparator: return std::localeconv()->thousands_sep;
    case LocaleItem::DateFormat: return TimesInCLocale() ? "%Y-%m-%d" : ::nl_langinfo(D_FMT);
    case LocaleItem::TimeFormat: return TimesInCLocale() ? "%H:%M:%S" : ::nl_langinfo(T_FMT);
  }
  return "";
}

}  // namespace platform
