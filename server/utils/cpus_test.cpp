/*
 * Checks the CPU-count helpers on fixed texts. It covers v2 and v1 quota parsing, the mix of
 * affinity and quota, mount and path lookup on a hybrid host and on a v2 container showing only a
 * subtree, and a range for the real count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "utils/cpus.h"

namespace kvz::utils {
namespace {

TEST(CpusTest, QuotaTexts) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"max 100000\n", std::nullopt},
           {"200000 100000\n", 2.0},
           {"150000 100000", 1.5},
           {"50000 100000\n", 0.5},
           {"300000", 3.0},  // the period left at its default
           {"", std::nullopt},
           {"0 100000", std::nullopt},
           {"-1 100000", std::nullopt},
           {"abc 100000", std::nullopt},
           {"100000 0", std::nullopt},
           {"1 2 3", std::nullopt},
       }) {
    EXPECT_EQ(CpuQuotaV2(c.text), c.want) << c.text;
  }
  EXPECT_EQ(CpuQuotaV1("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(CpuQuotaV1("250000\n", "100000\n"), 2.5);
  EXPECT_EQ(CpuQuotaV1("", "100000"), std::nullopt);
  EXPECT_EQ(CpuQuotaV1("100000", "x"), std::nullopt);
}

TEST(CpusTest, CountFollowsTheSmallerOfAffinityAndQuota) {
  EXPECT_EQ(CpusFrom(8, std::nullopt), 8u);
  EXPECT_EQ(CpusFrom(8, 2.0), 2u);
  EXPECT_EQ(CpusFrom(8, 1.5), 2u);  // a part of a CPU still runs a thread
  EXPECT_EQ(CpusFrom(8, 0.5), 1u);
  // A quota above the affinity count never raises it.
  EXPECT_EQ(CpusFrom(2, 16.0), 2u);
  // Zero affinity is still lifted to one CPU.
  EXPECT_EQ(CpusFrom(0, std::nullopt), 1u);
}

// A hybrid host (v1 controllers beside an empty unified tree), as on many
// container hosts, and a pure v2 container with a bind-mounted subtree.
constexpr const char* kHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 31 0:31 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr const char* kHybridCgroup =
    "9:name=systemd:/user.slice\n"
    "3:cpuset:/\n"
    "2:cpu,cpuacct:/docker/abc\n"
    "0::/user.slice\n";
constexpr const char* kV2Mounts =
    "25 30 0:23 /kubepods/pod1/c1 /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
constexpr const char* kV2Cgroup = "0::/kubepods/pod1/c1/app\n";

TEST(CpusTest, FindsTheHierarchiesAndTheDirectoriesWhoseLimitsApply) {
  // Found through the super options "rw,cpu,cpuacct"; the cpuset line's options hold no "cpu"
  // name.
  auto v1 = FindCgroupMount(kHybridMounts, "cpu");
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->point, "/sys/fs/cgroup/cpu,cpuacct");
  EXPECT_FALSE(FindCgroupMount(kHybridMounts, "memory"));
  EXPECT_FALSE(FindCgroupMount(kHybridMounts, "cpuac"));  // whole controller names only
  // The empty controller skips the tmpfs and cgroup lines and takes the cgroup2 one.
  auto v2 = FindCgroupMount(kHybridMounts, "");
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->point, "/sys/fs/cgroup/unified");

  EXPECT_EQ(CgroupPath(kHybridCgroup, "cpu"), "/docker/abc");
  // The "name=systemd" line has a non-empty controller list, so only "0::" answers.
  EXPECT_EQ(CgroupPath(kHybridCgroup, ""), "/user.slice");
  EXPECT_EQ(CgroupPath(kHybridCgroup, "memory"), std::nullopt);
  EXPECT_EQ(CgroupPath("0::/a:b\n", ""), "/a:b");

  EXPECT_EQ(CgroupDirs(*v1, "/docker/abc"),
            (std::vector<std::string>{"/sys/fs/cgroup/cpu,cpuacct/docker/abc", "/sys/fs/cgroup/cpu,cpuacct/docker",
                                      "/sys/fs/cgroup/cpu,cpuacct"}));
  // A root path gives the mount point alone.
  EXPECT_EQ(CgroupDirs(*v1, "/"), (std::vector<std::string>{"/sys/fs/cgroup/cpu,cpuacct"}));

  auto pod = FindCgroupMount(kV2Mounts, "");
  ASSERT_TRUE(pod);
  // The mount shows only this subtree, which CgroupDirs strips from the process's path.
  EXPECT_EQ(pod->root, "/kubepods/pod1/c1");
  // "/kubepods/pod1/c1/app" minus the root leaves "/app", so the dirs are the group and the mount
  // point.
  EXPECT_EQ(CgroupDirs(*pod, *CgroupPath(kV2Cgroup, "")),
            (std::vector<std::string>{"/sys/fs/cgroup/app", "/sys/fs/cgroup"}));
  // A path that tries to climb stays at the mount point.
  EXPECT_EQ(CgroupDirs(*pod, "/../../etc"), (std::vector<std::string>{"/sys/fs/cgroup"}));
}

TEST(CpusTest, UsableCpusIsWithinTheMachine) {
  unsigned n = UsableCpus();
  // The count never drops below one whatever the files hold.
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace kvz::utils
