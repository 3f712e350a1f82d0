/*
 * Holds the records that the usage and interface-list routes reply with, and the field lists the
 * record library uses to serialize them. A usage reply carries the time and one NetworkRate, while
 * each listed interface carries its own two rates beside its name and address.
 */
#pragma once
// Request and reply records of the network module's interface routes.
#include <optional>
#include <string>
#include <vector>

#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::network::model {

struct NetworkRate {
  double receive_rate = 0;
  double transmit_rate = 0;
};

struct NetworkNetUsage {
  kvz::Time now;
  NetworkRate rate;
};

struct NetworkInterfaceInfo {
  std::string name;
  std::string ip;
  double receive_rate = 0;
  double transmit_rate = 0;
};

struct NetworkInterfaceListRes {
  std::vector<NetworkInterfaceInfo> list;  // [] when there is none
};

}  // namespace kvz::network::model

#define KVZ_NW(T, m) KVZ_FIELD(kvz::network::model::T, m)
KVZ_RECORD(kvz::network::model::NetworkRate, KVZ_NW(NetworkRate, receive_rate), KVZ_NW(NetworkRate, transmit_rate));
// Embedding flattens the rate into the usage object, so the reply data is
// {"now":…,"receive_rate":…,"transmit_rate":…}: three keys, with no nested rate object.
KVZ_RECORD(kvz::network::model::NetworkNetUsage, KVZ_NW(NetworkNetUsage, now), KVZ_NW(NetworkNetUsage, rate).embedded());
KVZ_RECORD(kvz::network::model::NetworkInterfaceInfo, KVZ_NW(NetworkInterfaceInfo, name),
           KVZ_NW(NetworkInterfaceInfo, ip), KVZ_NW(NetworkInterfaceInfo, receive_rate),
           KVZ_NW(NetworkInterfaceInfo, transmit_rate));
KVZ_RECORD(kvz::network::model::NetworkInterfaceListRes, KVZ_NW(NetworkInterfaceListRes, list));
#undef KVZ_NW
