#include <gtest/gtest.h>

#include "modules/network/service/network_service.h"
#include "utils/record/json.h"

using namespace kvz;
using namespace kvz::network::service;

TEST(NetworkRates, PerInterfaceAndTotalAgree) {
  std::vector<InterfaceAddrs> ifs{{"lo", {"127.0.0.1/8"}}, {"eth0", {"10.0.0.2/24", "fe80::1/64"}}, {"dummy0", {}}};
  std::map<std::string, overview::service::NetCounters> a{{"eth0", {0, 0}}, {"lo", {0, 0}}};
  std::map<std::string, overview::service::NetCounters> b{{"eth0", {1024, 2048}}, {"lo", {5, 5}}, {"dummy0", {3072, 0}}};
  auto list = InterfaceRates(ifs, a, b);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "eth0");
  EXPECT_EQ(list[0].ip, "10.0.0.2/24,fe80::1/64");
  EXPECT_EQ(list[0].receive_rate, 8);
  EXPECT_EQ(list[0].transmit_rate, 16);
  EXPECT_EQ(list[1].ip, "");
  EXPECT_EQ(list[1].receive_rate, 24);  // absent from the first reading
  auto total = overview::service::NetworkRate({"lo", "eth0", "dummy0"}, a, b);
  EXPECT_EQ(total.receive_rate, list[0].receive_rate + list[1].receive_rate);
  network::model::NetworkInterfaceListRes empty;
  EXPECT_EQ(record::Marshal(empty), R"({"list":[]})");
}

TEST(NetworkRates, ListsLoopbackWithItsAddress) {
  auto ifs = ListInterfaces();
  ASSERT_TRUE(ifs.ok());
  bool seen = false;
  for (auto& i : *ifs)
    if (i.name == "lo")
      for (auto& a : i.addrs) seen |= a == "127.0.0.1/8";
  EXPECT_TRUE(seen);
}
