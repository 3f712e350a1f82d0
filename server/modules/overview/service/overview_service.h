#pragma once
// The host overview module's operations: identity, usage, hardware,
// configuration, and the settings and power actions.
#include <string>

#include "modules/overview/model/overview.h"
#include "utils/error.h"

namespace kvz::overview::service {

// Host files are read below this directory ("" is the real root); tests
// point it at a fixture tree.
void SetHostRoot(std::string root);
std::string HostPath(std::string_view absolute);

Result<std::string> getHostname();
Result<std::string> getSystemName();
std::string getMOTD();
Result<model::OverviewLoginInfo> getLastLoginInfo();
Result<int64_t> getCPUCoreCount();
Result<model::OverviewCPUInfo> getCPUInfo();
Result<model::OverviewMemoryInfo> getMemoryInfo();
Result<model::OverviewDiskRate> getDiskIOStats();
// Samples the byte counters twice, one second apart.
Result<model::OverviewNetworkRate> getNetworkRateAll();
Result<std::string> getCPUModel();
Result<std::optional<std::vector<model::OverviewPCIDevice>>> getPCIDevices();
Result<std::vector<model::OverviewMemoryModule>> getMemoryModules();

Status setLinuxSystemTimezone(const std::string& zone);
Status setLinuxSystemTime(int64_t unix_seconds);
Status setTunedProfile(const std::string& profile);
Status setHostname(const std::string& name);

class OverviewService {
 public:
  Result<model::OverviewBaseInfo> OverviewGetBaeInfo() const;
  Result<model::OverviewSystemUsage> OverviewGetSystemUsage() const;
  Result<model::OverviewSystemHardware> OverviewGetSystemHardware() const;
  Result<model::OverviewSystemHardwareDetail> OverviewGetSystemHardwareDetail() const;
  Result<model::OverviewCpuUsage> OverViewGetCpuUsage() const;
  Result<model::OverviewMemoryUsage> OverViewGetMemoryUsage() const;
  Result<model::OverviewDiskUsage> OverViewGetDiskUsage() const;
  Result<model::OverviewNetUsage> OverViewGetNetUsage() const;
  Result<model::OverviewConfiguration> OverviewGetConfiguration() const;
  Status OverviewSetTime(const model::OverviewTimeSetReq& req) const;
  // Check that the program exists, then run it 3 seconds later in the
  // background; a later failure is logged.
  Status OverViewRestartSystem() const;
  Status OverViewShutdownSystem() const;
};

OverviewService& OverviewServiceApp();

}  // namespace kvz::overview::service
