// Roles, data authority and role buttons through their routes on SQLite.
#include "service/system/sys_api_test_fixture.h"
#include "service/system/sys_authority.h"

namespace kvz::system::testing {
namespace {

using nlohmann::json;

// Fixture adding two shorthands: create a role through its route, and count the casbin rules whose
// first field is a given role id.
class Roles : public ConsoleDb {
 protected:
  // The parent defaults to 0, a root; std::nullopt leaves parentId out of the body, which the list
  // test shows keeps the role out of the roots.
  json Create(uint64_t id, std::optional<uint64_t> parent = 0, const std::string& name = "role") {
    json body{{"authorityId", id}, {"authorityName", name}};
    if (parent) body["parentId"] = *parent;
    return Post("/authority/createAuthority", body);
  }
  // The id is pasted into the SQL text; only numbers are passed here.
  int64_t Rules(uint64_t id) { return Count("select count(*) from casbin_rule where v0='" + std::to_string(id) + "'"); }
};

// The request's extra menu must not survive: the role ends with the overview menu alone, the
// default rules and the overview default router.
TEST_F(Roles, CreateGivesTheDefaultMenuAndRulesOnly) {
  json r = Post("/authority/createAuthority",
                {{"authorityId", 100}, {"authorityName", "ops"}, {"parentId", 0},
                 {"menus", json::array({{{"name", "extra"}, {"path", "extra"}}})}});
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "创建成功");
  EXPECT_EQ(r["data"]["authority"]["authorityId"], 100);
  EXPECT_EQ(r["data"]["authority"]["defaultRouter"], "overview");

  // The default menu replaces whatever the request listed, and is made
  // with its own fields when missing.
  EXPECT_EQ(Count("select count(*) from sys_authority_menus where sys_authority_authority_id=100"), 1);
  EXPECT_EQ(Count("select count(*) from sys_authority_menus where sys_authority_authority_id=100 and "
                  "sys_base_menu_name='overview'"),
            1);
  EXPECT_EQ(Count("select count(*) from sys_base_menus where name='overview' and parent_name='0' and "
                  "component='view/overview/index/index.vue' and title='概览' and icon='iefcase'"),
            1);
  // 8 must match the number of entries DefaultCasbin() returns, which is compared as a whole
  // further down.
  EXPECT_EQ(Rules(100), 8);
  EXPECT_EQ(Count("select count(*) from sys_authorities where authority_id=100 and default_router='overview'"), 1);
  // The rules are in force at once, in the given order.
  EXPECT_TRUE(Allowed("100", "/user/getUserInfo", "GET"));
  // The default rule for this path covers GET only, so POST on the same path is refused.
  EXPECT_FALSE(Allowed("100", "/user/getUserInfo", "POST"));
  auto paths = CasbinServiceApp.GetPolicyPathByAuthorityId(100);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(*paths, DefaultCasbin());

  // The same id again changes nothing.
  json again = Create(100, 0, "other");
  // Code 7 is the failure code the routes answer with throughout these tests, and 0 is success.
  EXPECT_EQ(again["code"], 7);
  EXPECT_EQ(again["msg"], "创建失败存在相同角色id");
  // Counting by the new name shows the stored role 100 was not overwritten.
  EXPECT_EQ(Count("select count(*) from sys_authorities where authority_name='other'"), 0);
}

TEST_F(Roles, CreateChecksItsFields) {
  EXPECT_EQ(Post("/authority/createAuthority", {{"authorityName", "x"}})["msg"], "AuthorityId值不能为空");
  EXPECT_EQ(Post("/authority/createAuthority", {{"authorityId", 5}})["msg"], "AuthorityName值不能为空");
  // An empty body fails in JSON decoding, and the route passes the decoder's EOF text through as
  // its message.
  EXPECT_EQ(Call("POST", "/authority/createAuthority", "")["msg"], "EOF");
}

TEST_F(Roles, ListPagesRootsWithTheirSubtrees) {
  ASSERT_EQ(Create(1)["code"], 0);
  ASSERT_EQ(Create(2)["code"], 0);
  ASSERT_EQ(Create(21, 2)["code"], 0);
  ASSERT_EQ(Create(211, 21)["code"], 0);
  ASSERT_EQ(Create(9, std::nullopt)["code"], 0);  // no parent: in no tree
  ASSERT_EQ(Post("/authority/setDataAuthority",
                 {{"authorityId", 21}, {"dataAuthorityId", json::array({{{"authorityId", 1}}})}})["code"],
            0);

  // The roots are 1 and 2 (9 has no parent, 21 and 211 sit below 2); with one root per page, page
  // 2 holds role 2 and its two-level subtree.
  json page2 = Post("/authority/getAuthorityList", {{"page", 2}, {"pageSize", 1}});
  ASSERT_EQ(page2["code"], 0) << page2.dump();
  EXPECT_EQ(page2["data"]["total"], 2);
  EXPECT_EQ(page2["data"]["page"], 2);
  ASSERT_EQ(page2["data"]["list"].size(), 1u);
  const json& root = page2["data"]["list"][0];
  EXPECT_EQ(root["authorityId"], 2);
  ASSERT_EQ(root["children"].size(), 1u);
  EXPECT_EQ(root["children"][0]["authorityId"], 21);
  // Children carry their own data authorities, so each level of the tree is loaded with them.
  EXPECT_EQ(root["children"][0]["dataAuthorityId"][0]["authorityId"], 1);
  ASSERT_EQ(root["children"][0]["children"].size(), 1u);
  EXPECT_EQ(root["children"][0]["children"][0]["authorityId"], 211);

  // A negative page size returns every root at once: two entries, not the five roles.
  json all = Post("/authority/getAuthorityList", {{"page", 1}, {"pageSize", -1}});
  EXPECT_EQ(all["data"]["list"].size(), 2u);
  // A page size of 0 (refused by the route's check) reads no root but
  // counts them all.
  std::vector<model::system::SysAuthority> none;
  int64_t total = 0;
  // The total is counted over all roots, apart from the page window.
  ASSERT_TRUE(AuthorityServiceApp.GetAuthorityInfoList({.Page = 1, .PageSize = 0, .Keyword = ""}, none, total).ok());
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(total, 2);
  EXPECT_EQ(Post("/authority/getAuthorityList", {{"page", 1}})["msg"], "PageSize值不能为空");
}

// With no roles the list is JSON null, not an empty array, while the total is still 0.
TEST_F(Roles, EmptyListIsNull) {
  json r = Post("/authority/getAuthorityList", {{"page", 1}, {"pageSize", 10}});
  ASSERT_EQ(r["code"], 0);
  EXPECT_TRUE(r["data"]["list"].is_null());
  EXPECT_EQ(r["data"]["total"], 0);
}

TEST_F(Roles, DeleteIsRefusedWhileHeldOrParent) {
  ASSERT_EQ(Create(10)["code"], 0);
  ASSERT_EQ(Create(11)["code"], 0);
  ASSERT_EQ(Create(12, 11)["code"], 0);
  ASSERT_EQ(Create(13)["code"], 0);
  // Role 10 is held through the user-role link table, role 13 only as a user's current
  // authority_id; both count as use.
  Exec("insert into sys_user_authority (sys_user_id, sys_authority_authority_id) values (1, 10)");
  Exec("insert into sys_users (uuid, username, authority_id, created_at, updated_at) values "
       "('u', 'alice', 13, '2024-01-01 00:00:00', '2024-01-01 00:00:00')");

  // Each case is a role whose delete must fail with code 7 and the given message; 11 is the parent
  // of 12, and 77 was never created.
  struct Case {
    uint64_t id;
    std::string msg;
  } cases[] = {{10, "删除失败此角色有用户正在使用禁止删除"},  // linked user
               {13, "删除失败此角色有用户正在使用禁止删除"},  // current role of a user
               {11, "删除失败此角色存在子角色不允许删除"},
               {77, "删除失败该角色不存在"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    json r = Post("/authority/deleteAuthority", {{"authorityId", c.id}});
    EXPECT_EQ(r["code"], 7);
    EXPECT_EQ(r["msg"], c.msg);
  }
  // The refused deletes left all three existing roles in place.
  EXPECT_EQ(Count("select count(*) from sys_authorities where authority_id in (10, 11, 13)"), 3);

  // A soft-deleted user holds nothing.
  Exec("update sys_users set deleted_at='2024-02-01 00:00:00' where username='alice'");
  // Only live users count, so after the user's soft delete role 13 can go.
  EXPECT_EQ(Post("/authority/deleteAuthority", {{"authorityId", 13}})["msg"], "删除成功");
}

TEST_F(Roles, DeleteRemovesEverythingOfTheRoleOnly) {
  ASSERT_EQ(Create(30)["code"], 0);
  ASSERT_EQ(Create(31)["code"], 0);
  // 30 lists itself and 31, and 31 lists 30; that last row is the one that must outlive 30's
  // delete.
  ASSERT_EQ(Post("/authority/setDataAuthority",
                 {{"authorityId", 30}, {"dataAuthorityId", json::array({{{"authorityId", 30}}, {{"authorityId", 31}}})}})
                ["code"],
            0);
  ASSERT_EQ(Post("/authority/setDataAuthority",
                 {{"authorityId", 31}, {"dataAuthorityId", json::array({{{"authorityId", 30}}})}})["code"],
            0);
  // Buttons 1 and 2 on the overview menu give role 30 two grant rows that the delete must remove.
  ASSERT_EQ(Post("/authorityBtn/setAuthorityBtn", {{"authorityId", 30}, {"menuName", "overview"}, {"selected", {1, 2}}})
                ["code"],
            0);

  json r = Post("/authority/deleteAuthority", {{"authorityId", 30}});
  ASSERT_EQ(r["msg"], "删除成功") << r.dump();
  EXPECT_EQ(Count("select count(*) from sys_authorities where authority_id=30"), 0);
  EXPECT_EQ(Count("select count(*) from sys_authority_menus where sys_authority_authority_id=30"), 0);
  EXPECT_EQ(Count("select count(*) from sys_data_authority_id where sys_authority_authority_id=30"), 0);
  EXPECT_EQ(Count("select count(*) from sys_authority_btns where authority_id=30"), 0);
  EXPECT_EQ(Rules(30), 0);
  // The enforcer refuses 30 after the delete, so more than the table rows is gone.
  EXPECT_FALSE(Allowed("30", "/menu/getMenu", "POST"));
  // Another role naming it as its data authority keeps that row; its own
  // links and rules stay.
  EXPECT_EQ(Count("select count(*) from sys_data_authority_id where sys_authority_authority_id=31 and "
                  "data_authority_id_authority_id=30"),
            1);
  // 31 keeps its eight default rules: the rules are removed by role.
  EXPECT_EQ(Rules(31), 8);
}

TEST_F(Roles, CopyTakesMenusButtonsAndRules) {
  ASSERT_EQ(Create(888, 0, "admin")["code"], 0);
  // A second menu beside overview, so the copy must carry two menu links.
  Exec("insert into sys_base_menus (name, parent_name, path, sort, created_at, updated_at) values "
       "('system', '0', 'system', 2, '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
  Exec("insert into sys_authority_menus (sys_base_menu_name, sys_authority_authority_id) values ('system', 888)");
  ASSERT_EQ(Post("/authorityBtn/setAuthorityBtn", {{"authorityId", 888}, {"menuName", "system"}, {"selected", {4, 5}}})
                ["code"],
            0);
  // 888's rules are replaced by two, one with a :id parameter, so the copy is checked for exactly
  // these rules and for parameter matching (/user/7).
  ASSERT_TRUE(CasbinServiceApp.UpdateCasbin(888, {{"/api/getApiList", "POST"}, {"/user/:id", "GET"}}).ok());

  json r = Post("/authority/copyAuthority",
                {{"oldAuthorityId", 888}, {"authority", {{"authorityId", 889}, {"authorityName", "copy"}, {"parentId", 0}}}});
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "拷贝成功");
  EXPECT_EQ(r["data"]["authority"]["authorityId"], 889);
  // overview and system.
  EXPECT_EQ(Count("select count(*) from sys_authority_menus where sys_authority_authority_id=889"), 2);
  json btns = Post("/authorityBtn/getAuthorityBtn", {{"authorityId", 889}, {"menuName", "system"}});
  EXPECT_EQ(btns["data"]["selected"], json({4, 5}));
  EXPECT_TRUE(Allowed("889", "/user/7", "GET"));
  EXPECT_TRUE(Allowed("889", "/api/getApiList", "POST"));
  EXPECT_EQ(Rules(889), 2);

  // The new id must be free.
  EXPECT_EQ(Post("/authority/copyAuthority",
                 {{"oldAuthorityId", 888}, {"authority", {{"authorityId", 889}, {"authorityName", "again"}}}})["msg"],
            "拷贝失败存在相同角色id");
  // A missing oldAuthorityId and a missing authorityName are both refused by the route's field
  // checks.
  EXPECT_EQ(Post("/authority/copyAuthority", {{"authority", {{"authorityId", 5}, {"authorityName", "x"}}}})["msg"],
            "OldAuthorityId值不能为空");
  EXPECT_EQ(Post("/authority/copyAuthority", {{"oldAuthorityId", 888}, {"authority", {{"authorityId", 5}}}})["msg"],
            "AuthorityName值不能为空");
}

TEST_F(Roles, CopyOfARoleWithoutRulesLeavesNoTrace) {
  ASSERT_EQ(Create(40)["code"], 0);
  // Clearing 40's rules leaves a role with a menu and a button grant but no rules, the case a copy
  // refuses.
  ASSERT_TRUE(CasbinServiceApp.ClearCasbin(0, {"40"}));
  ASSERT_EQ(Post("/authorityBtn/setAuthorityBtn", {{"authorityId", 40}, {"menuName", "overview"}, {"selected", {3}}})
                ["code"],
            0);
  json r = Post("/authority/copyAuthority",
                {{"oldAuthorityId", 40}, {"authority", {{"authorityId", 41}, {"authorityName", "copy"}}}});
  // The refusal undoes the whole copy: no role, menu link or button row for 41 remains.
  EXPECT_EQ(r["code"], 7);
  EXPECT_EQ(r["msg"], "拷贝失败存在相同api,添加失败,请联系管理员");
  EXPECT_EQ(Count("select count(*) from sys_authorities where authority_id=41"), 0);
  EXPECT_EQ(Count("select count(*) from sys_authority_menus where sys_authority_authority_id=41"), 0);
  EXPECT_EQ(Count("select count(*) from sys_authority_btns where authority_id=41"), 0);
}

TEST_F(Roles, UpdateWritesGivenFieldsAndKeepsTheRest) {
  // Creation accepts parent 7 even though no such role exists; the test only needs a stored
  // non-zero parent.
  ASSERT_EQ(Create(50, 7, "before")["code"], 0);
  // The default router is changed directly in the table, to show that an update without it keeps
  // it.
  Exec("update sys_authorities set default_router='dashboard' where authority_id=50");
  // parentId 0 is written even though it is a zero value.
  json r = Call("PUT", "/authority/updateAuthority", json{{"authorityId", 50}, {"authorityName", "after"}, {"parentId", 0}}.dump());
  ASSERT_EQ(r["code"], 0) << r.dump();
  EXPECT_EQ(r["msg"], "更新成功");
  EXPECT_EQ(r["data"]["authority"]["authorityName"], "after");
  EXPECT_EQ(Count("select count(*) from sys_authorities where authority_id=50 and authority_name='after' and "
                  "parent_id=0 and default_router='dashboard'"),
            1);
  // Without parentId the parent stays.
  Exec("update sys_authorities set parent_id=7 where authority_id=50");
  ASSERT_EQ(Call("PUT", "/authority/updateAuthority", json{{"authorityId", 50}, {"authorityName", "x"}}.dump())["code"], 0);
  EXPECT_EQ(Count("select count(*) from sys_authorities where authority_id=50 and parent_id=7"), 1);

  // Updating an unknown id puts the database's not-found text after the failure prefix.
  json missing = Call("PUT", "/authority/updateAuthority", json{{"authorityId", 51}, {"authorityName", "x"}}.dump());
  EXPECT_EQ(missing["msg"], "更新失败record not found");
}

TEST_F(Roles, DataAuthorityIsReplaced) {
  ASSERT_EQ(Create(60)["code"], 0);
  ASSERT_EQ(Create(61)["code"], 0);
  auto set = [&](json list) {
    return Post("/authority/setDataAuthority", {{"authorityId", 60}, {"dataAuthorityId", list}});
  };
  // Role 60 may list itself among its own data authorities.
  ASSERT_EQ(set(json::array({{{"authorityId", 60}}, {{"authorityId", 61}}}))["msg"], "设置成功");
  model::system::SysAuthority probe;
  probe.AuthorityId = 60;
  auto info = AuthorityServiceApp.GetAuthorityInfo(probe);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->DataAuthorityId.size(), 2u);
  // A shorter list removes the dropped entry instead of adding to the old ones.
  ASSERT_EQ(set(json::array({{{"authorityId", 61}}}))["code"], 0);
  EXPECT_EQ(Count("select count(*) from sys_data_authority_id where sys_authority_authority_id=60"), 1);
  // An empty list clears every data authority row of 60.
  ASSERT_EQ(set(json::array())["code"], 0);
  EXPECT_EQ(Count("select count(*) from sys_data_authority_id where sys_authority_authority_id=60"), 0);

  // Unknown role 99 fails even with an empty list.
  json missing = Post("/authority/setDataAuthority", {{"authorityId", 99}, {"dataAuthorityId", json::array()}});
  EXPECT_EQ(missing["msg"], "设置失败record not found");
}

TEST_F(Roles, ButtonGrants) {
  // No grant yet: selected is null while the message is still the query success.
  json none = Post("/authorityBtn/getAuthorityBtn", {{"authorityId", 1}, {"menuName", "m"}});
  ASSERT_EQ(none["code"], 0);
  EXPECT_EQ(none["msg"], "查询成功");
  EXPECT_TRUE(none["data"]["selected"].is_null());

  // The duplicate 3s are stored as two rows and read back as given.
  EXPECT_EQ(Post("/authorityBtn/setAuthorityBtn", {{"authorityId", 1}, {"menuName", "m"}, {"selected", {3, 3}}})["msg"],
            "分配成功");
  // A grant on menu n holds button 7 for the removal checks below.
  ASSERT_EQ(Post("/authorityBtn/setAuthorityBtn", {{"authorityId", 1}, {"menuName", "n"}, {"selected", {7}}})["code"], 0);
  EXPECT_EQ(Post("/authorityBtn/getAuthorityBtn", {{"authorityId", 1}, {"menuName", "m"}})["data"]["selected"],
            json({3, 3}));

  // The id arrives as a query parameter: 7 is held on menu n, 8 by nobody, and x is no number and
  // so is held by none.
  EXPECT_EQ(Call("POST", "/authorityBtn/canRemoveAuthorityBtn", "", "id=7")["msg"], "此按钮正在被使用无法删除");
  EXPECT_EQ(Call("POST", "/authorityBtn/canRemoveAuthorityBtn", "", "id=8")["msg"], "删除成功");
  EXPECT_EQ(Call("POST", "/authorityBtn/canRemoveAuthorityBtn", "", "id=x")["msg"], "删除成功");

  // Replacing with an empty list removes the menu's grants only.
  ASSERT_EQ(Post("/authorityBtn/setAuthorityBtn", {{"authorityId", 1}, {"menuName", "m"}, {"selected", json::array()}})
                ["msg"],
            "分配成功");
  EXPECT_TRUE(Post("/authorityBtn/getAuthorityBtn", {{"authorityId", 1}, {"menuName", "m"}})["data"]["selected"].is_null());
  // The one row left is button 7 on menu n.
  EXPECT_EQ(Count("select count(*) from sys_authority_btns where authority_id=1"), 1);
}

}  // namespace
}  // namespace kvz::system::testing
