// Handing out roles, rules, menus and buttons through the routes, with the
// real token check and access policy in front, on SQLite and, when the test
// servers run, on MariaDB and PostgreSQL: no caller gives more than it
// holds, refused requests change nothing, and parallel edits keep the same
// guarantees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/http/engine.h"
#include "core/router/router.h"
#include "global/black_cache.h"
#include "global/config.h"
#include "global/db.h"
#include "middleware/casbin_rbac.h"
#include "middleware/jwt.h"
#include "model/system/casbin_rule.h"
#include "model/system/identity.h"
#include "model/system/records.h"
#include "model/system/sys_jwt_blacklist.h"
#include "router/enter.h"
#include "service/system/sys_authority.h"
#include "service/system/sys_casbin.h"
#include "service/system/sys_user.h"
#include "utils/jwt.h"
#include "utils/orm/connect.h"

namespace kvz::system {
namespace {

using nlohmann::json;
namespace ms = model::system;

// Gives the empty string for an unset variable, so SetUp treats an absent DSN and an empty one
// alike.
std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// One database the suite runs against. For SQLite the dsn stays empty because SetUp builds a file
// path of its own.
struct Backend {
  std::string name;
  orm::Kind kind;
  std::string dsn;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// The MySQL and PostgreSQL entries take their DSN from the environment. When it is empty, SetUp
// skips that backend, or fails it when KVZ_REQUIRE_SERVERS is 1.
std::vector<Backend> Backends() {
  return {{"sqlite", orm::Kind::Sqlite, ""},
          {"mysql", orm::Kind::Mysql, Env("KVZ_TEST_MYSQL_DSN")},
          {"postgres", orm::Kind::Postgres, Env("KVZ_TEST_PG_DSN")}};
}

// Every route the tests call, as the administrator's rules.
const std::vector<std::pair<std::string, std::string>> kRoutes = {
    {"/user/admin_register", "POST"},   {"/user/setUserInfo", "PUT"},        {"/user/setSelfInfo", "PUT"},
    {"/user/setUserAuthorities", "POST"}, {"/user/setUserAuthority", "POST"}, {"/user/resetPassword", "POST"},
    {"/user/deleteUser", "DELETE"},     {"/user/getUserInfo", "GET"},        {"/authority/createAuthority", "POST"},
    {"/authority/copyAuthority", "POST"}, {"/authority/setDataAuthority", "POST"},
    {"/authority/deleteAuthority", "POST"}, {"/authority/updateAuthority", "PUT"},
    {"/casbin/updateCasbin", "POST"},   {"/menu/addMenuAuthority", "POST"},  {"/menu/addBaseMenu", "POST"},
    {"/menu/updateBaseMenu", "POST"},   {"/authorityBtn/setAuthorityBtn", "POST"}, {"/menu/getMenu", "POST"},
    {"/api/updateApi", "POST"},
};

// Each test gets a fresh database and a router built from the server's route groups, with the
// token check and the policy check on the private routes. It also gets an administrator (user
// root, role 888, every route in kRoutes, menus system and secret) and a weak user of role 100
// made through the routes. Tokens are signed directly with the test key instead of by logging in.
class Access : public ::testing::TestWithParam<Backend> {
 protected:
  // Runs once for the suite, before any SetUp builds the routers.
  static void SetUpTestSuite() {
    // The token check as start-up registers it, for the routes that name
    // it by number (api/freshCasbin).
    router::RegisterMiddleware(1, [] { return middleware::JWTAuth(); });
  }

  void SetUp() override {
    const Backend& b = GetParam();
    // The process id and a shared counter make each test's SQLite directory and server database
    // name unique, both across processes run side by side and across tests in one process. For
    // example, pid 4711 gives the tags 4711_0, 4711_1 and so on.
    static std::atomic<int> seq{0};
    const std::string tag = std::to_string(getpid()) + "_" + std::to_string(seq++);
    orm::Options o;
    o.log.level = orm::LogLevel::Silent;
    o.log.sink = [](const std::string&) {};
    o.default_string_size = b.kind == orm::Kind::Mysql ? 191 : 0;
    o.max_idle_conns = 8;
    std::string dsn = b.dsn;
    if (b.kind == orm::Kind::Sqlite) {
      // The SQLite file lives in a new directory under the temp directory, which TearDown removes.
      dir_ = std::filesystem::temp_directory_path() / ("kvz-access-" + tag);
      std::filesystem::create_directories(dir_);
      dsn = (dir_ / "console.db").string();
    } else {
      if (dsn.empty()) {
        if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << b.name << " test server required but not configured";
        GTEST_SKIP() << b.name << " test server not configured (scripts/test-servers.sh start)";
      }
      // A database of its own: the tables keep their fixed names.
      orm::Options quiet;
      quiet.log.level = orm::LogLevel::Silent;
      // This second connection stays open until TearDown, to create and later drop the test's own
      // database. The result of the first drop is ignored, since that database usually does not
      // exist yet.
      auto admin = orm::OpenDsn(b.kind, dsn, quiet);
      ASSERT_TRUE(admin.ok()) << admin.error().text();
      server_ = *admin;
      own_db_ = "kvzaccess_" + tag;
      (void)server_.Exec("DROP DATABASE IF EXISTS " + server_.dialect().Quote(own_db_));
      ASSERT_TRUE(server_.Exec("CREATE DATABASE " + server_.dialect().Quote(own_db_)).ok());
      // The DSN must name the base database in the driver's form: '/base?' for MySQL,
      // dbname='base' for PostgreSQL. That part is swapped for the test's own database, so
      // 'host/kvz?charset=utf8' with base kvz becomes 'host/kvzaccess_4711_0?charset=utf8'. A DSN
      // without that part fails the assertion.
      std::string base = Env(b.kind == orm::Kind::Mysql ? "KVZ_TEST_MYSQL_DB" : "KVZ_TEST_PG_DB");
      std::string from = b.kind == orm::Kind::Mysql ? "/" + base + "?" : "dbname='" + base + "'";
      std::string to = b.kind == orm::Kind::Mysql ? "/" + own_db_ + "?" : "dbname='" + own_db_ + "'";
      auto at = dsn.find(from);
      ASSERT_NE(at, std::string::npos) << dsn;
      dsn.replace(at, from.size(), to);
    }
    auto db = orm::OpenDsn(b.kind, dsn, o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    if (b.kind == orm::Kind::Mysql) db_.SetTableOptions("ENGINE=InnoDB");
    auto st = db_.AutoMigrate<ms::SysAuthority, ms::SysBaseMenu, ms::SysBaseMenuParameter, ms::SysBaseMenuBtn,
                              ms::SysUser, ms::SysUserAuthority, ms::SysAuthorityMenu, ms::SysAuthorityBtn,
                              ms::JwtBlacklist, ms::SysOperationRecord, ms::SysApi>();
    ASSERT_TRUE(st.ok()) << st.error().text();
    // The services read the database through global::KVZ_DB, so from here on the routes work on
    // this test database.
    global::SetDB(db_);
    // The access-policy enforcer is reset, and the test requires one to be available again before
    // any rule is written.
    SetCasbinForTest(nullptr);
    ASSERT_NE(CasbinServiceApp.Casbin(), nullptr);
    // The black cache holds the per-address log-in failure counts that the burst test reads.
    global::NewBlackCache(std::chrono::hours(1));
    // These JWT settings let Token sign tokens that the token check accepts. OpenCaptcha 3 is the
    // value under which the burst test expects exactly three password checks per address.
    global::ChangeConfig([](config::Server& s) {
      s.JWT.SigningKey = "access-test-key";
      s.JWT.ExpiresTime = "1h";
      s.JWT.BufferTime = "0";
      s.JWT.Issuer = "KVZ";
      s.System.RouterPrefix = "";
      s.System.Env = "public";
      s.System.UseMultipoint = false;
      s.System.DefaultPassword = "907358";
      s.Captcha.OpenCaptcha = 3;
      s.Captcha.OpenCaptchaTimeOut = 3600;
    });

    // The public group carries the base routes such as log-in. The private group runs the token
    // check before the policy check, so a request without a token is answered by the token check
    // and never reaches the policy.
    auto& sys = router_app::RouterGroupApp.System;
    http::RouterGroup* pub = engine_.Group("");
    sys.InitBaseRouter(pub);
    http::RouterGroup* priv = engine_.Group("");
    priv->Use(middleware::JWTAuth());
    priv->Use(middleware::CasbinHandler());
    sys.InitApiRouter(priv, pub);
    sys.InitJwtRouter(priv);
    sys.InitUserRouter(priv);
    sys.InitMenuRouter(priv);
    sys.InitCasbinRouter(priv);
    sys.InitAuthorityRouter(priv);
    sys.InitAuthorityBtnRouterRouter(priv);

    // The administrator: role 888 with every route, a menu and a button.
    ms::SysAuthority admin_role;
    admin_role.AuthorityId = 888;
    admin_role.AuthorityName = "admin";
    admin_role.ParentId = 0;
    ASSERT_TRUE(db_.Create(admin_role).ok());
    std::vector<model::system::request::CasbinInfo> all;
    for (const auto& [p, m] : kRoutes) all.push_back({p, m});
    // Role 888 gets a rule for every route in kRoutes, so the administrator passes the policy
    // check on each route the tests call.
    ASSERT_TRUE(CasbinServiceApp.UpdateCasbin(888, all).ok());
    // Both menus are linked to 888 alone. secret is the menu no other role is given, and the
    // refusal tests reach for it.
    for (const char* menu : {"system", "secret"}) {
      ms::SysBaseMenu m;
      m.Name = menu;
      m.ParentName = "0";
      m.Path = menu;
      ASSERT_TRUE(db_.Create(m).ok());
      ms::SysAuthorityMenu link{menu, 888};
      ASSERT_TRUE(db_.Create(link).ok());
    }
    // root is made before role 100 so that the route calls below can act with its token.
    admin_id_ = MakeUser("root", 888);
    admin_token_ = Token(admin_id_, "root", 888);

    // A role freshly made by the administrator, with the default rules,
    // and a user of it.
    ASSERT_EQ(Call("POST", "/authority/createAuthority",
                   {{"authorityId", 100}, {"authorityName", "fresh"}, {"parentId", 0}}, admin_token_)["msg"],
              "创建成功");
    // weak is registered by the administrator through the route, so the route's own checks apply;
    // its ID is read from the reply.
    json reg = Call("POST", "/user/admin_register",
                    {{"userName", "weak"}, {"passWord", "weak-pw"}, {"nickName", "weak"}, {"authorityId", 100},
                     {"authorityIds", {100}}},
                    admin_token_);
    ASSERT_EQ(reg["msg"], "注册成功") << reg.dump();
    weak_id_ = reg["data"]["user"]["ID"].get<uint64_t>();
    // The weak token carries role 100, the role every check of the weak caller acts with.
    weak_token_ = Token(weak_id_, "weak", 100);
  }

  // The enforcer and the global database are reset before the test database closes. Then the
  // server database is dropped, or the SQLite directory removed.
  void TearDown() override {
    SetCasbinForTest(nullptr);
    global::SetDB(orm::DB());
    if (db_) db_.Close();
    if (server_ && !own_db_.empty()) (void)server_.Exec("DROP DATABASE IF EXISTS " + server_.dialect().Quote(own_db_));
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Registers through the service directly, bypassing the route and its grant checks, with a
  // single role link equal to the current role. A failed registration is only an expectation, so
  // the test goes on.
  uint64_t MakeUser(const std::string& name, uint64_t role) {
    ms::SysUser u;
    u.Username = name;
    u.Password = name + "-pw";
    u.NickName = name;
    u.AuthorityId = role;
    ms::SysAuthority a;
    a.AuthorityId = role;
    u.Authorities.push_back(a);
    auto st = service::system::UserServiceApp().Register(u);
    EXPECT_TRUE(st.ok()) << st.error().text();
    return u.Model.ID;
  }

  // Signs claims for the given id, name and role without a log-in, and the role in the token is
  // what the routes act with. A signing failure yields an empty token, which Call sends as an
  // anonymous request.
  std::string Token(uint64_t id, const std::string& name, uint64_t role) {
    request::BaseClaims base;
    base.UUID = Uuid::NewV4();
    base.ID = id;
    base.Username = name;
    base.NickName = name;
    base.AuthorityId = role;
    auto j = utils::NewJWT();
    auto t = j.CreateToken(j.CreateClaims(base));
    EXPECT_TRUE(t.ok());
    return t.ok() ? *t : "";
  }

  json Call(const std::string& method, const std::string& path, const json& body, const std::string& token,
            const std::string& ip = "10.0.0.1") {
    http::Context c;
    c.Req().method = method;
    c.Req().path = path;
    c.Req().remote_ip = ip;
    c.Req().body = body.is_null() ? "" : body.dump();
    if (!token.empty()) c.Req().headers.push_back({"x-token", token});
    engine_.ServeHTTP(c);
    return json::parse(c.ResponseBody(), nullptr, false);
  }

  // Renders a query's rows as text: each value ends with '|', each row with a newline, and NULL is
  // spelled out. A failed query records a failure and adds nothing.
  std::string Rows(const std::string& sql) {
    auto rows = db_.Raw(sql);
    EXPECT_TRUE(rows.ok()) << sql << ": " << (rows.ok() ? "" : rows.error().text());
    std::string out;
    if (!rows.ok()) return out;
    for (const auto& r : *rows) {
      for (const auto& v : r.values) out += (v ? *v : "NULL") + "|";
      out += "\n";
    }
    return out;
  }
  // The first column of the first row as an integer, or -1 when the query fails, returns no row or
  // gives NULL.
  int64_t Count(const std::string& sql) {
    auto rows = db_.Raw(sql);
    EXPECT_TRUE(rows.ok()) << sql;
    if (!rows.ok() || rows->empty() || !rows->at(0).values.at(0)) return -1;
    return std::stoll(*rows->at(0).values.at(0));
  }

  // Everything a grant could change: users and their roles, roles with
  // their links, menus, button grants, the stored rules and the rules in
  // force, the route registry.
  std::string Snapshot() {
    // Every query orders its rows and the held rules are sorted, so two snapshots of one state are
    // equal text whatever order the database or the enforcer returns. Deleted users show as 1 in
    // the last column instead of by their deletion time.
    std::string s;
    s += Rows(
        "SELECT id, username, authority_id, enable, nick_name, phone, email, side_mode, "
        "CASE WHEN deleted_at IS NULL THEN 0 ELSE 1 END FROM sys_users ORDER BY id");
    s += Rows("SELECT sys_user_id, sys_authority_authority_id FROM sys_user_authority ORDER BY 1, 2");
    s += Rows("SELECT authority_id, authority_name, parent_id, default_router FROM sys_authorities ORDER BY 1");
    s += Rows("SELECT * FROM sys_data_authority_id ORDER BY 1, 2");
    s += Rows("SELECT sys_authority_authority_id, sys_base_menu_name FROM sys_authority_menus ORDER BY 1, 2");
    s += Rows("SELECT authority_id, sys_menu_name, sys_base_menu_btn_id FROM sys_authority_btns ORDER BY 1, 2, 3");
    s += Rows("SELECT name, parent_name FROM sys_base_menus ORDER BY 1");
    s += Rows("SELECT v0, v1, v2 FROM casbin_rule ORDER BY 1, 2, 3");
    s += Rows("SELECT id, path, method, description FROM sys_apis ORDER BY 1");
    auto held = CasbinServiceApp.Casbin()->GetPolicy();
    std::sort(held.begin(), held.end());
    for (const auto& r : held) {
      for (const auto& f : r) s += f + "|";
      s += "\n";
    }
    return s;
  }

  // The rules of a role as stored and as held, each sorted.
  std::pair<std::set<std::string>, std::set<std::string>> RulesOf(uint64_t role) {
    std::set<std::string> stored, held;
    // Stored rules come from casbin_rule by v0, held ones from the enforcer filtered on field 0.
    // Both are written as 'path method', such as '/y POST', so the two sets compare directly.
    auto rows = db_.Raw("SELECT v1, v2 FROM casbin_rule WHERE v0 = ?", {std::to_string(role)});
    EXPECT_TRUE(rows.ok());
    if (rows.ok())
      for (const auto& r : *rows) stored.insert(*r.values.at(0) + " " + *r.values.at(1));
    for (const auto& r : CasbinServiceApp.Casbin()->GetFilteredPolicy(0, {std::to_string(role)}))
      held.insert(r.at(1) + " " + r.at(2));
    return {stored, held};
  }

  std::filesystem::path dir_;
  orm::DB db_, server_;
  std::string own_db_;
  http::Engine engine_;
  uint64_t admin_id_ = 0, weak_id_ = 0;
  std::string admin_token_, weak_token_;
};

// One request a caller tries, with the reply it must get.
struct Attempt {
  const char* name;
  const char* method;
  const char* path;
  json body;
  const char* msg;  // the reply of the weak caller
};

// Every way a user of a fresh role could reach for more: refused, and
// nothing changes; an anonymous client is stopped by the token check.
TEST_P(Access, NoEscalationFromAFreshRoleOrAnonymously) {
  // The ids are copied into locals for the request bodies.
  const uint64_t weak = weak_id_, admin = admin_id_;
  // An attempt whose reply is the bare policy refusal stops before the route's own check, because
  // role 100 holds no rule for that route. Role 4242, which does not exist, is refused here as not
  // grantable: the scope finds it outside role 100's branch. Only the administrator is told that a
  // role is unknown.
  const std::vector<Attempt> attempts = {
      {"register an administrator", "POST", "/user/admin_register",
       {{"userName", "evil"}, {"passWord", "pw"}, {"nickName", "e"}, {"authorityId", 888}, {"authorityIds", {888}}},
       "注册失败无权分配该角色"},
      {"register with the administrator among the roles", "POST", "/user/admin_register",
       {{"userName", "evil"}, {"passWord", "pw"}, {"nickName", "e"}, {"authorityId", 100},
        {"authorityIds", {100, 888}}},
       "注册失败无权分配该角色"},
      {"register with a role that does not exist", "POST", "/user/admin_register",
       {{"userName", "evil"}, {"passWord", "pw"}, {"nickName", "e"}, {"authorityId", 100},
        {"authorityIds", {100, 4242}}},
       "注册失败无权分配该角色"},
      {"give oneself the administrator role", "PUT", "/user/setUserInfo",
       {{"ID", weak}, {"nickName", "w"}, {"enable", 1}, {"authorityIds", {888}}}, "设置失败无权分配该角色"},
      {"edit oneself outside setSelfInfo", "PUT", "/user/setUserInfo",
       {{"ID", weak}, {"nickName", "w"}, {"enable", 1}}, "设置失败无权修改该用户"},
      {"freeze the administrator", "PUT", "/user/setUserInfo",
       {{"ID", admin}, {"nickName", "x"}, {"enable", 2}}, "设置失败无权修改该用户"},
      {"demote the administrator", "PUT", "/user/setUserInfo",
       {{"ID", admin}, {"nickName", "root"}, {"enable", 1}, {"authorityIds", {100}}}, "设置失败无权修改该用户"},
      {"switch to a role not held", "POST", "/user/setUserAuthority", {{"authorityId", 888}}, "该用户无此角色"},
      {"grant oneself a rule", "POST", "/casbin/updateCasbin",
       {{"authorityId", 100}, {"casbinInfos", {{{"path", "/casbin/updateCasbin"}, {"method", "POST"}}}}},
       "权限不足"},
      {"make a role", "POST", "/authority/createAuthority",
       {{"authorityId", 101}, {"authorityName", "x"}, {"parentId", 100}}, "权限不足"},
      {"copy the administrator role", "POST", "/authority/copyAuthority",
       {{"oldAuthorityId", 888}, {"authority", {{"authorityId", 889}, {"authorityName", "c"}, {"parentId", 0}}}},
       "权限不足"},
      {"replace one's roles", "POST", "/user/setUserAuthorities", {{"ID", weak}, {"authorityIds", {888}}},
       "权限不足"},
      {"see the administrator's data", "POST", "/authority/setDataAuthority",
       {{"authorityId", 100}, {"dataAuthorityId", {{{"authorityId", 888}}}}}, "权限不足"},
      {"move the administrator role below one's own", "PUT", "/authority/updateAuthority",
       {{"authorityId", 888}, {"authorityName", "admin"}, {"parentId", 100}}, "权限不足"},
      {"take the administrator's menus", "POST", "/menu/addMenuAuthority",
       {{"authorityId", 100}, {"menus", {{{"name", "secret"}}}}}, "权限不足"},
      {"take a button", "POST", "/authorityBtn/setAuthorityBtn",
       {{"authorityId", 100}, {"menuName", "system"}, {"selected", {1}}}, "权限不足"},
      {"reset the administrator's password", "POST", "/user/resetPassword", {{"ID", admin}}, "权限不足"},
      {"delete the administrator", "DELETE", "/user/deleteUser", {{"ID", admin}}, "权限不足"},
      {"thaw or promote oneself", "PUT", "/user/setSelfInfo", {{"enable", 1}, {"authorityIds", {888}}}, "权限不足"},
  };
  // Every attempt is compared with this one snapshot, so a refused attempt that changed anything
  // would also fail every attempt after it.
  const std::string before = Snapshot();
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.name);
    json r = Call(a.method, a.path, a.body, weak_token_);
    EXPECT_EQ(r["code"], 7) << r.dump();
    EXPECT_EQ(r["msg"], a.msg);
    EXPECT_EQ(Snapshot(), before);

    // The same request without a token must get the token check's reply with reload set, and still
    // change nothing.
    json anon = Call(a.method, a.path, a.body, "");
    EXPECT_EQ(anon["msg"], "未登录或非法访问");
    EXPECT_EQ(anon["data"]["reload"], true);
    EXPECT_EQ(Snapshot(), before);
  }
  // The rule reload needs a token but no rule of its own.
  EXPECT_EQ(Call("GET", "/api/freshCasbin", nullptr, "")["msg"], "未登录或非法访问");
  EXPECT_EQ(Call("GET", "/api/freshCasbin", nullptr, weak_token_)["msg"], "刷新成功");
  // The successful reload must leave the snapshot, the rules in force included, as it was.
  EXPECT_EQ(Snapshot(), before);
}

// A role that may administer its own branch hands out only what it holds.
TEST_P(Access, ADelegatedRoleGivesOnlyWhatItHolds) {
  // Administrator calls that must succeed with code 0.
  auto admin_call = [&](const char* method, const char* path, const json& body) {
    json r = Call(method, path, body, admin_token_);
    EXPECT_EQ(r["code"], 0) << path << ": " << r.dump();
    return r;
  };
  // Role 200 heads a branch with 210 below it; 400 is a separate root that 200 must not reach.
  admin_call("POST", "/authority/createAuthority", {{"authorityId", 200}, {"authorityName", "boss"}, {"parentId", 0}});
  admin_call("POST", "/authority/createAuthority", {{"authorityId", 210}, {"authorityName", "team"}, {"parentId", 200}});
  admin_call("POST", "/authority/createAuthority", {{"authorityId", 400}, {"authorityName", "other"}, {"parentId", 0}});
  // The branch head holds every route but the password change, the menu
  // "system" and its button 1; its child holds a rule it lacks.
  json rules = json::array();
  for (const auto& [p, m] : kRoutes) rules.push_back({{"path", p}, {"method", m}});
  admin_call("POST", "/casbin/updateCasbin", {{"authorityId", 200}, {"casbinInfos", rules}});
  // overview is linked as well as system, while secret is left out.
  admin_call("POST", "/menu/addMenuAuthority", {{"authorityId", 200}, {"menus", {{{"name", "overview"}}, {{"name", "system"}}}}});
  admin_call("POST", "/authorityBtn/setAuthorityBtn", {{"authorityId", 200}, {"menuName", "system"}, {"selected", {1}}});
  // /api/createApi is not in kRoutes, so 210 holds a rule that 200 lacks. That makes 210 richer
  // than its parent, which the copy and rule refusals below rely on.
  admin_call("POST", "/casbin/updateCasbin",
             {{"authorityId", 210},
              {"casbinInfos", {{{"path", "/menu/getMenu"}, {"method", "POST"}}, {{"path", "/api/createApi"}, {"method", "POST"}}}}});
  // boss acts with role 200, the head of the branch.
  uint64_t boss = MakeUser("boss", 200);
  std::string boss_token = Token(boss, "boss", 200);
  // A registry row for /menu/getMenu, a rule boss holds, for the updateApi cases.
  ms::SysApi route;
  route.Path = "/menu/getMenu";
  route.Method = "POST";
  route.Description = "menus";
  route.ApiGroup = "menu";
  ASSERT_TRUE(db_.Create(route).ok());

  const std::vector<Attempt> refused = {
      {"rules of the administrator role", "POST", "/casbin/updateCasbin",
       {{"authorityId", 888}, {"casbinInfos", {{{"path", "/menu/getMenu"}, {"method", "POST"}}}}},
       "更新失败无权分配该角色"},
      {"a rule it lacks to its child", "POST", "/casbin/updateCasbin",
       {{"authorityId", 210}, {"casbinInfos", {{{"path", "/api/createApi"}, {"method", "POST"}}}}},
       "更新失败无权分配该接口权限"},
      {"a rule it lacks to itself", "POST", "/casbin/updateCasbin",
       {{"authorityId", 200}, {"casbinInfos", {{{"path", "/user/changePassword"}, {"method", "POST"}}}}},
       "更新失败无权分配该接口权限"},
      {"a role below the administrator", "POST", "/authority/createAuthority",
       {{"authorityId", 220}, {"authorityName", "x"}, {"parentId", 888}}, "创建失败无权分配该角色"},
      {"a role seeing the administrator's data", "POST", "/authority/createAuthority",
       {{"authorityId", 220}, {"authorityName", "x"}, {"parentId", 200}, {"dataAuthorityId", {{{"authorityId", 888}}}}},
       "创建失败无权分配该角色"},
      {"a copy of the administrator role", "POST", "/authority/copyAuthority",
       {{"oldAuthorityId", 888}, {"authority", {{"authorityId", 220}, {"authorityName", "c"}, {"parentId", 200}}}},
       "拷贝失败无权分配该角色"},
      {"a copy of a child holding more", "POST", "/authority/copyAuthority",
       {{"oldAuthorityId", 210}, {"authority", {{"authorityId", 220}, {"authorityName", "c"}, {"parentId", 200}}}},
       "拷贝失败无权分配该接口权限"},
      {"the administrator's data to its child", "POST", "/authority/setDataAuthority",
       {{"authorityId", 210}, {"dataAuthorityId", {{{"authorityId", 888}}}}}, "设置失败无权分配该角色"},
      {"the data authority of another branch", "POST", "/authority/setDataAuthority",
       {{"authorityId", 400}, {"dataAuthorityId", json::array()}}, "设置失败无权分配该角色"},
      {"the administrator role moved below it", "PUT", "/authority/updateAuthority",
       {{"authorityId", 888}, {"authorityName", "admin"}, {"parentId", 200}}, "更新失败无权分配该角色"},
      {"another branch moved below it", "PUT", "/authority/updateAuthority",
       {{"authorityId", 400}, {"authorityName", "other"}, {"parentId", 210}}, "更新失败无权分配该角色"},
      {"its child moved below the administrator", "PUT", "/authority/updateAuthority",
       {{"authorityId", 210}, {"authorityName", "team"}, {"parentId", 888}}, "更新失败无权分配该角色"},
      {"another branch deleted", "POST", "/authority/deleteAuthority", {{"authorityId", 400}},
       "删除失败无权分配该角色"},
      {"a menu it lacks", "POST", "/menu/addMenuAuthority",
       {{"authorityId", 210}, {"menus", {{{"name", "secret"}}}}}, "添加失败无权分配该菜单"},
      {"a menu that does not exist yet", "POST", "/menu/addMenuAuthority",
       {{"authorityId", 210}, {"menus", {{{"name", "made-up"}, {"path", "x"}}}}}, "添加失败无权分配该菜单"},
      {"menus of the administrator role", "POST", "/menu/addMenuAuthority",
       {{"authorityId", 888}, {"menus", json::array()}}, "添加失败无权分配该角色"},
      {"a new menu linked to the administrator role", "POST", "/menu/addBaseMenu",
       {{"name", "trap"}, {"parentName", "0"}, {"path", "t"}, {"component", "c"}, {"meta", {{"title", "T"}}},
        {"authoritys", {{{"authorityId", 888}}}}},
       "添加失败无权分配该角色"},
      {"a button it lacks", "POST", "/authorityBtn/setAuthorityBtn",
       {{"authorityId", 210}, {"menuName", "system"}, {"selected", {1, 2}}}, "分配失败无权分配该按钮"},
      {"roles of the administrator", "POST", "/user/setUserAuthorities", {{"ID", admin_id_}, {"authorityIds", {200}}},
       "修改失败无权修改该用户"},
      {"the administrator role for itself", "POST", "/user/setUserAuthorities",
       {{"ID", boss}, {"authorityIds", {200, 888}}}, "修改失败无权分配该角色"},
      {"the administrator's password", "POST", "/user/resetPassword", {{"ID", admin_id_}}, "重置失败无权修改该用户"},
      {"the administrator deleted", "DELETE", "/user/deleteUser", {{"ID", admin_id_}}, "删除失败无权修改该用户"},
      {"a user of another branch", "POST", "/user/admin_register",
       {{"userName", "x"}, {"passWord", "pw"}, {"nickName", "x"}, {"authorityId", 210}, {"authorityIds", {210, 400}}},
       "注册失败无权分配该角色"},
      {"every role's grant of a route moved to a pattern", "POST", "/api/updateApi",
       {{"ID", route.Model.ID}, {"path", "/*"}, {"method", "POST"}, {"description", "menus"}, {"apiGroup", "menu"}},
       "修改失败无权分配该接口权限"},
      {"a menu named 0", "POST", "/menu/addBaseMenu",
       {{"name", "0"}, {"parentName", "0"}, {"path", "z"}, {"component", "c"}, {"meta", {{"title", "Z"}}}},
       "添加失败name不能为0，请修改name"},
  };
  // One snapshot taken before all the refusals, compared after each.
  const std::string before = Snapshot();
  for (const auto& a : refused) {
    SCOPED_TRACE(a.name);
    json r = Call(a.method, a.path, a.body, boss_token);
    EXPECT_EQ(r["code"], 7) << r.dump();
    EXPECT_EQ(r["msg"], a.msg);
    EXPECT_EQ(Snapshot(), before);
  }

  // Within its branch it works, and a role it makes gets only the default
  // rules it holds (not the password change).
  auto boss_call = [&](const char* method, const char* path, const json& body) {
    json r = Call(method, path, body, boss_token);
    EXPECT_EQ(r["code"], 0) << path << ": " << r.dump();
  };
  // Editing the registry row is allowed while its path and method stay the same, since boss holds
  // that exact rule.
  boss_call("POST", "/api/updateApi",
            {{"ID", route.Model.ID}, {"path", "/menu/getMenu"}, {"method", "POST"}, {"description", "the menus"},
             {"apiGroup", "menu"}});
  // 220 is placed below 200, inside boss's branch.
  boss_call("POST", "/authority/createAuthority", {{"authorityId", 220}, {"authorityName", "sub"}, {"parentId", 200}});
  // The expected rules of 220 are the default rules that are also in kRoutes, since boss holds
  // those and no default outside kRoutes. There must be 5 of them, against the 8 that the
  // administrator's new role 300 gets.
  std::set<std::string> given;
  for (const auto& d : DefaultCasbin())
    if (std::find(kRoutes.begin(), kRoutes.end(), std::make_pair(d.Path, d.Method)) != kRoutes.end())
      given.insert(d.Path + " " + d.Method);
  EXPECT_EQ(given.size(), 5u);
  EXPECT_EQ(RulesOf(220).first, given);
  EXPECT_EQ(RulesOf(220).second, given);
  // Replacing 210's rules with getMenu alone drops /api/createApi. 210 then holds nothing 200
  // lacks, so the copy of 210 below succeeds where it was refused before.
  boss_call("POST", "/casbin/updateCasbin",
            {{"authorityId", 210}, {"casbinInfos", {{{"path", "/menu/getMenu"}, {"method", "POST"}}}}});
  boss_call("POST", "/menu/addMenuAuthority", {{"authorityId", 210}, {"menus", {{{"name", "system"}}}}});
  boss_call("POST", "/authorityBtn/setAuthorityBtn", {{"authorityId", 210}, {"menuName", "system"}, {"selected", {1}}});
  // 220 lies below 200, so boss may let 210 see its data.
  boss_call("POST", "/authority/setDataAuthority", {{"authorityId", 210}, {"dataAuthorityId", {{{"authorityId", 220}}}}});
  boss_call("POST", "/authority/copyAuthority",
            {{"oldAuthorityId", 210}, {"authority", {{"authorityId", 230}, {"authorityName", "copy"}, {"parentId", 200}}}});
  // The copy carries 210's stored rules.
  EXPECT_EQ(RulesOf(230).first, RulesOf(210).first);
  boss_call("POST", "/user/admin_register",
            {{"userName", "minion"}, {"passWord", "pw"}, {"nickName", "m"}, {"authorityId", 210}, {"authorityIds", {210}}});
  EXPECT_EQ(Count("SELECT count(*) FROM sys_users WHERE username = 'minion'"), 1);

  // A frozen user's token no longer passes the token check, so its own
  // profile never reaches `enable` or the roles.
  admin_call("PUT", "/user/setUserInfo", {{"ID", boss}, {"nickName", "boss"}, {"enable", 2}});
  const std::string frozen = Snapshot();
  json self = Call("PUT", "/user/setSelfInfo", {{"nickName", "boss"}, {"enable", 1}, {"authorityIds", {888}}, {"ID", admin_id_}},
                   boss_token);
  // The token check answers with its changed-user reply, so nothing moves and boss's enable stays
  // 2.
  EXPECT_EQ(self["msg"], "用户信息已变更，请重新登录");
  EXPECT_EQ(Snapshot(), frozen);
  EXPECT_EQ(Count("SELECT enable FROM sys_users WHERE username = 'boss'"), 2);
}

// The administrator keeps every power it had.
TEST_P(Access, TheAdministratorStillDoesEverything) {
  // Administrator calls checked by their reply text only.
  auto ok = [&](const char* method, const char* path, const json& body, const char* msg) {
    json r = Call(method, path, body, admin_token_);
    EXPECT_EQ(r["msg"], msg) << path << ": " << r.dump();
    return r;
  };
  // ops holds both 888 and 100.
  json reg = ok("POST", "/user/admin_register",
                {{"userName", "ops"}, {"passWord", "pw"}, {"nickName", "o"}, {"authorityId", 888},
                 {"authorityIds", {888, 100}}},
                "注册成功");
  uint64_t ops = reg["data"]["user"]["ID"];
  ok("POST", "/user/setUserAuthorities", {{"ID", ops}, {"authorityIds", {100, 888}}}, "修改成功");
  ok("PUT", "/user/setUserInfo", {{"ID", ops}, {"nickName", "O"}, {"enable", 1}, {"authorityIds", {888}}}, "设置成功");
  ok("POST", "/user/resetPassword", {{"ID", ops}}, "重置成功");
  // The administrator may place a role below 888, and the new role gets all 8 default rules.
  ok("POST", "/authority/createAuthority", {{"authorityId", 300}, {"authorityName", "r"}, {"parentId", 888}}, "创建成功");
  EXPECT_EQ(RulesOf(300).first.size(), 8u);
  ok("POST", "/casbin/updateCasbin",
     {{"authorityId", 300}, {"casbinInfos", {{{"path", "/x/*"}, {"method", "GET"}}, {{"path", "/y"}, {"method", "POST"}}}}},
     "更新成功");
  EXPECT_EQ(RulesOf(300).first, (std::set<std::string>{"/x/* GET", "/y POST"}));
  EXPECT_EQ(RulesOf(300).second, RulesOf(300).first);
  ok("POST", "/authority/setDataAuthority", {{"authorityId", 300}, {"dataAuthorityId", {{{"authorityId", 888}}}}},
     "设置成功");
  ok("POST", "/menu/addMenuAuthority", {{"authorityId", 300}, {"menus", {{{"name", "secret"}}}}}, "添加成功");
  ok("POST", "/authorityBtn/setAuthorityBtn", {{"authorityId", 300}, {"menuName", "secret"}, {"selected", {9}}}, "分配成功");
  // A copy of 888 at the root carries the same rules, stored and held, and both of 888's menus.
  ok("POST", "/authority/copyAuthority",
     {{"oldAuthorityId", 888}, {"authority", {{"authorityId", 889}, {"authorityName", "copy"}, {"parentId", 0}}}},
     "拷贝成功");
  EXPECT_EQ(RulesOf(889).first, RulesOf(888).first);
  EXPECT_EQ(RulesOf(889).second, RulesOf(888).first);
  EXPECT_EQ(Count("SELECT count(*) FROM sys_authority_menus WHERE sys_authority_authority_id = 889"), 2);
  ok("PUT", "/authority/updateAuthority", {{"authorityId", 889}, {"authorityName", "copy2"}, {"parentId", 300}},
     "更新成功");
  // Deleting the role removes its rules from both the table and the enforcer.
  ok("POST", "/authority/deleteAuthority", {{"authorityId", 889}}, "删除成功");
  EXPECT_TRUE(RulesOf(889).first.empty());
  EXPECT_TRUE(RulesOf(889).second.empty());
  ok("GET", "/api/freshCasbin", nullptr, "刷新成功");
  // Unknown role ids are refused for the administrator as well.
  const std::string before = Snapshot();
  // Only the listed 4242 is unknown, while the current role 888 exists. The unknown-role reply
  // comes before any write, as the snapshot comparison proves.
  ok("POST", "/user/admin_register",
     {{"userName", "ghost"}, {"passWord", "pw"}, {"nickName", "g"}, {"authorityId", 888}, {"authorityIds", {4242}}},
     "注册失败角色不存在");
  ok("POST", "/user/setUserAuthorities", {{"ID", ops}, {"authorityIds", {4242}}}, "修改失败角色不存在");
  ok("PUT", "/user/setUserInfo", {{"ID", ops}, {"nickName", "O"}, {"enable", 1}, {"authorityIds", {888, 4243}}},
     "设置失败角色不存在");
  EXPECT_EQ(Snapshot(), before);
}

// A refused rule list leaves the role's rules as they were; a copy that is
// refused, or fails part-way, leaves nothing behind.
TEST_P(Access, RefusedRuleListsAndFailedCopiesChangeNothing) {
  // The administrator is refused three rule lists: an empty one, one with a duplicate pair, and
  // one with an empty method. Each leaves the snapshot as it was.
  for (const json& infos : {json::array(), json({{{"path", "/a"}, {"method", "GET"}}, {{"path", "/a"}, {"method", "GET"}}}),
                            json({{{"path", "/a"}, {"method", ""}}})}) {
    SCOPED_TRACE(infos.dump());
    const std::string kept = Snapshot();
    json r = Call("POST", "/casbin/updateCasbin", {{"authorityId", 100}, {"casbinInfos", infos}}, admin_token_);
    EXPECT_EQ(r["msg"], "更新失败");
    EXPECT_EQ(Snapshot(), kept);
  }

  // A role without rules cannot be copied; the data authority the request
  // names is not made either.
  ASSERT_EQ(Call("POST", "/authority/createAuthority", {{"authorityId", 40}, {"authorityName", "bare"}, {"parentId", 0}},
                 admin_token_)["code"],
            0);
  // Role 40's rules are set to none directly through the service.
  ASSERT_TRUE(CasbinServiceApp.ReplaceCasbin(40, {}, nullptr).ok());
  const std::string before = Snapshot();
  // The copy names data authority 4242, and the snapshot comparison proves that no such role was
  // made.
  json r = Call("POST", "/authority/copyAuthority",
                {{"oldAuthorityId", 40},
                 {"authority", {{"authorityId", 41}, {"authorityName", "c"}, {"dataAuthorityId", {{{"authorityId", 4242}}}}}}},
                admin_token_);
  EXPECT_EQ(r["msg"], "拷贝失败存在相同api,添加失败,请联系管理员");
  EXPECT_EQ(Snapshot(), before);

  // A copy whose writes fail after the role row went in (the data-authority
  // table is gone) is undone whole: no role, links, buttons or rules.
  ASSERT_TRUE(db_.Exec("INSERT INTO sys_authority_btns (authority_id, sys_menu_name, sys_base_menu_btn_id) "
                       "VALUES (888, 'system', 1)")
                  .ok());
  // Dropping the data-authority table makes the copy fail after its role row is written. The
  // counts below require that no role 41 or 4242, no menus, no buttons and no rules remain.
  ASSERT_TRUE(db_.DropTable("sys_data_authority_id").ok());
  r = Call("POST", "/authority/copyAuthority",
           {{"oldAuthorityId", 888},
            {"authority", {{"authorityId", 41}, {"authorityName", "c"}, {"dataAuthorityId", {{{"authorityId", 4242}}}}}}},
           admin_token_);
  EXPECT_EQ(r["code"], 7) << r.dump();
  EXPECT_EQ(Count("SELECT count(*) FROM sys_authorities WHERE authority_id IN (41, 4242)"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM sys_authority_menus WHERE sys_authority_authority_id = 41"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM sys_authority_btns WHERE authority_id = 41"), 0);
  EXPECT_TRUE(RulesOf(41).first.empty());
  EXPECT_TRUE(RulesOf(41).second.empty());
}

// Parallel replacements of one role's rules: the stored set, and the set in
// force, are always exactly one request's set.
TEST_P(Access, ParallelRuleReplacementsStoreOneSet) {
  const json a = {{{"path", "/a1"}, {"method", "GET"}}, {{"path", "/a2"}, {"method", "GET"}}, {{"path", "/a3"}, {"method", "POST"}}};
  const json b = {{{"path", "/b1"}, {"method", "GET"}}, {{"path", "/b2"}, {"method", "PUT"}}};
  const std::set<std::string> set_a{"/a1 GET", "/a2 GET", "/a3 POST"}, set_b{"/b1 GET", "/b2 PUT"};
  // Four rounds of 20 parallel requests: odd threads send a, even threads send b, and every
  // request must succeed.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 20; ++i)
      threads.emplace_back([&, i] {
        json r = Call("POST", "/casbin/updateCasbin", {{"authorityId", 100}, {"casbinInfos", i % 2 ? a : b}}, admin_token_);
        if (r["msg"] == "更新成功") ++ok;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 20);
    auto [stored, held] = RulesOf(100);
    EXPECT_TRUE(stored == set_a || stored == set_b) << stored.size();
    EXPECT_EQ(held, stored);
    // Reloading the policy from storage must give the same set, so the table and the enforcer
    // agree and do not just match in memory.
    ASSERT_TRUE(CasbinServiceApp.LoadPolicy().ok());
    EXPECT_EQ(RulesOf(100).second, stored);
  }
}

// Parallel registrations of one name store one user.
TEST_P(Access, ParallelRegistrationsOfOneNameStoreOneUser) {
  // Each round uses a new name, twin0 to twin2. Of 16 parallel registrations, exactly one may
  // succeed and one row may be stored.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string name = "twin" + std::to_string(round);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 16; ++i)
      threads.emplace_back([&] {
        json r = Call("POST", "/user/admin_register",
                      {{"userName", name}, {"passWord", "pw"}, {"nickName", "t"}, {"authorityId", 100}, {"authorityIds", {100}}},
                      admin_token_);
        if (r["msg"] == "注册成功") ++ok;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(*db_.Model<ms::SysUser>().Where("username = ?", name).Count(), 1);
  }
}

// Parallel creates, copies and deletes of the same role ids: a deleted role
// leaves nothing, a live role has its whole rule set.
TEST_P(Access, ParallelRoleCreateCopyDeleteLeaveWholeRoles) {
  // This button row gives copies of 888 a button to carry, so a deleted role would show any
  // leftover buttons.
  ASSERT_TRUE(db_.Exec("INSERT INTO sys_authority_btns (authority_id, sys_menu_name, sys_base_menu_btn_id) "
                       "VALUES (888, 'system', 1)")
                  .ok());
  const auto admin_rules = RulesOf(888).first;
  const auto fresh_rules = RulesOf(100).first;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Each round works on its own two ids: round 0 on 600 and 601, round 3 on 606 and 607.
    const uint64_t ids[] = {600 + static_cast<uint64_t>(round) * 2, 601 + static_cast<uint64_t>(round) * 2};
    std::vector<std::thread> threads;
    for (int i = 0; i < 18; ++i)
      threads.emplace_back([&, i] {
        // i % 2 picks the id and i % 3 the operation, so each id sees creates, copies and deletes.
        // Copies take 888 unless i % 4 is 0: i = 4 copies 100 into the first id, while i = 1
        // copies 888 into the second.
        uint64_t id = ids[i % 2];
        switch (i % 3) {
          case 0:
            // The replies are ignored, since only the final state is checked.
            Call("POST", "/authority/createAuthority", {{"authorityId", id}, {"authorityName", "c"}, {"parentId", 0}},
                 admin_token_);
            break;
          case 1:
            Call("POST", "/authority/copyAuthority",
                 {{"oldAuthorityId", i % 4 ? 888 : 100},
                  {"authority", {{"authorityId", id}, {"authorityName", "k"}, {"parentId", 0},
                                 {"dataAuthorityId", {{{"authorityId", 100}}}}}}},
                 admin_token_);
            break;
          default:
            Call("POST", "/authority/deleteAuthority", {{"authorityId", id}}, admin_token_);
        }
      });
    for (auto& t : threads) t.join();
    for (uint64_t id : ids) {
      SCOPED_TRACE(id);
      const std::string v = std::to_string(id);
      auto [stored, held] = RulesOf(id);
      EXPECT_EQ(held, stored);
      // A live role must carry one whole source rule set and at least one menu. Role 100 was made
      // by createAuthority, so its rules are also what a create gives. A role that is gone must
      // leave no rules, menus, buttons, data-authority rows or user links.
      if (Count("SELECT count(*) FROM sys_authorities WHERE authority_id = " + v) == 1) {
        EXPECT_TRUE(stored == admin_rules || stored == fresh_rules) << stored.size();
        EXPECT_GE(Count("SELECT count(*) FROM sys_authority_menus WHERE sys_authority_authority_id = " + v), 1);
      } else {
        EXPECT_TRUE(stored.empty());
        EXPECT_EQ(Count("SELECT count(*) FROM sys_authority_menus WHERE sys_authority_authority_id = " + v), 0);
        EXPECT_EQ(Count("SELECT count(*) FROM sys_authority_btns WHERE authority_id = " + v), 0);
        EXPECT_EQ(Count("SELECT count(*) FROM sys_data_authority_id WHERE sys_authority_authority_id = " + v), 0);
        EXPECT_EQ(Count("SELECT count(*) FROM sys_user_authority WHERE sys_authority_authority_id = " + v), 0);
      }
    }
  }
}

// A burst of wrong passwords from one address reaches the password check at
// most as often as the failure limit allows.
TEST_P(Access, ABurstOfWrongPasswordsMeetsTheLimit) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each round uses its own address, so one round's failure count does not carry into the next.
    const std::string ip = "10.7.7." + std::to_string(round);
    std::atomic<int> checked{0}, captcha{0}, next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
      threads.emplace_back([&] {
        // 16 threads share 200 attempts through the next counter. Each reply counts as either a
        // password check or a captcha refusal.
        while (next++ < 200) {
          json r = Call("POST", "/base/login", {{"username", "weak"}, {"password", "wrong"}, {"captchaId", "x"}}, "", ip);
          if (r["msg"] == "用户名不存在或者密码错误") ++checked;
          else if (r["msg"] == "验证码错误") ++captcha;
        }
      });
    for (auto& t : threads) t.join();
    // Exactly 3 attempts reach the password check, the OpenCaptcha value set in SetUp, and every
    // other attempt is stopped for the captcha.
    EXPECT_EQ(checked.load(), 3);
    EXPECT_EQ(checked.load() + captcha.load(), 200);
  }
  // A right password after the limit needs the captcha; another address
  // logs in, and its success gives its attempt back.
  EXPECT_EQ(Call("POST", "/base/login", {{"username", "weak"}, {"password", "weak-pw"}, {"captchaId", "x"}}, "",
                 "10.7.7.0")["msg"],
            "验证码错误");
  // The same right password from a fresh address logs in.
  EXPECT_EQ(Call("POST", "/base/login", {{"username", "weak"}, {"password", "weak-pw"}, {"captchaId", "x"}}, "",
                 "10.8.8.8")["msg"],
            "登录成功");
  auto v = global::BlackCache().Get("10.8.8.8");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(std::get<int64_t>(*v), 1);
}

// Runs every test once per backend, named by it, as in
// Databases/Access.NoEscalationFromAFreshRoleOrAnonymously/sqlite.
INSTANTIATE_TEST_SUITE_P(Databases, Access, ::testing::ValuesIn(Backends()),
                         [](const ::testing::TestParamInfo<Backend>& i) { return i.param.name; });

}  // namespace
}  // namespace kvz::system
