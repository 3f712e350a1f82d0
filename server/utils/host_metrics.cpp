/*
 * Reads CPU, memory and root file-system figures for the host from /proc texts and statvfs,
 * reducing them to whole MB, GB and percentages. The text parsers take plain strings. InitCPU and
 * InitRAM read the live files with ReadWholeFile and pass them to those parsers, while InitDisk
 * asks statvfs directly. InitCPU reads /proc/stat twice, 200 ms apart, and pairs the two per-CPU
 * readings by position, so both must list the same CPUs in the same order.
 */
#include "utils/host_metrics.h"

#include "utils/file_operations.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/statvfs.h>
#include <thread>
#include <utility>

namespace kvz::utils {
namespace {

constexpr uint64_t kMB = 1048576;
constexpr uint64_t kGB = 1073741824;


// Strips blanks and tabs at both ends but a carriage return only at the end, so lines ending in
// CRLF still match their keys.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls f(line) for each line of the text.
template <class F>
void Lines(std::string_view text, F&& f) {
  // Stops once the text is used up, so a final newline yields no empty last line, while blank
  // lines inside are passed on as empty views: "a\n\nb\n" gives "a", "", "b".
  while (!text.empty()) {
    size_t nl = text.find('\n');
    f(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Reads leading digits only and ignores the error: "12 kB" gives 12, while text without digits or
// out of range gives 0.
uint64_t ToU64(std::string_view s) {
  uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Truncates towards zero, so 1 of 3 gives 33; a zero whole gives 0 instead of dividing.
int64_t Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  return static_cast<int64_t>(static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

}  // namespace

// Pairs each core id with the last physical id seen for the same processor, so logical CPUs
// sharing a core count once and equal core ids on different sockets count apart. Two processors
// both at physical 0, core 0 give 1.
int64_t CountPhysicalCores(std::string_view cpuinfo) {
  std::set<std::pair<std::string, std::string>> cores;
  int64_t processors = 0;
  std::string physical;
  Lines(cpuinfo, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view key = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    if (key == "processor") {
      ++processors;
      physical.clear();
    } else if (key == "physical id") {
      physical = std::string(value);
    } else if (key == "core id") {
      cores.emplace(physical, std::string(value));
    }
  });
  if (!cores.empty()) return static_cast<int64_t>(cores.size());
  return processors;
}

std::vector<CpuTimes> ParseProcStat(std::string_view stat) {
  std::vector<CpuTimes> out;
  Lines(stat, [&](std::string_view line) {
    // "cpu0 user nice system idle iowait irq softirq steal guest guest_nice"
    if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9') return;
    std::vector<uint64_t> v;
    size_t i = line.find(' ');
    while (i != std::string_view::npos && i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      size_t j = line.find(' ', i);
      std::string_view tok = line.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
      if (!tok.empty()) v.push_back(ToU64(tok));
      i = j;
    }
    // Short lines are padded with zeros so v[0] to v[7] always exist; fields past the eighth are
    // left out of the total.
    v.resize(std::max<size_t>(v.size(), 8), 0);
    // Guest time is already counted in user and nice.
    uint64_t total = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
    uint64_t idle = v[3] + v[4];
    out.push_back({total - idle, total});
  });
  return out;
}

// A busy counter that did not grow gives 0, and busy growth with no total growth gives 100. Busy
// 100 to 150 over total 1000 to 1200 gives 50 / 200 = 25.
double CpuPercent(const CpuTimes& before, const CpuTimes& after) {
  if (after.busy <= before.busy) return 0;
  if (after.total <= before.total) return 100;
  double p = static_cast<double>(after.busy - before.busy) / static_cast<double>(after.total - before.total) * 100.0;
  return std::clamp(p, 0.0, 100.0);
}

Result<Ram> RamFromMeminfo(std::string_view meminfo) {
  uint64_t total = 0, free = 0, buffers = 0, cached = 0, reclaimable = 0;
  bool have_total = false;
  Lines(meminfo, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view key = line.substr(0, colon);
    std::string_view value = Trim(line.substr(colon + 1));
    // The number before the first space is in KiB: "16384 kB" gives 16777216 bytes, 16 MB.
    uint64_t kib = ToU64(value.substr(0, value.find(' ')));
    uint64_t bytes = kib * 1024;
    if (key == "MemTotal") { total = bytes; have_total = true; }
    else if (key == "MemFree") free = bytes;
    else if (key == "Buffers") buffers = bytes;
    else if (key == "Cached") cached = bytes;
    else if (key == "SReclaimable") reclaimable = bytes;
  });
  if (!have_total) return Error("meminfo: no MemTotal");
  uint64_t unused = free + buffers + cached + reclaimable;
  // Guards the unsigned subtraction: more unused than total gives 0 used, not a wrapped value.
  uint64_t used = unused < total ? total - unused : 0;
  Ram r;
  r.UsedMB = static_cast<int64_t>(used / kMB);
  r.TotalMB = static_cast<int64_t>(total / kMB);
  r.UsedPercent = Percent(used, total);
  return r;
}

Result<Cpu> InitCPU() {
  auto info = ReadWholeFile("/proc/cpuinfo");
  if (!info) return info.error();
  Cpu c;
  c.Cores = CountPhysicalCores(*info);

  auto first = ReadWholeFile("/proc/stat");
  if (!first) return first.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto second = ReadWholeFile("/proc/stat");
  if (!second) return second.error();
  auto a = ParseProcStat(*first);
  auto b = ParseProcStat(*second);
  // Fails when no cpuN line was found or the two readings hold different numbers of CPUs, since
  // they are paired by index.
  if (a.empty() || a.size() != b.size()) return Error("/proc/stat: no per-CPU times");
  for (size_t i = 0; i < a.size(); ++i) c.Cpus.push_back(CpuPercent(a[i], b[i]));
  return c;
}

Result<Ram> InitRAM() {
  auto info = ReadWholeFile("/proc/meminfo");
  if (!info) return info.error();
  return RamFromMeminfo(*info);
}

Result<Disk> InitDisk() {
  struct statvfs st;
  if (::statvfs("/", &st) != 0) return Error(std::string("statvfs /: ") + std::strerror(errno));
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  uint64_t total = static_cast<uint64_t>(st.f_blocks) * unit;
  // Used includes blocks reserved for root, which are free but not in f_bavail. Example: 100
  // blocks, 60 free, 50 available gives used 40 and UsedPercent 40 / 90 = 44.
  uint64_t used = static_cast<uint64_t>(st.f_blocks - st.f_bfree) * unit;
  uint64_t avail = static_cast<uint64_t>(st.f_bavail) * unit;
  Disk d;
  d.UsedMB = static_cast<int64_t>(used / kMB);
  d.UsedGB = static_cast<int64_t>(used / kGB);
  d.TotalMB = static_cast<int64_t>(total / kMB);
  d.TotalGB = static_cast<int64_t>(total / kGB);
  // As df shows it: space reserved for root counts as neither used nor free.
  d.UsedPercent = Percent(used, used + avail);
  return d;
}

}  // namespace kvz::utils
