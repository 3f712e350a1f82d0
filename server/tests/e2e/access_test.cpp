// Access through the built server with the policy check on, as a user of a
// role the administrator has just made: the API registry cannot strip the
// administrator, the role tree stays a tree, a role is handed out only by a
// caller holding everything it holds, and shared menus stay out of reach.
// On SQLite and, when the test servers run, on MariaDB and PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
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

// An unset variable yields the empty string, which SetUp takes to mean the server is not
// configured.
std::string Env(const std::string& n) {
  const char* v = std::getenv(n.c_str());
  return v ? v : "";
}

// One database the suite runs against. env is the prefix of the _HOST, _PORT, _USER, _PASSWORD and
// _DSN variables read by SetUp and DropDatabase.
struct Backend {
  const char* name;
  const char* type;  // the set-up's dbType
  const char* env;   // the test servers' variable prefix; none for SQLite
  orm::Kind kind;
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// SQLite needs no server and always runs; the other two depend on their variables.
const Backend kBackends[] = {{"sqlite", "sqlite", "", orm::Kind::Sqlite},
                             {"mariadb", "mysql", "KVZ_TEST_MYSQL", orm::Kind::Mysql},
                             {"postgres", "pgsql", "KVZ_TEST_PG", orm::Kind::Postgres}};

// Each case gets a fresh config listening on its own port. open_captcha is the allowance that
// Login's captcha-free calls rely on.
std::string Config(int port) { return e2e::FreshConfig(port, {.signing_key = "access-e2e", .open_captcha = 100}); }

// The rules of the manager role: what the cases below call.
const std::vector<std::string> kManagerRoutes = {
    "/api/deleteApi",           "/api/deleteApisByIds",     "/api/updateApi",         "/authority/createAuthority",
    "/authority/updateAuthority", "/authority/copyAuthority", "/authority/getAuthorityList",
    "/user/admin_register",     "/user/setUserAuthorities", "/user/setUserInfo",      "/user/getUserInfo",
    "/menu/updateBaseMenu",     "/menu/deleteBaseMenu",     "/menu/getMenu",          "/menu/getBaseMenuByName",
    "/casbin/updateCasbin",     "/jwt/jsonInBlacklist",     "/user/changePassword",   "/user/setUserAuthority",
    "/user/resetPassword"};

// Each case starts a server process on a fresh database and installs it through /init/initdb. It
// is left with an administrator token, a role 100 that holds kManagerRoutes and the dashboard and
// person menus, and a token for user mgr of that role. TearDown stops the process and drops any
// server database.
class AccessEndToEnd : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const Backend& b = GetParam();
    json init = {{"dbType", b.type}};
    if (b.kind == orm::Kind::Sqlite) {
      init["dbPath"] = "./";
      init["dbName"] = "console";
    } else {
      const std::string p = b.env;
      // Without a _HOST variable the backend is skipped; when KVZ_REQUIRE_SERVERS is 1 the case
      // fails instead.
      if (Env(p + "_HOST").empty()) {
        if (Env("KVZ_REQUIRE_SERVERS") == "1") FAIL() << b.name << " test server required but not configured";
        GTEST_SKIP() << b.name << " test server not configured (scripts/test-servers.sh start)";
      }
      // The process id keeps runs on a shared test server apart. A database left over under the
      // same name is dropped before the set-up.
      db_name_ = "kvz_access_e2e_" + std::to_string(::getpid());
      init.update({{"host", Env(p + "_HOST")},
                   {"port", Env(p + "_PORT")},
                   {"userName", Env(p + "_USER")},
                   {"password", Env(p + "_PASSWORD")},
                   {"dbName", db_name_}});
      DropDatabase();
    }
    port_ = FreePort();
    dir_.Write("config.yaml", Config(port_));
    srv_ = std::make_unique<ServerProcess>(std::vector<std::string>{"-c", "config.yaml"}, dir_.path());
    ASSERT_TRUE(srv_->WaitHealthy(port_)) << srv_->Output();
    // The installation call carries no token.
    json r = Call("POST", "/init/initdb", init, "");
    ASSERT_EQ(r["code"], 0) << r.dump() << srv_->Output();
    admin_ = Login("admin", "907358");
    ASSERT_FALSE(admin_.empty());

    // The administrator's rules as seeded, and the registry.
    r = Call("POST", "/casbin/getPolicyPathByAuthorityId", {{"authorityId", 888}}, admin_);
    // A snapshot of the administrator's rules as seeded; the cases compare against it to show
    // nothing stripped them.
    admin_rules_ = r["data"]["paths"];
    ASSERT_GT(admin_rules_.size(), 50u) << r.dump();
    r = Call("POST", "/api/getAllApis", json::object(), admin_);
    // api_ids_ maps "path METHOD" to the registry ID, e.g. the key "/casbin/updateCasbin POST".
    // Infos and the delete cases look entries up this way.
    for (const auto& a : r["data"]["apis"]) api_ids_[a["path"].get<std::string>() + " " + a["method"].get<std::string>()] = a["ID"];
    ASSERT_TRUE(api_ids_.count("/casbin/updateCasbin POST"));

    // A fresh role 100 under the root with the manager's rules and two
    // menus, and a user of it.
    ASSERT_EQ(Call("POST", "/authority/createAuthority", {{"authorityId", 100}, {"authorityName", "manager"}, {"parentId", 0}},
                   admin_)["msg"],
              "创建成功");
    ASSERT_EQ(SetRules(100, kManagerRoutes, admin_)["msg"], "更新成功");
    ASSERT_EQ(Call("POST", "/menu/addMenuAuthority",
                   {{"authorityId", 100}, {"menus", {{{"name", "dashboard"}}, {{"name", "person"}}}}}, admin_)["msg"],
              "添加成功");
    // Register gives the user the password name + "-password", which is why mgr logs in with
    // "mgr-password".
    manager_id_ = Register("mgr", 100, admin_);
    ASSERT_NE(manager_id_, 0u);
    manager_ = Login("mgr", "mgr-password");
    ASSERT_FALSE(manager_.empty());
  }

  void TearDown() override {
    if (srv_) {
      // The server is stopped and waited for before its database is dropped.
      srv_->Signal(SIGTERM);
      srv_->Wait();
    }
    // db_name_ stays empty for SQLite, so only server databases are dropped.
    if (!db_name_.empty()) DropDatabase();
  }

  void DropDatabase() {
    const Backend& b = GetParam();
    orm::Options quiet;
    quiet.log.level = orm::LogLevel::Silent;
    // Connects through the _DSN variable rather than the test database, then drops the database
    // with identifier quoting from the dialect; the drop's status is ignored.
    auto admin = orm::OpenDsn(b.kind, Env(std::string(b.env) + "_DSN"), quiet);
    ASSERT_TRUE(admin.ok()) << admin.error().text();
    (void)admin->Exec("DROP DATABASE IF EXISTS " + admin->dialect().Quote(db_name_));
    admin->Close();
  }

  // A transport failure yields a null json. A body that is not JSON gives a discarded value
  // instead of an exception.
  json Call(const std::string& method, const std::string& path, const json& body, const std::string& token) {
    HttpRequest req;
    req.method = method;
    req.target = path;
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"}};
    // Calls without a token, such as login and set-up, send no x-token header.
    if (!token.empty()) req.headers.push_back({"x-token", token});
    auto r = Send(port_, req);
    if (!r) return json();
    return json::parse(r->body, nullptr, false);
  }

  std::string Login(const std::string& user, const std::string& password) {
    // Within the free attempts the captcha is not checked, only present.
    json r = Call("POST", "/base/login",
                  {{"username", user}, {"password", password}, {"captcha", "-"}, {"captchaId", "-"}}, "");
    // Returns the token string, or empty when the response holds none; the callers assert on that.
    EXPECT_EQ(r["code"], 0) << r.dump();
    return r["data"]["token"].is_string() ? r["data"]["token"].get<std::string>() : "";
  }

  uint64_t Register(const std::string& name, uint64_t role, const std::string& token) {
    json r = Call("POST", "/user/admin_register",
                  {{"userName", name}, {"passWord", name + "-password"}, {"nickName", name}, {"authorityId", role},
                   {"authorityIds", {role}}},
                  token);
    // Returns 0 when the response carries no numeric user ID, so callers can assert the
    // registration worked.
    EXPECT_EQ(r["msg"], "注册成功") << r.dump();
    return r["data"]["user"]["ID"].is_number() ? r["data"]["user"]["ID"].get<uint64_t>() : 0;
  }

  // The registry's method of each path.
  json Infos(const std::vector<std::string>& paths) {
    json infos = json::array();
    for (const auto& p : paths)
      for (const auto& [key, id] : api_ids_.items())
        if (key.rfind(p + " ", 0) == 0) infos.push_back({{"path", p}, {"method", key.substr(p.size() + 1)}});
    return infos;
  }
  json SetRules(uint64_t role, const std::vector<std::string>& paths, const std::string& token) {
    // Replaces the role's rules with every registered method of the given paths.
    return Call("POST", "/casbin/updateCasbin", {{"authorityId", role}, {"casbinInfos", Infos(paths)}}, token);
  }
  json RulesOf(uint64_t role) {
    return Call("POST", "/casbin/getPolicyPathByAuthorityId", {{"authorityId", role}}, admin_)["data"]["paths"];
  }
  bool Holds(const json& rules, const std::string& path) {
    // True when any rule has that path, whatever its method.
    return std::any_of(rules.begin(), rules.end(), [&](const json& r) { return r["path"] == path; });
  }
  // Every role id listed by getAuthorityList, subtrees included.
  std::set<uint64_t> ListedRoles() {
    // Only the first page of up to 100 top-level entries is read.
    json r = Call("POST", "/authority/getAuthorityList", {{"page", 1}, {"pageSize", 100}}, admin_);
    std::set<uint64_t> out;
    std::vector<json> todo;
    if (r["data"]["list"].is_array())
      for (const auto& x : r["data"]["list"]) todo.push_back(x);
    // Walks the nested children depth first with an explicit stack, so roles at any depth are
    // collected.
    while (!todo.empty()) {
      json x = todo.back();
      todo.pop_back();
      out.insert(x["authorityId"].get<uint64_t>());
      if (x["children"].is_array())
        for (const auto& c : x["children"]) todo.push_back(c);
    }
    return out;
  }
  json Role(uint64_t id, const std::string& name, std::optional<uint64_t> parent) {
    json j = {{"authorityId", id}, {"authorityName", name}};
    // Without a parent, the body carries no parentId field at all.
    if (parent) j["parentId"] = *parent;
    return j;
  }

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> srv_;
  std::string db_name_;
  // The tokens of the administrator and of user mgr.
  std::string admin_, manager_;
  uint64_t manager_id_ = 0;
  json admin_rules_;
  json api_ids_ = json::object();
};

// Shows that a manager cannot delete registry rows, and that the administrator can neither delete
// nor move the rule-granting route nor drop its own rule for it. With that route kept, the
// administrator can always restore the rules it removed.
TEST_P(AccessEndToEnd, TheRegistryCannotStripTheAdministrator) {
  // A manager that holds the delete routes still deletes no row.
  json r = Call("POST", "/api/deleteApi", {{"ID", api_ids_["/user/getUserList POST"]}}, manager_);
  EXPECT_EQ(r["msg"], "删除失败无权删除接口") << r.dump();
  r = Call("DELETE", "/api/deleteApisByIds", {{"ids", {api_ids_["/system/getServerInfo POST"]}}}, manager_);
  EXPECT_EQ(r["msg"], "删除失败无权删除接口") << r.dump();
  EXPECT_EQ(RulesOf(888), admin_rules_);
  EXPECT_NE(Call("POST", "/user/getUserList", {{"page", 1}, {"pageSize", 10}}, admin_)["msg"], "权限不足");

  // The administrator keeps the route that gives rules back: its row is
  // neither deleted nor moved, and its rule not dropped.
  const json restore = api_ids_["/casbin/updateCasbin POST"];
  const std::string kept = "该接口用于恢复管理员的接口权限，不可删除或更改路径与方法";
  EXPECT_EQ(Call("POST", "/api/deleteApi", {{"ID", restore}}, admin_)["msg"], "删除失败" + kept);
  r = Call("DELETE", "/api/deleteApisByIds", {{"ids", {api_ids_["/api/getApiById POST"], restore}}}, admin_);
  EXPECT_EQ(r["msg"], "删除失败" + kept);
  // The count is unchanged, so the batch delete removed none of its IDs, not even the one that was
  // not protected.
  EXPECT_EQ(Call("POST", "/api/getAllApis", json::object(), admin_)["data"]["apis"].size(), api_ids_.size());
  r = Call("POST", "/api/updateApi",
           {{"ID", restore}, {"path", "/casbin/updateCasbinX"}, {"method", "POST"}, {"apiGroup", "casbin"},
            {"description", "x"}},
           admin_);
  EXPECT_EQ(r["msg"], "修改失败" + kept);
  // A rule list for role 888 that lacks the rule-granting route is refused as a whole, and the
  // rules stay as seeded.
  r = Call("POST", "/casbin/updateCasbin",
           {{"authorityId", 888}, {"casbinInfos", {{{"path", "/user/getUserList"}, {"method", "POST"}}}}}, admin_);
  EXPECT_EQ(r["msg"], "更新失败管理员角色必须保留接口 POST /casbin/updateCasbin");
  EXPECT_EQ(RulesOf(888), admin_rules_);
  // Its description may change.
  r = Call("POST", "/api/updateApi",
           {{"ID", restore}, {"path", "/casbin/updateCasbin"}, {"method", "POST"}, {"apiGroup", "casbin"},
            {"description", "改角色权限"}},
           admin_);
  EXPECT_EQ(r["msg"], "修改成功") << r.dump();

  // Whatever else the administrator removes, it gives itself back.
  EXPECT_EQ(Call("POST", "/api/deleteApi", {{"ID", api_ids_["/user/getUserList POST"]}}, admin_)["msg"], "删除成功");
  EXPECT_EQ(Call("POST", "/user/getUserList", {{"page", 1}, {"pageSize", 10}}, admin_)["msg"], "权限不足");
  // A rule set holding only the rule-granting route is accepted and cuts access to everything
  // else, getAllApis included. The saved snapshot then brings all the rules back.
  r = Call("POST", "/casbin/updateCasbin",
           {{"authorityId", 888}, {"casbinInfos", {{{"path", "/casbin/updateCasbin"}, {"method", "POST"}}}}}, admin_);
  EXPECT_EQ(r["msg"], "更新成功");
  EXPECT_EQ(Call("POST", "/api/getAllApis", json::object(), admin_)["msg"], "权限不足");
  r = Call("POST", "/casbin/updateCasbin", {{"authorityId", 888}, {"casbinInfos", admin_rules_}}, admin_);
  EXPECT_EQ(r["msg"], "更新成功");
  EXPECT_NE(Call("POST", "/user/getUserList", {{"page", 1}, {"pageSize", 10}}, admin_)["msg"], "权限不足");
  EXPECT_EQ(Call("POST", "/api/getAllApis", json::object(), admin_)["msg"], "获取成功");
}

// Role 200 sits under 100 and role 300 under 200, giving a three-level chain to close loops
// against.
TEST_P(AccessEndToEnd, TheRoleTreeStaysATree) {
  const std::string cycle = "父角色不能是该角色自身或其子角色";
  ASSERT_EQ(Call("POST", "/authority/createAuthority", Role(200, "child", 100), admin_)["msg"], "创建成功");
  ASSERT_EQ(Call("POST", "/authority/createAuthority", Role(300, "grandchild", 200), admin_)["msg"], "创建成功");
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    json body;
    bool as_admin;
    std::string msg;
  };
  // The administrator cases check the cycle refusal through update, create and copy. The manager
  // cases check that it cannot place a role at the root, and that a cycle inside its own subtree
  // is refused as a cycle.
  const std::vector<Case> cases = {
      {"own parent", "PUT", "/authority/updateAuthority", Role(100, "manager", 100), true, "更新失败" + cycle},
      {"under a grandchild", "PUT", "/authority/updateAuthority", Role(100, "manager", 300), true, "更新失败" + cycle},
      {"under a child", "PUT", "/authority/updateAuthority", Role(200, "child", 300), true, "更新失败" + cycle},
      {"new role its own parent", "POST", "/authority/createAuthority", Role(500, "self", 500), true,
       "创建失败" + cycle},
      {"copy its own parent", "POST", "/authority/copyAuthority",
       {{"oldAuthorityId", 100}, {"authority", Role(501, "copy", 501)}}, true, "拷贝失败" + cycle},
      {"manager: a root", "POST", "/authority/createAuthority", Role(400, "root", 0), false, "创建失败无权分配该角色"},
      {"manager: move to the root", "PUT", "/authority/updateAuthority", Role(200, "child", 0), false,
       "更新失败无权分配该角色"},
      {"manager: copy to the root", "POST", "/authority/copyAuthority",
       {{"oldAuthorityId", 200}, {"authority", Role(402, "copy", 0)}}, false, "拷贝失败无权分配该角色"},
      {"manager: cycle below", "PUT", "/authority/updateAuthority", Role(200, "child", 300), false,
       "更新失败" + cycle},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    json r = Call(k.method, k.path, k.body, k.as_admin ? admin_ : manager_);
    EXPECT_EQ(r["msg"], k.msg) << r.dump();
  }
  // A parent named before it exists cannot close a loop either.
  ASSERT_EQ(Call("POST", "/authority/createAuthority", Role(600, "early", 700), admin_)["msg"], "创建成功");
  EXPECT_EQ(Call("POST", "/authority/createAuthority", Role(700, "late", 600), admin_)["msg"], "创建失败" + cycle);
  // Still one tree; a manager places roles below its own.
  EXPECT_EQ(Call("POST", "/authority/createAuthority", Role(401, "mine", 100), manager_)["msg"], "创建成功");
  // The manager may move 300 under its own new role 401.
  EXPECT_EQ(Call("PUT", "/authority/updateAuthority", Role(300, "grandchild", 401), manager_)["msg"], "更新成功");
  std::set<uint64_t> listed = ListedRoles();
  // The roles that were accepted, including 401 and the moved 300, are all still listed. 700 and
  // every role refused above are absent.
  for (uint64_t id : {888, 100, 200, 300, 401}) EXPECT_TRUE(listed.count(id)) << id;
  for (uint64_t id : {400, 402, 500, 501, 700}) EXPECT_FALSE(listed.count(id)) << id;
}

TEST_P(AccessEndToEnd, ARoleIsHandedOutOnlyByWhoHoldsAllItHolds) {
  // Three children of the manager's role, each made richer than it by the
  // administrator in one way, and one that holds less.
  for (uint64_t id : {201, 202, 203, 204})
    ASSERT_EQ(Call("POST", "/authority/createAuthority", Role(id, "child", 100), admin_)["msg"], "创建成功");
  // Each starts with the manager's own menu in place of the default one.
  for (uint64_t id : {201, 202, 203, 204})
    ASSERT_EQ(Call("POST", "/menu/addMenuAuthority", {{"authorityId", id}, {"menus", {{{"name", "person"}}}}},
                   admin_)["msg"],
              "添加成功");
  ASSERT_EQ(SetRules(201, {"/menu/getMenu", "/system/getSystemConfig"}, admin_)["msg"], "更新成功");
  ASSERT_EQ(Call("POST", "/menu/addMenuAuthority",
                 {{"authorityId", 202}, {"menus", {{{"name", "person"}}, {{"name", "superAdmin"}}}}}, admin_)["msg"],
            "添加成功");
  ASSERT_EQ(Call("POST", "/authorityBtn/setAuthorityBtn",
                 {{"authorityId", 203}, {"menuName", "dashboard"}, {"selected", {1}}}, admin_)["msg"],
            "分配成功");
  ASSERT_EQ(SetRules(204, {"/menu/getMenu", "/user/getUserInfo"}, admin_)["msg"], "更新成功");

  // The manager can hand out 204 because it holds everything 204 holds.
  const uint64_t held = Register("held", 204, manager_);
  ASSERT_NE(held, 0u);
  // Each richer role is refused through registration, through setting a user's role list, and
  // through a user-info update.
  for (uint64_t richer : {201, 202, 203}) {
    SCOPED_TRACE(richer);
    json r = Call("POST", "/user/admin_register",
                  {{"userName", "u" + std::to_string(richer)}, {"passWord", "pw-123456"}, {"nickName", "u"}, {"authorityId", richer},
                   {"authorityIds", {richer}}},
                  manager_);
    EXPECT_EQ(r["msg"], "注册失败无权分配该角色") << r.dump();
    r = Call("POST", "/user/setUserAuthorities", {{"ID", held}, {"authorityIds", {204, richer}}}, manager_);
    EXPECT_EQ(r["code"], 7) << r.dump();
    EXPECT_NE(r["msg"].get<std::string>().find("无权分配该角色"), std::string::npos) << r.dump();
    r = Call("PUT", "/user/setUserInfo", {{"ID", held}, {"nickName", "x"}, {"authorityIds", {richer}}}, manager_);
    EXPECT_EQ(r["code"], 7) << r.dump();
    EXPECT_NE(r["msg"].get<std::string>().find("无权分配该角色"), std::string::npos) << r.dump();
  }
  // The user kept its role: it logs in with it and reads no configuration.
  const std::string token = Login("held", "held-password");
  json info = Call("GET", "/user/getUserInfo", json::object(), token);
  EXPECT_EQ(info["data"]["userInfo"]["authorityId"], 204) << info.dump();
  EXPECT_EQ(Call("POST", "/system/getSystemConfig", json::object(), token)["msg"], "权限不足");
  // The administrator hands out anything; a user it gave a richer role is
  // out of the manager's reach (a new password would let it log in as that
  // user).
  const uint64_t rich = Register("rich", 201, admin_);
  ASSERT_NE(rich, 0u);
  // A user of role 201 holds more than the manager, so the manager may not reset its password.
  json reset = Call("POST", "/user/resetPassword", {{"ID", rich}}, manager_);
  EXPECT_EQ(reset["code"], 7) << reset.dump();
  EXPECT_NE(reset["msg"].get<std::string>().find("无权修改该用户"), std::string::npos) << reset.dump();
  // A login as rich with the password the administrator used fails, so the refused reset changed
  // nothing.
  EXPECT_FALSE(Call("POST", "/base/login",
                    {{"username", "rich"}, {"password", "907358"}, {"captcha", "-"}, {"captchaId", "-"}}, "")["code"] == 0);
}

// superAdmin and about are not among the manager's menus, so editing or deleting them is refused
// and they stay unchanged; person is its own menu, and editing it succeeds.
TEST_P(AccessEndToEnd, SharedMenusStayOutOfAManagersReach) {
  auto menu = [&](const std::string& name) {
    return Call("POST", "/menu/getBaseMenuByName", {{"name", name}}, admin_)["data"]["menu"];
  };
  const json before = menu("superAdmin");
  json edited = before;
  edited["meta"]["title"] = "taken";
  // Both the title and the component are changed; the check after the refusal looks at the
  // component.
  edited["component"] = "view/evil.vue";
  json r = Call("POST", "/menu/updateBaseMenu", edited, manager_);
  EXPECT_EQ(r["msg"], "更新失败无权修改该菜单") << r.dump();
  EXPECT_EQ(menu("superAdmin")["component"], before["component"]);
  r = Call("POST", "/menu/deleteBaseMenu", {{"name", "about"}}, manager_);
  EXPECT_EQ(r["msg"], "删除失败无权修改该菜单") << r.dump();
  EXPECT_EQ(menu("about")["name"], "about");
  json tree = Call("POST", "/menu/getMenu", json::object(), admin_)["data"]["menus"];
  // about is still in the administrator's menu tree after the refused delete.
  EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const json& m) { return m["name"] == "about"; }));

  // Its own menus it edits.
  json own = menu("person");
  own["meta"]["title"] = "me";
  r = Call("POST", "/menu/updateBaseMenu", own, manager_);
  EXPECT_EQ(r["msg"], "更新成功") << r.dump();
  EXPECT_EQ(menu("person")["meta"]["title"], "me");
}

// Each instance is named after its backend, e.g.
// Backends/AccessEndToEnd.TheRoleTreeStaysATree/sqlite.
INSTANTIATE_TEST_SUITE_P(Backends, AccessEndToEnd, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
