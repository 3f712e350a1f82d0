#pragma once
// How many CPUs this process may really use: the CPUs of its affinity mask,
// lowered to the CPU quota of its control group (v2 "cpu.max", v1
// "cpu.cfs_quota_us" over "cpu.cfs_period_us"). A container limited to two
// CPUs on a 64-core host then sizes its thread sets for two, not 64.
// The parsers below are pure functions over the files' texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvz::utils {

// CPUs granted by a v2 "cpu.max" text ("200000 100000" -> 2.0); nothing
// for "max" (no limit) or a text that is not of that form.
std::optional<double> CpuQuotaV2(std::string_view cpu_max);
// CPUs granted by v1 quota and period texts; nothing for a quota of -1
// (no limit) or texts that are not numbers.
std::optional<double> CpuQuotaV1(std::string_view quota_us, std::string_view period_us);

struct CgroupMount {
  std::string root;   // the part of the hierarchy the mount shows
  std::string point;  // where it is mounted
};
// The mount of the unified (v2) hierarchy, or of the v1 hierarchy that
// holds the controller, from a /proc/self/mountinfo text.
std::optional<CgroupMount> FindCgroupMount(std::string_view mountinfo, std::string_view controller_v1);
// The process's place in the v2 hierarchy ("0::/path") or in the v1
// hierarchy holding the controller, from a /proc/self/cgroup text.
std::optional<std::string> CgroupPath(std::string_view proc_cgroup, std::string_view controller_v1);
// The directories whose limits apply to the process, innermost first
// (limits of enclosing groups apply too): the mount point joined with the
// cgroup path below the mount's root, then each parent up to the mount
// point.
std::vector<std::string> CgroupDirs(const CgroupMount& mount, const std::string& path);

// max(1, min(affinity, quota rounded up)).
unsigned CpusFrom(unsigned affinity, std::optional<double> quota);

// The CPUs this process may use, read once (affinity and control group).
unsigned UsableCpus();

}  // namespace kvz::utils
