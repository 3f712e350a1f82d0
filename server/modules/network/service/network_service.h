#pragma once
// Network throughput and the interface list, from two readings of the
// kernel's byte counters one second apart.
#include <map>
#include <string>
#include <vector>

#include "modules/network/model/network.h"
#include "modules/overview/service/parse.h"
#include "utils/error.h"

namespace kvz::network::service {

struct InterfaceAddrs {
  std::string name;
  std::vector<std::string> addrs;  // "address/prefix", in the system's order
};

// The host's interfaces in index order, each with its addresses.
Result<std::vector<InterfaceAddrs>> ListInterfaces();

// One entry per interface but "lo"; a counter that went down counts as 0.
std::vector<model::NetworkInterfaceInfo> InterfaceRates(
    const std::vector<InterfaceAddrs>& ifs, const std::map<std::string, overview::service::NetCounters>& first,
    const std::map<std::string, overview::service::NetCounters>& second);

Result<std::vector<model::NetworkInterfaceInfo>> getNetworkInfo();

class NetworkService {
 public:
  Result<model::NetworkNetUsage> NetworkGetNetUsage() const;
};

NetworkService& NetworkServiceApp();

}  // namespace kvz::network::service
