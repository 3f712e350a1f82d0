/*
 * Tests the network service's rate arithmetic and its /proc/net/dev parser on hand-built inputs,
 * then reads the live host, where both the counters file and the netlink interface list must show
 * loopback. Each rate test passes the same interface list and two counter readings to
 * InterfaceRates and TotalRate, so the two results can be compared.
 */
#include <gtest/gtest.h>

#include "modules/network/service/network_service.h"
#include "utils/record/json.h"

using namespace kvz;
using namespace kvz::network::service;

TEST(NetworkRates, PerInterfaceAndTotalAgree) {
  std::vector<InterfaceAddrs> ifs{{"lo", {"127.0.0.1/8"}},
                                  {"eth0", {"10.0.0.2/24", "fe80::1/64"}},
                                  {"dummy0", {}},
                                  {"lo0", {}}};
  // Worked rates are bytes × 8 / 1024. eth0 receives 1024 bytes, giving 8, and sends 2048, giving
  // 16. dummy0 is absent here, so it reads as zero and its 3072 give 24. lo0 goes from 100 to
  // 1124, which is again 8.
  CounterReading a{{"eth0", {0, 0}}, {"lo", {0, 0}}, {"lo0", {100, 0}}};
  CounterReading b{{"eth0", {1024, 2048}}, {"lo", {5, 5}}, {"dummy0", {3072, 0}}, {"lo0", {1124, 0}}};
  auto list = InterfaceRates(ifs, a, b);
  // There are three rows, in the order of ifs, because "lo" is skipped.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "eth0");
  EXPECT_EQ(list[0].ip, "10.0.0.2/24,fe80::1/64");
  EXPECT_EQ(list[0].receive_rate, 8);
  EXPECT_EQ(list[0].transmit_rate, 16);
  EXPECT_EQ(list[1].ip, "");
  EXPECT_EQ(list[1].receive_rate, 24);  // absent from the first reading
  EXPECT_EQ(list[2].name, "lo0");       // only "lo" itself is left out
  EXPECT_EQ(list[2].receive_rate, 8);
  auto total = TotalRate(ifs, a, b);
  // The total is 8 + 24 + 8, and the traffic counted on lo is left out.
  EXPECT_EQ(total.receive_rate, 40);
  EXPECT_EQ(total.transmit_rate, 16);
  network::model::NetworkInterfaceListRes empty;
  // An empty list marshals as an empty array, not null.
  EXPECT_EQ(record::Marshal(empty), R"({"list":[]})");
}

TEST(NetworkRates, CounterThatWentDownCountsAsNoTraffic) {
  std::vector<InterfaceAddrs> ifs{{"eth0", {}}, {"gone0", {}}};
  CounterReading a{{"eth0", {5000, 10}}, {"gone0", {7, 7}}};
  // eth0's receive counter drops from 5000 to 100 and counts as zero, while its transmit counter
  // rises by 1024. gone0 is missing from the second reading, so it reads as zero, which is below
  // 7.
  CounterReading b{{"eth0", {100, 1034}}};
  auto list = InterfaceRates(ifs, a, b);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].receive_rate, 0);
  EXPECT_EQ(list[0].transmit_rate, 8);
  EXPECT_EQ(list[1].receive_rate, 0);
  EXPECT_EQ(list[1].transmit_rate, 0);
}

TEST(NetworkRates, OnlyLoopbackGivesNothing) {
  std::vector<InterfaceAddrs> ifs{{"lo", {"127.0.0.1/8", "::1/128"}}};
  // A megabyte on loopback still yields no rows and a zero total.
  CounterReading a{{"lo", {0, 0}}}, b{{"lo", {1 << 20, 1 << 20}}};
  EXPECT_TRUE(InterfaceRates(ifs, a, b).empty());
  auto t = TotalRate(ifs, a, b);
  EXPECT_EQ(t.receive_rate, 0);
  EXPECT_EQ(t.transmit_rate, 0);
}

TEST(NetworkCounters, ParsesProcNetDev) {
  const char* text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
      "    lo:  123456     100    0    0    0     0          0         0   123456     100    0    0    0     0       0          0\n"
      "  eth0: 18446744073709551615 1 0 0 0 0 0 0 42 1 0 0 0 0 0 0\n"
      "enp0s31f6:7 0 0 0 0 0 0 0 9 0 0 0 0 0 0 0\n";
  // eth0's receive value is the largest 64-bit count, and the last line has no space after its
  // colon.
  auto r = ParseProcNetDev(text);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ(r->at("lo").rx, 123456u);
  EXPECT_EQ(r->at("eth0").rx, 18446744073709551615ull);
  EXPECT_EQ(r->at("eth0").tx, 42u);
  EXPECT_EQ(r->at("enp0s31f6").rx, 7u);
  EXPECT_EQ(r->at("enp0s31f6").tx, 9u);

  struct {
    const char* text;
  } bad[] = {{"eth0: 1 2 3\n"}, {"eth0: x 0 0 0 0 0 0 0 9 0 0 0 0 0 0 0\n"}, {"eth0: 1 0 0 0 0 0 0 0 -9 0\n"},
             {"a b: 1 0 0 0 0 0 0 0 9 0 0 0 0 0 0 0\n"}, {"eth0: 18446744073709551616 0 0 0 0 0 0 0 9\n"}};
  for (auto& c : bad) {
    auto e = ParseProcNetDev(c.text);
    ASSERT_FALSE(e.ok()) << c.text;
    EXPECT_EQ(e.error().text().rfind("unexpected /proc/net/dev line: ", 0), 0u) << e.error().text();
  }
  // Empty text is not an error: it parses to an empty reading.
  EXPECT_TRUE(ParseProcNetDev("")->empty());
}

TEST(NetworkCounters, ReadsTheRealFile) {
  auto r = ReadCounters();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->count("lo"));
}

TEST(NetworkInterfaces, ListsLoopbackWithItsAddress) {
  auto ifs = ListInterfaces();
  ASSERT_TRUE(ifs.ok()) << ifs.error().text();
  bool seen = false;
  for (auto& i : *ifs)
    if (i.name == "lo")
      for (auto& a : i.addrs) seen |= a == "127.0.0.1/8";
  EXPECT_TRUE(seen);
}
