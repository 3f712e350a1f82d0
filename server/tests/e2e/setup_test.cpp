// The first-run set-up through the built server, as an anonymous client
// meets it: a configured installation whose database is down cannot be set
// up again; a fresh one sets up, and its administrator reaches the seeded
// routes; a set-up broken in its data pass, or killed at any moment, is
// finished after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/jwt.h"
#include "tests/e2e/fresh_install.h"
#include "tests/kit/kit.h"
#include "tests/kit/tmpfs.h"
#include "utils/jwt.h"

using namespace kvz;
using namespace kvz::testkit;
using nlohmann::json;

namespace {

const char* kSqliteInit = R"({"dbType":"sqlite","dbPath":"./","dbName":"console"})";

// A fresh installation's file: SQLite chosen, no database named yet.
std::string FreshConfig(int port) { return e2e::FreshConfig(port); }

using e2e::Body;

std::string Sql(const TempDir& dir, const std::string& db, const std::string& sql) {
  auto r = RunProgram({"sqlite3", dir.Join(db), sql}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The administrator's token, signed with the key the set-up wrote.
std::string AdminToken(const TempDir& dir) {
  std::string text = dir.Read("config.yaml");
  auto at = text.find("signing-key:");
  std::string key = text.substr(at + 12, text.find('\n', at) - at - 12);
  while (!key.empty() && (key.front() == ' ' || key.front() == '"')) key.erase(0, 1);
  while (!key.empty() && (key.back() == ' ' || key.back() == '"')) key.pop_back();
  config::JWT j;
  j.SigningKey = key;
  j.ExpiresTime = "7d";
  j.BufferTime = "1d";
  j.Issuer = "KVZ";
  request::BaseClaims base;
  base.ID = 1;
  base.Username = "admin";
  base.AuthorityId = 888;
  return *utils::JWT(key).CreateToken(utils::JWT::CreateClaims(base, j, std::chrono::system_clock::now()));
}

bool HaveSqlite3() { return RunProgram({"sh", "-c", "command -v sqlite3"}, "/").status == 0; }

// Every table the seeds fill, with its row count.
const std::vector<std::string> kSeededTables = {
    "sys_apis",          "casbin_rule",         "sys_authorities",       "sys_data_authority_id",
    "sys_dictionaries",  "sys_dictionary_details", "sys_base_menus",     "sys_authority_menus",
    "sys_users",         "sys_user_authority",  "exa_file_upload_and_downloads"};

std::vector<std::string> Counts(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& t : kSeededTables) out.push_back(t + "=" + Sql(dir, "console.db", "select count(*) from " + t + ";"));
  return out;
}

}  // namespace

TEST(SetupEndToEnd, AConfiguredInstallationWhoseDatabaseIsDownCannotBeTakenOver) {
  for (bool inited : {true, false}) {
    SCOPED_TRACE(inited ? "administrator set" : "administrator not set yet");
    TempDir dir;
    int port = FreePort();
    int dead = FreePort();  // nothing listens there: the database is down
    dir.Write("config.yaml",
              "jwt:\n  signing-key: installed-key\n  expires-time: 7d\n  buffer-time: 1d\n"
              "zap:\n  level: info\n  director: log\n"
              "system:\n  env: public\n  addr: " + std::to_string(port) + "\n  db-type: mysql\n  inited: " +
                  (inited ? "true" : "false") + "\n  default-password: \"907358\"\n"
              "mysql:\n  path: 127.0.0.1\n  port: \"" + std::to_string(dead) +
                  "\"\n  db-name: console\n  username: kvz\n  password: secret\n");
    const std::string before = dir.Read("config.yaml");
    ServerProcess srv({"-c", "config.yaml"}, dir.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();

    json r = Body(Post(port, "/init/checkdb", ""));
    EXPECT_EQ(r["data"]["needInit"], false) << r.dump();
    r = Body(Post(port, "/init/initdb", kSqliteInit, {{"Content-Type", "application/json"}}));
    EXPECT_EQ(r["code"], 7) << r.dump();
    EXPECT_EQ(r["msg"], "已存在数据库配置");
    r = Body(Get(port, "/base/env_status"));
    EXPECT_EQ(r["data"]["db_inited"], true);
    EXPECT_EQ(r["data"]["db_connected"], false);
    r = Body(Post(port, "/base/set_admin", R"({"userName":"mine","passWord":"mine"})"));
    EXPECT_EQ(r["code"], 7) << r.dump();
    EXPECT_NE(Body(Post(port, "/base/login", R"({"username":"admin","password":"907358"})"))["code"], 0);

    EXPECT_EQ(dir.Read("config.yaml"), before);
    EXPECT_FALSE(RunProgram({"test", "-e", dir.Join("console.db")}, "/").status == 0);
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
  }
}

TEST(SetupEndToEnd, AFreshInstallationSetsUpOnceAndItsAdministratorReachesTheMenuRoutes) {
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", FreshConfig(port));
  {
    ServerProcess srv({"-c", "config.yaml"}, dir.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    EXPECT_EQ(Body(Post(port, "/init/checkdb", ""))["data"]["needInit"], true);
    json r = Body(Post(port, "/init/initdb", kSqliteInit, {{"Content-Type", "application/json"}}));
    ASSERT_EQ(r["code"], 0) << r.dump() << srv.Output();
    const std::string token = AdminToken(dir);
    for (const char* route : {"/menu/getBaseMenuByName", "/menu/getMenu", "/menu/getBaseMenuTree"}) {
      r = Body(Post(port, route, R"({"name":"dashboard"})", {{"x-token", token}}));
      EXPECT_NE(r["msg"], "权限不足") << route << " " << r.dump();
      EXPECT_EQ(r["code"], 0) << route << " " << r.dump();
    }
    // Set up once: from now on the route refuses, in this process and after
    // a restart.
    EXPECT_EQ(Body(Post(port, "/init/initdb", kSqliteInit))["msg"], "已存在数据库配置");
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
  }
  ServerProcess again({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(again.WaitHealthy(port)) << again.Output();
  EXPECT_EQ(Body(Post(port, "/init/checkdb", ""))["data"]["needInit"], false);
  EXPECT_EQ(Body(Post(port, "/init/initdb", R"({"dbType":"sqlite","dbPath":"./","dbName":"other"})"))["msg"],
            "已存在数据库配置");
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0);
}

TEST(SetupEndToEnd, ASetUpBrokenInItsDataPassIsFinishedAfterARestart) {
  if (!HaveSqlite3()) GTEST_SKIP() << "sqlite3 program missing";
  // What a set-up in one go leaves, for comparison.
  std::vector<std::string> want;
  {
    TempDir clean;
    int port = FreePort();
    clean.Write("config.yaml", FreshConfig(port));
    ServerProcess srv({"-c", "config.yaml"}, clean.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    ASSERT_EQ(Body(Post(port, "/init/initdb", kSqliteInit))["code"], 0);
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
    want = Counts(clean);
  }

  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", FreshConfig(port));
  // A table under a seed's name that takes none of its rows breaks the data
  // pass after the API rows, the rules, the role and the dictionaries.
  Sql(dir, "console.db", "create table sys_dictionary_details (id integer primary key, blocker text not null);");
  {
    ServerProcess srv({"-c", "config.yaml"}, dir.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    json r = Body(Post(port, "/init/initdb", kSqliteInit));
    ASSERT_EQ(r["msg"], "自动创建数据库失败，请查看后台日志，检查后在进行初始化") << r.dump();
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
  }
  EXPECT_EQ(Sql(dir, "console.db", "select count(*) from sys_dictionaries;"), "6\n");
  Sql(dir, "console.db", "drop table sys_dictionary_details;");
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
  json r = Body(Post(port, "/init/initdb", kSqliteInit));
  ASSERT_EQ(r["code"], 0) << r.dump() << srv.Output();
  EXPECT_EQ(Counts(dir), want);
  EXPECT_EQ(Sql(dir, "console.db", "select count(*) from sys_users where username='admin';"), "1\n");
  srv.Signal(SIGTERM);
  EXPECT_EQ(srv.Wait(), 0);
}

namespace {

// The administrator's rules and the API rows, one line each, sorted.
std::string RuleSet(const TempDir& dir) {
  return Sql(dir, "console.db",
             "select ptype, v0, v1, v2 from casbin_rule order by ptype, v0, v1, v2;") +
         Sql(dir, "console.db", "select path, method from sys_apis order by path, method;");
}

}  // namespace

// SIGKILL at spread moments of a set-up; after a restart and a set-up
// again (when the killed one had not finished) the installation is the one
// a set-up in one go makes: the same rows in every seeded table, the same
// API rows and the same administrator rules, one per served route.
TEST(SetupEndToEnd, ASetUpKilledAtAnyMomentEndsAsACleanOneAfterARestart) {
  if (!HaveSqlite3()) GTEST_SKIP() << "sqlite3 program missing";
  std::vector<std::string> want_counts;
  std::string want_rules;
  std::chrono::milliseconds took{};
  {
    TempDir clean;
    // A memory file system keeps the run short (a set-up syncs every
    // transaction); a kill of the process loses nothing there that it would
    // not lose on a disk. Without it the same runs on the disk.
    SmallDisk fast(clean.path(), 256 << 10);
    int port = FreePort();
    clean.Write("config.yaml", FreshConfig(port));
    ServerProcess srv({"-c", "config.yaml"}, clean.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Body(Post(port, "/init/initdb", kSqliteInit))["code"], 0);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
    want_counts = Counts(clean);
    want_rules = RuleSet(clean);
  }
  // Every module route has its rule in a clean set-up, too.
  EXPECT_NE(want_rules.find("p|888|/journal/list|POST"), std::string::npos) << want_rules;

  // Delays from before the request reaches the data pass to past its end.
  constexpr int kKills = 6;
  for (int k = 0; k < kKills; ++k) {
    auto delay = took * (k + 1) / (kKills - 1);
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " ms of a " + std::to_string(took.count()) +
                 " ms set-up");
    TempDir dir;
    SmallDisk fast(dir.path(), 256 << 10);
    int port = FreePort();
    dir.Write("config.yaml", FreshConfig(port));
    {
      ServerProcess srv({"-c", "config.yaml"}, dir.path());
      ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
      std::thread client([port] { (void)Post(port, "/init/initdb", kSqliteInit); });
      std::this_thread::sleep_for(delay);
      srv.Signal(SIGKILL);
      EXPECT_EQ(srv.Wait(), 128 + SIGKILL);
      client.join();
    }
    ServerProcess srv({"-c", "config.yaml"}, dir.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    if (Body(Post(port, "/init/checkdb", ""))["data"]["needInit"] == true) {
      json r = Body(Post(port, "/init/initdb", kSqliteInit));
      ASSERT_EQ(r["code"], 0) << r.dump() << srv.Output();
    }
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
    EXPECT_EQ(Counts(dir), want_counts);
    EXPECT_EQ(RuleSet(dir), want_rules);
  }
}
