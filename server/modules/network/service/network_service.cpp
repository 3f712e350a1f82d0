#include "modules/network/service/network_service.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "modules/overview/service/overview_service.h"

namespace kvz::network::service {
namespace ov = overview::service;
namespace {

int PrefixLen(const sockaddr* mask) {
  if (!mask) return 0;
  int n = 0;
  if (mask->sa_family == AF_INET) {
    n = std::popcount(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
  } else if (mask->sa_family == AF_INET6) {
    for (auto b : reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr) n += std::popcount(b);
  }
  return n;
}

Result<std::map<std::string, ov::NetCounters>> ReadCounters() {
  std::ifstream in(ov::HostPath("/proc/net/dev"));
  if (!in) return Error(fmt::format("open /proc/net/dev: {}", std::strerror(errno)));
  std::stringstream ss;
  ss << in.rdbuf();
  return ov::ParseProcNetDev(ss.str());
}

}  // namespace

Result<std::vector<InterfaceAddrs>> ListInterfaces() {
  std::vector<InterfaceAddrs> out;
  struct if_nameindex* list = if_nameindex();
  if (!list) return Error(fmt::format("route ip+net: {}", std::strerror(errno)));
  for (auto* p = list; p->if_index != 0 && p->if_name; ++p) out.push_back({p->if_name, {}});
  if_freenameindex(list);
  ifaddrs* addrs = nullptr;
  if (getifaddrs(&addrs) != 0) return Error(fmt::format("route ip+net: {}", std::strerror(errno)));
  // IPv4 addresses first, then IPv6, each in the order the system lists them.
  for (int family : {AF_INET, AF_INET6}) {
    for (ifaddrs* a = addrs; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != family) continue;
      char buf[INET6_ADDRSTRLEN] = {0};
      const void* src = family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr);
      if (!inet_ntop(family, src, buf, sizeof buf)) continue;
      for (auto& i : out)
        if (i.name == a->ifa_name) i.addrs.push_back(fmt::format("{}/{}", buf, PrefixLen(a->ifa_netmask)));
    }
  }
  freeifaddrs(addrs);
  return out;
}

std::vector<model::NetworkInterfaceInfo> InterfaceRates(const std::vector<InterfaceAddrs>& ifs,
                                                        const std::map<std::string, ov::NetCounters>& first,
                                                        const std::map<std::string, ov::NetCounters>& second) {
  std::vector<model::NetworkInterfaceInfo> out;
  for (const auto& i : ifs) {
    if (i.name == "lo") continue;
    auto r = ov::NetworkRate({i.name}, first, second);
    model::NetworkInterfaceInfo info;
    info.name = i.name;
    for (size_t k = 0; k < i.addrs.size(); ++k) info.ip += (k ? "," : "") + i.addrs[k];
    info.receive_rate = r.receive_rate;
    info.transmit_rate = r.transmit_rate;
    out.push_back(std::move(info));
  }
  return out;
}

Result<std::vector<model::NetworkInterfaceInfo>> getNetworkInfo() {
  auto ifs = ListInterfaces();
  if (!ifs.ok()) return ifs.error();
  auto first = ReadCounters();
  if (!first.ok()) return first.error();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto second = ReadCounters();
  if (!second.ok()) return second.error();
  return InterfaceRates(*ifs, *first, *second);
}

Result<model::NetworkNetUsage> NetworkService::NetworkGetNetUsage() const {
  auto r = ov::getNetworkRateAll();
  if (!r.ok()) return r.error();
  return model::NetworkNetUsage{Time::Now(), {r->receive_rate, r->transmit_rate}};
}

NetworkService& NetworkServiceApp() {
  static NetworkService s;
  return s;
}

}  // namespace kvz::network::service
