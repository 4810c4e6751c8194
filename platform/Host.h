#pragma once
// Facts about this machine and the user's locale. Thread-safe.
#include <optional>
#include <string>

namespace platform {

// The host name as the system reports it; nullopt when it cannot be read.
std::optional<std::string> ComputerName();

// The processors the calling thread may use: the CPUs of its affinity mask (taskset, a
// cgroup's cpuset, a container), no more than its cgroups' CPU quotas allow (rounded up);
// at least 1.
int UsableProcessors();

// The tightest CPU quota, in processors, of the cgroups that CgroupList (the text of
// /proc/self/cgroup) names, read below Root (/sys/fs/cgroup): version 2's cpu.max and
// version 1's cpu.cfs_quota_us over cpu.cfs_period_us, of each group and the groups above
// it. nullopt when none sets one.
std::optional<double> CgroupCpuQuota(const std::string& CgroupList, const std::string& Root);

enum class LocaleItem { DecimalSeparator, ThousandSeparator, DateFormat, TimeFormat };

// One setting of the current C locale (set by the program's start-up from the environment):
// the separators as text, the formats in strftime notation. Empty when unknown. Where no
// locale was chosen for dates and times (C, POSIX or C.UTF-8), their formats are ISO 8601's
// (%Y-%m-%d, %H:%M:%S) rather than the C locale's US form.
std::string LocaleText(LocaleItem item);

}  // namespace platform
