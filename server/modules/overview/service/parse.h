#pragma once
// Pure parsers of the host programs' and files' output used by the
// overview module. Each takes the text and returns the values or an error.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "modules/overview/model/overview.h"
#include "utils/error.h"
#include "utils/fields.h"

namespace kvz::overview::service {

using utils::Fields;
using utils::Lines;
Result<double> parseFloat(std::string_view text);

// PRETTY_NAME of an os-release text, every double quote removed from both ends.
Result<std::string> ParseSystemName(std::string_view os_release);

// The zone's offset from UTC at a Unix second (kvz::LocalOffset for the host).
using ZoneOffsetAt = std::function<int32_t(int64_t)>;

// The instant a local wall-clock reading names in that zone, with the
// offset that holds at that instant (summer and winter time apart).
kvz::Time LocalCivil(int year, int month, int day, int hour, int min, int sec, const ZoneOffsetAt& zone);

// The first pseudo-terminal line of `last -n 1`. An output without such a
// line, or a line too short or unreadable, gives the empty record. The date
// has no year: it is taken in the current year of `now`, or the year before
// when that would put it after `now`; it is read in the given zone (without
// one, at the fixed offset of `now`).
model::OverviewLoginInfo ParseLastLogin(std::string_view output, const kvz::Time& now,
                                        const ZoneOffsetAt& zone = {});

// `mpstat 1 1`: usage is 100 minus the idle column of the first " all " line.
Result<double> ParseMpstat(std::string_view output);

// `free -m`: total and used of the main memory line, in KiB.
Result<model::OverviewMemoryInfo> ParseFree(std::string_view output);

// `iostat -d -k -x`: the read and write totals over all devices, kB/s.
Result<model::OverviewDiskRate> ParseIostat(std::string_view output);

struct NetCounters {
  uint64_t rx = 0;
  uint64_t tx = 0;
};
// /proc/net/dev: received and transmitted bytes per interface. An interface
// name such as "eth0@if7" never appears there; names are as the kernel lists them.
Result<std::map<std::string, NetCounters>> ParseProcNetDev(std::string_view text);

// kbit/s between two readings one second apart, over the interfaces but
// "lo". A counter that went down counts as no traffic.
model::OverviewNetworkRate NetworkRate(const std::vector<std::string>& interfaces,
                                       const std::map<std::string, NetCounters>& first,
                                       const std::map<std::string, NetCounters>& second);

// /proc/cpuinfo: the first "model name" line with exactly one colon.
std::string ParseCPUModel(std::string_view cpuinfo);

// `lspci -nn`, one device per line.
std::optional<std::vector<model::OverviewPCIDevice>> parseLSPCIOutput(std::string_view output);

// `dmidecode -t memory`: one module per "Memory Device" block.
std::vector<model::OverviewMemoryModule> ParseMemoryModules(std::string_view output);
// The part of a line between its first colon and the next one, trimmed.
std::string getValue(std::string_view line);

// `date "+%Y-%m-%d %H:%M:%S"`, read in the given zone, or at a fixed offset.
Result<kvz::Time> ParseDateOutput(std::string_view output, const ZoneOffsetAt& zone);
Result<kvz::Time> ParseDateOutput(std::string_view output, int32_t offset_seconds);

// The wall-clock text "YYYY-MM-DD HH:MM:SS" of an instant in UTC.
std::string UtcClockText(int64_t unix_seconds);

// Whether a text can be a host name: dot-separated labels of letters,
// digits and "-" (not first or last in a label), at most 64 characters, no
// line break, not empty.
Status CheckHostname(std::string_view name);

}  // namespace kvz::overview::service
