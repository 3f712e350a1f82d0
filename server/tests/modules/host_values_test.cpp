// Values with a NUL byte on both ways into the host modules. A host program
// (and the C library under every file call) sees a text only up to its
// first NUL, so "root\0" would reach userdel as "root" after the "root"
// refusal had compared the whole value. The request binding refuses such a
// text on every route that takes one; the module operations, which other
// callers use directly, refuse it themselves or through the process runner.
// Either way no program runs and no host file changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/context.h"
#include "core/router/route_testing.h"
#include "modules/frame/handler_testing.h"
#include "modules/account/controller/http/account.h"
#include "modules/account/host_root_testing.h"
#include "modules/account/service/account_service.h"
#include "modules/journal/controller/http/journal.h"
#include "modules/journal/service/journal.h"
#include "modules/network/controller/http/firewall.h"
#include "modules/network/service/firewall_service.h"
#include "modules/overview/controller/http/overview.h"
#include "modules/overview/service/overview_service.h"
#include "modules/services/controller/http/services.h"
#include "modules/services/service/services.h"
#include "modules/storage/controller/http/storage.h"
#include "modules/storage/service/storage_service.h"
#include "tests/fakeprog/fake_programs.h"
#include "utils/process.h"

using kvz::router::testing::PostToHandler;
using kvz::tests::FakePrograms;

namespace {

namespace ac = kvz::account::controller;
namespace as = kvz::account::service;
namespace jc = kvz::journal::controller;
namespace js = kvz::journal::service;
namespace nc = kvz::network::controller;
namespace ns = kvz::network::service;
namespace oc = kvz::overview::controller;
namespace os = kvz::overview::service;
namespace sc = kvz::services::controller;
namespace ss = kvz::services::service;
namespace tc = kvz::storage::controller;
namespace ts = kvz::storage::service;

// Every program a host module runs.
const char* const kPrograms[] = {
    "awk",     "useradd",   "userdel",  "passwd",      "usermod",  "chage",   "gpasswd", "getent",
    "lastlog", "groups",    "ssh-keygen", "journalctl", "systemctl", "timedatectl", "date", "tuned-adm",
    "hostname", "firewall-cmd", "lsblk", "udevadm",  "df",      "ip",      "iostat",
};

// Built with an explicit length of 1, because a plain "\0" literal would give std::string an empty
// text that stops at the NUL.
const std::string kNul("\0", 1);

// A host tree with one account whose home exists, and every program faked
// as the only ones on the search path.
struct Host {
  // Gives the modules a user, bob, with a home directory and a block device, sda, to find; the
  // texts sent by the tests name these.
  Host() {
    root.Write("/etc/passwd", "bob:x:1500:1500::/home/bob:/bin/sh\n");
    root.Mkdir("/home/bob");
    root.Mkdir("/sys/class/block/sda");
    // Every program a module may run is faked, and the fakes are made the only ones on the search
    // path, so any call that gets through is recorded by a fake and does not reach the real host.
    for (auto p : kPrograms) fake.Install(p);
    fake.UseOnlyOnPath();
  }
  // Passes only when no fake logged a call and neither of the two paths the checks look at exists:
  // .ssh under bob's home, which a key add would make, and /etc/hostname under the root, which a
  // host name change would write.
  void ExpectUntouched() const {
    for (auto p : kPrograms) EXPECT_TRUE(fake.Calls(p).empty()) << p << " ran";
    EXPECT_FALSE(std::filesystem::exists(root.Path("/home/bob/.ssh")));
    EXPECT_FALSE(std::filesystem::exists(root.Path("/etc/hostname")));
  }
  kvz::account::testing::HostRoot root;
  FakePrograms fake;
};

// One route under test; path only labels failure messages, because handler is called directly
// through PostToHandler and no router is involved.
struct Route {
  const char* path;
  kvz::router::testing::ModuleHandler handler;
  // A body that binds, with every text field of the record present.
  const char* body;
};

// Every host-module route whose request record holds a text.
const Route kTextRoutes[] = {
    {"account/create", ac::AccountCreate, R"({"username":"bob","full_name":"Bob","password":"pw","lock":true})"},
    {"account/detail", ac::AccountGetDetail, R"({"username":"bob"})"},
    {"account/detail/pub", ac::AccountGetDetailPub, R"({"username":"bob"})"},
    {"account/delete", ac::AccountDelete, R"({"username":"root"})"},
    {"account/full_name/set", ac::AccountFullNameSet, R"({"username":"root","full_name":"Bob"})"},
    {"account/password/set", ac::AccountPasswordSet, R"({"username":"bob","password":"pw"})"},
    {"account/password/expired", ac::AccountPasswordExpired, R"({"username":"bob","max_days":30})"},
    {"account/lock/expired", ac::AccountLockExpired, R"({"username":"bob","date":"2030-01-31"})"},
    {"account/lock", ac::AccountLock, R"({"username":"bob"})"},
    {"account/unlock", ac::AccountUnLock, R"({"username":"bob"})"},
    {"account/ssh_key/add", ac::AccountSSHKeyAdd, R"({"username":"bob","key":"ssh-ed25519 AAAA bob@x"})"},
    {"account/ssh_key/del", ac::AccountSSHKeyDel, R"({"username":"bob","key":"ssh-ed25519 AAAA bob@x"})"},
    {"account/group/set", ac::AccountGroupSet, R"({"username":"root","group":"adm"})"},
    {"account/group/del", ac::AccountGroupDel, R"({"username":"root","group":"adm"})"},
    {"journal/list", jc::JournalGetList, R"({"service_name":"sshd","cursor":"s=1"})"},
    {"journal/service", jc::JournalGetListByService, R"({"service_name":["ssh.service","cron.service"]})"},
    {"services/detail", sc::ServicesGetDetail, R"({"service_name":"ssh"})"},
    {"services/start", sc::ServiceStart, R"({"service_name":"ssh"})"},
    {"services/stop", sc::ServiceStop, R"({"service_name":"ssh"})"},
    {"services/restart", sc::ServiceRestart, R"({"service_name":"ssh"})"},
    {"services/disable", sc::ServiceDisable, R"({"service_name":"ssh"})"},
    {"services/enable", sc::ServiceEnable, R"({"service_name":"ssh"})"},
    {"services/stop_disable", sc::ServiceDisableAndStop, R"({"service_name":"ssh"})"},
    {"services/start_enable", sc::ServiceEnableAndStart, R"({"service_name":"ssh"})"},
    {"overview/time/set", oc::OverviewSetTime, R"({"time_zone":"UTC","now":1})"},
    {"overview/tuned/set", oc::OverViewSetTuned, R"({"profile":"balanced"})"},
    {"overview/hostname/set", oc::OverViewSetHostname, R"({"hostname":"web"})"},
    {"network/firewall/zone/add", nc::NetworkFirewallZoneAdd,
     R"({"name":"lab","description":"d","interfaces":"eth1","allowed_addresses":"10.0.0.0/8"})"},
    {"network/firewall/zone/del", nc::NetworkFirewallZoneDel, R"({"name":"lab"})"},
    {"network/firewall/service/add", nc::NetworkFirewallSvrAdd,
     R"({"name":"app","zone":"public","tcp_ports":"80,443","udp_ports":"53"})"},
    {"network/firewall/service/del", nc::NetworkFirewallSvrDel, R"({"zone_name":"public","service_name":"app"})"},
    {"storage/drives/detail", tc::StorageGetDiskDriveDetail, R"({"name":"sda"})"},
    {"storage/drives/partitions", tc::StorageGetDiskPartitions, R"({"name":"sda"})"},
};

}  // namespace

// For every route, derives bodies from its valid one with exactly one text made bad, and expects
// each to get the same binding error naming that key.
TEST(HostValues, EveryTextOfEveryRouteRefusesANulByte) {
  Host host;
  for (const auto& r : kTextRoutes) {
    // base stays the valid body; each bad copy changes a single key, so the error has to name
    // exactly that key.
    const auto base = nlohmann::json::parse(r.body);
    for (const auto& [key, value] : base.items()) {
      // Each text, and each element of a list of texts, in turn; the value
      // cut at the NUL is the plain one ("root\0-x" would reach a program
      // as "root").
      std::vector<nlohmann::json> bad;
      // Two forms per text, the NUL inside before a suffix and the NUL first: "bob" gives
      // "bob\0-x", which cut at the NUL reads "bob", and "\0bob", which reads as empty. Booleans
      // and numbers give no bad bodies at all.
      if (value.is_string()) {
        for (std::string v : {value.get<std::string>() + kNul + "-x", kNul + value.get<std::string>()}) {
          bad.push_back(base);
          bad.back()[key] = v;
        }
      } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) {
          bad.push_back(base);
          bad.back()[key][i] = value[i].get<std::string>() + kNul;
        }
      }
      // Code 7 with an empty data object; the message quotes the key, so for a list field it names
      // the field rather than an element index.
      for (const auto& b : bad) {
        EXPECT_EQ(PostToHandler(r.handler, b.dump()),
                  R"({"code":7,"data":{},"msg":"field \")" + key + R"(\" must not contain a NUL byte"})")
            << r.path << " " << b.dump();
      }
    }
  }
  // Checked once after all routes, so a single program run or host write by any route fails the
  // test.
  host.ExpectUntouched();
}

// Calls the module operations directly, with no request binding in front of them, and requires
// each one to fail with the NUL error before any program runs.
TEST(HostValues, OperationsRefuseANulByteBeforeAnythingRuns) {
  Host host;
  const std::string n = kNul;
  struct Case {
    const char* what;
    std::function<kvz::Status()> run;
  };
  // Turns a result that carries a value into a plain Status, dropping the value on success, so
  // value-returning operations fit the same Case signature.
  auto st = [](auto r) -> kvz::Status {
    if (r.ok()) return {};
    return r.error();
  };
  // One journal service shared by the three journal cases below.
  js::JournalService journal;
  // Each case puts the NUL into one argument and leaves the others as in a valid call. Compared
  // whole, "root\0" differs from "root", so a refusal of root does not catch it and only the NUL
  // check stops it.
  const Case cases[] = {
      {"create: user", [&] { return as::createAccount("root" + n, "", "pw", false); }},
      {"create: full name", [&] { return as::createAccount("bob", "B" + n + "-o", "pw", false); }},
      {"create: password", [&] { return as::createAccount("bob", "", "pw" + n, false); }},
      {"delete", [&] { return as::accountDelUser("root" + n); }},
      {"detail", [&] { return st(as::AccountServiceApp().AccountGetDetail({"bob" + n})); }},
      {"keys", [&] { return st(as::getSSHKey("bob" + n)); }},
      {"full name: user", [&] { return as::setFullName("root" + n, "R"); }},
      {"full name", [&] { return as::setFullName("bob", "R" + n); }},
      {"password: user", [&] { return as::setPassword("root" + n, "pw"); }},
      {"password", [&] { return as::setPassword("bob", "pw" + n); }},
      {"max days", [&] { return as::setPasswordExpired("bob" + n, 30); }},
      {"expiry: user", [&] { return as::setAccountExpired("bob" + n, "2030-01-31"); }},
      {"expiry: date", [&] { return as::setAccountExpired("bob", "2030-01-31" + n); }},
      {"lock", [&] { return as::lockUser("bob" + n); }},
      {"unlock", [&] { return as::unlockUser("bob" + n); }},
      {"key add: user", [&] { return as::addSSHKey("bob" + n, "ssh-ed25519 AAAA"); }},
      {"key add: key", [&] { return as::addSSHKey("bob", "ssh-ed25519 AAAA" + n + "x"); }},
      {"key del: user", [&] { return as::delSSHKey("bob" + n, "ssh-ed25519 AAAA"); }},
      {"key del: key", [&] { return as::delSSHKey("bob", "ssh-ed25519 AAAA" + n); }},
      {"group set: user", [&] { return as::setGroup("root" + n, "adm"); }},
      {"group set: group", [&] { return as::setGroup("bob", "adm" + n); }},
      {"group del: user", [&] { return as::delGroup("root" + n, "adm"); }},
      {"group del: group", [&] { return as::delGroup("bob", "adm" + n); }},
      {"journal: identifier",
       [&] {
         // Only the field under test is set; every other field keeps its default.
         kvz::journal::model::JournalListReq r;
         r.ServiceName = "sshd" + n;
         return st(journal.JournalGetList(r));
       }},
      {"journal: cursor",
       [&] {
         kvz::journal::model::JournalListReq r;
         r.Cursor = "s=1" + n;
         return st(journal.JournalGetList(r));
       }},
      {"journal: units",
       [&] {
         kvz::journal::model::JournalListByServiceReq r;
         // The NUL is only in the second unit, so the check has to cover each element, not just
         // the first.
         r.ServiceNames = std::vector<std::string>{"ssh.service", "cron" + n};
         return st(journal.JournalGetListByService(r));
       }},
      {"unit detail", [&] { return st(ss::getServiceInfo("ssh" + n)); }},
      {"unit start", [&] { return ss::startService("ssh" + n); }},
      {"unit stop", [&] { return ss::stopService("ssh" + n); }},
      {"unit restart", [&] { return ss::restartService("ssh" + n); }},
      {"unit enable", [&] { return ss::enableService("ssh" + n); }},
      {"unit disable", [&] { return ss::disableService("ssh" + n); }},
      {"unit stop and disable", [&] { return ss::ServicesServiceApp().ServicesStopAndDisable({"ssh" + n}); }},
      {"unit start and enable", [&] { return ss::ServicesServiceApp().ServicesStartAndEnable({"ssh" + n}); }},
      {"time zone",
       [&] {
         kvz::overview::model::OverviewTimeSetReq r;
         r.TimeZone = "UTC" + n;
         // Now is given a value so that the time zone text alone carries the NUL.
         r.Now = 1;
         return os::OverviewServiceApp().OverviewSetTime(r);
       }},
      {"tuned profile", [&] { return os::setTunedProfile("balanced" + n); }},
      {"host name", [&] { return os::setHostname("web" + n); }},
      {"zone add: name", [&] { return ns::addCustomFirewallZone("lab" + n, "d", "eth1", "10.0.0.0/8"); }},
      {"zone add: description", [&] { return ns::addCustomFirewallZone("lab", "d" + n, "eth1", "10.0.0.0/8"); }},
      {"zone add: interfaces", [&] { return ns::addCustomFirewallZone("lab", "d", "eth1" + n, "10.0.0.0/8"); }},
      {"zone add: sources", [&] { return ns::addCustomFirewallZone("lab", "d", "eth1", "10.0.0.0/8" + n); }},
      {"zone del", [&] { return ns::deleteFirewallZone("lab" + n); }},
      {"service add: name", [&] { return ns::NetworkFirewallSvrAdd({"app" + n, "public", "53", "80"}); }},
      {"service add: zone", [&] { return ns::NetworkFirewallSvrAdd({"app", "public" + n, "53", "80"}); }},
      {"service add: udp", [&] { return ns::NetworkFirewallSvrAdd({"app", "public", "53," + n, "80"}); }},
      {"service add: tcp", [&] { return ns::NetworkFirewallSvrAdd({"app", "public", "53", "80" + n}); }},
      {"service del: zone", [&] { return ns::removeServiceFromZone("public" + n, "app"); }},
      {"service del: service", [&] { return ns::removeServiceFromZone("public", "app" + n); }},
      {"disk detail", [&] { return st(ts::getDriveDetail("sda" + n)); }},
      {"disk partitions", [&] { return st(ts::getPartitions("sda" + n)); }},
  };
  // Each case must fail with kExecNul, whose text mentions "holds a NUL byte"; any other error
  // (say, an unknown user) would mean a different check stopped the call first.
  for (const auto& c : cases) {
    auto s = c.run();
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_TRUE(s.error().is(kvz::utils::kExecNul)) << c.what << ": " << s.error().text();
    EXPECT_NE(s.error().text().find("holds a NUL byte"), std::string::npos) << c.what << ": " << s.error().text();
  }
  // As in the route test, checked once after every case has run.
  host.ExpectUntouched();
}
