#pragma once
// The firewall operations of the network module: firewall-cmd and
// systemctl argument vectors, the parsers of their output, and the
// operations. Every change goes to the permanent configuration and is then
// applied by a reload. Zone and service names from a request are passed in
// the --option=value form, so one beginning with "-" stays a value.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/network/model/firewall.h"
#include "utils/error.h"

namespace kvz::network::service {

// ---- parsers ----
// Zone names of --get-active-zones: the first field of every line but the
// indented "interfaces:" and "sources:" lines of a zone.
std::vector<std::string> ParseActiveZoneNames(std::string_view out);
// The entries of the first "ports:" line of --info-service.
std::vector<std::string> ParseServicePorts(std::string_view out);
// "22/tcp" entries into TCP and UDP lists (other protocols left out).
model::NetworkFirewallZoneServiceInfo SplitPortEntries(const std::string& service,
                                                       const std::vector<std::string>& entries);
// A request's port text cut at every ",", untrimmed, empty entries kept,
// repeats removed (first occurrence kept); an empty text gives none.
std::vector<std::string> PortEntries(const std::string& text);
// Refuses an empty or blank entry (or one holding a NUL byte) of the port
// list named `list` ("tcp_ports", "udp_ports").
Status CheckPortEntries(std::string_view list, const std::vector<std::string>& entries);
// The link names of `ip link`, without "lo" and without an "@peer" part.
std::vector<std::string> ParseIpLinkNames(std::string_view out);

// ---- package functions ----
Result<bool> isFirewallEnabled();
// Absent when the daemon does not run.
Result<std::optional<std::map<std::string, std::string>>> getActiveFirewallZones();
Result<std::string> getInterfacesForZone(const std::string& zone);
struct FirewallInfo {
  std::optional<std::map<std::string, std::string>> zones;
  bool running = false;
};
Result<FirewallInfo> getFirewallInfo();
Result<std::vector<model::NetworkFirewallZoneServiceInfo>> getZoneServicesPorts(const std::string& zone);
Result<std::vector<std::string>> getServicePorts(const std::string& service);
Status addCustomFirewallZone(const std::string& name, const std::string& description, const std::string& interfaces,
                             const std::string& allowed_addresses);
Status deleteFirewallZone(const std::string& name);
Status addCustomService(const std::string& name, const std::vector<std::string>& tcp,
                        const std::vector<std::string>& udp);
Status addServiceToZone(const std::string& zone, const std::string& service);
Status removeServiceFromZone(const std::string& zone, const std::string& service);
// Starts the daemon and opens the server's own port (system.addr) in zone
// public.
Status startFirewalld();
Status stopFirewalld();
Result<std::vector<std::string>> getNetworkInterfaces();
Result<std::vector<std::string>> getFirewallInterfaces();

// ---- operations of the routes ----
Result<model::NetworkFirewallInfoRes> NetworkGetFirewallInfo();
Result<model::NetworkFirewallDetailRes> NetworkGetFirewallDetail();
Status NetworkFirewallSvrAdd(const model::NetworkFirewallSvrAddReq& req);
Result<model::NetworkFirewallUnusedInterfaceRes> NetworkFirewallUnusedInterface();

}  // namespace kvz::network::service
