// The parsers of host programs' output and host files, each a pure function
// of the text: the first byte picks the parser, the rest is the text.
// Oracle: any text gives a value or an error, never the end of the process.
#include <cstdint>
#include <string>
#include <string_view>

#include "modules/account/service/parse.h"
#include "modules/journal/service/journal.h"
#include "modules/network/service/firewall_service.h"
#include "modules/network/service/network_service.h"
#include "modules/overview/service/parse.h"
#include "modules/services/service/services.h"
#include "modules/storage/service/storage_service.h"

// Each run must end by returning, so that any input that makes a parser abort or crash is reported
// as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no selector byte, so it parses nothing.
  if (size == 0) return 0;
  // The text is every byte after the selector, so size is at least 1 here and size - 1 cannot wrap
  // around.
  std::string_view out(reinterpret_cast<const char*>(data) + 1, size - 1);
  namespace acc = kvz::account::service;
  namespace ov = kvz::overview::service;
  namespace jr = kvz::journal::service;
  namespace sv = kvz::services::service;
  namespace st = kvz::storage::service;
  namespace nw = kvz::network::service;
  // The clock is fixed, so the time-dependent parsers see the same instant on every run and a
  // failing input replays the same way.
  const kvz::Time now = kvz::Time::FromUnix(1700000000, 0, 0);
  // The selector byte is taken modulo 32. Values 0 to 28 pick a named parser and 29 to 31 fall to
  // the default. For example, byte 65 gives 65 % 32 = 1, which runs ParseGetentPasswd.
  switch (data[0] % 32) {
    case 0: (void)acc::ParseAccountList(out); break;
    case 1: (void)acc::ParseGetentPasswd(out); break;
    case 2: (void)acc::ParseLastLogin(out); break;
    case 3: (void)acc::ParseGroups(out); break;
    case 4: (void)acc::ParseShadowLocked(out, "root"); break;
    case 5: (void)acc::ParseChage(out); break;
    case 6: (void)acc::ParseFingerprint(out); break;
    case 7: (void)acc::FindPasswdEntry(out, "root"); (void)acc::UseraddHomeBase(out); break;
    case 8: (void)ov::ParseSystemName(out); (void)ov::ParseCPUModel(out); break;
    // The callback answers 3600 for every instant it is given, so the parse does not depend on the
    // host's settings.
    case 9: (void)ov::ParseLastLogin(out, now, [](int64_t) { return 3600; }); break;
    case 10: (void)ov::ParseMpstat(out); (void)ov::parseFloat(out); break;
    case 11: (void)ov::ParseFree(out); break;
    case 12: (void)ov::ParseIostat(out); break;
    case 13: {
      auto a = ov::ParseProcNetDev(out);
      // This runs only when the parse succeeds. The same sample is passed as both snapshots,
      // together with two fixed interface names.
      if (a.ok()) (void)ov::NetworkRate({"eth0", "lo"}, *a, *a);
      break;
    }
    case 14: (void)ov::parseLSPCIOutput(out); break;
    case 15: (void)ov::ParseMemoryModules(out); (void)ov::getValue(out); break;
    case 16: (void)ov::ParseDateOutput(out, [](int64_t) { return -7200; }); (void)ov::CheckHostname(out); break;
    case 17: (void)jr::ParseJournalOutput(out); break;
    case 18: (void)jr::ParseJournalOutputSingle(out); (void)jr::ParseIdentifiers(out); break;
    case 19: (void)sv::ParseUnitFiles(out); (void)sv::ParseShowValues(out); break;
    case 20:
      // Every block the split yields is checked against one fixed unit name, so empty or malformed
      // blocks reach BlockIsUnit too.
      for (const auto& b : sv::SplitShowBlocks(out)) (void)sv::BlockIsUnit(b, "a.service");
      break;
    case 21: (void)sv::ParseDetailShow(out); (void)sv::ParseAutomaticStartup(out); break;
    case 22: (void)sv::ParseListTimers(out); break;
    case 23: (void)st::ParseDf(out); (void)st::ParseDrives(out); break;
    case 24: {
      auto d = st::ParseDriveSize(out, "sda");
      kvz::storage::model::StorageDiskDriveDetail detail;
      // The udev properties are applied to a default-built detail, which is then discarded. Only
      // whether the call returns matters.
      st::ApplyUdevProperties(out, detail);
      break;
    }
    case 25: {
      auto p = st::ParsePartitions(out);
      kvz::storage::model::StoragePartitionInfo info;
      st::ApplyDfUsage(out, info);
      break;
    }
    case 26: (void)nw::ParseActiveZoneNames(out); (void)nw::ParseServicePorts(out); break;
    case 27: {
      // PortEntries takes an owned string, so the view is copied first.
      auto entries = nw::PortEntries(std::string(out));
      (void)nw::CheckPortEntries("tcp_ports", entries);
      (void)nw::SplitPortEntries("ssh", entries);
      (void)nw::ParseIpLinkNames(out);
      break;
    }
    case 28: (void)nw::ParseProcNetDev(out); break;
    // Selectors 29 to 31 all land here.
    default: (void)acc::Trim(out); break;
  }
  // The result is always 0. A failure shows only as the process ending.
  return 0;
}
