/*
 * Drives firewalld through the firewall-cmd program, and the daemon itself through systemctl,
 * turning their text output into model types for the routes. Read paths run firewall-cmd with
 * combined output and parse its lines. Change paths run it for status only, write to the permanent
 * configuration and finish with --reload. The detail route chains the calls: the active zones,
 * then the state, then each zone's services, then each service's ports, with one process per
 * query. The first failure aborts the whole chain.
 */
#include "modules/network/service/firewall_service.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/config.h"
#include "global/config.h"
#include "modules/network/service/text.h"
#include "utils/file_operations.h"
#include "utils/process.h"

namespace kvz::network::service {

using utils::TrimSpaceText;

namespace {

constexpr const char* kFirewallCmd = "firewall-cmd";

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// stdout and stderr are merged so that the daemon's "not running" message can be matched. Both the
// status and the text are returned, so a caller can still read the text of a failed run.
utils::RunOutput Combined(std::vector<std::string> args) {
  utils::Command cmd;
  cmd.program = kFirewallCmd;
  cmd.args = std::move(args);
  cmd.capture = utils::Capture::Combined;
  return utils::Run(cmd);
}

// The output is returned only on success; on failure, only the status error is passed on.
Result<std::string> CombinedText(std::vector<std::string> args) {
  auto out = Combined(std::move(args));
  if (!out.status.ok()) return out.status.error();
  return std::move(out.output);
}

// The program's output is not captured; only its status is used.
Status Change(std::vector<std::string> args) { return utils::RunQuiet(kFirewallCmd, args); }
Status Reload() { return Change({"--reload"}); }

// The daemon answered with its own text rather than failing to start.
bool Exited(const utils::RunOutput& out) { return out.status.error().is(utils::kExecExit); }

}  // namespace

// ---- parsers ----

std::vector<std::string> ParseActiveZoneNames(std::string_view out) {
  // For "public\n  interfaces: eth0\n" the result is ["public"]. Each line is trimmed first so
  // that the indented label lines match by prefix.
  std::vector<std::string> zones;
  for (const auto& line : Lines(TrimSpaceText(out))) {
    std::string t = TrimSpaceText(line);
    // A zone active through its sources lists them on a line of its own;
    // that line names no zone, just as the interfaces line does not.
    if (StartsWith(t, "interfaces:") || StartsWith(t, "sources:")) continue;
    auto f = Fields(t);
    // Blank lines give no fields and are skipped.
    if (f.empty()) continue;
    zones.push_back(f[0]);
  }
  return zones;
}

std::vector<std::string> ParseServicePorts(std::string_view out) {
  for (const auto& line : Lines(TrimSpaceText(out))) {
    std::string t = TrimSpaceText(line);
    if (!StartsWith(t, "ports:")) continue;
    auto f = Fields(t);
    // f[0] is the "ports:" label itself. Only the first such line is used, and a bare "ports:"
    // yields no entries.
    return std::vector<std::string>(f.begin() + 1, f.end());
  }
  return {};
}

model::NetworkFirewallZoneServiceInfo SplitPortEntries(const std::string& service,
                                                       const std::vector<std::string>& entries) {
  model::NetworkFirewallZoneServiceInfo info;
  info.name = service;
  auto add = [](std::string& to, const std::string& port) {
    if (!to.empty()) to += ',';
    to += port;
  };
  for (const auto& e : entries) {
    auto slash = e.find('/');
    // Entries with no slash or with two slashes are skipped. "53/udp" adds "53" to udp,
    // "8000-8010/tcp" adds the range to tcp, and any other protocol is dropped. Repeated ports of
    // one protocol are joined as "22,80".
    if (slash == std::string::npos || e.find('/', slash + 1) != std::string::npos) continue;
    std::string proto = e.substr(slash + 1);
    if (proto == "tcp") add(info.tcp_port, e.substr(0, slash));
    else if (proto == "udp") add(info.udp_port, e.substr(0, slash));
  }
  return info;
}

std::vector<std::string> PortEntries(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    auto p = text.find(',', start);
    // "80,,443,80" gives ["80", "", "443"], and "," gives [""], because the second empty entry is
    // a repeat.
    std::string e = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

Status CheckPortEntries(std::string_view list, const std::vector<std::string>& entries) {
  for (const auto& e : entries) {
    if (auto st = utils::RefuseNul(list, e); !st.ok()) return st;
    // A blank entry such as " " is refused, and the message names the list it came from.
    if (TrimSpaceText(e).empty()) return Error(fmt::format("{}: empty port entry \"{}\"", list, e));
  }
  return Ok();
}

std::vector<std::string> ParseIpLinkNames(std::string_view out) {
  std::vector<std::string> names;
  for (const auto& line : Lines(out)) {
    auto f = Fields(line);
    // A line such as "2: eth0: <BROADCAST,...>" gives "eth0:". The indented "link/..." lines have
    // a second field that does not end in ":", so they are skipped.
    if (f.size() < 2 || f[1].empty() || f[1].back() != ':') continue;
    std::string name = f[1].substr(0, f[1].size() - 1);
    // A veth or VLAN link reads "eth0@if7": the name is what precedes "@".
    if (auto at = name.find('@'); at != std::string::npos) name.resize(at);
    if (name == "lo") continue;
    names.push_back(name);
  }
  return names;
}

// ---- package functions ----

Result<bool> isFirewallEnabled() {
  // When stopped, firewall-cmd --state exits nonzero with "not running"; that case gives false
  // rather than an error. Only the exact text "running" gives true.
  auto out = Combined({"--state"});
  std::string text = TrimSpaceText(out.output);
  if (!out.status.ok()) {
    if (Exited(out) && text == "not running") return false;
    return out.status.error();
  }
  return text == "running";
}

Result<std::optional<std::map<std::string, std::string>>> getActiveFirewallZones() {
  auto out = Combined({"--get-active-zones"});
  if (!out.status.ok()) {
    // An absent map means the daemon is stopped. An empty map means it runs but no zone is active.
    if (Exited(out) && TrimSpaceText(out.output) == "FirewallD is not running")
      return std::optional<std::map<std::string, std::string>>();
    return out.status.error();
  }
  std::map<std::string, std::string> zones;
  // Each zone costs one more firewall-cmd run, and the first failure drops all zones. Keys are
  // zone names, so a repeated name collapses.
  for (const auto& zone : ParseActiveZoneNames(out.output)) {
    auto ifs = getInterfacesForZone(zone);
    if (!ifs.ok()) return ifs.error();
    zones[zone] = *ifs;
  }
  return std::optional<std::map<std::string, std::string>>(std::move(zones));
}

Result<std::string> getInterfacesForZone(const std::string& zone) {
  auto out = utils::Output(kFirewallCmd, {"--zone=" + zone, "--list-interfaces"});
  if (!out.ok()) return out.error();
  // The zone's interfaces stay one space-separated string.
  return TrimSpaceText(*out);
}

Result<FirewallInfo> getFirewallInfo() {
  FirewallInfo info;
  // Zones are queried before the state. When stopped, zones is absent and running is false.
  auto zones = getActiveFirewallZones();
  if (!zones.ok()) return zones.error();
  auto running = isFirewallEnabled();
  if (!running.ok()) return running.error();
  info.zones = std::move(*zones);
  info.running = *running;
  return info;
}

Result<std::vector<std::string>> getServicePorts(const std::string& service) {
  auto out = CombinedText({"--info-service=" + service});
  if (!out.ok()) return out.error();
  return ParseServicePorts(*out);
}

Result<std::vector<model::NetworkFirewallZoneServiceInfo>> getZoneServicesPorts(const std::string& zone) {
  auto out = CombinedText({"--zone=" + zone, "--list-services"});
  if (!out.ok()) return out.error();
  std::vector<std::string> names;
  // Service names are de-duplicated in first-seen order; each then gets its own --info-service
  // run.
  for (const auto& n : Fields(TrimSpaceText(*out)))
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  std::vector<model::NetworkFirewallZoneServiceInfo> services;
  for (const auto& n : names) {
    auto ports = getServicePorts(n);
    if (!ports.ok()) return ports.error();
    services.push_back(SplitPortEntries(n, *ports));
  }
  return services;
}

Status addCustomFirewallZone(const std::string& name, const std::string& description, const std::string& interfaces,
                             const std::string& allowed_addresses) {
  // Every value is checked before the first of the six runs, so a refused
  // one never leaves a half-made zone.
  for (auto [what, value] : {std::pair{"zone name", &name}, {"description", &description},
                             {"interfaces", &interfaces}, {"allowed addresses", &allowed_addresses}})
    if (auto st = utils::RefuseNul(what, *value); !st.ok()) return st;
  const std::string zone = "--zone=" + name;
  // The zone must exist before its settings are made, and the reload comes last so the permanent
  // zone takes effect. A failing run stops the sequence, and the steps before it are not undone.
  // interfaces and allowed_addresses each go in as one value.
  const std::vector<std::vector<std::string>> steps = {
      {"--permanent", "--new-zone=" + name},
      {"--permanent", zone, "--add-service=ssh"},
      {"--permanent", zone, "--set-description=" + description},
      {"--permanent", zone, "--add-interface=" + interfaces},
      {"--permanent", zone, "--add-source=" + allowed_addresses},
      {"--reload"},
  };
  for (const auto& args : steps)
    if (auto st = Change(args); !st.ok()) return st;
  return Ok();
}

Status deleteFirewallZone(const std::string& name) {
  // An empty name would reach the daemon as "--delete-zone=".
  if (name.empty()) return Error("zone name is empty");
  // A refused delete (no such zone, a built-in zone) is reported rather
  // than hidden behind a successful reload.
  if (auto st = Change({"--delete-zone=" + name, "--permanent"}); !st.ok()) return st;
  return Reload();
}

Status addCustomService(const std::string& name, const std::vector<std::string>& tcp,
                        const std::vector<std::string>& udp) {
  // A bad entry is refused before the service is defined, so a bad list
  // never leaves a half-built service behind.
  if (auto st = utils::RefuseNul("service name", name); !st.ok()) return st;
  if (auto st = CheckPortEntries("tcp_ports", tcp); !st.ok()) return st;
  if (auto st = CheckPortEntries("udp_ports", udp); !st.ok()) return st;
  // No shell stands between us and the daemon: quotes around the short
  // description would become part of it.
  if (auto st = Change({"--permanent", "--new-service=" + name, "--set-short=" + name}); !st.ok()) return st;
  // Each port is its own run, with the protocol suffixed: "80" becomes "80/tcp".
  for (const auto& p : tcp)
    if (auto st = Change({"--permanent", "--service=" + name, "--add-port=" + p + "/tcp"}); !st.ok()) return st;
  for (const auto& p : udp)
    if (auto st = Change({"--permanent", "--service=" + name, "--add-port=" + p + "/udp"}); !st.ok()) return st;
  return Reload();
}

Status addServiceToZone(const std::string& zone, const std::string& service) {
  // This path checks no NUL bytes itself; NetworkFirewallSvrAdd checks the zone before calling.
  if (auto st = Change({"--permanent", "--zone=" + zone, "--add-service=" + service}); !st.ok()) return st;
  return Reload();
}

Status removeServiceFromZone(const std::string& zone, const std::string& service) {
  // The service is taken out of the zone and its definition is then deleted. If the first run
  // fails, the definition stays.
  if (auto st = Change({"--permanent", "--zone=" + zone, "--remove-service=" + service}); !st.ok()) return st;
  if (auto st = Change({"--permanent", "--delete-service=" + service}); !st.ok()) return st;
  return Reload();
}

Status startFirewalld() {
  // The error is wrapped in a fixed prefix, and the underlying error is kept as its cause.
  auto fail = [](const Error& e) { return Error("无法启动 firewalld 服务: " + e.text(), e); };
  if (auto st = utils::RunQuiet("systemctl", {"start", "firewalld"}); !st.ok()) return fail(st.error());
  // Opening our own port keeps the console reachable once the daemon runs;
  // a failure here is reported, not hidden behind a started daemon.
  const int64_t port = global::KVZ_CONFIG()->System.Addr;
  if (auto st = Change({"--permanent", "--zone=public", "--add-port=" + std::to_string(port) + "/tcp"}); !st.ok())
    return fail(st.error());
  if (auto st = Reload(); !st.ok()) return fail(st.error());
  return Ok();
}

// Stopping runs no reload and closes no port.
Status stopFirewalld() {
  if (auto st = utils::RunQuiet("systemctl", {"stop", "firewalld"}); !st.ok())
    return Error("无法停止 firewalld 服务: " + st.error().text(), st.error());
  return Ok();
}

Result<std::vector<std::string>> getNetworkInterfaces() {
  auto out = utils::Output("ip", {"link"});
  if (!out.ok()) return out.error();
  return ParseIpLinkNames(*out);
}

Result<std::vector<std::string>> getFirewallInterfaces() {
  // No --zone option is given.
  auto out = utils::Output(kFirewallCmd, {"--list-interfaces"});
  if (!out.ok()) return out.error();
  return Fields(TrimSpaceText(*out));
}

// ---- operations of the routes ----

Result<model::NetworkFirewallInfoRes> NetworkGetFirewallInfo() {
  auto info = getFirewallInfo();
  if (!info.ok()) return info.error();
  model::NetworkFirewallInfoRes res;
  // enable and zone_cnt are set only while running; zone_cnt is 0 when zones is absent.
  if (info->running) {
    res.enable = true;
    res.zone_cnt = info->zones ? static_cast<int64_t>(info->zones->size()) : 0;
  }
  return res;
}

Result<model::NetworkFirewallDetailRes> NetworkGetFirewallDetail() {
  auto info = getFirewallInfo();
  if (!info.ok()) return info.error();
  model::NetworkFirewallDetailRes res;
  res.enable = info->running;
  // A stopped daemon yields only enable = false, with no zone rows.
  if (!info->running || !info->zones) return res;
  // Zones come out in the map's name order.
  for (const auto& [name, ifs] : *info->zones) {
    auto services = getZoneServicesPorts(name);
    if (!services.ok()) return services.error();
    res.zone.push_back({name, ifs, std::move(*services)});
  }
  return res;
}

Status NetworkFirewallSvrAdd(const model::NetworkFirewallSvrAddReq& req) {
  // The zone is used only after the service was defined.
  if (auto st = utils::RefuseNul("zone", req.zone); !st.ok()) return st;
  // Both port texts are split and checked inside addCustomService, before the service is added to
  // the zone.
  if (auto st = addCustomService(req.name, PortEntries(req.tcp_ports), PortEntries(req.udp_ports)); !st.ok())
    return st;
  return addServiceToZone(req.zone, req.name);
}

Result<model::NetworkFirewallUnusedInterfaceRes> NetworkFirewallUnusedInterface() {
  auto all = getNetworkInterfaces();
  if (!all.ok()) return all.error();
  auto bound = getFirewallInterfaces();
  if (!bound.ok()) return bound.error();
  model::NetworkFirewallUnusedInterfaceRes res;
  // An interface counts as unused when its name is not in firewall-cmd's interface list.
  for (const auto& name : *all) {
    if (std::find(bound->begin(), bound->end(), name) != bound->end()) continue;
    // list is created on the first unused name, so it stays absent, not empty, when every link is
    // bound.
    if (!res.list) res.list.emplace();
    res.list->push_back(name);
  }
  return res;
}

}  // namespace kvz::network::service
