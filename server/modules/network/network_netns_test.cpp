// Network sampling against real interfaces: the test re-runs this binary
// under `unshare -n`, so that the veth pairs it creates and the traffic it
// sends live in a private network namespace and vanish with it. The host's
// own interfaces are never touched.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/network/controller/http/network.h"
#include "modules/network/service/firewall_service.h"
#include "utils/process.h"

namespace nc = kvz::network::controller;
using kvz::router::testing::PostToHandler;
using kvz::utils::Capture;
using kvz::utils::Command;

namespace {

constexpr const char* kParentEnv = "KVZ_NETNS_PARENT";

std::string NetNs() {
  char buf[64] = {0};
  ssize_t n = ::readlink("/proc/self/ns/net", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, n) : std::string();
}

std::string SelfExe() {
  char buf[4096] = {0};
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, n) : std::string();
}

std::string Trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Runs `ip` with the arguments; the combined output on failure.
kvz::utils::RunOutput Exec(std::string program, std::vector<std::string> args, std::vector<std::string> env = {}) {
  Command c;
  c.program = std::move(program);
  c.args = std::move(args);
  c.capture = Capture::Combined;
  c.env = std::move(env);
  return kvz::utils::Run(c);
}

std::string Ip(std::vector<std::string> args) {
  auto out = Exec("ip", std::move(args));
  return out.status.ok() ? std::string() : Trimmed(out.output) + " (" + out.status.error().text() + ")";
}

std::vector<std::string> NonLoopbackNames() {
  std::vector<std::string> out;
  auto* list = if_nameindex();
  for (auto* p = list; p && p->if_index != 0; ++p)
    if (std::string(p->if_name) != "lo") out.emplace_back(p->if_name);
  if (list) if_freenameindex(list);
  return out;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

// The hardware address of an interface of this namespace (sysfs would show
// the namespace it was mounted in, not ours).
std::string HwAddr(const std::string& dev) {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return {};
  ifreq r{};
  std::snprintf(r.ifr_name, sizeof r.ifr_name, "%s", dev.c_str());
  int rc = ::ioctl(s, SIOCGIFHWADDR, &r);
  ::close(s);
  if (rc != 0) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(r.ifr_hwaddr.sa_data);
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

constexpr int kPackets = 64;
constexpr int kFrameBytes = 1000;                    // Ethernet 14 + IPv4 20 + UDP 8 + payload
constexpr double kRate = kPackets * kFrameBytes * 8.0 / 1024;  // 500 kbit/s

// Sends kPackets UDP datagrams out of veth0 (to a neighbour that answers
// to veth1's hardware address, so every frame crosses the pair) and as many
// to the loopback address, 400 ms after it starts: inside the one-second
// window of a sample begun at the same time.
std::thread TrafficDuringWindow() {
  return std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    int l = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0 || l < 0) return;
    const char dev[] = "veth0";
    ::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, dev, sizeof dev);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, "10.200.0.9", &to.sin_addr);
    sockaddr_in lo = to;
    inet_pton(AF_INET, "127.0.0.1", &lo.sin_addr);
    std::string payload(kFrameBytes - 14 - 20 - 8, 'x');
    for (int i = 0; i < kPackets; ++i) {
      ::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      ::sendto(l, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&lo), sizeof lo);
    }
    ::close(s);
    ::close(l);
  });
}

nlohmann::json Post(kvz::router::testing::ModuleHandler h) { return nlohmann::json::parse(PostToHandler(h)); }

}  // namespace

TEST(NetworkNamespace, SamplesVethTraffic) {
  if (!kvz::utils::LookPath("unshare")) GTEST_SKIP() << "unshare is not installed: namespace test not run";
  if (!kvz::utils::LookPath("ip")) GTEST_SKIP() << "ip is not installed: namespace test not run";
  auto probe = Exec("unshare", {"-n", "--", "true"});
  if (!probe.status.ok())
    GTEST_SKIP() << "unshare -n is not available here (" << Trimmed(probe.output) << "; "
                 << probe.status.error().text() << "): namespace test not run";
  auto out = Exec("unshare", {"-n", "--", SelfExe(), "--gtest_filter=NetworkNamespaceChild.*", "--gtest_color=no"},
                  {std::string(kParentEnv) + "=" + NetNs()});
  ASSERT_TRUE(out.status.ok()) << out.output;
  auto skipped = out.output.find("[  SKIPPED ] NetworkNamespaceChild");
  if (skipped != std::string::npos) {
    // The child's skip reason is printed just before its result line.
    GTEST_SKIP() << "inside the namespace: " << out.output;
  }
  EXPECT_NE(out.output.find("[  PASSED  ] 1 test"), std::string::npos) << out.output;
}

TEST(NetworkNamespaceChild, VethPairTraffic) {
  const char* parent = std::getenv(kParentEnv);
  if (!parent) GTEST_SKIP() << "runs only inside the namespace that NetworkNamespace.SamplesVethTraffic makes";
  // Never change interfaces unless this really is a namespace of our own.
  ASSERT_FALSE(NetNs().empty());
  ASSERT_NE(NetNs(), parent) << "not in a private network namespace: refusing to create interfaces";

  if (NonLoopbackNames().empty()) {
    // A host with only "lo".
    EXPECT_EQ(PostToHandler(nc::NetworkGetInterfaceList), R"({"code":0,"data":{"list":[]},"msg":"success"})");
    auto usage = Post(nc::NetworkGetNetUsage);
    EXPECT_EQ(usage["data"]["receive_rate"], 0);
    EXPECT_EQ(usage["data"]["transmit_rate"], 0);
  }

  ASSERT_EQ(Ip({"link", "set", "lo", "up"}), "");
  if (auto e = Ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}); !e.empty())
    GTEST_SKIP() << "veth interfaces are not available: " << e;
  // No IPv6 on the traffic pair, so the kernel sends nothing of its own
  // (router solicitations, listener reports) across it during the window.
  for (auto dev : {"veth0", "veth1"}) {
    std::string p = std::string("/proc/sys/net/ipv6/conf/") + dev + "/disable_ipv6";
    if (access(p.c_str(), W_OK) == 0) WriteFile(p, "1");
  }
  for (auto args : std::vector<std::vector<std::string>>{
           {"addr", "add", "10.200.0.1/24", "dev", "veth0"},
           {"addr", "add", "10.200.1.2/24", "dev", "veth1"},
           {"link", "set", "veth0", "up"},
           {"link", "set", "veth1", "up"},
           {"neigh", "add", "10.200.0.9", "lladdr", HwAddr("veth1"), "dev", "veth0", "nud",
            "permanent"},
           // A second pair, left down: addresses of both families, one of
           // them a labelled alias.
           {"link", "add", "vd0", "type", "veth", "peer", "name", "vd1"},
           {"addr", "add", "10.201.0.1/24", "dev", "vd0"},
           {"addr", "add", "10.202.3.4/16", "dev", "vd0", "label", "vd0:al"},
       })
    ASSERT_EQ(Ip(args), "") << args[0] << " " << args[1];
  bool v6 = access("/proc/sys/net/ipv6", F_OK) == 0;
  if (v6) {
    ASSERT_EQ(Ip({"-6", "addr", "add", "fd00:0:0:0:0:0:0:0001/64", "dev", "vd0", "nodad"}), "");
  }

  auto names = NonLoopbackNames();
  for (auto n : {"veth0", "veth1", "vd0", "vd1"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;

  // The firewall route's reading of `ip link` ("veth0@veth1: ...") gives
  // the bare names, in the same order.
  auto links = kvz::network::service::getNetworkInterfaces();
  ASSERT_TRUE(links.ok()) << links.error().text();
  EXPECT_EQ(*links, names);

  auto traffic = TrafficDuringWindow();
  auto list = Post(nc::NetworkGetInterfaceList);
  traffic.join();
  EXPECT_EQ(list["code"], 0);
  EXPECT_EQ(list["msg"], "success");
  std::vector<std::string> listed;
  for (auto& e : list["data"]["list"]) {
    std::string n = e["name"];
    listed.push_back(n);
    if (n == "veth0") {
      EXPECT_EQ(e["ip"], "10.200.0.1/24");
      EXPECT_EQ(e["transmit_rate"], kRate);
      EXPECT_EQ(e["receive_rate"], 0);
    } else if (n == "veth1") {
      EXPECT_EQ(e["ip"], "10.200.1.2/24");
      EXPECT_EQ(e["receive_rate"], kRate);
      EXPECT_EQ(e["transmit_rate"], 0);
    } else if (n == "vd0") {
      EXPECT_EQ(e["ip"], v6 ? "10.201.0.1/24,10.202.3.4/16,fd00::1/64" : "10.201.0.1/24,10.202.3.4/16");
      EXPECT_EQ(e["receive_rate"], 0);
      EXPECT_EQ(e["transmit_rate"], 0);
    } else if (n == "vd1") {
      EXPECT_EQ(e["ip"], "");
    }
  }
  EXPECT_EQ(listed, names);  // the system's order, without "lo"

  traffic = TrafficDuringWindow();
  auto usage = Post(nc::NetworkGetNetUsage);
  traffic.join();
  EXPECT_EQ(usage["code"], 0);
  // Loopback traffic of the same window is not counted.
  EXPECT_EQ(usage["data"]["receive_rate"], kRate);
  EXPECT_EQ(usage["data"]["transmit_rate"], kRate);
}
