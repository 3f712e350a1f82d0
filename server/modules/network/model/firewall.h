#pragma once
// Request and reply records of the firewall routes of the network module.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::network::model {

struct NetworkFirewallZoneAddReq {
  std::string name;               // required
  std::string description;
  std::string interfaces;         // required; one interface value, passed whole
  std::string allowed_addresses;  // one source value, passed whole
};

struct NetworkFirewallZoneDelReq {
  std::string name;  // required: an empty name would reach the daemon as "--delete-zone="
};

struct NetworkFirewallSvrAddReq {
  std::string name;       // required
  std::string zone;       // required
  std::string udp_ports;  // ports or ranges separated by ","
  std::string tcp_ports;
};

struct NetworkFirewallSvrDelReq {
  std::string zone_name;
  std::string service_name;
};

struct NetworkFirewallInfoRes {
  int64_t zone_cnt = 0;  // 0 when the firewall does not run
  bool enable = false;
};

struct NetworkFirewallZoneServiceInfo {
  std::string name;
  std::string tcp_port;  // joined by ","
  std::string udp_port;
};

struct NetworkFirewallZoneInfo {
  std::string name;
  std::string interface;  // blank-separated, as the daemon lists them
  std::vector<NetworkFirewallZoneServiceInfo> services;  // [] when none
};

struct NetworkFirewallDetailRes {
  bool enable = false;
  std::vector<NetworkFirewallZoneInfo> zone;  // [] when the firewall does not run
};

struct NetworkFirewallUnusedInterfaceRes {
  std::optional<std::vector<std::string>> list;  // null when there is none
};

}  // namespace kvz::network::model

#define KVZ_FW(T, m) KVZ_FIELD(kvz::network::model::T, m)
KVZ_RECORD(kvz::network::model::NetworkFirewallZoneAddReq, KVZ_FW(NetworkFirewallZoneAddReq, name).required(),
           KVZ_FW(NetworkFirewallZoneAddReq, description), KVZ_FW(NetworkFirewallZoneAddReq, interfaces).required(),
           KVZ_FW(NetworkFirewallZoneAddReq, allowed_addresses));
KVZ_RECORD(kvz::network::model::NetworkFirewallZoneDelReq, KVZ_FW(NetworkFirewallZoneDelReq, name).required());
KVZ_RECORD(kvz::network::model::NetworkFirewallSvrAddReq, KVZ_FW(NetworkFirewallSvrAddReq, name).required(),
           KVZ_FW(NetworkFirewallSvrAddReq, zone).required(), KVZ_FW(NetworkFirewallSvrAddReq, udp_ports),
           KVZ_FW(NetworkFirewallSvrAddReq, tcp_ports));
KVZ_RECORD(kvz::network::model::NetworkFirewallSvrDelReq, KVZ_FW(NetworkFirewallSvrDelReq, zone_name),
           KVZ_FW(NetworkFirewallSvrDelReq, service_name));
KVZ_RECORD(kvz::network::model::NetworkFirewallInfoRes, KVZ_FW(NetworkFirewallInfoRes, zone_cnt),
           KVZ_FW(NetworkFirewallInfoRes, enable));
KVZ_RECORD(kvz::network::model::NetworkFirewallZoneServiceInfo, KVZ_FW(NetworkFirewallZoneServiceInfo, name),
           KVZ_FW(NetworkFirewallZoneServiceInfo, tcp_port), KVZ_FW(NetworkFirewallZoneServiceInfo, udp_port));
KVZ_RECORD(kvz::network::model::NetworkFirewallZoneInfo, KVZ_FW(NetworkFirewallZoneInfo, name),
           KVZ_FW(NetworkFirewallZoneInfo, interface), KVZ_FW(NetworkFirewallZoneInfo, services));
KVZ_RECORD(kvz::network::model::NetworkFirewallDetailRes, KVZ_FW(NetworkFirewallDetailRes, enable),
           KVZ_FW(NetworkFirewallDetailRes, zone));
KVZ_RECORD(kvz::network::model::NetworkFirewallUnusedInterfaceRes, KVZ_FW(NetworkFirewallUnusedInterfaceRes, list));
#undef KVZ_FW
