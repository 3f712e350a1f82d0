/*
 * Tests the firewall part of the network module at two levels: the parsers of firewall-cmd and ip
 * output, fed fixture text, and the routes and service calls, run against FakePrograms. A
 * FakePrograms object puts executables first on PATH that record the arguments of each call and
 * answer with canned output and exit status. Each test therefore sets its replies, calls
 * PutFirstOnPath or UseOnlyOnPath, posts a request, and then checks both the JSON reply and the
 * exact command sequence. Tests that change process-wide state, the configured server port or the
 * API record store, set it back at their end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/http/context.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "global/config.h"
#include "modules/network/controller/http/firewall.h"
#include "modules/network/service/firewall_service.h"
#include "tests/fakeprog/fake_programs.h"

using kvz::router::testing::PostToHandler;
namespace fs = kvz::network::service;
namespace fc = kvz::network::controller;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;
using kvz::tests::ReadFixture;
using Args = std::vector<std::string>;

namespace {
// Keeps only the argument list of each recorded call, in call order, so a test can compare whole
// command sequences.
std::vector<Args> ArgsOf(const FakePrograms& fake, const std::string& prog) {
  std::vector<Args> out;
  for (auto& c : fake.Calls(prog)) out.push_back(c.args);
  return out;
}
// This is the success reply of the routes that change the firewall; the read routes answer with
// msg "success" instead.
const std::string kOk = R"({"code":0,"data":{},"msg":"操作成功"})";

// A running daemon with the zones of get-active-zones.txt.
void RunningDaemon(FakePrograms& fake) {
  // Stubs every firewall-cmd call that the info and detail routes make for three active zones
  // (docker, public and trusted), giving each zone its interfaces and services and each service a
  // port fixture.
  fake.ReplyTo("firewall-cmd", {"--state"}, FakeReply::Out("running\n"));
  fake.ReplyTo("firewall-cmd", {"--get-active-zones"}, FakeReply::File(Fixture("firewall/get-active-zones.txt")));
  fake.ReplyTo("firewall-cmd", {"--zone=docker", "--list-interfaces"}, FakeReply::Out("docker0\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=public", "--list-interfaces"}, FakeReply::Out("eth0\n"));
  // A blank list gives the zone an empty interface string in the detail reply, and docker's blank
  // services list on the next line gives "services":[].
  fake.ReplyTo("firewall-cmd", {"--zone=trusted", "--list-interfaces"}, FakeReply::Out("\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=docker", "--list-services"}, FakeReply::Out("\n"));
  // ssh is listed twice here, but the detail reply has ssh, web, dhcpv6-client: the repeat is
  // dropped and first-seen order is kept.
  fake.ReplyTo("firewall-cmd", {"--zone=public", "--list-services"}, FakeReply::Out("ssh web dhcpv6-client ssh\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=trusted", "--list-services"}, FakeReply::Out("ssh\n"));
  for (auto s : {"ssh", "web", "dhcpv6-client"})
    fake.ReplyTo("firewall-cmd", {std::string("--info-service=") + s}, FakeReply::File(Fixture(std::string("firewall/info-service-") + s + ".txt")));
}
}  // namespace

// Indented detail lines under each zone are skipped, and a trailing marker such as "(default)" is
// cut from the name. Empty output gives no zones.
TEST(FirewallParse, ActiveZonesSkipTheirDetailLines) {
  EXPECT_EQ(fs::ParseActiveZoneNames(ReadFixture("firewall/get-active-zones.txt")), (Args{"docker", "public", "trusted"}));
  EXPECT_EQ(fs::ParseActiveZoneNames("public (default)\n  interfaces: eth0\n\n"), (Args{"public"}));
  EXPECT_TRUE(fs::ParseActiveZoneNames("").empty());
}

TEST(FirewallParse, ServicePortsSplitByProtocol) {
  // Entries are split by their /tcp or /udp suffix and each side is joined by ",". Here 9/sctp
  // fits neither side and is dropped.
  auto web = fs::SplitPortEntries("web", fs::ParseServicePorts(ReadFixture("firewall/info-service-web.txt")));
  EXPECT_EQ(web.tcp_port, "80,443,8000-8080");
  EXPECT_EQ(web.udp_port, "53");  // 9/sctp left out
  EXPECT_EQ(fs::ParseServicePorts(ReadFixture("firewall/info-service-ssh.txt")), (Args{"22/tcp"}));
  // Only the "ports:" line counts. An empty one gives no entries, and source-ports are ignored.
  EXPECT_TRUE(fs::ParseServicePorts("x\n  ports: \n  source-ports: 5/tcp\n").empty());
  // Entries without exactly one protocol suffix, "1/tcp/x" and "2", are dropped. That leaves udp
  // "3" and an empty tcp string.
  auto odd = fs::SplitPortEntries("x", {"1/tcp/x", "2", "3/udp"});
  EXPECT_EQ(odd.tcp_port, "");
  EXPECT_EQ(odd.udp_port, "3");
}

// An empty string gives no entries at all. Repeats are removed, keeping the first, and blanks
// inside entries are kept, so the two empty entries of the last input come back as one.
TEST(FirewallParse, RequestPortEntries) {
  EXPECT_TRUE(fs::PortEntries("").empty());
  EXPECT_EQ(fs::PortEntries("80,80,443"), (Args{"80", "443"}));
  EXPECT_EQ(fs::PortEntries("80, 443,,8080,"), (Args{"80", " 443", "", "8080"}));
}

TEST(FirewallParse, IpLinkNames) {
  // Each fixture's link names come back in the order ip lists them.
  EXPECT_EQ(fs::ParseIpLinkNames(ReadFixture("firewall/ip-link-veth.txt")), (Args{"eth0", "docker0", "wlan0"}));
  auto here = fs::ParseIpLinkNames(ReadFixture("firewall/ip-link.txt"));
  EXPECT_EQ(here, (Args{"ifb0", "ifb1", "eth0"}));
}

// Exit status 252 from --state counts as a stopped firewall, not as an error: info reports zero
// zones and detail an empty zone list.
TEST(FirewallRoutes, NotRunningIsNoFailure) {
  FakePrograms fake;
  fake.ReplyTo("firewall-cmd", {"--state"}, FakeReply::Err("not running\n", 252));
  fake.ReplyTo("firewall-cmd", {"--get-active-zones"}, FakeReply::Err("FirewallD is not running\n", 252));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkGetFirewallInfo), R"({"code":0,"data":{"zone_cnt":0,"enable":false},"msg":"success"})");
  EXPECT_EQ(PostToHandler(fc::NetworkGetFirewallDetail), R"({"code":0,"data":{"enable":false,"zone":[]},"msg":"success"})");
}

// Any other --state failure fails the route with its exit status, even though --get-active-zones
// still reports a stopped daemon.
TEST(FirewallRoutes, StateFailures) {
  FakePrograms fake;
  fake.ReplyTo("firewall-cmd", {"--get-active-zones"}, FakeReply::Err("FirewallD is not running\n", 252));
  fake.ReplyTo("firewall-cmd", {"--state"}, FakeReply::Err("Authorization failed.\n", 11));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkGetFirewallInfo), R"({"code":7,"data":{},"msg":"获取失败:exit status 11"})");

  // With no firewall-cmd reachable on PATH, the route reports that the program is not found.
  FakePrograms none;
  none.UseOnlyOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkGetFirewallDetail),
            R"({"code":7,"data":{},"msg":"获取失败:error: firewall-cmd not found. Please install firewall-cmd"})");
}

// Three active zones give zone_cnt 3, and detail lists the zones in the order --get-active-zones
// printed them.
TEST(FirewallRoutes, InfoAndDetailOfARunningDaemon) {
  FakePrograms fake;
  RunningDaemon(fake);
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkGetFirewallInfo), R"({"code":0,"data":{"zone_cnt":3,"enable":true},"msg":"success"})");
  EXPECT_EQ(PostToHandler(fc::NetworkGetFirewallDetail),
            R"({"code":0,"data":{"enable":true,"zone":[)"
            R"({"name":"docker","interface":"docker0","services":[]},)"
            R"({"name":"public","interface":"eth0","services":[{"name":"ssh","tcp_port":"22","udp_port":""},{"name":"web","tcp_port":"80,443,8000-8080","udp_port":"53"},{"name":"dhcpv6-client","tcp_port":"","udp_port":"546"}]},)"
            R"({"name":"trusted","interface":"","services":[{"name":"ssh","tcp_port":"22","udp_port":""}]}]},"msg":"success"})");
  // One zone whose services cannot be read fails the whole detail.
  FakePrograms broken;
  // This reply is set before RunningDaemon stubs the same call from its fixture. The failing
  // detail shows that this earlier reply is the one answered.
  broken.ReplyTo("firewall-cmd", {"--info-service=web"}, FakeReply::Err("Error: INVALID_SERVICE: web\n", 101));
  RunningDaemon(broken);
  broken.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkGetFirewallDetail), R"({"code":7,"data":{},"msg":"获取失败:exit status 101"})");
}

// The fake fails the fifth step, --add-source=, so the reply carries its exit status and no
// --reload follows. A missing description still produces --set-description= with an empty value.
TEST(FirewallRoutes, ZoneAddRunsItsSixStepsAndStopsAtAFailure) {
  FakePrograms fake;
  fake.ReplyWhen("firewall-cmd", {"--add-source="}, FakeReply::Err("Error: INVALID_ADDR\n", 1));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallZoneAdd, R"({"name":"lab","interfaces":"eth1"})"),
            R"({"code":7,"data":{},"msg":"获取失败:exit status 1"})");
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), (std::vector<Args>{
                                              {"--permanent", "--new-zone=lab"},
                                              {"--permanent", "--zone=lab", "--add-service=ssh"},
                                              {"--permanent", "--zone=lab", "--set-description="},
                                              {"--permanent", "--zone=lab", "--add-interface=eth1"},
                                              {"--permanent", "--zone=lab", "--add-source="},
                                          }));
  fake.ClearCalls("firewall-cmd");
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallZoneAdd, R"({"name":"lab","interfaces":"eth1","description":"-d x","allowed_addresses":"10.0.0.0/8"})"), kOk);
  auto calls = ArgsOf(fake, "firewall-cmd");
  ASSERT_EQ(calls.size(), 6u);
  // A description that starts with "-" and contains a blank stays a single argument.
  EXPECT_EQ(calls[2], (Args{"--permanent", "--zone=lab", "--set-description=-d x"}));
  EXPECT_EQ(calls[5], (Args{"--reload"}));
  // An empty object fails both required fields, which are reported in field order and joined by a
  // newline.
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallZoneAdd, "{}"),
            R"({"code":7,"data":{},"msg":"Key: 'NetworkFirewallZoneAddReq.name' Error:Field validation for 'name' failed on the 'required' tag)"
            "\\n"
            R"(Key: 'NetworkFirewallZoneAddReq.interfaces' Error:Field validation for 'interfaces' failed on the 'required' tag"})");
}

TEST(FirewallRoutes, ZoneDeleteChecksItsResultAndNeedsAName) {
  FakePrograms fake;
  // Delete names the zone before --permanent, the reverse of the other permanent commands.
  fake.ReplyTo("firewall-cmd", {"--delete-zone=nosuch", "--permanent"}, FakeReply::Err("Error: INVALID_ZONE: nosuch\n", 112));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallZoneDel, R"({"name":"nosuch"})"), R"({"code":7,"data":{},"msg":"获取失败:exit status 112"})");
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd").size(), 1u);  // no reload after a refused delete
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallZoneDel, R"({"name":"lab"})"), kOk);
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd").back(), (Args{"--reload"}));
  // A present but empty name fails the required check just as a missing one does.
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallZoneDel, R"({"name":""})"),
            R"({"code":7,"data":{},"msg":"Key: 'NetworkFirewallZoneDelReq.name' Error:Field validation for 'name' failed on the 'required' tag"})");
}

// Install gives a firewall-cmd that succeeds at every call, so only the command sequence is under
// test.
TEST(FirewallRoutes, ServiceAddAndDelete) {
  FakePrograms fake;
  fake.Install("firewall-cmd");
  fake.PutFirstOnPath();
  // tcp "80,80, 81" yields 80 once and " 81" with its blank. tcp ports are added before udp ports,
  // and the service is reloaded into existence before it joins the zone, with a second reload
  // after that.
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallSvrAdd, R"({"name":"app","zone":"public","tcp_ports":"80,80, 81","udp_ports":"53"})"), kOk);
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), (std::vector<Args>{
                                              {"--permanent", "--new-service=app", "--set-short=app"},
                                              {"--permanent", "--service=app", "--add-port=80/tcp"},
                                              {"--permanent", "--service=app", "--add-port= 81/tcp"},
                                              {"--permanent", "--service=app", "--add-port=53/udp"},
                                              {"--reload"},
                                              {"--permanent", "--zone=public", "--add-service=app"},
                                              {"--reload"},
                                          }));
  fake.ClearCalls("firewall-cmd");
  // Delete runs in the reverse order: leave the zone, delete the service, then reload once.
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallSvrDel, R"({"zone_name":"public","service_name":"app"})"), kOk);
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), (std::vector<Args>{
                                              {"--permanent", "--zone=public", "--remove-service=app"},
                                              {"--permanent", "--delete-service=app"},
                                              {"--reload"},
                                          }));

  FakePrograms refusing;
  // A refused zone join stops the add after the service is defined and reloaded. With no ports
  // given there are no --add-port calls, so there are three calls in all.
  refusing.ReplyWhen("firewall-cmd", {"--add-service=app"}, FakeReply::Err("Error: INVALID_ZONE\n", 112));
  refusing.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallSvrAdd, R"({"name":"app","zone":"nozone"})"),
            R"({"code":7,"data":{},"msg":"获取失败:exit status 112"})");
  EXPECT_EQ(ArgsOf(refusing, "firewall-cmd").size(), 3u);  // defined, reloaded, not in the zone
}

// Names that begin with "-" stay values: each one stands inside an option
// of the form --name=value, whichever way the operation is reached.
TEST(FirewallRoutes, NamesStartingWithADashStayValues) {
  FakePrograms fake;
  fake.Install("firewall-cmd");
  fake.PutFirstOnPath();
  // Each case calls one service function directly and expects every dash-led name to sit inside a
  // --name=value argument. The lambdas turn each result into a Status so that one loop covers all
  // cases.
  struct Case {
    const char* what;
    std::function<kvz::Status()> run;
    std::vector<Args> want;
  } cases[] = {
      {"zone services", [] { return fs::getZoneServicesPorts("--help").ok() ? kvz::Status() : kvz::Error("x"); },
       {{"--zone=--help", "--list-services"}}},
      {"service ports", [] { return fs::getServicePorts("-x").ok() ? kvz::Status() : kvz::Error("x"); },
       {{"--info-service=-x"}}},
      {"zone interfaces", [] { return fs::getInterfacesForZone("-z").ok() ? kvz::Status() : kvz::Error("x"); },
       {{"--zone=-z", "--list-interfaces"}}},
      {"zone add", [] { return fs::addCustomFirewallZone("-z", "-d", "-i", "-s"); },
       {{"--permanent", "--new-zone=-z"},
        {"--permanent", "--zone=-z", "--add-service=ssh"},
        {"--permanent", "--zone=-z", "--set-description=-d"},
        {"--permanent", "--zone=-z", "--add-interface=-i"},
        {"--permanent", "--zone=-z", "--add-source=-s"},
        {"--reload"}}},
      {"zone del", [] { return fs::deleteFirewallZone("--reload"); }, {{"--delete-zone=--reload", "--permanent"}, {"--reload"}}},
      {"service add", [] { return fs::NetworkFirewallSvrAdd({"-s", "-z", "-1", "-2"}); },
       {{"--permanent", "--new-service=-s", "--set-short=-s"},
        {"--permanent", "--service=-s", "--add-port=-2/tcp"},
        {"--permanent", "--service=-s", "--add-port=-1/udp"},
        {"--reload"},
        {"--permanent", "--zone=-z", "--add-service=-s"},
        {"--reload"}}},
      {"service del", [] { return fs::removeServiceFromZone("-z", "--permanent"); },
       {{"--permanent", "--zone=-z", "--remove-service=--permanent"},
        {"--permanent", "--delete-service=--permanent"},
        {"--reload"}}},
  };
  // Calls are cleared for each case, so each comparison sees only that case's commands. In
  // "service add" the fields fill in declaration order (name, zone, udp_ports, tcp_ports), so "-2"
  // is the tcp port and is added first.
  for (const auto& c : cases) {
    fake.ClearCalls("firewall-cmd");
    EXPECT_TRUE(c.run().ok()) << c.what;
    EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), c.want) << c.what;
  }
}

// A bad port list is refused before the service is defined, so it never
// leaves a half-built service behind.
TEST(FirewallRoutes, EmptyOrBlankPortEntriesAreRefusedBeforeAnyRun) {
  FakePrograms fake;
  fake.Install("firewall-cmd");
  fake.PutFirstOnPath();
  // Each body has one entry that is empty or only blanks. The error names the field and quotes the
  // entry, escaped as JSON.
  struct Case {
    const char* body;
    const char* msg;
  } cases[] = {
      {R"({"name":"app","zone":"public","tcp_ports":"80,"})", R"(获取失败:tcp_ports: empty port entry \"\")"},
      {R"({"name":"app","zone":"public","tcp_ports":"80,,81"})", R"(获取失败:tcp_ports: empty port entry \"\")"},
      {R"({"name":"app","zone":"public","tcp_ports":"80","udp_ports":" "})", R"(获取失败:udp_ports: empty port entry \" \")"},
      {R"({"name":"app","zone":"public","udp_ports":"53,\t"})", R"(获取失败:udp_ports: empty port entry \"\t\")"},
      {R"({"name":"app","zone":"public","udp_ports":","})", R"(获取失败:udp_ports: empty port entry \"\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PostToHandler(fc::NetworkFirewallSvrAdd, c.body), std::string(R"({"code":7,"data":{},"msg":")") + c.msg + "\"}")
        << c.body;
  }
  // Called directly, udp "" gives no entries and passes, while tcp "80, " holds the blank entry "
  // " and is refused. Neither this call nor the HTTP ones before it ran firewall-cmd.
  auto st = fs::NetworkFirewallSvrAdd({"app", "public", "", "80, "});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "tcp_ports: empty port entry \" \"");
  EXPECT_TRUE(fake.Calls("firewall-cmd").empty());
  // An entry with a blank beside a port is not blank: it reaches the daemon.
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallSvrAdd, R"({"name":"app","zone":"public","tcp_ports":"80, 81"})"), kOk);
}

TEST(FirewallRoutes, StartOpensOurPortAndReportsEveryStep) {
  // The configured port 8889 is the one opened, as 8889/tcp in zone public, after systemctl starts
  // firewalld.
  kvz::global::ChangeConfig([](kvz::config::Server& s) { s.System.Addr = 8889; });
  FakePrograms fake;
  fake.Install("systemctl");
  fake.Install("firewall-cmd");
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkStartFirewall), kOk);
  EXPECT_EQ(ArgsOf(fake, "systemctl"), (std::vector<Args>{{"start", "firewalld"}}));
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"),
            (std::vector<Args>{{"--permanent", "--zone=public", "--add-port=8889/tcp"}, {"--reload"}}));

  // A reload exit status of 1 with no error text fails the start route with the wrapped exit
  // status.
  fake.ReplyWhen("firewall-cmd", {"--reload"}, FakeReply::Out("", 1));
  EXPECT_EQ(PostToHandler(fc::NetworkStartFirewall), R"({"code":7,"data":{},"msg":"获取失败:无法启动 firewalld 服务: exit status 1"})");
  // Now systemctl start fails with status 5, and that start failure is the one the reply reports.
  fake.ReplyTo("systemctl", {"start", "firewalld"}, FakeReply::Err("Failed to start firewalld.service: Unit firewalld.service not found.\n", 5));
  fake.ReplyTo("systemctl", {"stop", "firewalld"}, FakeReply::Out("", 5));
  EXPECT_EQ(PostToHandler(fc::NetworkStartFirewall), R"({"code":7,"data":{},"msg":"获取失败:无法启动 firewalld 服务: exit status 5"})");
  // Stop fails on its own systemctl stop reply and is wrapped the same way.
  EXPECT_EQ(PostToHandler(fc::NetworkStopFirewallUnused), R"({"code":7,"data":{},"msg":"获取失败:无法停止 firewalld 服务: exit status 5"})");

  FakePrograms none;
  none.UseOnlyOnPath();
  // The wrapped start error keeps the platform's own text.
  EXPECT_EQ(PostToHandler(fc::NetworkStopFirewallUnused),
            R"({"code":7,"data":{},"msg":"获取失败:无法停止 firewalld 服务: exec: \"systemctl\": executable file not found in $PATH"})");
  // Sets the port to 0 for the tests that run after this one in the same process.
  kvz::global::ChangeConfig([](kvz::config::Server& s) { s.System.Addr = 0; });
}

// Unused means listed by ip link but not by firewall-cmd --list-interfaces. Of eth0, docker0 and
// wlan0, only eth0 is in use.
TEST(FirewallRoutes, UnusedInterfaces) {
  FakePrograms fake;
  fake.ReplyTo("ip", {"link"}, FakeReply::File(Fixture("firewall/ip-link-veth.txt")));
  fake.ReplyTo("firewall-cmd", {"--list-interfaces"}, FakeReply::Out("eth0\n"));
  fake.PutFirstOnPath();
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallUnusedInterface), R"({"code":0,"data":{"list":["docker0","wlan0"]},"msg":"success"})");
  FakePrograms all;
  all.ReplyTo("ip", {"link"}, FakeReply::File(Fixture("firewall/ip-link-veth.txt")));
  all.ReplyTo("firewall-cmd", {"--list-interfaces"}, FakeReply::Out("eth0 docker0 wlan0\n"));
  all.PutFirstOnPath();
  // When every interface is in use, the list is null rather than [].
  EXPECT_EQ(PostToHandler(fc::NetworkFirewallUnusedInterface), R"({"code":0,"data":{"list":null},"msg":"success"})");
}

// A fake record store captures each route's path and texts in order, and the previous store is
// restored at the end.
TEST(FirewallRoutes, RegisteredInOrderWithTheirTexts) {
  using namespace kvz::router::testing;
  TestRoutes routes;
  auto store = std::make_shared<FakeStore>();
  auto prev = kvz::router::SetApiRecordStore(store);
  fc::registerFirewallRouters();
  kvz::router::testing::ExpectRecorded(*store, {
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
  FakePrograms fake;
  fake.ReplyTo("firewall-cmd", {"--state"}, FakeReply::Err("not running\n", 252));
  fake.ReplyTo("firewall-cmd", {"--get-active-zones"}, FakeReply::Err("FirewallD is not running\n", 252));
  fake.PutFirstOnPath();
  // When the router serves the route, the reply is prefixed with the HTTP status 200.
  EXPECT_EQ(routes.Serve("POST", "/network/firewall/info"), R"(200 {"code":0,"data":{"zone_cnt":0,"enable":false},"msg":"success"})");
  kvz::router::SetApiRecordStore(prev);
}
