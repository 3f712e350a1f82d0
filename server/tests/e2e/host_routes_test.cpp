// The built server end to end: module routes are recorded once with their
// administrator rule, and a role-888 token reaches them through the token
// check and the access policy.
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/jwt.h"
#include "tests/fakeprog/fake_programs.h"
#include "tests/kit/kit.h"
#include "utils/jwt.h"

using namespace kvz;
using namespace kvz::testkit;

namespace {

std::string Config(int port, const std::string& prefix) {
  return "jwt:\n  signing-key: e2e-test-key\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: KVZ\n"
         "zap:\n  level: info\n  director: log\n"
         "system:\n  env: public\n  addr: " + std::to_string(port) + "\n  db-type: sqlite\n  router-prefix: \"" +
         prefix + "\"\n"
         "sqlite:\n  path: ./\n  db-name: console\n  port: \"0\"\n  max-idle-conns: 2\n  max-open-conns: 10\n";
}

std::string Token(uint32_t authority = 888) {
  config::JWT j;
  j.SigningKey = "e2e-test-key";
  j.ExpiresTime = "7d";
  j.BufferTime = "1d";
  j.Issuer = "KVZ";
  request::BaseClaims base;
  base.ID = 1;
  base.Username = "admin";
  base.AuthorityId = authority;
  auto claims = utils::JWT::CreateClaims(base, j, std::chrono::system_clock::now());
  return *utils::JWT(j.SigningKey).CreateToken(claims);
}

int CountRows(const TempDir& dir, const std::string& sql) {
  auto r = RunProgram({"sqlite3", dir.Join("console.db"), sql}, dir.path());
  return std::atoi(r.out.c_str());
}

// The user the tokens above name (id 1), holding the roles they claim; its
// facts are read at the first token check.
void PlaceTokenUser(const TempDir& dir) {
  auto r = testkit::PutTokenUser(dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

TEST(HostRoutesEndToEnd, RecordedOnceAndReachableWithAnAdministratorToken) {
  if (RunProgram({"sh", "-c", "command -v sqlite3"}, "/").status != 0) GTEST_SKIP() << "sqlite3 program missing";
  TempDir dir;
  for (std::string prefix : {"", "/api"}) {
    int port = FreePort();
    dir.Write("config.yaml", Config(port, prefix));
    for (int start = 0; start < 2; ++start) {
      ServerProcess srv({"-c", "config.yaml"}, dir.path());
      ASSERT_TRUE(srv.WaitHealthy(port, prefix)) << srv.Output();
      PlaceTokenUser(dir);
      auto hi = Get(port, prefix + "/qarn/say_hi", {{"x-token", Token()}});
      ASSERT_TRUE(hi.has_value());
      auto j = nlohmann::json::parse(hi->body);
      EXPECT_EQ(j["code"], 0) << hi->body;
      EXPECT_EQ(j["msg"], "Hi, this is QARN speaking");
      auto denied = Get(port, prefix + "/qarn/say_hi");
      EXPECT_EQ(nlohmann::json::parse(denied->body)["msg"], "未登录或非法访问");
      auto journal = Post(port, prefix + "/journal/list", "{\"page_size\":1}", {{"x-token", Token()}});
      ASSERT_TRUE(journal.has_value());
      EXPECT_NE(nlohmann::json::parse(journal->body)["msg"], "权限不足") << journal->body;
      srv.Signal(SIGTERM);
      EXPECT_EQ(srv.Wait(), 0);
    }
    // Each route once, stored without the router prefix, with its rule.
    EXPECT_EQ(CountRows(dir, "select count(*) from sys_apis where path='/qarn/say_hi' and method='GET';"), 1);
    EXPECT_EQ(CountRows(dir, "select count(*) from casbin_rule where v0='888' and v1='/qarn/say_hi' and v2='GET';"), 1);
  }
}

// Every recorded route sits behind the token check and the access policy:
// without a token and with a role that has no rule it is refused before its
// handler runs (so this sweep is harmless even for power and service
// actions), and the administrator role holds a rule for each.
TEST(HostRoutesEndToEnd, EveryRecordedRouteIsGuardedByTokenAndPolicy) {
  if (RunProgram({"sh", "-c", "command -v sqlite3"}, "/").status != 0) GTEST_SKIP() << "sqlite3 program missing";
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", Config(port, ""));
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PlaceTokenUser(dir);

  auto rows = RunProgram({"sqlite3", "-separator", " ", dir.Join("console.db"),
                          "select path, method from sys_apis where deleted_at is null order by id;"},
                         dir.path());
  ASSERT_EQ(rows.status, 0) << rows.err;
  std::vector<std::pair<std::string, std::string>> routes;
  std::istringstream in(rows.out);
  for (std::string path, method; in >> path >> method;) routes.emplace_back(path, method);
  // The host modules' groups are all there.
  for (const char* group : {"/qarn/", "/overview/", "/journal/", "/storage/", "/network/", "/account/", "/services/"}) {
    bool found = false;
    for (auto& [path, method] : routes) found = found || path.rfind(group, 0) == 0;
    EXPECT_TRUE(found) << "no route recorded under " << group;
  }

  const std::string stranger = Token(9528);
  for (auto& [path, method] : routes) {
    SCOPED_TRACE(method + " " + path);
    HttpRequest req;
    req.method = method;
    req.target = path;
    req.body = "{}";
    req.headers = {{"Content-Type", "application/json"}};
    auto anonymous = Send(port, req);
    ASSERT_TRUE(anonymous.has_value());
    EXPECT_EQ(nlohmann::json::parse(anonymous->body)["msg"], "未登录或非法访问") << anonymous->body;
    req.headers.push_back({"x-token", stranger});
    auto refused = Send(port, req);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(nlohmann::json::parse(refused->body)["msg"], "权限不足") << refused->body;
    EXPECT_EQ(CountRows(dir, "select count(*) from casbin_rule where v0='888' and v1='" + path + "' and v2='" +
                                 method + "';"),
              1);
  }

  // A few harmless reads answer with the administrator's token.
  for (const char* path : {"/overview/info", "/storage/usage", "/network/interface/list", "/services/list/target"}) {
    SCOPED_TRACE(path);
    auto r = Post(port, path, "{}", {{"x-token", Token()}});
    ASSERT_TRUE(r.has_value());
    auto j = nlohmann::json::parse(r->body);
    EXPECT_NE(j["msg"], "权限不足") << r->body;
    EXPECT_NE(j["msg"], "未登录或非法访问") << r->body;
  }
  srv.Signal(SIGTERM);
  EXPECT_EQ(srv.Wait(), 0);
}

// A hostile administrator client against the built server, with only fake
// host programs on its search path: values that a program would see cut at
// a NUL byte, or could read as an option, are refused before anything runs.
TEST(HostRoutesEndToEnd, HostileValuesRunNothing) {
  tests::FakePrograms fake;
  for (const char* p : {"useradd", "userdel", "passwd", "usermod", "chage", "gpasswd", "getent", "journalctl",
                        "systemctl", "hostname", "firewall-cmd", "lsblk", "udevadm", "tuned-adm", "timedatectl"})
    fake.Install(p);
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", Config(port, ""));
  ServerProcess srv({"-c", "config.yaml"}, dir.path(), {"PATH=" + fake.Dir()});
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PlaceTokenUser(dir);

  struct Case {
    const char* path;
    const char* body;
    std::string msg;
  } cases[] = {
      {"/account/delete", R"({"username":"root\u0000"})", "field \"username\" must not contain a NUL byte"},
      {"/account/create", R"({"username":"bob","password":"pw\u0000x"})", "field \"password\" must not contain a NUL byte"},
      {"/account/group/set", R"({"username":"root\u0000","group":"sudo"})", "field \"username\" must not contain a NUL byte"},
      {"/services/stop", R"({"service_name":"sshd\u0000"})", "field \"service_name\" must not contain a NUL byte"},
      {"/journal/service", R"({"service_name":["ssh","x\u0000"]})", "field \"service_name\" must not contain a NUL byte"},
      {"/network/firewall/zone/add", R"({"name":"lab","interfaces":"eth1","description":"\u0000"})",
       "field \"description\" must not contain a NUL byte"},
      {"/storage/drives/detail", R"({"name":"sda\u0000"})", "field \"name\" must not contain a NUL byte"},
      {"/overview/hostname/set", R"({"hostname":"-x"})", "操作失败:invalid hostname: \"-x\""},
      {"/network/firewall/service/add", R"({"name":"app","zone":"public","tcp_ports":"80,"})",
       "获取失败:tcp_ports: empty port entry \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Post(port, c.path, c.body, {{"x-token", Token()}});
    ASSERT_TRUE(r.has_value());
    auto j = nlohmann::json::parse(r->body);
    EXPECT_EQ(j["code"], 7) << r->body;
    EXPECT_EQ(j["msg"], c.msg) << r->body;
  }
  for (const char* p : {"useradd", "userdel", "passwd", "usermod", "journalctl", "systemctl", "hostname",
                        "firewall-cmd", "lsblk"})
    EXPECT_TRUE(fake.Calls(p).empty()) << p << " ran";

  // Names beginning with "-" reach the daemon as values of --name=value.
  auto del = Post(port, "/network/firewall/service/del", R"({"zone_name":"-z","service_name":"--permanent"})",
                  {{"x-token", Token()}});
  ASSERT_TRUE(del.has_value());
  EXPECT_EQ(nlohmann::json::parse(del->body)["code"], 0) << del->body;
  auto calls = fake.Calls("firewall-cmd");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--permanent", "--zone=-z", "--remove-service=--permanent"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"--permanent", "--delete-service=--permanent"}));
  srv.Signal(SIGTERM);
  EXPECT_EQ(srv.Wait(), 0);
}

namespace {

// The server's resident memory in KiB, from /proc.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

// Host programs printing far more than the runner collects: the journal list
// answers the whole entries up to the bound, the other routes a clear
// failure; every answer comes back and the server's memory stays bounded.
TEST(HostRoutesEndToEnd, ProgramOutputPastTheBound) {
  tests::FakePrograms fake;
  TempDir dir;
  // 16 MB of journal entries, 1000 bytes a line: four times the bound.
  const size_t kLine = 1000, kLines = 16000;
  {
    std::ofstream out(dir.Join("journal.json"), std::ios::binary);
    for (size_t i = 0; i < kLines; ++i) {
      std::string head = R"({"__CURSOR":"s=)" + std::to_string(i) + R"(","PRIORITY":"6","MESSAGE":")";
      out << head << std::string(kLine - head.size() - 3, 'm') << "\"}\n";
    }
  }
  fake.ReplyWhen("journalctl", {"--lines=1"}, tests::FakeReply::Out(R"({"__CURSOR":"s=x","MESSAGE":"hi"})" "\n"));
  fake.Reply("journalctl", tests::FakeReply::File(dir.Join("journal.json")));
  fake.Reply("systemctl", tests::FakeReply::File(dir.Join("journal.json")));
  int port = FreePort();
  dir.Write("config.yaml", Config(port, ""));
  ServerProcess srv({"-c", "config.yaml"}, dir.path(), {"PATH=" + fake.Dir()});
  ASSERT_TRUE(srv.WaitHealthy(port, "")) << srv.Output();
  PlaceTokenUser(dir);

  auto small = Post(port, "/journal/list", R"({"page_size":1})", {{"x-token", Token()}});
  ASSERT_TRUE(small.has_value());
  ASSERT_EQ(nlohmann::json::parse(small->body)["data"]["list"].size(), 1u) << small->body;
  const long before = ResidentKiB(srv.pid());
  ASSERT_GT(before, 0);
  std::printf("before: resident %ld KiB\n", before);

  const size_t whole = (size_t{4} << 20) / kLine;
  long first_round = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto t0 = std::chrono::steady_clock::now();
    HttpRequest req;
    req.method = "POST";
    req.target = "/journal/list";
    req.body = R"({"page_size":1000000000})";
    req.headers = {{"x-token", Token()}};
    auto list = Send(port, req, std::chrono::seconds(120));
    auto took = std::chrono::steady_clock::now() - t0;
    std::printf("round %d: %lld ms, resident %ld KiB\n", round,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                ResidentKiB(srv.pid()));
    ASSERT_TRUE(list.has_value());
    if (round == 0) first_round = ResidentKiB(srv.pid());
    auto j = nlohmann::json::parse(list->body);
    EXPECT_EQ(j["code"], 0) << list->body.substr(0, 300);
    ASSERT_EQ(j["data"]["list"].size(), whole);
    EXPECT_EQ(j["data"]["list"].back()["__CURSOR"], "s=" + std::to_string(whole - 1));
    EXPECT_EQ(fake.Calls("journalctl").back().args,
              (std::vector<std::string>{"--no-pager", "-o", "json", "--reverse", "--priority=0", "--lines=1000"}));

    auto ids = Post(port, "/journal/list/service", "{}", {{"x-token", Token()}});
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(nlohmann::json::parse(ids->body)["msg"],
              "exec \"journalctl\": output exceeds the limit of 4194304 bytes");
    auto units = Post(port, "/services/list/service", "{}", {{"x-token", Token()}});
    ASSERT_TRUE(units.has_value());
    EXPECT_EQ(nlohmann::json::parse(units->body)["msg"],
              "获取失败:exec \"systemctl\": output exceeds the limit of 4194304 bytes");
  }
  const long after = ResidentKiB(srv.pid());
  // Bounded and handed back: once the replies are written the server is
  // back near its level before them (the large-reply trim), and never
  // grows with the number of requests (unbounded, 72 MB of output held
  // 1.8 GB for good). The slack covers a pool thread or connection first
  // used here.
  EXPECT_LT(after - before, std::max<long>(before / 10, 8 * 1024)) << "before " << before << " KiB, after " << after
                                                                   << " KiB";
  EXPECT_LT(after - first_round, 32 * 1024) << "after the first round " << first_round << " KiB, now " << after;
  auto health = Get(port, "/health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->status, 200);
  srv.Signal(SIGTERM);
  EXPECT_EQ(srv.Wait(), 0);
}
