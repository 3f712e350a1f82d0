// The API registry and the policy-rule routes on SQLite, with the entity
// store on the same file.
#include "service/system/sys_api.h"
#include "service/system/sys_api_test_fixture.h"
#include "core/router/router.h"

namespace kvz::system::testing {
namespace {

using nlohmann::json;

// Registry tests create rows through the route, look ids up straight in the table and write policy
// rows behind the enforcer, so each check sees both the route's reply and the stored state.
class Registry : public ConsoleDb {
 protected:
  // Group and description default, so tests vary only path and method unless the order or filters
  // need groups.
  json CreateApi(const std::string& path, const std::string& method, const std::string& group = "g",
                 const std::string& desc = "d") {
    return Post("/api/createApi", {{"path", path}, {"method", method}, {"apiGroup", group}, {"description", desc}});
  }
  uint64_t IdOf(const std::string& path, const std::string& method) {
    // Soft-deleted rows are skipped, so a deleted pair yields 0, which the delete route refuses as
    // an empty ID.
    auto rows = db_.Raw("select id from sys_apis where path=? and method=? and deleted_at is null", {path, method});
    if (!rows.ok() || rows->empty()) return 0;
    return std::stoull(*rows->at(0).values.at(0));
  }
  // The row goes straight into casbin_rule with v3 to v5 empty; the in-memory enforcer only sees
  // it after a policy reload or a service call that rewrites the rules.
  void Grant(const std::string& role, const std::string& path, const std::string& method) {
    Exec("insert into casbin_rule (ptype, v0, v1, v2, v3, v4, v5) values ('p', '" + role + "', '" + path + "', '" +
         method + "', '', '', '')");
  }
};

// Uniqueness covers soft-deleted rows: once a path and method were stored, creating them again is
// refused.
TEST_F(Registry, CreateRefusesAPairTheStoreHoldsEvenDeleted) {
  json r = CreateApi("/a", "POST");
  ASSERT_EQ(r["msg"], "创建成功") << r.dump();
  EXPECT_EQ(Count("select count(*) from sys_apis where path='/a' and method='POST' and api_group='g'"), 1);
  EXPECT_EQ(CreateApi("/a", "POST")["msg"], "创建失败");
  ASSERT_EQ(CreateApi("/a", "GET")["code"], 0);  // another method is another route
  // Delete only sets deleted_at, so the row keeps its path and method and still blocks the pair at
  // the next create.
  ASSERT_EQ(Post("/api/deleteApi", {{"ID", IdOf("/a", "GET")}})["msg"], "删除成功");
  EXPECT_EQ(CreateApi("/a", "GET")["msg"], "创建失败");  // the deleted row still counts

  // A body without a method is refused by the route's required-field check before the service
  // runs.
  json no_method = Post("/api/createApi", {{"path", "/b"}, {"apiGroup", "g"}, {"description", "d"}});
  EXPECT_EQ(no_method["msg"], "Method值不能为空");
}

// The entity client is swapped for one on another empty file, so writes through the entity store
// fail and the service must land the row in the main database.
TEST_F(Registry, CreateFallsBackToTheMainDatabaseWhenTheStoreCannotWrite) {
  // An entity store on a file without the registry table: the row lands
  // where the lists read it, once.
  auto other = ent::Open("sqlite3", "file:" + (dir_ / "empty.db").string() + "?_fk=1");
  ASSERT_TRUE(other.ok());
  (void)global::KVZ_ENT_DB()->Close();
  global::SetEntDB(*other);
  ASSERT_EQ(CreateApi("/x", "PUT")["code"], 0);
  EXPECT_EQ(Count("select count(*) from sys_apis where path='/x' and method='PUT'"), 1);
  // The duplicate check reads the main database, where the first row landed, so the second create
  // is refused and one row stays.
  EXPECT_EQ(CreateApi("/x", "PUT")["msg"], "创建失败");
  EXPECT_EQ(Count("select count(*) from sys_apis where path='/x'"), 1);
  // Lookup is by path alone, and an unknown path gives an empty optional rather than an error.
  EXPECT_TRUE(ApiServiceApp.GetApiByPath("/x").has_value());
  EXPECT_FALSE(ApiServiceApp.GetApiByPath("/y").has_value());
}

// Groups are chosen so that group order differs from both insert order and path order.
TEST_F(Registry, ListFiltersPagesAndOrders) {
  struct Row {
    const char* path;
    const char* method;
    const char* group;
  } rows[] = {{"/user/a", "POST", "z"}, {"/user/b", "GET", "a"}, {"/menu/c", "DELETE", "m"},
              {"/user/d", "PUT", "b"},  {"/api/e", "POST", "y"}};
  for (const auto& r : rows) ASSERT_EQ(CreateApi(r.path, r.method, r.group)["code"], 0);
  auto list = [&](json body) {
    json r = Post("/api/getApiList", body);
    EXPECT_EQ(r["code"], 0) << r.dump();
    return r["data"];
  };
  auto paths = [](const json& data) {
    std::vector<std::string> out;
    for (const auto& a : data["list"]) out.push_back(a["path"]);
    return out;
  };

  // With no orderKey rows come by group: a, b, m, y, z gives /user/b, /user/d, /menu/c, /api/e,
  // /user/a.
  json by_group = list({{"page", 1}, {"pageSize", 10}});
  EXPECT_EQ(paths(by_group), (std::vector<std::string>{"/user/b", "/user/d", "/menu/c", "/api/e", "/user/a"}));
  EXPECT_EQ(by_group["total"], 5);
  EXPECT_EQ(by_group["pageSize"], 10);

  // The path filter matches a substring: "user" matches three rows, the page holds two and total
  // still counts all three.
  json users = list({{"page", 1}, {"pageSize", 2}, {"path", "user"}});
  EXPECT_EQ(users["total"], 3);
  EXPECT_EQ(users["list"].size(), 2u);

  // PUT, POST, POST, GET, DELETE: the second page of three skips three.
  json desc = list({{"page", 2}, {"pageSize", 3}, {"orderKey", "method"}, {"desc", true}});
  // Page 2 of size 3 skips (2-1)*3 = 3 rows; the two POST rows both fall on page one, so their
  // relative order does not matter here.
  EXPECT_EQ(paths(desc), (std::vector<std::string>{"/user/b", "/menu/c"}));

  // Filters combine: two POST rows, and group y narrows them to /api/e.
  EXPECT_EQ(list({{"page", 1}, {"pageSize", 10}, {"method", "POST"}, {"apiGroup", "y"}})["total"], 1);
  // A page size of 0 (refused by the route's check) reads no row but
  // counts them all.
  std::vector<model::system::SysApi> none;
  int64_t total = 0;
  // Empty filter, no orderKey and ascending: the service counts before it reads, so total is 5
  // with no rows.
  ASSERT_TRUE(ApiServiceApp.GetAPIInfoList({}, {.Page = 1, .PageSize = 0, .Keyword = ""}, "", false, none, total).ok());
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(total, 5);
  // A negative page size sets no limit, so all five rows come back.
  EXPECT_EQ(list({{"page", 1}, {"pageSize", -1}})["list"].size(), 5u);

  // Only the keys the service accepts may sort; created_at is not one of them, and text with SQL
  // in it fails the same check instead of reaching the query.
  EXPECT_EQ(Post("/api/getApiList", {{"page", 1}, {"pageSize", 10}, {"orderKey", "created_at"}})["msg"], "获取失败");
  EXPECT_EQ(Post("/api/getApiList", {{"page", 1}, {"pageSize", 10}, {"orderKey", "id; drop table x"}})["msg"],
            "获取失败");
  // A missing page is refused by the route's required-field check.
  EXPECT_EQ(Post("/api/getApiList", {{"pageSize", 10}})["msg"], "Page值不能为空");

  // getAllApis returns every live row without paging.
  json all = Post("/api/getAllApis", json::object());
  EXPECT_EQ(all["data"]["apis"].size(), 5u);
  json one = Post("/api/getApiById", {{"id", IdOf("/menu/c", "DELETE")}});
  EXPECT_EQ(one["data"]["api"]["path"], "/menu/c");
  EXPECT_EQ(Post("/api/getApiById", {{"id", 999}})["msg"], "获取失败");
}

TEST_F(Registry, UpdateMovesGrantsAndRefusesATakenPair) {
  ASSERT_EQ(CreateApi("/a", "POST")["code"], 0);
  ASSERT_EQ(CreateApi("/c", "POST")["code"], 0);
  Grant("1", "/a", "POST");
  Grant("2", "/a", "POST");
  ASSERT_TRUE(Allowed("1", "/a", "POST"));
  uint64_t id = IdOf("/a", "POST");
  // CreatedAt is kept so that the later comparison proves an update does not rewrite the creation
  // time.
  auto created = Post("/api/getApiById", {{"id", id}})["data"]["api"]["CreatedAt"];

  json r = Post("/api/updateApi",
                {{"ID", id}, {"path", "/b"}, {"method", "GET"}, {"apiGroup", "g2"}, {"description", "d2"}});
  ASSERT_EQ(r["msg"], "修改成功") << r.dump();
  // Every role's grant followed, and the next decision sees it.
  EXPECT_EQ(Count("select count(*) from casbin_rule where v1='/b' and v2='GET'"), 2);
  EXPECT_EQ(Count("select count(*) from casbin_rule where v1='/a'"), 0);
  EXPECT_TRUE(Allowed("2", "/b", "GET"));
  // The old pair is denied at once, without a reload: the enforcer's memory is changed in the same
  // step as the table.
  EXPECT_FALSE(Allowed("2", "/a", "POST"));
  json stored = Post("/api/getApiById", {{"id", id}})["data"]["api"];
  EXPECT_EQ(stored["apiGroup"], "g2");
  EXPECT_EQ(stored["CreatedAt"], created);

  // Onto a pair another row holds: refused, nothing changes.
  json taken = Post("/api/updateApi", {{"ID", id}, {"path", "/c"}, {"method", "POST"}, {"apiGroup", "g"},
                                       {"description", "d"}});
  // /c POST is held by another row, so the update is refused and neither the grants nor the row
  // move from /b GET.
  EXPECT_EQ(taken["msg"], "修改失败");
  EXPECT_EQ(Count("select count(*) from casbin_rule where v1='/b' and v2='GET'"), 2);
  EXPECT_EQ(Count("select count(*) from sys_apis where path='/b'"), 1);

  // An id with no row fails instead of creating one.
  EXPECT_EQ(Post("/api/updateApi", {{"ID", 999}, {"path", "/z"}, {"method", "GET"}, {"apiGroup", "g"},
                                    {"description", "d"}})["msg"],
            "修改失败");
}

TEST_F(Registry, DeleteRemovesTheRowAndItsGrants) {
  ASSERT_EQ(CreateApi("/a", "POST")["code"], 0);
  ASSERT_EQ(CreateApi("/b", "GET")["code"], 0);
  ASSERT_EQ(CreateApi("/c", "GET")["code"], 0);
  Grant("1", "/a", "POST");
  Grant("1", "/a", "GET");
  Grant("3", "/b", "GET");
  Grant("3", "/c", "GET");
  ASSERT_TRUE(Allowed("1", "/a", "POST"));

  // ID 0 is refused by the route's check; 999 passes it and fails in the service because no row
  // has it.
  EXPECT_EQ(Post("/api/deleteApi", {{"ID", 0}})["msg"], "ID值不能为空");
  EXPECT_EQ(Post("/api/deleteApi", {{"ID", 999}})["msg"], "删除失败");
  ASSERT_EQ(Post("/api/deleteApi", {{"ID", IdOf("/a", "POST")}})["msg"], "删除成功");
  EXPECT_FALSE(Allowed("1", "/a", "POST"));
  EXPECT_TRUE(Allowed("1", "/a", "GET"));  // only the row's method goes
  // The row is soft-deleted, so it still counts with deleted_at set.
  EXPECT_EQ(Count("select count(*) from sys_apis where path='/a' and deleted_at is not null"), 1);

  // The route is bound to DELETE, so Call is used; an empty id list succeeds and changes nothing,
  // leaving two live rows.
  EXPECT_EQ(Call("DELETE", "/api/deleteApisByIds", json{{"ids", json::array()}}.dump())["msg"], "删除成功");
  EXPECT_EQ(Count("select count(*) from sys_apis where deleted_at is null"), 2);
  json r = Call("DELETE", "/api/deleteApisByIds", json{{"ids", {IdOf("/b", "GET"), IdOf("/c", "GET")}}}.dump());
  ASSERT_EQ(r["msg"], "删除成功");
  EXPECT_EQ(Count("select count(*) from sys_apis where deleted_at is null"), 0);
  // Each of role 3's rules named one of the deleted rows, so none is left in the table or in the
  // enforcer.
  EXPECT_EQ(Count("select count(*) from casbin_rule where v0='3'"), 0);
  EXPECT_FALSE(Allowed("3", "/c", "GET"));
}

TEST_F(Registry, FreshCasbinIsOutsideThePolicyAndReloads) {
  // The accessor returns an enforcer even though the fixture cleared it in SetUp.
  ASSERT_TRUE(CasbinServiceApp.Casbin() != nullptr);
  Grant("888", "/api/getApiList", "POST");
  EXPECT_FALSE(Allowed("888", "/api/getApiList", "POST"));  // written behind the enforcer
  // Beside the private group (behind the token check only): a refusing
  // middleware of the private group does not stand in its way.
  http::Engine engine;
  // Both groups share the empty prefix; the refusing one stands in for the private group.
  http::RouterGroup* refusing = engine.Group("");
  refusing->Use([](http::Context& c) {
    c.String(403, "refused");
    c.Abort();
  });
  // getAllApis goes on the private group and freshCasbin on the public one, which the two calls
  // below show.
  router_app::RouterGroupApp.System.InitApiRouter(refusing, engine.Group(""));
  auto call = [&](const std::string& method, const std::string& path) {
    http::Context c;
    c.Req().method = method;
    c.Req().path = path;
    engine.ServeHTTP(c);
    return std::make_pair(c.StatusCode(), c.ResponseBody());
  };
  // The refusing middleware answers 403 and aborts before the handler runs.
  EXPECT_EQ(call("POST", "/api/getAllApis").first, 403);
  // freshCasbin is outside the refusing group, so it runs and reloads the policy from the table.
  auto fresh = call("GET", "/api/freshCasbin");
  EXPECT_EQ(fresh.first, 200);
  EXPECT_EQ(json::parse(fresh.second)["msg"], "刷新成功");
  EXPECT_TRUE(Allowed("888", "/api/getApiList", "POST"));
}

// Policy tests need nothing beyond the console database and its routes.
class Policy : public ConsoleDb {};

TEST_F(Policy, UpdateReplacesARolesRulesAndTakesEffectAtOnce) {
  // Two roles are seeded through the service so the route's replace can be checked against a role
  // it must not touch.
  ASSERT_TRUE(CasbinServiceApp.UpdateCasbin(9528, {{"/old", "GET"}}).ok());
  ASSERT_TRUE(CasbinServiceApp.UpdateCasbin(7, {{"/keep", "GET"}}).ok());
  // The route replaces role 9528's whole rule set with the two rules sent.
  json r = Post("/casbin/updateCasbin",
                {{"authorityId", 9528},
                 {"casbinInfos", {{{"path", "/api/getApiList"}, {"method", "POST"}}, {{"path", "/user/*"}, {"method", "GET"}}}}});
  ASSERT_EQ(r["msg"], "更新成功") << r.dump();
  // The wildcard rule matches a path two levels below /user, so * here also crosses a slash.
  EXPECT_TRUE(Allowed("9528", "/user/a/b", "GET"));
  EXPECT_TRUE(Allowed("9528", "/api/getApiList", "POST"));
  EXPECT_FALSE(Allowed("9528", "/old", "GET"));
  // Role ids are compared whole: 95281 does not inherit 9528's rules.
  EXPECT_FALSE(Allowed("95281", "/api/getApiList", "POST"));
  EXPECT_TRUE(Allowed("7", "/keep", "GET"));

  json paths = Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", 9528}});
  EXPECT_EQ(paths["msg"], "获取成功");
  // Paths come back in the order they were sent.
  EXPECT_EQ(paths["data"]["paths"],
            json::parse(R"([{"path":"/api/getApiList","method":"POST"},{"path":"/user/*","method":"GET"}])"));
}

TEST_F(Policy, RefusedListsLeaveTheRulesAsTheyWere) {
  struct Case {
    const char* name;
    json infos;
  } cases[] = {{"empty", json::array()},
               {"duplicate", {{{"path", "/a"}, {"method", "GET"}}, {{"path", "/a"}, {"method", "GET"}}}},
               {"empty method", {{{"path", "/a"}, {"method", "GET"}}, {{"path", "/b"}, {"method", ""}}}},
               {"empty path", {{{"path", ""}, {"method", "GET"}}}}};
  ASSERT_TRUE(CasbinServiceApp.UpdateCasbin(9528, {{"/old", "GET"}}).ok());
  // Each refused list must leave exactly the one old rule in both the table and the enforcer, so
  // the replace is all or nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json r = Post("/casbin/updateCasbin", {{"authorityId", 9528}, {"casbinInfos", c.infos}});
    EXPECT_EQ(r["msg"], "更新失败");
    EXPECT_EQ(Count("select count(*) from casbin_rule where v0='9528'"), 1);
    EXPECT_EQ(Count("select count(*) from casbin_rule where v0='9528' and v1='/old' and v2='GET'"), 1);
    EXPECT_TRUE(Allowed("9528", "/old", "GET"));
    EXPECT_EQ(Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", 9528}})["data"]["paths"],
              json::parse(R"([{"path":"/old","method":"GET"}])"));
  }
  // After a reload the table and memory still agree.
  ASSERT_TRUE(CasbinServiceApp.LoadPolicy().ok());
  EXPECT_TRUE(Allowed("9528", "/old", "GET"));
  // A missing authorityId and an authorityId of 0 are both refused by the route's check.
  EXPECT_EQ(Post("/casbin/getPolicyPathByAuthorityId", json::object())["msg"], "AuthorityId值不能为空");
  EXPECT_EQ(Post("/casbin/updateCasbin", {{"authorityId", 0}})["msg"], "AuthorityId值不能为空");
}

TEST_F(Policy, OperationsWithoutADatabaseFailClearly) {
  // An empty handle stands for a database that was never opened, and the enforcer is cleared too,
  // so nothing cached can answer.
  global::SetDB(orm::DB());
  SetCasbinForTest(nullptr);
  // Without a database the service reports failure, and the path lookup returns an empty optional.
  EXPECT_FALSE(CasbinServiceApp.UpdateCasbin(1, {{"/a", "GET"}}).ok());
  EXPECT_FALSE(CasbinServiceApp.GetPolicyPathByAuthorityId(1).has_value());
  EXPECT_EQ(Call("GET", "/api/freshCasbin", "")["msg"], "刷新失败");
  EXPECT_EQ(Post("/api/getAllApis", json::object())["msg"], "获取失败");
  // The fixture's handle is put back for the checks TearDown runs.
  global::SetDB(db_);
}

}  // namespace
}  // namespace kvz::system::testing

namespace kvz::system::testing {
namespace {

// Exactly the changing routes pass the operation record (middleware 9).
TEST(RoutesRecorded, TheOperationRecordWrapsTheChangingRoutesOnly) {
  // The marker is registered before the routes are built, so the routes built below take it in
  // place of the operation record.
  router::RegisterMiddleware(9, [] {
    return http::HandlerFunc([](http::Context& c) {
      c.Header("x-recorded", "1");
      c.Abort();
    });
  });
  // This is a plain test with its own engine and no fixture database.
  http::Engine engine;
  http::RouterGroup* priv = engine.Group("");
  http::RouterGroup* pub = engine.Group("");
  auto& sys = router_app::RouterGroupApp.System;
  sys.InitApiRouter(priv, pub);
  sys.InitCasbinRouter(priv);
  sys.InitAuthorityRouter(priv);
  sys.InitAuthorityBtnRouterRouter(priv);
  // getApiById is recorded even though it only reads; the button routes are not recorded although
  // one of them sets grants.
  struct Route {
    const char* method;
    const char* path;
    bool recorded;
  } routes[] = {
      {"POST", "/authority/createAuthority", true},   {"POST", "/authority/deleteAuthority", true},
      {"PUT", "/authority/updateAuthority", true},    {"POST", "/authority/copyAuthority", true},
      {"POST", "/authority/setDataAuthority", true},  {"POST", "/authority/getAuthorityList", false},
      {"POST", "/casbin/updateCasbin", true},         {"POST", "/casbin/getPolicyPathByAuthorityId", false},
      {"POST", "/api/createApi", true},               {"POST", "/api/deleteApi", true},
      {"POST", "/api/getApiById", true},              {"POST", "/api/updateApi", true},
      {"DELETE", "/api/deleteApisByIds", true},       {"POST", "/api/getAllApis", false},
      {"POST", "/api/getApiList", false},             {"POST", "/authorityBtn/getAuthorityBtn", false},
      {"POST", "/authorityBtn/setAuthorityBtn", false}, {"POST", "/authorityBtn/canRemoveAuthorityBtn", false},
  };
  // Without a database every handler answers at once; the marker stops the
  // recorded ones before they run.
  global::SetDB(orm::DB());
  for (const auto& r : routes) {
    SCOPED_TRACE(std::string(r.method) + " " + r.path);
    http::Context c;
    c.Req().method = r.method;
    c.Req().path = r.path;
    c.Req().body = "{}";
    engine.ServeHTTP(c);
    // The header is set only when the marker ran on that route.
    EXPECT_EQ(c.Resp().Header("x-recorded") == "1", r.recorded);
    // No route answers 404, so each one is registered on one of the groups.
    EXPECT_NE(c.StatusCode(), 404);
  }
  // Middleware 9 becomes a pass-through so that routes built later in the run are not aborted by
  // the marker.
  router::RegisterMiddleware(9, [] { return http::HandlerFunc([](http::Context& c) { c.Next(); }); });
}

}  // namespace
}  // namespace kvz::system::testing
