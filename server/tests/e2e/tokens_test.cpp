// Tokens act only for their user as the user is now, through the built
// server: after each change to a user, the token it held before is refused
// on a private route, on the refresh path and on the routes that hand out
// roles, also after a restart; and the set-up's administrator step is open
// only as the set-up's own next step. On SQLite, and on MariaDB and
// PostgreSQL when the test servers run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/fresh_install.h"
#include "tests/kit/kit.h"
#include "utils/orm/connect.h"

using namespace kvz;
using namespace kvz::testkit;
using nlohmann::json;

namespace {

constexpr const char* kChanged = "用户信息已变更，请重新登录";
constexpr const char* kAlreadySetUp = "系统已完成初始化，管理员已设置，不能重复设置";

std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// Every token is inside its refresh window (buffer-time above the
// lifetime), so that each request that passes the check also refreshes.
std::string FreshConfig(int port) {
  return e2e::FreshConfig(port, {.buffer_time = "8d", .open_captcha = 1000});
}

struct Backend {
  std::string name;
  std::string env;  // prefix of the test server's variables; empty: SQLite
  std::string type;
};

std::string Var(const Backend& b, const char* what) { return Env((b.env + "_" + what).c_str()); }

std::string DbName() { return "kvz_tokens_" + std::to_string(::getpid()); }

json InitBody(const Backend& b) {
  if (b.env.empty()) return {{"dbType", "sqlite"}, {"dbPath", "./"}, {"dbName", "console"}};
  return {{"dbType", b.type},         {"host", Var(b, "HOST")},         {"port", Var(b, "PORT")},
          {"userName", Var(b, "USER")}, {"password", Var(b, "PASSWORD")}, {"dbName", DbName()}};
}

void DropDatabase(const Backend& b) {
  if (b.env.empty()) return;
  orm::Options quiet;
  quiet.log.level = orm::LogLevel::Silent;
  auto db = orm::OpenDsn(b.type == "mysql" ? orm::Kind::Mysql : orm::Kind::Postgres, Var(b, "DSN"), quiet);
  if (!db.ok()) return;
  (void)db->Exec(b.type == "mysql" ? "DROP DATABASE IF EXISTS `" + DbName() + "`"
                                   : "DROP DATABASE IF EXISTS \"" + DbName() + "\"");
  db->Close();
}

struct Answer {
  json body;
  std::string new_token;
};

class Console {
 public:
  explicit Console(int port) : port_(port) {}
  Answer Call(const std::string& method, const std::string& path, const json& body, const std::string& token = "") {
    HttpRequest r;
    r.method = method;
    r.target = path;
    r.headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) r.headers.push_back({"x-token", token});
    if (!body.is_null()) r.body = body.dump();
    auto resp = Send(port_, r);
    Answer a;
    if (!resp) return a;
    a.body = json::parse(resp->body, nullptr, false);
    a.new_token = resp->Header("new-token");
    return a;
  }
  std::string Login(const std::string& name, const std::string& password) {
    auto a = Call("POST", "/base/login", {{"username", name}, {"password", password}, {"captchaId", "x"}});
    EXPECT_EQ(a.body["code"], 0) << name << " " << a.body.dump();
    return a.body["data"]["token"].is_string() ? a.body["data"]["token"].get<std::string>() : "";
  }

 private:
  int port_;
};

// What a token may still do, seen through a private route (which also
// refreshes it) and through the routes that hand out roles and edit users.
void ExpectRefused(Console& con, const std::string& token, uint64_t id, const std::string& what) {
  SCOPED_TRACE(what);
  auto a = con.Call("GET", "/user/getUserInfo", nullptr, token);
  EXPECT_EQ(a.body["code"], 7) << a.body.dump();
  EXPECT_EQ(a.body["msg"], kChanged);
  EXPECT_EQ(a.body["data"]["reload"], true);
  EXPECT_EQ(a.new_token, "") << "a refused token was renewed";
  // The grant-scope routes: a new administrator, one's own roles and
  // `enable` back.
  a = con.Call("POST", "/user/admin_register",
               {{"userName", "esc" + std::to_string(id)}, {"passWord", "x"}, {"nickName", "e"},
                {"authorityId", 888}, {"authorityIds", {888}}, {"enable", 1}},
               token);
  EXPECT_EQ(a.body["msg"], kChanged) << a.body.dump();
  a = con.Call("POST", "/user/setUserAuthorities", {{"ID", id}, {"authorityIds", {888}}}, token);
  EXPECT_EQ(a.body["msg"], kChanged) << a.body.dump();
  a = con.Call("PUT", "/user/setUserInfo", {{"ID", id}, {"enable", 1}, {"authorityIds", {888}}}, token);
  EXPECT_EQ(a.body["msg"], kChanged) << a.body.dump();
  a = con.Call("POST", "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}}, token);
  EXPECT_EQ(a.body["msg"], kChanged) << a.body.dump();
}

void ExpectActs(Console& con, const std::string& token, const std::string& what) {
  SCOPED_TRACE(what);
  auto a = con.Call("GET", "/user/getUserInfo", nullptr, token);
  EXPECT_EQ(a.body["code"], 0) << a.body.dump();
  EXPECT_NE(a.new_token, "");
}

// The seeds hold the administrator role alone: a second role below it.
void MakeLesserRole(Console& con, const std::string& admin) {
  auto a = con.Call("POST", "/authority/createAuthority",
                    {{"authorityId", 9528}, {"authorityName", "lesser"}, {"parentId", 888}}, admin);
  ASSERT_EQ(a.body["code"], 0) << a.body.dump();
}

struct Case {
  std::string name;
  // Changes the user (id, its token) with the administrator's token.
  std::function<void(Console&, const std::string& admin, uint64_t id, const std::string& own)> change;
  bool refused;
  std::string password_after;  // a log-in that must work afterwards (empty: none)
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"deleted",
       [](Console& con, const std::string& admin, uint64_t id, const std::string&) {
         EXPECT_EQ(con.Call("DELETE", "/user/deleteUser", {{"ID", id}}, admin).body["code"], 0);
       },
       true, ""},
      {"frozen",
       [](Console& con, const std::string& admin, uint64_t id, const std::string&) {
         EXPECT_EQ(con.Call("PUT", "/user/setUserInfo", {{"ID", id}, {"nickName", "f"}, {"enable", 2}}, admin)
                       .body["code"],
                   0);
       },
       true, ""},
      {"roles replaced",
       [](Console& con, const std::string& admin, uint64_t id, const std::string&) {
         EXPECT_EQ(con.Call("POST", "/user/setUserAuthorities", {{"ID", id}, {"authorityIds", {9528}}}, admin)
                       .body["code"],
                   0);
       },
       true, "pw1"},
      {"roles replaced by the profile edit",
       [](Console& con, const std::string& admin, uint64_t id, const std::string&) {
         auto a = con.Call("PUT", "/user/setUserInfo",
                           {{"ID", id}, {"nickName", "d"}, {"enable", 1}, {"authorityIds", {9528}}}, admin);
         EXPECT_EQ(a.body["code"], 0) << a.body.dump();
       },
       true, "pw1"},
      {"own password changed",
       [](Console& con, const std::string&, uint64_t, const std::string& own) {
         auto a = con.Call("POST", "/user/changePassword", {{"password", "pw1"}, {"newPassword", "pw2"}}, own);
         EXPECT_EQ(a.body["code"], 0) << a.body.dump();
       },
       true, "pw2"},
      {"password reset",
       [](Console& con, const std::string& admin, uint64_t id, const std::string&) {
         EXPECT_EQ(con.Call("POST", "/user/resetPassword", {{"ID", id}}, admin).body["code"], 0);
       },
       true, "907358"},
      {"own profile edited (kept)",
       [](Console& con, const std::string&, uint64_t, const std::string& own) {
         EXPECT_EQ(con.Call("PUT", "/user/setSelfInfo", {{"nickName", "new"}}, own).body["code"], 0);
       },
       false, "pw1"},
      {"switched to another held role (kept)",
       [](Console& con, const std::string&, uint64_t, const std::string& own) {
         auto a = con.Call("POST", "/user/setUserAuthority", {{"authorityId", 9528}}, own);
         EXPECT_EQ(a.body["code"], 0) << a.body.dump();
       },
       false, "pw1"},
  };
  return cases;
}

class TokensFollowTheUser : public ::testing::TestWithParam<Backend> {};

TEST_P(TokensFollowTheUser, EachChangeRetiresTheOldTokenAlsoAfterARestart) {
  const Backend b = GetParam();
  if (!b.env.empty() && Var(b, "HOST").empty()) {
    if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << b.env << "_HOST is not set";
    GTEST_SKIP() << b.env << "_HOST not set: start scripts/test-servers.sh";
  }
  DropDatabase(b);
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", FreshConfig(port));
  Console con(port);
  struct Victim {
    const Case* c;
    uint64_t id;
    std::string token;
  };
  std::vector<Victim> victims;
  {
    ServerProcess srv({"-c", "config.yaml"}, dir.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    // A fresh installation sets up through its two calls in a row.
    auto a = con.Call("POST", "/init/initdb", InitBody(b));
    ASSERT_EQ(a.body["code"], 0) << a.body.dump() << srv.Output();
    a = con.Call("POST", "/base/set_admin", {{"userName", "root"}, {"passWord", "rootpw"}});
    ASSERT_EQ(a.body["code"], 0) << a.body.dump();
    const std::string admin = con.Login("root", "rootpw");
    ExpectActs(con, admin, "administrator");
    MakeLesserRole(con, admin);

    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.name);
      std::string name = "v" + std::to_string(victims.size());
      a = con.Call("POST", "/user/admin_register",
                   {{"userName", name}, {"passWord", "pw1"}, {"nickName", name}, {"authorityId", 888},
                    {"authorityIds", {888, 9528}}, {"enable", 1}},
                   admin);
      ASSERT_EQ(a.body["code"], 0) << a.body.dump();
      uint64_t id = a.body["data"]["user"]["ID"].get<uint64_t>();
      std::string token = con.Login(name, "pw1");
      ExpectActs(con, token, "before the change");
      c.change(con, admin, id, token);
      if (c.refused)
        ExpectRefused(con, token, id, "after the change");
      else
        ExpectActs(con, token, "after the change");
      if (!c.password_after.empty()) ExpectActs(con, con.Login(name, c.password_after), "a new log-in");
      victims.push_back({&c, id, token});
    }
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
  }
  ServerProcess again({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(again.WaitHealthy(port)) << again.Output();
  for (const auto& v : victims) {
    SCOPED_TRACE("after a restart: " + v.c->name);
    if (v.c->refused)
      ExpectRefused(con, v.token, v.id, v.c->name);
    else
      ExpectActs(con, v.token, v.c->name);
  }
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0);
  DropDatabase(b);
}

INSTANTIATE_TEST_SUITE_P(Databases, TokensFollowTheUser,
                         ::testing::Values(Backend{"sqlite", "", "sqlite"}, Backend{"mariadb", "KVZ_TEST_MYSQL", "mysql"},
                                           Backend{"postgres", "KVZ_TEST_PG", "pgsql"}),
                         [](const auto& info) { return info.param.name; });

// The administrator step without a token is the set-up's next step only:
// after a log-in, or in a process that did not run the set-up, it is
// refused and nothing changes; with the administrator's token it is taken.
TEST(AdminStep, IsNoBackDoorAfterTheSetUp) {
  TempDir dir;
  int port = FreePort();
  dir.Write("config.yaml", FreshConfig(port));
  Console con(port);
  const json take = {{"userName", "thief"}, {"passWord", "stolen"}};
  {
    ServerProcess srv({"-c", "config.yaml"}, dir.path());
    ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
    ASSERT_EQ(con.Call("POST", "/init/initdb", InitBody({"sqlite", "", "sqlite"})).body["code"], 0);
    // The seeded administrator logs in and works for a while.
    const std::string admin = con.Login("admin", "907358");
    ExpectActs(con, admin, "seeded administrator");
    auto a = con.Call("POST", "/base/set_admin", take);
    EXPECT_EQ(a.body["code"], 7);
    EXPECT_EQ(a.body["msg"], kAlreadySetUp);
    a = con.Call("POST", "/base/login", {{"username", "thief"}, {"password", "stolen"}, {"captchaId", "x"}});
    EXPECT_NE(a.body["code"], 0);
    // A token that does not act as the administrator opens nothing either.
    MakeLesserRole(con, admin);
    a = con.Call("POST", "/user/admin_register",
                 {{"userName", "plain"}, {"passWord", "pw"}, {"nickName", "p"}, {"authorityId", 9528},
                  {"authorityIds", {9528}}, {"enable", 1}},
                 admin);
    ASSERT_EQ(a.body["code"], 0) << a.body.dump();
    a = con.Call("POST", "/base/set_admin", take, con.Login("plain", "pw"));
    EXPECT_EQ(a.body["msg"], kAlreadySetUp);
    srv.Signal(SIGTERM);
    EXPECT_EQ(srv.Wait(), 0);
  }
  ServerProcess srv({"-c", "config.yaml"}, dir.path());
  ASSERT_TRUE(srv.WaitHealthy(port)) << srv.Output();
  // A new process ran no set-up: anonymous is refused.
  auto a = con.Call("POST", "/base/set_admin", take);
  EXPECT_EQ(a.body["msg"], kAlreadySetUp);
  const std::string admin = con.Login("admin", "907358");
  a = con.Call("POST", "/base/set_admin", {{"userName", "root"}, {"passWord", "rootpw"}}, admin);
  ASSERT_EQ(a.body["code"], 0) << a.body.dump();
  EXPECT_EQ(a.body["msg"], "管理员用户设置成功");
  ExpectActs(con, con.Login("root", "rootpw"), "the administrator set up");
  // Its password changed: the seeded administrator's token is retired.
  ExpectRefused(con, admin, 1, "the seeded administrator's token");
  EXPECT_EQ(con.Call("POST", "/base/set_admin", take, admin).body["msg"], kAlreadySetUp);
  srv.Signal(SIGTERM);
  EXPECT_EQ(srv.Wait(), 0);
}

}  // namespace
