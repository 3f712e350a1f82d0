/*
 * Works out how many CPUs the process may use. UsableCpus counts the affinity mask, reads
 * /proc/self/mountinfo and /proc/self/cgroup, and finds the v2 hierarchy and the v1 hierarchy
 * holding "cpu". For each it walks from the process's group up to the mount point and keeps the
 * smallest quota found. The parsers take texts rather than files, so tests can feed them fixed
 * inputs; only ReadFile and UsableCpus touch the system.
 */
#include "utils/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

namespace kvz::utils {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Accepts only a whole number after trimming: "12x" fails because from_chars stops before the end,
// and an empty text fails with an error code.
std::optional<long long> Number(std::string_view s) {
  s = Trim(s);
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty pieces are kept: "a,,b" gives three parts and "" gives one empty part, so field positions
// stay fixed.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

bool HasController(std::string_view list, std::string_view controller) {
  for (auto c : Split(list, ','))
    if (c == controller) return true;
  return false;
}

// A missing or unreadable file reads as empty text, and every parser below answers nothing for an
// empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An absent side gives way to the other, so directories without a limit never raise the smallest
// quota found.
std::optional<double> Min(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::optional<double> CpuQuotaV2(std::string_view cpu_max) {
  auto parts = Split(Trim(cpu_max), ' ');
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  if (parts[0] == "max") return std::nullopt;
  auto quota = Number(parts[0]);
  // The period defaults to 100 ms when only the quota is written.
  auto period = parts.size() == 2 ? Number(parts[1]) : std::optional<long long>(100000);
  // A zero or negative quota (v1 writes -1 for none) yields nothing, and a zero period is refused
  // before the division.
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<double> CpuQuotaV1(std::string_view quota_us, std::string_view period_us) {
  auto quota = Number(quota_us);
  auto period = Number(period_us);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

// Lines are split at " - " because the optional fields before it vary in number. On the left,
// fields 3 and 4 are the root and the mount point; on the right, field 0 is the filesystem type
// and field 2 the super options that list v1 controllers. The first matching line wins.
std::optional<CgroupMount> FindCgroupMount(std::string_view mountinfo, std::string_view controller_v1) {
  for (auto line : Split(mountinfo, '\n')) {
    // id parent major:minor root point options [optional...] - fstype source superoptions
    size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    auto left = Split(line.substr(0, dash), ' ');
    auto right = Split(line.substr(dash + 3), ' ');
    if (left.size() < 5 || right.size() < 3) continue;
    bool v2 = right[0] == "cgroup2";
    bool v1 = right[0] == "cgroup";
    // An empty controller asks for the cgroup2 mount; otherwise it asks for a cgroup mount whose
    // super options hold the controller as a whole comma-separated name.
    if (controller_v1.empty() ? !v2 : !(v1 && HasController(right[2], controller_v1))) continue;
    return CgroupMount{std::string(left[3]), std::string(left[4])};
  }
  return std::nullopt;
}

std::optional<std::string> CgroupPath(std::string_view proc_cgroup, std::string_view controller_v1) {
  for (auto line : Split(proc_cgroup, '\n')) {
    // hierarchy-id:controllers:path (the path may hold ':')
    size_t a = line.find(':');
    if (a == std::string_view::npos) continue;
    // Only the first two colons split the line, so a path such as "/a:b" stays whole.
    size_t b = line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    std::string_view id = line.substr(0, a);
    std::string_view controllers = line.substr(a + 1, b - a - 1);
    std::string_view path = Trim(line.substr(b + 1));
    // The v2 entry is hierarchy id 0 with an empty controller list.
    if (controller_v1.empty() ? (id == "0" && controllers.empty()) : HasController(controllers, controller_v1))
      return std::string(path);
  }
  return std::nullopt;
}

std::vector<std::string> CgroupDirs(const CgroupMount& mount, const std::string& path) {
  std::string rel = path;
  // A mount that shows only part of the hierarchy (a container without a
  // cgroup namespace): the process's path begins with that part.
  if (mount.root != "/" && (rel == mount.root || rel.starts_with(mount.root + "/")))
    rel = rel.substr(mount.root.size());
  std::vector<std::string> dirs;
  for (;;) {
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    // ".." never climbs above the mount point.
    if (rel.find("/..") != std::string::npos) rel.clear();
    dirs.push_back(mount.point + rel);
    if (rel.empty()) break;
    size_t slash = rel.rfind('/');
    // Cutting at the last slash steps to the parent: "/docker/abc" gives "/docker", then "", which
    // adds the bare mount point and ends the loop.
    rel.resize(slash == std::string::npos ? 0 : slash);
  }
  return dirs;
}

unsigned CpusFrom(unsigned affinity, std::optional<double> quota) {
  unsigned n = std::max(1u, affinity);
  if (quota && *quota > 0) {
    // The small epsilon stops float error just above a whole number from rounding up a CPU; 1.5
    // gives 2 and 0.5 gives 1. A quota only ever lowers n.
    double up = std::ceil(*quota - 1e-9);
    if (up < static_cast<double>(n)) n = static_cast<unsigned>(std::max(1.0, up));
  }
  return n;
}

unsigned UsableCpus() {
  // The function-local static is computed once, on the first call; later calls return that value
  // even if limits change.
  static const unsigned n = [] {
    unsigned affinity = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can be narrower than the machine. The hardware count stays in place when
    // the call fails or the mask counts zero.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
      int count = CPU_COUNT(&set);
      if (count > 0) affinity = static_cast<unsigned>(count);
    }
    std::string mountinfo = ReadFile("/proc/self/mountinfo");
    std::string cgroup = ReadFile("/proc/self/cgroup");
    std::optional<double> quota;
    // On a hybrid host both hierarchies are read, and Min keeps the tighter quota.
    if (auto m = FindCgroupMount(mountinfo, ""); m)
      if (auto p = CgroupPath(cgroup, ""); p)
        for (const auto& dir : CgroupDirs(*m, *p)) quota = Min(quota, CpuQuotaV2(ReadFile(dir + "/cpu.max")));
    if (auto m = FindCgroupMount(mountinfo, "cpu"); m)
      if (auto p = CgroupPath(cgroup, "cpu"); p)
        for (const auto& dir : CgroupDirs(*m, *p))
          quota = Min(quota, CpuQuotaV1(ReadFile(dir + "/cpu.cfs_quota_us"), ReadFile(dir + "/cpu.cfs_period_us")));
    return CpusFrom(affinity, quota);
  }();
  return n;
}

}  // namespace kvz::utils
