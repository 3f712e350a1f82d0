// The network, overview and storage adapters through an in-process server,
// over fake host programs and fixture host trees, and every RPC of the six
// services answered by its adapter. No test changes this machine's name,
// time, firewall or power state: every program that would is a fake.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "global/config.h"
#include "modules/account/entry.h"
#include "modules/account/host_root_testing.h"
#include "modules/account/rpc/account_base.h"
#include "modules/journal/entry.h"
#include "modules/journal/rpc/journal_base.h"
#include "modules/network/controller/rpc/network_rpc.h"
#include "modules/network/entry.h"
#include "modules/network/service/network_service.h"
#include "modules/overview/controller/rpc/overview_rpc.h"
#include "modules/overview/entry.h"
#include "modules/overview/service/overview_service.h"
#include "modules/services/entry.h"
#include "modules/services/rpc/services_base.h"
#include "modules/storage/controller/rpc/storage_rpc.h"
#include "modules/storage/entry.h"
#include "tests/fakeprog/fake_programs.h"
#include "tests/rpc/rpc_testing.h"
#include "utils/process.h"

namespace fs = std::filesystem;
using kvz::rpctest::InProcess;
using kvz::tests::FakePrograms;
using kvz::tests::FakeReply;
using kvz::tests::Fixture;
using Args = std::vector<std::string>;
using Empty = google::protobuf::Empty;

namespace {

// Gathers the argument vector of each recorded call of one program, in the order the calls were
// recorded. Calls to other programs are left out, so a test can compare the whole sequence for one
// program in a single EXPECT_EQ.
std::vector<Args> ArgsOf(const FakePrograms& fake, const std::string& prog) {
  std::vector<Args> out;
  for (auto& c : fake.Calls(prog)) out.push_back(c.args);
  return out;
}

// Operation failures reach the client as UNKNOWN, with the operation's own text as the whole
// message. The message is compared in full, so any added prefix or suffix fails the check.
void ExpectOperationError(const grpc::Status& st, const std::string& text) {
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN) << st.error_message();
  EXPECT_EQ(st.error_message(), text);
}

// The exact text an operation returns when a program is absent from the search path. Tests pair it
// with fakes installed by UseOnlyOnPath that lack that program.
std::string NotFound(const std::string& p) { return "exec: \"" + p + "\": executable file not found in $PATH"; }

// Whole seconds since the epoch. Tests place a reply's timestamp between a reading taken before
// the call and one taken after it, so no tolerance is needed.
int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A writable copy of a fixture host tree as the host root while it lives.
class HostTree {
 public:
  // mkdtemp rewrites its template in place, so the template must be a writable array and not a
  // string literal. An empty fixture name gives an empty tree. The overview host root points at
  // the copy until the destructor runs.
  explicit HostTree(const std::string& fixture = "overview/host") {
    char tmpl[] = "/tmp/kvz-rpc-host-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    if (!fixture.empty()) fs::copy(Fixture(fixture), dir_, fs::copy_options::recursive);
    kvz::overview::service::SetHostRoot(dir_);
  }
  // The host root is reset before the tree is removed, so later code never reads a deleted
  // directory. The error_code overload of remove_all keeps a failure from throwing out of the
  // destructor.
  ~HostTree() {
    kvz::overview::service::SetHostRoot("");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Prefixes an absolute host path with the tree's directory, so "/etc/hostname" maps into the
  // copy. The argument must start with "/" because no separator is added.
  std::string Path(const std::string& abs) const { return dir_ + abs; }

 private:
  // Directory created by mkdtemp; it owns the copied fixture for the object's lifetime.
  std::string dir_;
};

// A byte-counter file that does not move between the two readings.
class StillCounters {
 public:
  // The file name carries the process id, so separate test processes never share a file. The file
  // holds one loopback line and never changes, so two readings give equal counts and every
  // computed rate is 0.
  StillCounters() {
    path_ = ::testing::TempDir() + "/rpc_net_dev." + std::to_string(::getpid());
    std::ofstream(path_) << "Inter-|   Receive\n face |bytes\n    lo: 5 0 0 0 0 0 0 0 5 0 0 0 0 0 0 0\n";
    kvz::network::service::SetCountersFile(path_);
  }
  // The counters path is cleared before the file is deleted, so no later reading opens the removed
  // file.
  ~StillCounters() {
    kvz::network::service::SetCountersFile("");
    std::remove(path_.c_str());
  }

 private:
  // Counters file written in the constructor and deleted in the destructor.
  std::string path_;
};

}  // namespace

// ---- network ----

class NetworkRpc : public ::testing::Test {
 protected:
  // srv_ is declared before stub_, and members are built in declaration order, so the channel
  // exists when the stub is made from it.
  InProcess srv_{kvz::network::instance()};
  std::unique_ptr<rpc::NetworkService::Stub> stub_ = rpc::NetworkService::NewStub(srv_.channel());
};

// StillCounters must outlive both usage RPCs so that the rates read as 0. The final error case
// changes the counters path itself, and the destructor later resets it.
TEST_F(NetworkRpc, UsageAndInterfaces) {
  StillCounters still;
  const int64_t before = NowUnix();
  std::string bytes;
  // Raw sends empty request bytes and returns the reply still serialized. The wire bytes can then
  // be checked directly as well as parsed.
  ASSERT_TRUE(srv_.Raw("/rpc.NetworkService/NetworkGetNetUsage", "", &bytes).ok());
  rpc::NetworkNetUsage usage;
  ASSERT_TRUE(usage.ParseFromString(bytes));
  EXPECT_GE(usage.now(), before);
  EXPECT_LE(usage.now(), NowUnix());
  // No traffic: the rates are 0 and field 2 is still written, empty.
  EXPECT_TRUE(usage.has_network_rate());
  // Searches the raw reply for the two-byte encoding of that field with zero length.
  EXPECT_NE(bytes.find(std::string("\x12\x00", 2)), std::string::npos);

  grpc::ClientContext ctx;
  rpc::NetworkInterfaceListRes list;
  ASSERT_TRUE(stub_->NetworkGetInterfaceList(&ctx, Empty(), &list).ok());
  // The expected list comes straight from the service with "lo" removed. The loop compares by
  // index, so the adapter must keep the service's order and drop only loopback.
  auto want = *kvz::network::service::ListInterfaces();
  std::vector<std::string> names;
  for (const auto& i : want)
    if (i.name != "lo") names.push_back(i.name);
  ASSERT_EQ(list.list_size(), static_cast<int>(names.size()));
  for (int i = 0; i < list.list_size(); ++i) {
    EXPECT_EQ(list.list(i).name(), names[i]);
    // 0 because the counters file never changes between the two readings.
    EXPECT_EQ(list.list(i).receive_rate(), 0.0f);
  }

  // A missing counters file yields the open error text unchanged as the RPC message.
  kvz::network::service::SetCountersFile("/nonexistent-kvz/net/dev");
  grpc::ClientContext c2;
  ExpectOperationError(stub_->NetworkGetNetUsage(&c2, Empty(), &usage),
                       "open /nonexistent-kvz/net/dev: No such file or directory");
}

namespace {
// Scripted replies for a running daemon with three active zones. Public lists "ssh" twice, and the
// detail test expects three services, so the duplicate is dropped while first-seen order is kept.
// Each distinct service has its info fixture.
void RunningDaemon(FakePrograms& fake) {
  fake.ReplyTo("firewall-cmd", {"--state"}, FakeReply::Out("running\n"));
  fake.ReplyTo("firewall-cmd", {"--get-active-zones"}, FakeReply::File(Fixture("firewall/get-active-zones.txt")));
  fake.ReplyTo("firewall-cmd", {"--zone=docker", "--list-interfaces"}, FakeReply::Out("docker0\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=public", "--list-interfaces"}, FakeReply::Out("eth0\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=trusted", "--list-interfaces"}, FakeReply::Out("\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=docker", "--list-services"}, FakeReply::Out("\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=public", "--list-services"}, FakeReply::Out("ssh web dhcpv6-client ssh\n"));
  fake.ReplyTo("firewall-cmd", {"--zone=trusted", "--list-services"}, FakeReply::Out("ssh\n"));
  for (std::string s : {"ssh", "web", "dhcpv6-client"})
    fake.ReplyTo("firewall-cmd", {"--info-service=" + s}, FakeReply::File(Fixture("firewall/info-service-" + s + ".txt")));
}
}  // namespace

TEST_F(NetworkRpc, FirewallReads) {
  // Both queries exit 252. The info RPC still succeeds, and every field stays at its default.
  FakePrograms stopped;
  stopped.ReplyTo("firewall-cmd", {"--state"}, FakeReply::Err("not running\n", 252));
  stopped.ReplyTo("firewall-cmd", {"--get-active-zones"}, FakeReply::Err("FirewallD is not running\n", 252));
  stopped.UseOnlyOnPath();
  // bytes starts as "x", so the equality below shows that Raw replaced it with an empty reply.
  std::string bytes = "x";
  ASSERT_TRUE(srv_.Raw("/rpc.NetworkService/NetworkGetFirewallInfo", "", &bytes).ok());
  EXPECT_EQ(bytes, "");  // zone_cnt 0 and enable false: nothing on the wire

  FakePrograms fake;
  RunningDaemon(fake);
  fake.UseOnlyOnPath();
  grpc::ClientContext c1;
  rpc::NetworkFirewallInfoRes info;
  ASSERT_TRUE(stub_->NetworkGetFirewallInfo(&c1, Empty(), &info).ok());
  // Three zones, matching the fixture of active zones.
  EXPECT_EQ(info.zone_cnt(), 3);
  EXPECT_TRUE(info.enable());

  grpc::ClientContext c2;
  rpc::NetworkFirewallDetailRes d;
  ASSERT_TRUE(stub_->NetworkGetFirewallDetail(&c2, Empty(), &d).ok());
  EXPECT_TRUE(d.enable());
  ASSERT_EQ(d.zone_size(), 3);
  // Zones come in the order docker, public, trusted. Docker lists no services, so its list is
  // empty rather than holding one blank name.
  EXPECT_EQ(d.zone(0).name(), "docker");
  EXPECT_EQ(d.zone(0).interface(), "docker0");
  EXPECT_EQ(d.zone(0).services_size(), 0);
  const auto& pub = d.zone(1);
  EXPECT_EQ(pub.name(), "public");
  // Four names are listed, but only three distinct services remain.
  ASSERT_EQ(pub.services_size(), 3);
  EXPECT_EQ(pub.services(1).name(), "web");
  // Port text is taken from the service info fixture as listed, ranges included.
  EXPECT_EQ(pub.services(1).tcp_port(), "80,443,8000-8080");
  EXPECT_EQ(pub.services(1).udp_port(), "53");
  EXPECT_EQ(pub.services(2).name(), "dhcpv6-client");
  EXPECT_EQ(pub.services(2).udp_port(), "546");

  // One zone's service that cannot be read fails the whole RPC.
  FakePrograms broken;
  // This reply is registered before RunningDaemon registers its own reply for the same arguments.
  // The expected failure relies on the earlier registration being the one used.
  broken.ReplyTo("firewall-cmd", {"--info-service=web"}, FakeReply::Err("Error: INVALID_SERVICE: web\n", 101));
  RunningDaemon(broken);
  broken.UseOnlyOnPath();
  grpc::ClientContext c3;
  // Only the exit status reaches the message. The daemon's stderr text does not.
  ExpectOperationError(stub_->NetworkGetFirewallDetail(&c3, Empty(), &d), "exit status 101");

  FakePrograms links;
  // Unused means links from ip link that the firewall does not list. eth0 is listed, so docker0
  // and wlan0 remain, and no other link in the fixture appears.
  links.ReplyTo("ip", {"link"}, FakeReply::File(Fixture("firewall/ip-link-veth.txt")));
  links.ReplyTo("firewall-cmd", {"--list-interfaces"}, FakeReply::Out("eth0\n"));
  links.UseOnlyOnPath();
  grpc::ClientContext c4;
  rpc::NetworkFirewallUnusedInterfaceRes unused;
  ASSERT_TRUE(stub_->NetworkFirewallUnusedInterface(&c4, Empty(), &unused).ok());
  EXPECT_EQ(Args(unused.list().begin(), unused.list().end()), (Args{"docker0", "wlan0"}));
  FakePrograms all;
  all.ReplyTo("ip", {"link"}, FakeReply::File(Fixture("firewall/ip-link-veth.txt")));
  // Every candidate link is assigned, so the list is empty and nothing is written on the wire.
  all.ReplyTo("firewall-cmd", {"--list-interfaces"}, FakeReply::Out("eth0 docker0 wlan0\n"));
  all.UseOnlyOnPath();
  ASSERT_TRUE(srv_.Raw("/rpc.NetworkService/NetworkFirewallUnusedInterface", "", &bytes).ok());
  EXPECT_EQ(bytes, "");
}

TEST_F(NetworkRpc, FirewallChanges) {
  FakePrograms fake;
  // Installed with no scripted reply. The test treats each call of these as a success with no
  // output.
  fake.Install("firewall-cmd");
  fake.Install("systemctl");
  fake.UseOnlyOnPath();
  Empty e;
  using S = rpc::NetworkService::Stub;

  rpc::NetworkFirewallZoneAddReq zone;
  zone.set_name("lab");
  zone.set_description("-d x");
  zone.set_interfaces("eth1");
  zone.set_allowed_addresses("10.0.0.0/8");
  // Each step is a separate permanent call, and one reload comes last. ssh is added to every new
  // zone. The description stays inside the "--set-description=" argument even though it starts
  // with "-".
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::NetworkFirewallZoneAdd, zone, &e).ok());
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), (std::vector<Args>{
                                              {"--permanent", "--new-zone=lab"},
                                              {"--permanent", "--zone=lab", "--add-service=ssh"},
                                              {"--permanent", "--zone=lab", "--set-description=-d x"},
                                              {"--permanent", "--zone=lab", "--add-interface=eth1"},
                                              {"--permanent", "--zone=lab", "--add-source=10.0.0.0/8"},
                                              {"--reload"},
                                          }));
  fake.ClearCalls("firewall-cmd");

  rpc::NetworkFirewallSvrAddReq svc;
  svc.set_name("app");
  svc.set_zone("public");
  // "80,80,81" yields ports 80 and 81 once each. The service is created and reloaded before the
  // zone is given it, so this RPC holds two reloads.
  svc.set_tcp_ports("80,80,81");
  svc.set_udp_ports("53");
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::NetworkFirewallSvrAdd, svc, &e).ok());
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), (std::vector<Args>{
                                              {"--permanent", "--new-service=app", "--set-short=app"},
                                              {"--permanent", "--service=app", "--add-port=80/tcp"},
                                              {"--permanent", "--service=app", "--add-port=81/tcp"},
                                              {"--permanent", "--service=app", "--add-port=53/udp"},
                                              {"--reload"},
                                              {"--permanent", "--zone=public", "--add-service=app"},
                                              {"--reload"},
                                          }));
  fake.ClearCalls("firewall-cmd");

  rpc::NetworkFirewallSvrDelReq del;
  // The service is removed from the zone before it is deleted, and one reload ends the sequence.
  del.set_zone_name("public");
  del.set_service_name("app");
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::NetworkFirewallSvrDel, del, &e).ok());
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), (std::vector<Args>{
                                              {"--permanent", "--zone=public", "--remove-service=app"},
                                              {"--permanent", "--delete-service=app"},
                                              {"--reload"},
                                          }));
  fake.ClearCalls("firewall-cmd");

  // The reply is keyed on "--delete-zone=nosuch" followed by "--permanent", so it matches only if
  // the module passes the arguments in that order. Exit status 112 becomes the message.
  fake.ReplyTo("firewall-cmd", {"--delete-zone=nosuch", "--permanent"}, FakeReply::Err("Error: INVALID_ZONE: nosuch\n", 112));
  rpc::NetworkFirewallZoneDelReq zdel;
  zdel.set_name("nosuch");
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::NetworkFirewallZoneDel, zdel, &e), "exit status 112");
  zdel.set_name("lab");
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::NetworkFirewallZoneDel, zdel, &e).ok());
  // A successful zone deletion ends with a reload.
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd").back(), (Args{"--reload"}));
  fake.ClearCalls("firewall-cmd");

  // With System.Addr at 8889, starting the firewall also opens that port as TCP in the public
  // zone. The value is reset to 0 after the failure cases, so later code sees no port.
  kvz::global::ChangeConfig([](kvz::config::Server& s) { s.System.Addr = 8889; });
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::NetworkFirewallStart, Empty(), &e).ok());
  EXPECT_EQ(ArgsOf(fake, "systemctl"), (std::vector<Args>{{"start", "firewalld"}}));
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"),
            (std::vector<Args>{{"--permanent", "--zone=public", "--add-port=8889/tcp"}, {"--reload"}}));
  // These replies apply only to these exact arguments, replacing the silent success of the
  // installed fake: exit 5 with no output.
  fake.ReplyTo("systemctl", {"start", "firewalld"}, FakeReply::Out("", 5));
  fake.ReplyTo("systemctl", {"stop", "firewalld"}, FakeReply::Out("", 5));
  // The module's own texts, Chinese included, with no "获取失败:" in front.
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::NetworkFirewallStart, Empty(), &e),
                       "无法启动 firewalld 服务: exit status 5");
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::NetworkFirewallStop, Empty(), &e),
                       "无法停止 firewalld 服务: exit status 5");
  kvz::global::ChangeConfig([](kvz::config::Server& s) { s.System.Addr = 0; });

  rpc::NetworkHelloRequest hello;
  rpc::NetworkHelloReply hi;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::NetworkSayHello, hello, &hi).ok());
  // The request's name is empty, so the reply is the greeting word and a trailing space.
  EXPECT_EQ(hi.message(), "hello ");
}

// ---- overview ----

class OverviewRpc : public ::testing::Test {
 protected:
  InProcess srv_{kvz::overview::instance()};
  std::unique_ptr<rpc::OverViewService::Stub> stub_ = rpc::OverViewService::NewStub(srv_.channel());
};

// Only "last" is faked. PutFirstOnPath puts fakes ahead of the real programs, so anything not
// faked still runs for real.
TEST_F(OverviewRpc, BaseInfoAndTheZeroLoginTime) {
  HostTree host;
  FakePrograms fake;
  // Output with no login line, only the wtmp footer, so no login is parsed.
  fake.Reply("last", FakeReply::Out("\nwtmp begins Mon Dec  1 00:00:00 2025\n"));
  fake.PutFirstOnPath();
  grpc::ClientContext ctx;
  rpc::OverviewBaseInfo b;
  ASSERT_TRUE(stub_->OverviewGetBaseInfo(&ctx, Empty(), &b).ok());
  // Compared with what the service itself reads, since the host name depends on the machine.
  EXPECT_EQ(b.hostname(), *kvz::overview::service::getHostname());
  // Both values come from files in the copied fixture tree.
  EXPECT_EQ(b.system_name(), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(b.motd(), "Welcome to the test host.");
  // No login read: still present, with the zero time in Unix seconds.
  ASSERT_TRUE(b.has_last_login_info());
  EXPECT_EQ(b.last_login_info().login_time(), -62135596800);
  EXPECT_EQ(b.last_login_info().login_ip(), "");
  EXPECT_EQ(b.last_login_info().terminal(), "");

  FakePrograms logged;
  // One login line holding user, terminal, address and start time. The line has no year, so the
  // test only asserts a lower bound on the parsed time.
  logged.Reply("last", FakeReply::Out("root     pts/0        192.0.2.7        Mon Dec 14 06:00   still logged in\n"));
  logged.PutFirstOnPath();
  grpc::ClientContext c2;
  ASSERT_TRUE(stub_->OverviewGetBaseInfo(&c2, Empty(), &b).ok());
  EXPECT_EQ(b.last_login_info().login_ip(), "192.0.2.7");
  EXPECT_EQ(b.last_login_info().terminal(), "pts/0");
  EXPECT_GT(b.last_login_info().login_time(), 1700000000);

  // Without os-release the RPC fails. The message lacks the "获取失败" prefix, so the adapter passes
  // the operation's text as it stands.
  fs::remove(host.Path("/etc/os-release"));
  grpc::ClientContext c3;
  rpc::OverviewBaseInfo none;
  grpc::Status st = stub_->OverviewGetBaseInfo(&c3, Empty(), &none);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(st.error_message().find("获取失败"), std::string::npos) << st.error_message();
}

TEST_F(OverviewRpc, UsageFigures) {
  HostTree host;
  FakePrograms fake;
  fake.Reply("mpstat", FakeReply::File(Fixture("overview/mpstat.txt")));
  // More processors than 32 bits hold: only the low 32 bits stay.
  fake.Reply("nproc", FakeReply::Out("4294967298\n"));
  fake.Reply("free", FakeReply::File(Fixture("overview/free.txt")));
  fake.Reply("iostat", FakeReply::File(Fixture("overview/iostat.txt")));
  fake.PutFirstOnPath();
  using S = rpc::OverViewService::Stub;

  rpc::OverviewSystemUsage u;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverviewGetSystemUsage, Empty(), &u).ok());
  EXPECT_EQ(u.cpu_info().cores(), 2);
  // Exact equality, so the figure parsed from the mpstat fixture must reach the client unchanged.
  EXPECT_EQ(u.cpu_info().usage(), 38.37);
  EXPECT_EQ(u.memory_info().total_capacity(), 24681472);
  EXPECT_EQ(u.memory_info().usage(), 1197056);

  const int64_t before = NowUnix();
  rpc::OverviewCpuUsage cpu;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewGetCpuUsage, Empty(), &cpu).ok());
  EXPECT_EQ(cpu.overview_cpu_info().cores(), 2);
  EXPECT_EQ(cpu.overview_cpu_info().usage(), 38.37);
  rpc::OverviewMemoryUsage mem;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewGetMemoryUsage, Empty(), &mem).ok());
  EXPECT_EQ(mem.overview_memory_info().total_capacity(), 24681472);
  rpc::OverviewDiskUsage disk;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewGetDiskUsage, Empty(), &disk).ok());
  // 64-bit figures stay 64-bit here.
  EXPECT_EQ(disk.overview_disk_rate().read_rate(), 1747.95);
  EXPECT_EQ(disk.overview_disk_rate().write_rate(), 2230.66);
  rpc::OverviewNetUsage net;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewGetNetUsage, Empty(), &net).ok());
  // The sub-message is present even though its rate is 0.
  EXPECT_TRUE(net.has_overview_network_rate());
  EXPECT_EQ(net.overview_network_rate().receive_rate(), 0);
  // Each reply is stamped with the time of its own call, inside the window opened before the first
  // call.
  for (int64_t now : {cpu.now(), mem.now(), disk.now(), net.now()}) {
    EXPECT_GE(now, before);
    EXPECT_LE(now, NowUnix());
  }

  FakePrograms none;
  // Nothing is on the path. The disk RPC fails on iostat. The system RPC fails on mpstat, so
  // mpstat is the first program that RPC needs.
  none.UseOnlyOnPath();
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::OverViewGetDiskUsage, Empty(), &disk),
                       NotFound("iostat"));
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::OverviewGetSystemUsage, Empty(), &u),
                       NotFound("mpstat"));
}

TEST_F(OverviewRpc, HardwareAndConfiguration) {
  HostTree host;
  FakePrograms fake;
  fake.Reply("uptime", FakeReply::Out("up 3 days, 2 hours, 5 minutes\n"));
  // uname has separate replies for -o and -r, so each field shows which flag it was read with.
  fake.ReplyTo("uname", {"-o"}, FakeReply::Out("GNU/Linux\n"));
  fake.ReplyTo("uname", {"-r"}, FakeReply::Out("6.1.0-13-amd64\n"));
  fake.Reply("lspci", FakeReply::File(Fixture("overview/lspci.txt")));
  fake.Reply("dmidecode", FakeReply::File(Fixture("overview/dmidecode.txt")));
  fake.Reply("date", FakeReply::Out("2026-12-15 14:05:09\n"));
  fake.Reply("timedatectl", FakeReply::Out("UTC\n"));
  fake.Reply("ssh-keygen", FakeReply::Out("3072 SHA256:abcdefg root@testhost (RSA)\n"));
  fake.PutFirstOnPath();  // `cat` is the real one, reading the fixture's machine id
  using S = rpc::OverViewService::Stub;

  rpc::OverviewSystemHardware hw;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverviewGetSystemHardware, Empty(), &hw).ok());
  EXPECT_EQ(hw.system_model(), "Standard PC (Q35 + ICH9, 2009)");
  EXPECT_EQ(hw.asset_tag(), "SN-0042");
  // Read with the real cat from the fixture tree's machine id file.
  EXPECT_EQ(hw.machine_id(), "0123456789abcdef0123456789abcdef");

  rpc::OverviewSystemHardwareDetail d;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverviewGetSystemHardwareDetail, Empty(), &d).ok());
  // The fields are compared as one vector, so a mismatch prints every field at once.
  EXPECT_EQ(Args({d.uptime(), d.system_type(), d.system_version(), d.bios(), d.bios_version(), d.bios_release_date(),
                  d.cpu_model()}),
            Args({"up 3 days, 2 hours, 5 minutes", "GNU/Linux", "6.1.0-13-amd64", "SeaBIOS", "rel-1.16.2-0",
                  "04/01/2014", "Intel(R) Xeon(R) Platinum 8480C"}));
  ASSERT_GT(d.pci_device_size(), 0);
  EXPECT_EQ(d.pci_device(0).class_(), "Host bridge");
  EXPECT_EQ(d.pci_device(0).description(), "Intel Corporation Device [8086:0d57]");
  EXPECT_EQ(d.pci_device(0).slot(), "00:00.0");
  ASSERT_GT(d.memory_size(), 1);
  // Topology and status are empty for this module in the fixture's dmidecode output.
  EXPECT_EQ(Args({d.memory(0).id(), d.memory(0).topology(), d.memory(0).type(), d.memory(0).size(),
                  d.memory(0).status(), d.memory(0).rank(), d.memory(0).speed()}),
            Args({"DIMM A", "", "DDR4", "16 GB", "", "2", "3200 MT/s"}));
  EXPECT_EQ(d.memory(1).id(), "DIMM B");
  {
    // An empty lspci and a dmidecode header with no entries give empty lists, not an error.
    FakePrograms bare;
    bare.Reply("lspci", FakeReply::Out(""));
    bare.Reply("dmidecode", FakeReply::Out("# dmidecode 3.4\n\n"));
    bare.PutFirstOnPath();
    rpc::OverviewSystemHardwareDetail e;
    ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverviewGetSystemHardwareDetail, Empty(), &e).ok());
    EXPECT_EQ(e.pci_device_size(), 0);
    EXPECT_EQ(e.memory_size(), 0);
  }

  // TZ is set to UTC0 and tzset is called, so the date reply converts to Unix seconds the same way
  // on any machine. The old value is restored before the ASSERT, so a failure cannot leave TZ
  // changed for later tests.
  auto old_tz = kvz::utils::GetEnv("TZ");
  kvz::utils::SetEnv("TZ", "UTC0");
  ::tzset();
  rpc::OverviewConfiguration c;
  grpc::Status st = kvz::rpctest::Call(*stub_, &S::OverviewGetConfiguration, Empty(), &c);
  if (old_tz) kvz::utils::SetEnv("TZ", *old_tz);
  else kvz::utils::UnsetEnv("TZ");
  ::tzset();
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(c.system_time(), 1797343509);  // 2026-12-15 14:05:09 UTC
  EXPECT_EQ(c.time_zone(), "UTC");
  EXPECT_EQ(c.current_tuned_profile(), "");
  EXPECT_EQ(c.ssh_pub(), "3072 SHA256:abcdefg root@testhost (RSA)");
  EXPECT_EQ(c.hostname(), *kvz::overview::service::getHostname());
}

TEST_F(OverviewRpc, SettingsAndPower) {
  HostTree host;
  FakePrograms fake;
  // These programs are installed with silent success. reboot fails with exit 1 so that the power
  // test can show the failure never reaches the caller.
  for (auto p : {"timedatectl", "date", "tuned-adm", "hostname", "shutdown"}) fake.Install(p);
  fake.Reply("reboot", FakeReply::Err("Failed to talk to init daemon.\n", 1));
  fake.UseOnlyOnPath();
  Empty e;
  using S = rpc::OverViewService::Stub;
  // Clears the recorded calls of both programs, runs one set-time RPC and returns how many times
  // each ran, as the pair (timedatectl, date).
  auto set_time = [&](const char* zone, int64_t now) {
    rpc::OverviewTimeSetReq r;
    r.set_time_zone(zone);
    r.set_now(now);
    fake.ClearCalls("timedatectl");
    fake.ClearCalls("date");
    EXPECT_TRUE(kvz::rpctest::Call(*stub_, &S::OverviewSetTime, r, &e).ok());
    return std::make_pair(fake.Calls("timedatectl").size(), fake.Calls("date").size());
  };
  EXPECT_EQ(set_time("", 0), std::make_pair(size_t{0}, size_t{0}));  // nothing to set, nothing run
  // A zone alone runs timedatectl once. Unix seconds alone run date once. Neither runs when both
  // fields are empty or zero.
  EXPECT_EQ(set_time("Europe/Berlin", 0), std::make_pair(size_t{1}, size_t{0}));
  EXPECT_EQ(set_time("", 1700000000), std::make_pair(size_t{0}, size_t{1}));
  // The Unix seconds reach date -s as a formatted date and time string.
  EXPECT_EQ(fake.Calls("date").at(0).args, (Args{"-s", "2023-11-14 22:13:20"}));

  rpc::OverviewTunedSetReq tuned;
  tuned.set_profile("-balanced");
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewSetTuned, tuned, &e).ok());
  // "--" comes before the profile, so "-balanced" is taken as a value and not an option.
  EXPECT_EQ(fake.Calls("tuned-adm").at(0).args, (Args{"profile", "--", "-balanced"}));

  // The host-name check lives in the operation: refused here as over HTTP.
  std::ofstream(host.Path("/etc/hostname")) << "old\n";
  // Refused: empty, a space, a newline, a double dot, a leading or trailing hyphen, a label
  // starting with a hyphen, and 65 characters.
  for (const std::string& bad :
       std::vector<std::string>{"", "a b", "x\nroot", "a..b", "-web", "web-", "a.-b", std::string(65, 'a')}) {
    rpc::OverviewHostnameSetReq r;
    r.set_hostname(bad);
    grpc::Status st = kvz::rpctest::Call(*stub_, &S::OverViewSetHostname, r, &e);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN) << bad;
    EXPECT_NE(st.error_message().find("invalid hostname"), std::string::npos) << st.error_message();
  }
  // No refused name reached the hostname program.
  EXPECT_TRUE(fake.Calls("hostname").empty());
  // HOSTNAME is saved here and restored after the successful set, so the rest of the process sees
  // its value unchanged.
  auto old_env = kvz::utils::GetEnv("HOSTNAME");
  rpc::OverviewHostnameSetReq good;
  good.set_hostname("web-01.example");
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewSetHostname, good, &e).ok());
  // "--" comes before the name, as with the tuned profile.
  EXPECT_EQ(fake.Calls("hostname").at(0).args, (Args{"--", "web-01.example"}));
  if (old_env) kvz::utils::SetEnv("HOSTNAME", *old_env);
  else kvz::utils::UnsetEnv("HOSTNAME");

  // Power: answered at once, run later in the background by the fakes; a
  // later failure reaches no caller.
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewRestartSystem, Empty(), &e).ok());
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::OverViewShutdownSystem, Empty(), &e).ok());
  // Polls up to 300 times at 50 ms, about 15 seconds, until both programs have been recorded.
  for (int i = 0; i < 300 && (fake.Calls("reboot").empty() || fake.Calls("shutdown").empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // reboot ran once and failed, yet the RPC above returned OK.
  ASSERT_EQ(fake.Calls("reboot").size(), 1u);
  EXPECT_EQ(fake.Calls("shutdown").at(0).args, (Args{"-h", "now"}));

  FakePrograms none;
  none.UseOnlyOnPath();
  // A missing reboot program is reported in the reply itself, so the lookup happens before the RPC
  // answers.
  ExpectOperationError(kvz::rpctest::Call(*stub_, &S::OverViewRestartSystem, Empty(), &e),
                       NotFound("reboot"));

  rpc::HelloRequest hello;
  rpc::HelloReply hi;
  ASSERT_TRUE(kvz::rpctest::Call(*stub_, &S::SayHello, hello, &hi).ok());
  EXPECT_EQ(hi.message(), "hello ");
}

// ---- storage ----

class StorageRpc : public ::testing::Test {
 protected:
  InProcess srv_{kvz::storage::instance()};
  std::unique_ptr<rpc::StorageService::Stub> stub_ = rpc::StorageService::NewStub(srv_.channel());
};

TEST_F(StorageRpc, UsageRatesAreNarrowedToFloats) {
  FakePrograms fake;
  fake.Reply("iostat", FakeReply::File(Fixture("storage/iostat-two-devices.txt")));
  fake.UseOnlyOnPath();
  const int64_t before = NowUnix();
  grpc::ClientContext ctx;
  rpc::StorageDiskUsage u;
  ASSERT_TRUE(stub_->StorageGetDiskUsage(&ctx, Empty(), &u).ok());
  // The expected rates are the sums over both devices in the fixture, narrowed to float.
  EXPECT_EQ(u.storage_disk_rate().read_rate(), static_cast<float>(513.79 + 98.25));
  EXPECT_EQ(u.storage_disk_rate().write_rate(), static_cast<float>(4665.46 + 120.50));
  // The float differs from the double sum, which shows the value really was narrowed.
  EXPECT_NE(static_cast<double>(u.storage_disk_rate().read_rate()), 513.79 + 98.25);
  EXPECT_GE(u.now(), before);
  EXPECT_LE(u.now(), NowUnix());

  // Rates of 0: the sub-message is still written, empty.
  FakePrograms idle;
  // A header and one device with every figure at 0.
  idle.Reply("iostat", FakeReply::Out("Linux 6.1.0 (h)\n\nDevice r/s rkB/s rrqm/s %rrqm r_await rareq-sz w/s wkB/s\n"
                                      "vda 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00\n"));
  idle.UseOnlyOnPath();
  std::string bytes;
  grpc::Status st = srv_.Raw("/rpc.StorageService/StorageGetDiskUsage", "", &bytes);
  ASSERT_TRUE(st.ok()) << st.error_message();
  rpc::StorageDiskUsage zero;
  ASSERT_TRUE(zero.ParseFromString(bytes));
  EXPECT_TRUE(zero.has_storage_disk_rate());
  EXPECT_NE(bytes.find(std::string("\x12\x00", 2)), std::string::npos);

  FakePrograms odd;
  // A header lacking the expected columns and no device rows produce this error, not zero rates.
  odd.Reply("iostat", FakeReply::Out("Device r/s rkB/s wkB/s\n"));
  odd.UseOnlyOnPath();
  grpc::ClientContext c2;
  ExpectOperationError(stub_->StorageGetDiskUsage(&c2, Empty(), &u), "unable to find IO data");
}

TEST_F(StorageRpc, ListsDetailAndPartitions) {
  // The storage fixture tree stands in for the host root. The drive name checks below refuse names
  // this tree does not hold.
  HostTree root("storage/root");
  FakePrograms fake;
  fake.Reply("df", FakeReply::File(Fixture("storage/df-hT.txt")));
  fake.Reply("lsblk", FakeReply::File(Fixture("storage/lsblk-drives-serial.txt")));
  fake.UseOnlyOnPath();
  grpc::ClientContext c1;
  rpc::StorageFileSysListRes fsl;
  ASSERT_TRUE(stub_->StorageGetFileSystemList(&c1, Empty(), &fsl).ok());
  // Exactly one file system is expected from the df fixture.
  ASSERT_EQ(fsl.list_size(), 1);
  EXPECT_EQ(Args({fsl.list(0).name(), fsl.list(0).mount_point(), fsl.list(0).size(), fsl.list(0).used()}),
            Args({"/dev/vda", "/", "252G", "21G"}));

  grpc::ClientContext c2;
  rpc::StorageDiskDriveListRes drives;
  ASSERT_TRUE(stub_->StorageGetDiskDriveList(&c2, Empty(), &drives).ok());
  // Four drives come from the lsblk fixture; the last one has no serial.
  ASSERT_EQ(drives.list_size(), 4);
  EXPECT_EQ(Args({drives.list(0).name(), drives.list(0).serial(), drives.list(0).size(), drives.list(0).device_file()}),
            Args({"sda", "S3Z9NB0K123456A", "931.5G", "/dev/sda"}));
  EXPECT_EQ(drives.list(2).name(), "nvme0n1");  // the module's order, not sorted
  EXPECT_EQ(drives.list(3).serial(), "");

  // Full argument vectors: a reply is used only when the module's arguments match exactly, so
  // these fix both the option set and its order.
  const Args detail_lsblk = {"-o", "SIZE,NAME", "-d", "-n", "-l", "--output=SIZE,NAME", "-t", "-e", "7", "/dev/sda"};
  const Args part_lsblk = {"-o", "NAME,SIZE,UUID,TYPE,FSTYPE,MOUNTPOINT", "-n", "-l",
                           "--output=NAME,SIZE,UUID,TYPE,FSTYPE,MOUNTPOINT", "/dev/sda"};
  fake.ReplyTo("lsblk", detail_lsblk, FakeReply::Out(" 931.5G sda\n"));
  fake.ReplyTo("lsblk", part_lsblk, FakeReply::File(Fixture("storage/lsblk-partitions-sda.txt")));
  fake.Reply("udevadm", FakeReply::File(Fixture("storage/udevadm-sda.txt")));
  // df runs once per mount point. The /srv/data failure is tolerated: that partition's used size
  // stays empty, as the last check shows.
  fake.ReplyTo("df", {"-h", "/boot/efi"}, FakeReply::File(Fixture("storage/df-h-boot-efi.txt")));
  fake.ReplyTo("df", {"-h", "/srv/data"}, FakeReply::Err("df: /srv/data: Transport endpoint is not connected\n", 1));
  rpc::StorageDiskDriveDetailReq dreq;
  dreq.set_name("sda");
  grpc::ClientContext c3;
  rpc::StorageDiskDriveDetail d;
  ASSERT_TRUE(stub_->StorageGetDiskDriveDetail(&c3, dreq, &d).ok());
  EXPECT_EQ(Args({d.name(), d.model(), d.serial(), d.size(), d.device()}),
            Args({"sda", "Samsung_SSD_860_EVO_1TB", "Samsung_SSD_860_EVO_1TB_S3Z9NB0K123456A", "931.5G", "/dev/sda"}));

  rpc::StorageGetDiskPartitionReq preq;
  preq.set_name("sda");
  grpc::ClientContext c4;
  rpc::StorageGetDiskPartitionRes parts;
  ASSERT_TRUE(stub_->StorageGetDiskPartitions(&c4, preq, &parts).ok());
  ASSERT_EQ(parts.list_size(), 3);
  const auto& p = parts.list(0);
  EXPECT_EQ(Args({p.name(), p.size(), p.uuid(), p.type(), p.file_system(), p.mount_point(), p.used_size(), p.available()}),
            Args({"sda1", "512M", "1A2B-3C4D", "part", "vfat", "/boot/efi", "6.1M", "505M"}));
  EXPECT_EQ(parts.list(1).mount_point(), "[SWAP]");
  EXPECT_EQ(parts.list(2).used_size(), "");

  // Disk names are checked in the operation: refused here as over HTTP,
  // before any program runs; an absent name is refused too.
  fake.ClearCalls("lsblk");
  fake.ClearCalls("udevadm");
  // Absent, unknown, option-like, path traversal, full device path, shell punctuation and trailing
  // newline. The error text embeds each name exactly as sent.
  for (const std::string& bad : std::vector<std::string>{"", "sdz", "-sda", "--help", "..", "../sda", "/dev/sda",
                                                        "sda;id", "sda\n"}) {
    rpc::StorageDiskDriveDetailReq r;
    r.set_name(bad);
    grpc::ClientContext c;
    rpc::StorageDiskDriveDetail none;
    ExpectOperationError(stub_->StorageGetDiskDriveDetail(&c, r, &none), "drive " + bad + " not found");
    rpc::StorageGetDiskPartitionReq pr;
    pr.set_name(bad);
    grpc::ClientContext c5;
    ExpectOperationError(stub_->StorageGetDiskPartitions(&c5, pr, &parts), "drive " + bad + " not found");
  }
  EXPECT_TRUE(fake.Calls("lsblk").empty());
  EXPECT_TRUE(fake.Calls("udevadm").empty());
}

// ---- all six together ----

// Every RPC of the six services is answered by its adapter, never by the
// unimplemented base, whatever the host: here nothing is installed, so
// every program an RPC would run is missing.
TEST(RpcAdapters, EveryRpcIsAnsweredByItsAdapter) {
  // An empty fixture name gives an empty host tree, so any host file an RPC reads is missing.
  HostTree host("");
  FakePrograms none;
  none.UseOnlyOnPath();
  StillCounters still;
  // All six modules register on one builder, and each registration must succeed.
  InProcess srv([](grpc::ServerBuilder& b) {
    for (kvz::module::Module* m :
         std::vector<kvz::module::Module*>{kvz::account::instance(), kvz::journal::instance(),
                                           kvz::network::instance(), kvz::overview::instance(),
                                           kvz::services::instance(), kvz::storage::instance()})
      EXPECT_TRUE(m->RegisterRPC(&b).ok()) << m->ModuleName();
  });
  int answered = 0;
  // Each method of each descriptor is called once with empty request bytes.
  for (const auto* d : {&rpc::AccountService_ServiceDesc, &rpc::JournalGetListService_ServiceDesc,
                        &rpc::NetworkService_ServiceDesc, &rpc::OverViewService_ServiceDesc, &rpc::Services_ServiceDesc,
                        &rpc::StorageService_ServiceDesc})
    for (auto m : d->methods) {
      grpc::Status st = srv.Raw(d->FullMethod(m));
      EXPECT_NE(st.error_code(), grpc::StatusCode::UNIMPLEMENTED) << m << ": " << st.error_message();
      // The only allowed outcomes are success or an operation error.
      EXPECT_TRUE(st.ok() || st.error_code() == grpc::StatusCode::UNKNOWN) << m << ": " << st.error_message();
      ++answered;
    }
  // Total method count across the six service descriptors.
  EXPECT_EQ(answered, 66);
}

// ---- the guards of the operations, reached through the adapters ----

namespace {

// Every program a host module runs, faked as the only ones on the path.
const char* const kPrograms[] = {
    "awk",     "useradd", "userdel",    "passwd",     "usermod",   "chage",       "gpasswd", "getent",
    "lastlog", "groups",  "ssh-keygen", "journalctl", "systemctl", "timedatectl", "date",    "tuned-adm",
    "hostname", "firewall-cmd", "lsblk", "udevadm",   "df",        "ip",          "iostat",
};

// A value that every operation accepts for the field of that name.
std::string Benign(const std::string& field) {
  // Values chosen to pass every guard other than the NUL check. Any field not listed gets "x".
  static const std::map<std::string, std::string> values = {
      {"username", "bob"},   {"full_name", "Bob"},        {"password", "pw"},           {"group", "adm"},
      {"key", "ssh-ed25519 AAAA bob@x"},                  {"date", "2030-01-31"},       {"service_name", "ssh"},
      {"service_names", "ssh.service"},                   {"cursor", "s=1"},            {"time_zone", "UTC"},
      {"profile", "balanced"}, {"hostname", "web"},       {"name", "sda"},              {"description", "d"},
      {"interfaces", "eth1"},  {"allowed_addresses", "10.0.0.0/8"},                     {"zone", "public"},
      {"tcp_ports", "80"},     {"udp_ports", "53"},       {"zone_name", "public"},
  };
  auto it = values.find(field);
  return it == values.end() ? "x" : it->second;
}

// Same order as kDescs. The instance pointers are taken during namespace-scope initialisation.
kvz::module::Module* const kHostModules[] = {kvz::account::instance(),  kvz::journal::instance(),
                                             kvz::network::instance(),  kvz::overview::instance(),
                                             kvz::services::instance(), kvz::storage::instance()};
// Descriptors whose service names are looked up in the generated protobuf pool to reach their
// request types.
const kvz::rpcrt::ServiceDesc* const kDescs[] = {
    &rpc::AccountService_ServiceDesc, &rpc::JournalGetListService_ServiceDesc, &rpc::NetworkService_ServiceDesc,
    &rpc::OverViewService_ServiceDesc, &rpc::Services_ServiceDesc, &rpc::StorageService_ServiceDesc};

}  // namespace

// A host program sees a text only up to its first NUL, so "root\0" would
// reach userdel as "root" after the "root" refusal had compared the whole
// value: every text of every request, NUL-bearing, is refused before any
// program runs or any host file changes, through the adapter as over HTTP.
TEST(RpcGuards, EveryTextOfEveryRequestRefusesANulByte) {
  namespace pb = google::protobuf;
  // A passwd entry for bob, his home directory and a block device entry for sda let the benign
  // values pass the existence checks, so only the NUL byte can cause a refusal.
  kvz::account::testing::HostRoot root;
  root.Write("/etc/passwd", "bob:x:1500:1500::/home/bob:/bin/sh\n");
  root.Mkdir("/home/bob");
  root.Mkdir("/sys/class/block/sda");
  FakePrograms fake;
  for (auto p : kPrograms) fake.Install(p);
  fake.UseOnlyOnPath();
  // Registration status is ignored here; the adapters test above checks it.
  InProcess srv([](grpc::ServerBuilder& b) {
    for (auto* m : kHostModules) (void)m->RegisterRPC(&b);
  });
  // The explicit length keeps the byte. Built from "\0" alone, the string would be empty.
  const std::string nul("\0", 1);
  int refused = 0;
  for (const auto* d : kDescs) {
    // Request types are enumerated by protobuf reflection, so every string field of every request
    // is covered without naming any.
    const pb::ServiceDescriptor* svc = pb::DescriptorPool::generated_pool()->FindServiceByName(std::string(d->service_name));
    ASSERT_NE(svc, nullptr);
    for (int i = 1; i < svc->method_count(); ++i) {  // the greeting (0) runs nothing
      const pb::MethodDescriptor* md = svc->method(i);
      const pb::Descriptor* in = md->input_type();
      // A base request with every field filled with a passing value. Each bad request is a copy of
      // it with one field changed.
      std::unique_ptr<pb::Message> base(pb::MessageFactory::generated_factory()->GetPrototype(in)->New());
      const pb::Reflection* r = base->GetReflection();
      for (int f = 0; f < in->field_count(); ++f) {
        const pb::FieldDescriptor* fd = in->field(f);
        if (fd->type() == pb::FieldDescriptor::TYPE_STRING) {
          // A repeated field gets two entries, and the second one, index 1, is the one replaced
          // below.
          if (fd->is_repeated()) {
            r->AddString(base.get(), fd, Benign(fd->name()));
            r->AddString(base.get(), fd, "cron.service");
          } else {
            r->SetString(base.get(), fd, Benign(fd->name()));
          }
        } else if (fd->type() == pb::FieldDescriptor::TYPE_INT32) {
          // Integer fields get nonzero values; fields of other types keep their defaults.
          r->SetInt32(base.get(), fd, 30);
        } else if (fd->type() == pb::FieldDescriptor::TYPE_INT64) {
          r->SetInt64(base.get(), fd, 1);
        }
      }
      for (int f = 0; f < in->field_count(); ++f) {
        const pb::FieldDescriptor* fd = in->field(f);
        if (fd->type() != pb::FieldDescriptor::TYPE_STRING) continue;
        const std::string v = Benign(fd->name());
        // The NUL is placed both after a valid value and before one, so a check of only the start
        // or only the end would fail.
        for (const std::string& bad : {v + nul + "-x", nul + v}) {
          // A fresh copy for each case, so exactly one field is bad at a time.
          std::unique_ptr<pb::Message> req(base->New());
          req->CopyFrom(*base);
          if (fd->is_repeated())
            req->GetReflection()->SetRepeatedString(req.get(), fd, 1, bad);
          else
            req->GetReflection()->SetString(req.get(), fd, bad);
          grpc::Status st = srv.Raw(d->FullMethod(md->name()), req->SerializeAsString());
          EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN) << md->name() << "." << fd->name();
          EXPECT_NE(st.error_message().find("holds a NUL byte"), std::string::npos)
              << md->name() << "." << fd->name() << ": " << st.error_message();
          ++refused;
        }
      }
    }
  }
  // Guards against the loops running zero times, for example if no request had a string field.
  EXPECT_GT(refused, 0);
  // No program ran for any refused request.
  for (auto p : kPrograms) EXPECT_TRUE(fake.Calls(p).empty()) << p << " ran";
  // Neither file an accepted request could create exists, so no host file changed.
  EXPECT_FALSE(fs::exists(root.Path("/home/bob/.ssh")));
  EXPECT_FALSE(fs::exists(root.Path("/etc/hostname")));
}

// The other refusals that live in the operations, through the adapters:
// the "root" account, empty or blank firewall values, and values starting
// with "-" that stay values.
TEST(RpcGuards, RefusalsAndOptionLikeValues) {
  kvz::account::testing::HostRoot root;
  FakePrograms fake;
  for (auto p : kPrograms) fake.Install(p);
  fake.UseOnlyOnPath();
  InProcess srv([](grpc::ServerBuilder& b) {
    for (auto* m : kHostModules) (void)m->RegisterRPC(&b);
  });
  auto net = rpc::NetworkService::NewStub(srv.channel());
  Empty e;
  using N = rpc::NetworkService::Stub;

  // An absent zone name would reach the daemon as "--delete-zone=".
  ExpectOperationError(kvz::rpctest::Call(*net, &N::NetworkFirewallZoneDel, rpc::NetworkFirewallZoneDelReq(), &e),
                       "zone name is empty");
  rpc::NetworkFirewallSvrAddReq blank;
  blank.set_name("app");
  blank.set_zone("public");
  blank.set_tcp_ports("80,,81");
  // The empty entry between the commas is refused, and the message quotes it.
  ExpectOperationError(kvz::rpctest::Call(*net, &N::NetworkFirewallSvrAdd, blank, &e),
                       "tcp_ports: empty port entry \"\"");
  // Both refusals happened before firewall-cmd ran.
  EXPECT_TRUE(fake.Calls("firewall-cmd").empty());

  // Names with a leading "-" are values of their option, never options.
  rpc::NetworkFirewallSvrDelReq del;
  // Leading hyphens stay inside each "--option=value" argument, so the daemon sees them as values.
  del.set_zone_name("--panic-on");
  del.set_service_name("-x");
  ASSERT_TRUE(kvz::rpctest::Call(*net, &N::NetworkFirewallSvrDel, del, &e).ok());
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd"), (std::vector<Args>{
                                              {"--permanent", "--zone=--panic-on", "--remove-service=-x"},
                                              {"--permanent", "--delete-service=-x"},
                                              {"--reload"},
                                          }));
  fake.ClearCalls("firewall-cmd");
  rpc::NetworkFirewallZoneAddReq zone;
  zone.set_name("-lab");
  zone.set_interfaces("--eth1");
  ASSERT_TRUE(kvz::rpctest::Call(*net, &N::NetworkFirewallZoneAdd, zone, &e).ok());
  // Call 0 creates the zone and call 3 adds the interface; both keep the hyphenated values after
  // "=".
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd").at(0), (Args{"--permanent", "--new-zone=-lab"}));
  EXPECT_EQ(ArgsOf(fake, "firewall-cmd").at(3), (Args{"--permanent", "--zone=-lab", "--add-interface=--eth1"}));

  auto journal = rpc::JournalGetListService::NewStub(srv.channel());
  rpc::JournalListReq jreq;
  // The service name is passed as the value of -t, so "--merge" cannot act as a journalctl option.
  jreq.set_service_name("--merge");
  grpc::ClientContext ctx;
  rpc::JournalListRes jrep;
  ASSERT_TRUE(journal->JournalGetList(&ctx, jreq, &jrep).ok());
  const Args jargs = fake.Calls("journalctl").at(0).args;
  // The argument after -t must be the service name exactly.
  auto t = std::find(jargs.begin(), jargs.end(), "-t");
  ASSERT_NE(t, jargs.end());
  EXPECT_EQ(*(t + 1), "--merge");  // the value of -t, whatever its first character
}
