/*
 * Checks processor counting: the usable count follows the thread's affinity mask, and a cgroup
 * quota is read from version 2 cpu.max or version 1 cfs files, parents included, the tighter limit
 * winning. The cgroup test builds a hierarchy of plain files under a temporary folder and passes a
 * cgroup list text along with that root.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/Host.h"
#include "TempFolder.h"

namespace platform {
namespace {

// Writes the text and a newline, creating parent folders first.
void Put(const std::string& File, const std::string& Text) {
  std::filesystem::create_directories(std::filesystem::path(File).parent_path());
  std::ofstream(File) << Text << "\n";
}

// A thread pinned to some of the processors, as taskset pins a program: it counts those.
TEST(HostTest, UsableProcessorsFollowTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  // Never more than the processors this process may run on.
  EXPECT_LE(UsableProcessors(), static_cast<int>(cpus.size()));
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > cpus.size()) break;
    int seen = 0;
    // Pinning happens in a new thread so the test's own thread keeps its mask; seen stays 0 if
    // setaffinity fails, which then fails the check.
    std::thread pinned([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &some);
      if (::sched_setaffinity(0, sizeof some, &some) == 0) seen = UsableProcessors();
    });
    pinned.join();
    EXPECT_EQ(seen, static_cast<int>(count));
  }
}

TEST(HostTest, CgroupQuotasOfBothVersionsAndTheirParents) {
  const testing::TempFolder root;
  // version 2: the job's group allows 1.5 processors, its parent 3, the top none
  Put(root / "cpu.max", "max 100000");
  Put(root / "system.slice/cpu.max", "300000 100000");
  Put(root / "system.slice/agent.service/cpu.max", "150000 100000");
  Put(root / "open.slice/cpu.max", "max 100000");
  // version 1, mounted as "cpu,cpuacct": a quota on the parent only
  Put(root / "cpu,cpuacct/box/cpu.cfs_quota_us", "200000");
  Put(root / "cpu,cpuacct/box/cpu.cfs_period_us", "100000");
  Put(root / "cpu,cpuacct/box/inner/cpu.cfs_quota_us", "-1");
  Put(root / "cpu,cpuacct/box/inner/cpu.cfs_period_us", "100000");
  struct Case {
    const char* what;
    std::string list;
    std::optional<double> quota;
  };
  // The quota is the limit over the period: 150000/100000 gives 1.5, and 200000/100000 gives 2.0
  // from the parent because the inner group's -1 sets no limit; "max" sets none either, and the
  // tighter 1.5 wins over the parent's 3 and over 2.0.
  const Case cases[] = {
      {"version 2, the group's own", "0::/system.slice/agent.service\n", 1.5},
      {"version 2, none set", "0::/open.slice\n", std::nullopt},
      {"version 1, the parent's", "4:cpu,cpuacct:/box/inner\n1:name=systemd:/\n", 2.0},
      {"both, the tighter", "4:cpu,cpuacct:/box/inner\n0::/system.slice/agent.service\n", 1.5},
      {"other controllers only", "7:memory:/box\n3:cpuset:/box\n", std::nullopt},
      {"a group that is not there", "0::/gone\n", std::nullopt},
      {"no list", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CgroupCpuQuota(c.list, root.Path()), c.quota);
  }
}

}  // namespace
}  // namespace platform
