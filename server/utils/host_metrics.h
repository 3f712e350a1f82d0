#pragma once
// Host metrics for the server-information page, read from /proc and statvfs.
// MB is 1048576 bytes and GB 1073741824 bytes; quotients and percentages are
// truncated to whole numbers.
#include <cstdint>
#include <string_view>
#include <vector>

#include "utils/error.h"
#include "utils/record/record.h"

namespace kvz::utils {

struct Cpu {
  std::vector<double> Cpus;  // usage percent per logical CPU
  int64_t Cores = 0;         // physical cores
};

struct Ram {
  int64_t UsedMB = 0;
  int64_t TotalMB = 0;
  int64_t UsedPercent = 0;
};

struct Disk {
  int64_t UsedMB = 0;
  int64_t UsedGB = 0;
  int64_t TotalMB = 0;
  int64_t TotalGB = 0;
  int64_t UsedPercent = 0;
};

// Physical core count, then each logical CPU's usage over 200 ms (the call
// takes that long). A failed count is returned before any sampling.
Result<Cpu> InitCPU();
Result<Ram> InitRAM();
// The file system mounted at "/".
Result<Disk> InitDisk();

// Pure readers of the /proc texts, kept apart for tests.
// Physical cores from /proc/cpuinfo: distinct (physical id, core id) pairs;
// a text without those keys counts its processors.
int64_t CountPhysicalCores(std::string_view cpuinfo);
// Busy and total jiffies of each "cpuN" line of /proc/stat, in order.
struct CpuTimes { uint64_t busy = 0, total = 0; };
std::vector<CpuTimes> ParseProcStat(std::string_view stat);
// Usage percent between two readings of one CPU.
double CpuPercent(const CpuTimes& before, const CpuTimes& after);
// Used and total bytes from /proc/meminfo (used = total - free - buffers -
// cache, cache counting reclaimable slab, as free(1) shows it).
Result<Ram> RamFromMeminfo(std::string_view meminfo);

}  // namespace kvz::utils

KVZ_RECORD(kvz::utils::Cpu,
  KVZ_FIELD(kvz::utils::Cpu, Cpus).key("cpus"),
  KVZ_FIELD(kvz::utils::Cpu, Cores).key("cores"));
KVZ_RECORD(kvz::utils::Ram,
  KVZ_FIELD(kvz::utils::Ram, UsedMB).key("usedMb"),
  KVZ_FIELD(kvz::utils::Ram, TotalMB).key("totalMb"),
  KVZ_FIELD(kvz::utils::Ram, UsedPercent).key("usedPercent"));
KVZ_RECORD(kvz::utils::Disk,
  KVZ_FIELD(kvz::utils::Disk, UsedMB).key("usedMb"),
  KVZ_FIELD(kvz::utils::Disk, UsedGB).key("usedGb"),
  KVZ_FIELD(kvz::utils::Disk, TotalMB).key("totalMb"),
  KVZ_FIELD(kvz::utils::Disk, TotalGB).key("totalGb"),
  KVZ_FIELD(kvz::utils::Disk, UsedPercent).key("usedPercent"));
