#pragma once
// Network throughput and the interface list, from two readings of the
// kernel's byte counters one second apart. Both routes (and the overview's
// own usage figure, should it want the same numbers) go through here.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "modules/network/model/network.h"
#include "utils/error.h"

namespace kvz::network::service {

struct InterfaceAddrs {
  std::string name;
  std::vector<std::string> addrs;  // "address/prefix", in the system's order
};

// Cumulative byte counters of one interface.
struct NetCounters {
  uint64_t rx = 0;
  uint64_t tx = 0;
};
using CounterReading = std::map<std::string, NetCounters>;

// The host's interfaces in the order the system lists them, each with its
// addresses (IPv4 and IPv6, matched to the interface by index, so labelled
// IPv4 aliases such as "eth0:1" stay with eth0).
Result<std::vector<InterfaceAddrs>> ListInterfaces();

// /proc/net/dev: received and transmitted bytes per interface.
Result<CounterReading> ParseProcNetDev(std::string_view text);
// One reading of the counter file.
Result<CounterReading> ReadCounters();
// Points the counter reading at another file; "" restores /proc/net/dev.
// For tests.
void SetCountersFile(std::string path);

// One entry per interface but "lo", in listing order; an interface missing
// from a reading counts as zero there, and a counter that went down (an
// interface removed or reset between the readings) counts as no traffic.
std::vector<model::NetworkInterfaceInfo> InterfaceRates(const std::vector<InterfaceAddrs>& ifs,
                                                        const CounterReading& first, const CounterReading& second);
// The sum of InterfaceRates over the same readings.
model::NetworkRate TotalRate(const std::vector<InterfaceAddrs>& ifs, const CounterReading& first,
                             const CounterReading& second);

// Interfaces listed, first reading, one second, second reading.
Result<model::NetworkRate> getNetworkRateAll();
Result<std::vector<model::NetworkInterfaceInfo>> getNetworkInfo();

class NetworkService {
 public:
  // The throughput over one second, then the current local time.
  Result<model::NetworkNetUsage> NetworkGetNetUsage() const;
};

NetworkService& NetworkServiceApp();

}  // namespace kvz::network::service
