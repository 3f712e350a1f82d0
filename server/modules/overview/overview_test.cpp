/*
 * Tests the overview parsers, the JSON shape of the overview records and reading host files under
 * a host root, each directly and without running any program. Parser inputs come either from
 * fixture files read whole through Fixture or from short inline texts. Each inline text isolates
 * one edge case. Times are checked through RFC3339 text, so the zone offset is checked along with
 * the instant. Tests that change the host root set it back to empty before they end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "modules/overview/service/overview_service.h"
#include "modules/overview/service/parse.h"
#include "utils/record/json.h"

using namespace kvz;
using namespace kvz::overview;
using namespace kvz::overview::service;

namespace {
// Takes a file name below the fixtures' overview directory. A file that cannot be opened yields an
// empty string, not an error.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KVZ_FIXTURES_DIR) + "/overview/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// Usage is 100 minus the last figure of the first line whose second field is "all". The fixture
// gives 61.63, so usage is 38.37. In the inline case "1 all 1 2.5" gives 97.5 and the later "all"
// line is ignored.
TEST(OverviewParse, MpstatUsesFirstAllLine) {
  auto u = ParseMpstat(Fixture("mpstat.txt"));
  ASSERT_TRUE(u.ok());
  EXPECT_NEAR(*u, 100 - 61.63, 1e-9);
  // A non-numeric figure on the first "all" line yields 0 rather than an error, while too few
  // lines (three here) is an error quoting the whole output.
  EXPECT_EQ(*ParseMpstat("a\n b all x\n c all y\nd\n"), 0.0);
  EXPECT_EQ(ParseMpstat("a\nb\nc").error().text(), "unexpected mpstat output: a\nb\nc");
  EXPECT_NEAR(*ParseMpstat("h\n\n1 all 1 2.5\n2 all 9 7\n"), 97.5, 1e-9);
}

// free -m reports MiB and the result is in KiB: 24103 MiB times 1024 is 24681472, the figure the
// HTTP tests expect.
TEST(OverviewParse, FreeGivesKiB) {
  auto m = ParseFree(Fixture("free.txt"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->total_capacity, 24103.0 * 1024);
  EXPECT_EQ(m->usage, 1169.0 * 1024);
  EXPECT_FALSE(ParseFree("only one line").ok());
  EXPECT_FALSE(ParseFree("h\nMem: x 3\n").ok());
}

// Rates are summed over every device row up to the first blank line after the header: rkB/s 2 for
// sda plus 10 for sdb gives 12. The trailing junk is never read.
TEST(OverviewParse, IostatTable) {
  auto r = ParseIostat(Fixture("iostat.txt"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_NEAR(r->read_rate, 1747.95, 1e-9);
  EXPECT_NEAR(r->write_rate, 2230.66, 1e-9);
  std::string two = "Linux\n\nDevice r/s rkB/s w/s wkB/s x\nsda 1 2 3 4 5\nsdb 1 10 3 20 5\n\nmore junk\n";
  EXPECT_EQ(ParseIostat(two)->read_rate, 12);
  // A header with no device rows, and a row with fewer fields than the header, fail with different
  // messages.
  EXPECT_EQ(ParseIostat("Device rkB/s\n").error().text(), "unable to find IO data");
  EXPECT_EQ(ParseIostat("x\nDevice r/s rkB/s w/s wkB/s\nsda 1 2 3 4\n").error().text(), "unexpected output format");
  // Without the rate columns the device name column is read, and fails as a number.
  EXPECT_NE(ParseIostat("x\nDevice a b c d e\nsda 1 2 3 4 5\n").error().text().find("ParseFloat"), std::string::npos);
}

// Per interface, the received bytes are the difference between readings b and a, times 8 over
// 1024. eth0 gives 1024, eth1 gives 3072, and lo2 (absent from a, so counted from zero) gives
// 1024, which is 5120 bytes or 40. Every interface named lo is skipped, even with its large jump.
TEST(OverviewParse, NetworkRateSkipsLoAndNeverWraps) {
  std::map<std::string, NetCounters> a{{"eth0", {100, 0}}, {"lo", {0, 0}}, {"eth1", {5000, 10}}};
  std::map<std::string, NetCounters> b{{"eth0", {1124, 0}}, {"lo", {9999, 9999}}, {"eth1", {8072, 5}},
                                       {"lo2", {1024, 0}}};
  auto r = NetworkRate({"lo", "eth0", "eth1", "lo2"}, a, b);
  EXPECT_EQ(r.receive_rate, (1024 + 3072 + 1024) * 8.0 / 1024);
  EXPECT_EQ(r.transmit_rate, 0);  // eth1's counter went down: no traffic, not a wrap
  // The interface name is read before its colon, with leading spaces dropped. rx is the first
  // counter after it and tx the ninth.
  auto dev = ParseProcNetDev(
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
      "    lo:  123 2 0 0 0 0 0 0  456 2 0 0 0 0 0 0\n"
      "  eth0: 1000 9 0 0 0 0 0 0 2000 9 0 0 0 0 0 0\n");
  ASSERT_TRUE(dev.ok());
  EXPECT_EQ(dev->at("eth0").rx, 1000u);
  EXPECT_EQ(dev->at("eth0").tx, 2000u);
  EXPECT_EQ(dev->at("lo").tx, 456u);
}

TEST(OverviewParse, LastLoginIsEmptyWithoutPtsAndNeverInTheFuture) {
  // Here now is 2026-12-15 10:00 at +01:00, which fixes both the year and the offset given to the
  // yearless last output.
  Time now = Time::FromCivil(2026, 12, 15, 10, 0, 0, 0, 3600);
  auto info = ParseLastLogin("root     pts/0        192.0.2.7        Mon Dec 14 06:00   still logged in\n\nwtmp begins\n", now);
  EXPECT_EQ(info.terminal, "pts/0");
  EXPECT_EQ(info.login_ip, "192.0.2.7");
  EXPECT_EQ(info.login_time.RFC3339(), "2026-12-14T06:00:00+01:00");
  // A date after now is last year's.
  auto old = ParseLastLogin("root pts/1 10.0.0.1 Wed Dec 30 23:59 - 00:10 (00:11)\n", now);
  EXPECT_EQ(old.login_time.RFC3339(), "2025-12-30T23:59:00+01:00");
  // A line with no pts terminal, too few fields, or an unknown weekday gives a zero login time
  // instead of an error.
  EXPECT_TRUE(ParseLastLogin("reboot   system boot  6.1.0 Mon Dec 14 06:00 still running\n", now).login_time.IsZero());
  EXPECT_TRUE(ParseLastLogin("root pts/0 1.2.3.4 Mon Dec\n", now).login_time.IsZero());
  EXPECT_TRUE(ParseLastLogin("root pts/0 1.2.3.4 Xyz Dec 14 06:00 x\n", now).login_time.IsZero());
}

TEST(OverviewParse, LocalTimesTakeTheOffsetOfTheirOwnInstant) {
  // A zone on +02:00 until 2026-10-25 01:00 UTC and on +01:00 after it.
  const int64_t switch_at = Time::FromCivil(2026, 10, 25, 1, 0, 0, 0, 0).Unix();
  // The zone is a function of the instant, so July and December times get different offsets from
  // one rule.
  ZoneOffsetAt zone = [switch_at](int64_t t) { return t < switch_at ? 7200 : 3600; };
  Time now = Time::FromCivil(2026, 12, 15, 10, 0, 0, 0, 3600);
  auto summer = ParseLastLogin("root pts/3 198.51.100.4 Tue Jul 14 06:00 - 07:00 (01:00)\n", now, zone);
  EXPECT_EQ(summer.login_time.RFC3339(), "2026-07-14T06:00:00+02:00");
  auto winter = ParseLastLogin("root pts/3 198.51.100.4 Mon Dec 14 06:00 - 07:00 (01:00)\n", now, zone);
  EXPECT_EQ(winter.login_time.RFC3339(), "2026-12-14T06:00:00+01:00");
  EXPECT_EQ(ParseDateOutput("2026-08-01 12:00:00", zone)->RFC3339(), "2026-08-01T12:00:00+02:00");
  EXPECT_EQ(ParseDateOutput("2026-11-01 12:00:00", zone)->RFC3339(), "2026-11-01T12:00:00+01:00");
}

TEST(OverviewParse, SystemNameCpuModelLspciMemory) {
  // Quotes around the value are stripped, doubled ones too, and a missing PRETTY_NAME is an error.
  EXPECT_EQ(*ParseSystemName("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(*ParseSystemName("PRETTY_NAME=\"\"two\"\"\n"), "two");
  EXPECT_EQ(ParseSystemName("NAME=x\n").error().text(), "system name not found in /etc/os-release");
  // Only the text after the first colon is taken, and with two model name lines the later one
  // wins. With no such line the result is empty.
  EXPECT_EQ(ParseCPUModel("processor: 0\nmodel name\t: A: B\nmodel name\t: Intel(R) Xeon\n"), "Intel(R) Xeon");
  EXPECT_EQ(ParseCPUModel("processor: 0\n"), "");

  auto pci = parseLSPCIOutput(Fixture("lspci.txt"));
  ASSERT_TRUE(pci.has_value());
  EXPECT_EQ(pci->at(0).slot, "00:00.0");
  EXPECT_EQ(pci->at(0).class_, "Host bridge");
  EXPECT_EQ(pci->at(0).description, "Intel Corporation Device [8086:0d57]");
  EXPECT_EQ(pci->at(1).description, "Red Hat, Inc. Virtio 1.0 memory balloon [1af4:1045] (rev 01)");
  // A line whose first word is no slot is kept with class "Unknown" and that word as its slot.
  // Empty output gives no list at all, which the handler sends as null.
  auto odd = parseLSPCIOutput("zz-not-a-slot something\n\n");
  EXPECT_EQ(odd->at(0).class_, "Unknown");
  EXPECT_EQ(odd->at(0).slot, "zz-not-a-slot");
  EXPECT_FALSE(parseLSPCIOutput("").has_value());

  auto mem = ParseMemoryModules(Fixture("dmidecode.txt"));
  ASSERT_EQ(mem.size(), 2u);
  EXPECT_EQ(mem[0].id, "DIMM A");
  EXPECT_EQ(mem[0].type, "DDR4");
  EXPECT_EQ(mem[0].size, "16 GB");
  EXPECT_EQ(mem[0].speed, "3200 MT/s");
  EXPECT_EQ(mem[0].rank, "2");
  EXPECT_EQ(mem[1].speed, "");
  // The value is the text between the first colon and the next one, trimmed, and empty when there
  // is no colon.
  EXPECT_EQ(getValue("Locator: a:b"), "a");
  EXPECT_EQ(getValue("nothing"), "");
}

TEST(OverviewParse, DateHostnameAndClockText) {
  EXPECT_EQ(ParseDateOutput("2026-12-15 14:05:09\n", 3600)->RFC3339(), "2026-12-15T14:05:09+01:00");
  // Impossible dates such as 30 February are rejected, not rolled over.
  EXPECT_FALSE(ParseDateOutput("2026-02-30 14:05:09", 0).ok());
  EXPECT_EQ(UtcClockText(0), "1970-01-01 00:00:00");
  // Names of up to 64 characters pass, and labels must not start or end with a dash. Empty labels,
  // spaces, underscores, slashes and non-ASCII bytes are refused.
  for (auto ok : {"host", "a.b-c.d", "x1"}) EXPECT_TRUE(CheckHostname(ok).ok()) << ok;
  EXPECT_TRUE(CheckHostname(std::string(64, 'a')).ok());
  // Texts, not pointers: a pointer into a temporary string made in the
  // list would dangle by the time the loop reads it.
  for (const std::string bad : {"", "-x\n", "-x", "--help", "a.-b", "a-", "a-.b", "a..b", "a b", ".a", "a.", "a_b",
                                "h\xc3\xa9te", "a/b"})
    EXPECT_FALSE(CheckHostname(bad).ok()) << bad;
  EXPECT_FALSE(CheckHostname(std::string(65, 'a')).ok());
}

TEST(OverviewRecords, SamplesFlattenTheirFigures) {
  // The sample's figures are marshalled beside "now" at the top level, not as a nested object.
  model::OverviewCpuUsage u{Time::FromUnix(0), {4, 2.5}};
  EXPECT_EQ(record::Marshal(u), R"({"now":"1970-01-01T00:00:00Z","cores":4,"usage":2.5})");
  model::OverviewSystemHardwareDetail d;
  // A default detail record has a null PCI list, and its keys keep declaration order from uptime
  // to memory.
  auto j = record::ToJson(d);
  EXPECT_TRUE(j["pci_device"].is_null());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "uptime");
  EXPECT_EQ(keys.back(), "memory");
}

TEST(OverviewHostFiles, ReadsBelowTheHostRoot) {
  char tmpl[] = "/tmp/kvz-ov-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  std::system(("mkdir -p " + root + "/etc && printf 'PRETTY_NAME=\"Test OS\"\\n' > " + root + "/etc/os-release").c_str());
  // Host files such as /etc/os-release are then read below root, and the root is reset to empty
  // before the directory is removed.
  SetHostRoot(root);
  EXPECT_EQ(*getSystemName(), "Test OS");
  EXPECT_EQ(getMOTD(), "");  // a missing motd is empty, not a failure
  std::system(("printf '  hi  \\n' > " + root + "/etc/motd").c_str());
  // The motd is trimmed of surrounding spaces and the newline.
  EXPECT_EQ(getMOTD(), "hi");
  SetHostRoot("");
  std::system(("rm -rf " + root).c_str());
}
