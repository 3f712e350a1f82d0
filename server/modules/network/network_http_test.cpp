/*
 * Tests the usage and interface-list handlers and the module's route registration. StillCounters
 * points the service at a temporary counter file whose one loopback line never changes, so every
 * rate comes out 0 whatever the sampling window is. It resets the path when destroyed. The
 * registration test swaps in a fake record store, registers the module, checks all eleven routes
 * in order, and then puts the previous store back.
 */
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/module/module.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/network/controller/http/network.h"
#include "modules/network/entry.h"
#include "modules/network/service/network_service.h"
#include "tests/fakeprog/fake_programs.h"

using kvz::router::testing::PostToHandler;
namespace nc = kvz::network::controller;
namespace ns = kvz::network::service;

namespace {
// A counter file that stays the same across the window: every rate is 0.
class StillCounters {
 public:
  // The process id in the name keeps this file apart from those of other test processes.
  StillCounters() {
    path_ = ::testing::TempDir() + "/net_dev_still." + std::to_string(::getpid());
    // The file follows the /proc/net/dev layout: two header lines, then lo with 5 bytes received
    // and 5 sent. Both reads see the same counters, so every difference, and every rate, is 0.
    std::ofstream(path_) << "Inter-|   Receive\n face |bytes\n    lo: 5 0 0 0 0 0 0 0 5 0 0 0 0 0 0 0\n";
    ns::SetCountersFile(path_);
  }
  ~StillCounters() {
    // An empty path hands the choice of counter file back to the service.
    ns::SetCountersFile("");
    std::remove(path_.c_str());
  }

 private:
  std::string path_;
};

// Gives the kernel's own interface list, which ends at an entry with index 0. The handlers are
// expected to list these same names in the same order.
std::vector<std::string> NonLoopbackNames() {
  std::vector<std::string> out;
  auto* list = if_nameindex();
  for (auto* p = list; p && p->if_index != 0; ++p)
    if (std::string(p->if_name) != "lo") out.emplace_back(p->if_name);
  if (list) if_freenameindex(list);
  return out;
}
}  // namespace

TEST(NetworkHandlers, UsageReplyHasTheTimeBesideTheRates) {
  StillCounters still;
  // The body is not JSON and the route still succeeds, because the usage handler does not read its
  // request.
  auto body = PostToHandler(nc::NetworkGetNetUsage, "not json, not read");
  auto j = nlohmann::ordered_json::parse(body);
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["msg"], "success");
  auto& d = j["data"];
  // Ordered parsing keeps the reply's key order, which lets the test check that "now" comes first.
  ASSERT_EQ(d.size(), 3u);
  auto it = d.begin();
  EXPECT_EQ(it.key(), "now");
  EXPECT_TRUE(std::regex_match(it->get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d))")))
      << *it;
  EXPECT_EQ(d["receive_rate"], 0);
  EXPECT_EQ(d["transmit_rate"], 0);
}

TEST(NetworkHandlers, InterfaceListOfThisHost) {
  StillCounters still;
  auto j = nlohmann::json::parse(PostToHandler(nc::NetworkGetInterfaceList));
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["msg"], "success");
  ASSERT_TRUE(j["data"]["list"].is_array());  // [] when only "lo" exists
  std::vector<std::string> names;
  for (auto& e : j["data"]["list"]) {
    names.push_back(e["name"]);
    EXPECT_EQ(e["receive_rate"], 0);
    EXPECT_EQ(e["transmit_rate"], 0);
    EXPECT_TRUE(e["ip"].is_string());
  }
  EXPECT_EQ(names, NonLoopbackNames());
}

TEST(NetworkHandlers, ReadingFailures) {
  // A missing counter file fails both routes with the same wrapped open error.
  ns::SetCountersFile("/nonexistent-kvz/net/dev");
  const std::string missing =
      R"({"code":7,"data":{},"msg":"获取失败:open /nonexistent-kvz/net/dev: No such file or directory"})";
  EXPECT_EQ(PostToHandler(nc::NetworkGetNetUsage), missing);
  EXPECT_EQ(PostToHandler(nc::NetworkGetInterfaceList), missing);

  auto path = ::testing::TempDir() + "/net_dev_short." + std::to_string(::getpid());
  // A line with too few counters is refused, and the error quotes the whole line.
  std::ofstream(path) << "  eth0: 1 2 3\n";
  ns::SetCountersFile(path);
  EXPECT_EQ(PostToHandler(nc::NetworkGetInterfaceList),
            R"({"code":7,"data":{},"msg":"获取失败:unexpected /proc/net/dev line:   eth0: 1 2 3"})");
  ns::SetCountersFile("");
  std::remove(path.c_str());
}

TEST(NetworkModule, RegistersItsElevenRoutesInOrder) {
  using namespace kvz::router::testing;
  TestRoutes routes;
  auto store = std::make_shared<FakeStore>();
  auto prev = kvz::router::SetApiRecordStore(store);
  ASSERT_TRUE(kvz::module::RegisterModule(kvz::network::instance()).ok());
  EXPECT_EQ(kvz::network::instance()->ModuleName(), "Network-SITE");
  EXPECT_TRUE(kvz::network::instance()->IsMigrated());
  ExpectRecorded(*store, {
      {"/network/usage", "网络-使用情况", "网络使用情况"},
      {"/network/interface/list", "网络-接口列表", "接口列表"},
      {"/network/firewall/info", "网络-防火墙信息", "防火墙信息"},
      {"/network/firewall/detail", "网络-防火墙详情", "防火墙详情"},
      {"/network/firewall/zone/add", "网络-防火墙-添加区域", "添加区域"},
      {"/network/firewall/zone/del", "网络-防火墙-删除区域", "删除区域"},
      {"/network/firewall/service/add", "网络-防火墙-添加区域", "添加服务"},
      {"/network/firewall/service/del", "网络-防火墙-删除区域", "删除服务"},
      {"/network/firewall/start", "网络-防火墙-开启", "开启防火墙"},
      {"/network/firewall/stop", "网络-防火墙-关闭", "关闭防火墙"},
      {"/network/firewall/unused_interface", "网络-防火墙-未使用的网络接口", "未使用的网络接口"},
  });
  {
    StillCounters still;
    auto got = routes.Serve("POST", "/network/usage");
    // rfind at position 0 checks that the reply starts with this prefix; the time after it differs
    // from run to run.
    EXPECT_EQ(got.rfind(R"(200 {"code":0,"data":{"now":")", 0), 0u) << got;
    EXPECT_NE(got.find(R"("receive_rate":0,"transmit_rate":0},"msg":"success"})"), std::string::npos) << got;
    // This path holds only until StillCounters is destroyed at the end of the block, which resets
    // it.
    ns::SetCountersFile("/nonexistent-kvz/dev");
    EXPECT_EQ(routes.Serve("POST", "/network/interface/list"),
              R"(200 {"code":7,"data":{},"msg":"获取失败:open /nonexistent-kvz/dev: No such file or directory"})");
  }
  // The firewall routes, registered through the module, answer here for a stopped daemon.
  kvz::tests::FakePrograms fake;
  fake.ReplyTo("firewall-cmd", {"--state"}, kvz::tests::FakeReply::Err("not running\n", 252));
  fake.ReplyTo("firewall-cmd", {"--get-active-zones"}, kvz::tests::FakeReply::Err("FirewallD is not running\n", 252));
  fake.PutFirstOnPath();
  EXPECT_EQ(routes.Serve("POST", "/network/firewall/info"),
            R"(200 {"code":0,"data":{"zone_cnt":0,"enable":false},"msg":"success"})");
  kvz::router::SetApiRecordStore(prev);
}
