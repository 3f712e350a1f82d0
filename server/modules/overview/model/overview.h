/*
 * Plain records the overview routes read and write, with their units and the KVZ_RECORD lists that
 * give each one its serialized keys. A key is the member name unless .key renames it: class_
 * becomes "class", and the capitalized request members become lowercase snake_case. The four usage
 * replies mark their info member embedded. Times are kvz::Time here, and the RPC side turns them
 * into Unix seconds.
 */
#pragma once
// Request and reply records of the host overview module.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::overview::model {

// The RPC reply always carries this record, even when every field is empty.
struct OverviewLoginInfo {
  kvz::Time login_time;
  std::string login_ip;
  std::string terminal;
};

struct OverviewBaseInfo {
  std::string hostname;
  std::string system_name;
  std::string motd;
  OverviewLoginInfo last_login_info;
};

// cores is 64-bit here, but the RPC reply keeps only its low 32 bits.
struct OverviewCPUInfo {
  int64_t cores = 0;
  double usage = 0;
};

struct OverviewMemoryInfo {
  double total_capacity = 0;  // KiB
  double usage = 0;           // KiB used
};

struct OverviewDiskRate {
  double read_rate = 0;   // kB/s
  double write_rate = 0;  // kB/s
};

// Network rates are in kbit/s while disk rates are in kB/s, so the two are not directly
// comparable.
struct OverviewNetworkRate {
  double receive_rate = 0;   // kbit/s
  double transmit_rate = 0;  // kbit/s
};

struct OverviewSystemUsage {
  OverviewCPUInfo cpu_info;
  OverviewMemoryInfo memory_info;
};

// Each usage record pairs one reading with the time it was taken.
struct OverviewCpuUsage {
  kvz::Time now;
  OverviewCPUInfo info;
};
struct OverviewMemoryUsage {
  kvz::Time now;
  OverviewMemoryInfo info;
};
struct OverviewDiskUsage {
  kvz::Time now;
  OverviewDiskRate info;
};
struct OverviewNetUsage {
  kvz::Time now;
  OverviewNetworkRate info;
};

struct OverviewSystemHardware {
  std::string system_model;
  std::string asset_tag;
  std::string machine_id;
};

struct OverviewPCIDevice {
  std::string class_;
  std::string description;
  std::string slot;
};

struct OverviewMemoryModule {
  std::string id, topology, type, size, status, rank, speed;
};

// Whether each list is set or empty is kept in the record, but the RPC reply sends no elements in
// either case.
struct OverviewSystemHardwareDetail {
  std::string uptime, system_type, system_version, bios, bios_version, bios_release_date, cpu_model;
  std::optional<std::vector<OverviewPCIDevice>> pci_device;
  std::optional<std::vector<OverviewMemoryModule>> memory;
};

struct OverviewConfiguration {
  std::string hostname;
  kvz::Time system_time;
  std::string time_zone;
  std::string current_tuned_profile;
  std::string ssh_pub;
};

// Now is a plain integer that both the HTTP and RPC routes pass unchanged to the service.
struct OverviewTimeSetReq {
  std::string TimeZone;
  int64_t Now = 0;
};
struct OverviewTunedSetReq {
  std::string Profile;
};
struct OverviewHostnameSetReq {
  std::string Hostname;
};

}  // namespace kvz::overview::model

// Shorthand naming a model member for the record lists; it is undefined at the end of this file so
// includers never see it.
#define KVZ_OV(T, m) KVZ_FIELD(kvz::overview::model::T, m)
KVZ_RECORD(kvz::overview::model::OverviewLoginInfo, KVZ_OV(OverviewLoginInfo, login_time),
           KVZ_OV(OverviewLoginInfo, login_ip), KVZ_OV(OverviewLoginInfo, terminal));
KVZ_RECORD(kvz::overview::model::OverviewBaseInfo, KVZ_OV(OverviewBaseInfo, hostname),
           KVZ_OV(OverviewBaseInfo, system_name), KVZ_OV(OverviewBaseInfo, motd),
           KVZ_OV(OverviewBaseInfo, last_login_info));
KVZ_RECORD(kvz::overview::model::OverviewCPUInfo, KVZ_OV(OverviewCPUInfo, cores), KVZ_OV(OverviewCPUInfo, usage));
KVZ_RECORD(kvz::overview::model::OverviewMemoryInfo, KVZ_OV(OverviewMemoryInfo, total_capacity),
           KVZ_OV(OverviewMemoryInfo, usage));
KVZ_RECORD(kvz::overview::model::OverviewDiskRate, KVZ_OV(OverviewDiskRate, read_rate),
           KVZ_OV(OverviewDiskRate, write_rate));
KVZ_RECORD(kvz::overview::model::OverviewNetworkRate, KVZ_OV(OverviewNetworkRate, receive_rate),
           KVZ_OV(OverviewNetworkRate, transmit_rate));
KVZ_RECORD(kvz::overview::model::OverviewSystemUsage, KVZ_OV(OverviewSystemUsage, cpu_info),
           KVZ_OV(OverviewSystemUsage, memory_info));
KVZ_RECORD(kvz::overview::model::OverviewCpuUsage, KVZ_OV(OverviewCpuUsage, now),
           KVZ_OV(OverviewCpuUsage, info).embedded());
KVZ_RECORD(kvz::overview::model::OverviewMemoryUsage, KVZ_OV(OverviewMemoryUsage, now),
           KVZ_OV(OverviewMemoryUsage, info).embedded());
KVZ_RECORD(kvz::overview::model::OverviewDiskUsage, KVZ_OV(OverviewDiskUsage, now),
           KVZ_OV(OverviewDiskUsage, info).embedded());
KVZ_RECORD(kvz::overview::model::OverviewNetUsage, KVZ_OV(OverviewNetUsage, now),
           KVZ_OV(OverviewNetUsage, info).embedded());
KVZ_RECORD(kvz::overview::model::OverviewSystemHardware, KVZ_OV(OverviewSystemHardware, system_model),
           KVZ_OV(OverviewSystemHardware, asset_tag), KVZ_OV(OverviewSystemHardware, machine_id));
// class is a keyword, so the member is class_ and its key is set back to "class".
KVZ_RECORD(kvz::overview::model::OverviewPCIDevice, KVZ_OV(OverviewPCIDevice, class_).key("class"),
           KVZ_OV(OverviewPCIDevice, description), KVZ_OV(OverviewPCIDevice, slot));
KVZ_RECORD(kvz::overview::model::OverviewMemoryModule, KVZ_OV(OverviewMemoryModule, id),
           KVZ_OV(OverviewMemoryModule, topology), KVZ_OV(OverviewMemoryModule, type),
           KVZ_OV(OverviewMemoryModule, size), KVZ_OV(OverviewMemoryModule, status),
           KVZ_OV(OverviewMemoryModule, rank), KVZ_OV(OverviewMemoryModule, speed));
KVZ_RECORD(kvz::overview::model::OverviewSystemHardwareDetail, KVZ_OV(OverviewSystemHardwareDetail, uptime),
           KVZ_OV(OverviewSystemHardwareDetail, system_type), KVZ_OV(OverviewSystemHardwareDetail, system_version),
           KVZ_OV(OverviewSystemHardwareDetail, bios), KVZ_OV(OverviewSystemHardwareDetail, bios_version),
           KVZ_OV(OverviewSystemHardwareDetail, bios_release_date), KVZ_OV(OverviewSystemHardwareDetail, cpu_model),
           KVZ_OV(OverviewSystemHardwareDetail, pci_device), KVZ_OV(OverviewSystemHardwareDetail, memory));
KVZ_RECORD(kvz::overview::model::OverviewConfiguration, KVZ_OV(OverviewConfiguration, hostname),
           KVZ_OV(OverviewConfiguration, system_time), KVZ_OV(OverviewConfiguration, time_zone),
           KVZ_OV(OverviewConfiguration, current_tuned_profile), KVZ_OV(OverviewConfiguration, ssh_pub));
// The request members keep capitalized C++ names while their keys are lowercase, matching the RPC
// request fields.
KVZ_RECORD(kvz::overview::model::OverviewTimeSetReq, KVZ_OV(OverviewTimeSetReq, TimeZone).key("time_zone"),
           KVZ_OV(OverviewTimeSetReq, Now).key("now"));
KVZ_RECORD(kvz::overview::model::OverviewTunedSetReq, KVZ_OV(OverviewTunedSetReq, Profile).key("profile"));
KVZ_RECORD(kvz::overview::model::OverviewHostnameSetReq,
           KVZ_OV(OverviewHostnameSetReq, Hostname).key("hostname"));
#undef KVZ_OV
