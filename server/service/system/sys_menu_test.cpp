// Menus, role menus and the menu files over a temporary SQLite database.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "api/v1/system/sys_menu.h"
#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "model/system/request/jwt.h"
#include "service/system/sys_menu_config.h"
#include "utils/claims.h"
#include "utils/md5.h"
#include "utils/orm/connect.h"
#include "utils/record/json.h"

namespace fs = std::filesystem;
namespace ms = kvz::model::system;
using kvz::system::BaseMenuServiceApp;
using kvz::system::MenuServiceApp;

namespace {

// Counts the write-backs instead of writing a file.
class FakeConfigFile : public kvz::global::ConfigFile {
 public:
  // Path of the write-back target; nothing is ever written there.
  const std::string& Path() const override { return path_; }
  // Each write-back is counted and reported as a success, so a test can check whether an import
  // recorded its digest.
  kvz::Status WriteRecord(const kvz::config::Server&) override {
    ++writes;
    return {};
  }
  int writes = 0;

 private:
  std::string path_ = "config.yaml";
};

// Reads a whole file as text; a missing file gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds a menu row whose path is its name and whose component is "view/<name>.vue".
ms::SysBaseMenu Menu(std::string name, std::string parent, int64_t sort, std::string title = "t") {
  ms::SysBaseMenu m;
  m.Name = std::move(name);
  m.ParentName = std::move(parent);
  m.Sort = sort;
  m.Path = m.Name;
  m.Component = "view/" + m.Name + ".vue";
  m.Meta.Title = std::move(title);
  return m;
}

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name holds the process id and the test name so separate runs and tests never
    // share a database; leftovers from an earlier run are removed first.
    dir_ = fs::temp_directory_path() /
           ("kvz-menus-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    kvz::orm::Options o;
    o.log.level = kvz::orm::LogLevel::Silent;
    // Each test gets a fresh SQLite file with ORM logging silenced.
    auto db = kvz::orm::OpenDsn(kvz::orm::Kind::Sqlite, (dir_ / "t.db").string(), o);
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    ASSERT_TRUE((db_.AutoMigrate<ms::SysBaseMenu, ms::SysBaseMenuParameter, ms::SysBaseMenuBtn, ms::SysAuthority,
                                 ms::SysAuthorityBtn>()
                     .ok()));
    // The services reach the database through this global, so it is pointed at the test's
    // database.
    kvz::global::SetDB(db_);
    vp_ = std::make_shared<FakeConfigFile>();
    // Configuration write-backs go to the counting fake instead of a real file.
    kvz::global::SetVP(vp_);
    // Clearing both digests makes the first import in each test run instead of seeing its file as
    // unchanged.
    kvz::global::ChangeConfig([](kvz::config::Server& s) {
      s.System.MenuConfigMd5.clear();
      s.System.AdminMenuConfigMd5.clear();
    });
    // Export tests change the working directory; TearDown puts it back before removing the test
    // directory.
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    // The globals are reset before the database is closed, so no later code reaches a closed
    // handle.
    kvz::global::SetDB({});
    kvz::global::SetVP(nullptr);
    if (db_) db_.Close();
    fs::remove_all(dir_);
  }
  void Add(ms::SysBaseMenu m) { ASSERT_TRUE(db_.Create(m).ok()); }
  // Creates one role-menu link row directly, without going through the services.
  void Link(const std::string& menu, uint64_t role) {
    ms::SysAuthorityMenu l{menu, role};
    ASSERT_TRUE(db_.Create(l).ok());
  }
  void Role(uint64_t id) {
    ms::SysAuthority a;
    a.AuthorityId = id;
    a.AuthorityName = "r" + std::to_string(id);
    ASSERT_TRUE(db_.Create(a).ok());
  }
  // Returns the menu names linked to a role, sorted by name, so assertions do not depend on insert
  // order.
  std::vector<std::string> Links(uint64_t role) {
    std::vector<ms::SysAuthorityMenu> rows;
    EXPECT_TRUE(db_.Model<ms::SysAuthorityMenu>().Where("sys_authority_authority_id = ?", role).Order("sys_base_menu_name").Find(rows).ok());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.MenuName);
    return out;
  }
  int64_t CountMenus(const std::string& name) {
    auto n = db_.Model<ms::SysBaseMenu>().Where("name = ?", name).Count();
    // A failed count gives -1, which no expected value matches.
    return n.ok() ? *n : -1;
  }
  // Runs a handler on a JSON body; answers the reply envelope.
  // Runs a handler through its typed route, with the request its route declares.
  template <class Kind, class H>
  nlohmann::json Call(H h, const std::string& body, uint64_t role = 0) {
    kvz::http::Request req;
    req.method = "POST";
    req.body = body;
    kvz::http::Context c(std::move(req));
    // A role of 0 sends no claims; any other value is stored in the context as the caller's role.
    if (role) {
      kvz::request::CustomClaims claims;
      claims.AuthorityId = role;
      c.Set(kvz::utils::kClaimsKey, claims);
    }
    kvz::typed::Route<Kind>(h, &kvz::v1::system::AuthorityMenuApiApp).run(c);
    // The reply envelope is parsed so tests can check its code, msg and data.
    return nlohmann::json::parse(c.ResponseBody());
  }

  fs::path dir_, old_cwd_;
  kvz::orm::DB db_;
  std::shared_ptr<FakeConfigFile> vp_;
};

using Api = kvz::v1::system::AuthorityMenuApi;

// For role 888, orphan and unlinkedKid have parents outside the role's linked menus and are
// dropped. Dashboard (sort 1) comes before superAdmin (sort 3), and authority (sort 1) before user
// (sort 2).
TEST_F(MenusTest, RoleTreeFollowsParentsSortButtonsAndParameters) {
  Add(Menu("superAdmin", "0", 3));
  Add(Menu("dashboard", "0", 1));
  Add(Menu("user", "superAdmin", 2));
  Add(Menu("authority", "superAdmin", 1));
  Add(Menu("orphan", "missing", 0));    // parent does not exist
  Add(Menu("unlinkedKid", "other", 0)); // parent exists but is not the role's
  Add(Menu("other", "0", 9));
  for (auto n : {"superAdmin", "dashboard", "user", "authority", "orphan", "unlinkedKid"}) Link(n, 888);
  Link("other", 1);
  ms::SysBaseMenuParameter p;
  p.Name = "p1";
  p.SysBaseMenuName = "user";
  p.Type = "query";
  p.Key = "id";
  p.Value = "1";
  ASSERT_TRUE(db_.Create(p).ok());
  ms::SysBaseMenuBtn b;
  b.Name = "5";
  b.ButtonName = "add";
  b.SysBaseMenuName = "user";
  ASSERT_TRUE(db_.Create(b).ok());
  // Role 888 gets a grant for button 5 on user and a grant for button 7 on dashboard, for which no
  // button row exists.
  for (auto [menu, btn] : std::vector<std::pair<std::string, uint64_t>>{{"user", 5}, {"dashboard", 7}}) {
    ms::SysAuthorityBtn g;
    g.AuthorityId = 888;
    g.SysMenuName = menu;
    g.SysBaseMenuBtnID = btn;
    ASSERT_TRUE(db_.Create(g).ok());
  }

  auto tree = MenuServiceApp.GetMenuTree(888);
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  auto j = nlohmann::json::parse(kvz::record::Marshal(*tree));
  ASSERT_EQ(j.size(), 2u) << j.dump();
  EXPECT_EQ(j[0]["name"], "dashboard");
  EXPECT_EQ(j[0]["menuName"], "dashboard");
  EXPECT_EQ(j[0]["btns"], nlohmann::json({{"", 888}}));  // grant of a button that does not exist
  EXPECT_TRUE(j[0]["children"].is_null());
  EXPECT_EQ(j[1]["name"], "superAdmin");
  EXPECT_TRUE(j[1]["btns"].is_null());
  ASSERT_EQ(j[1]["children"].size(), 2u);
  EXPECT_EQ(j[1]["children"][0]["name"], "authority");
  EXPECT_EQ(j[1]["children"][1]["name"], "user");
  EXPECT_EQ(j[1]["children"][1]["btns"], nlohmann::json({{"5", 888}}));
  ASSERT_EQ(j[1]["children"][1]["parameters"].size(), 1u);
  EXPECT_EQ(j[1]["children"][1]["parameters"][0]["key"], "id");
  EXPECT_FALSE(j[0].contains("AuthorityId"));

  // A role without links: an empty list, never null.
  auto empty = Call<Api::In::GetMenu>(&Api::GetMenu, "", 9528);
  EXPECT_EQ(empty["code"], 0);
  EXPECT_EQ(empty["data"], nlohmann::json({{"menus", nlohmann::json::array()}}));
  auto mine = Call<Api::In::GetMenu>(&Api::GetMenu, "", 888);
  EXPECT_EQ(mine["data"]["menus"].size(), 2u);
}

// Lost's parent does not exist, so the tree has two tops, with a (sort 1) before b (sort 2).
TEST_F(MenusTest, WholeTreeAndMenuListCarryButtonsNotDeleted) {
  Add(Menu("b", "0", 2));
  Add(Menu("a", "0", 1));
  Add(Menu("a1", "a", 1));
  Add(Menu("lost", "nowhere", 1));
  for (auto n : {"x", "y"}) {
    ms::SysBaseMenuBtn b;
    b.Name = n;
    b.SysBaseMenuName = "a";
    ASSERT_TRUE(db_.Create(b).ok());
  }
  // Button y is deleted, so only x should hang under a.
  ASSERT_TRUE(db_.Model<ms::SysBaseMenuBtn>().Where("name = ?", "y").Delete().ok());
  auto tree = MenuServiceApp.GetBaseMenuTree();
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->size(), 2u);
  EXPECT_EQ((*tree)[0].Name, "a");
  ASSERT_EQ((*tree)[0].MenuBtn.size(), 1u);
  EXPECT_EQ((*tree)[0].MenuBtn[0].Name, "x");
  ASSERT_EQ((*tree)[0].Children.size(), 1u);

  auto list = Call<Api::In::GetMenuList>(&Api::GetMenuList, R"({"page":1,"pageSize":1})");
  EXPECT_EQ(list["data"]["total"], 0);
  EXPECT_EQ(list["data"]["list"].size(), 2u);  // not paged
  EXPECT_EQ(list["data"]["pageSize"], 1);
}

TEST_F(MenusTest, AddBaseMenuRefusesDuplicatesAndStoresParametersButtonsAndRoles) {
  // Called as role 888. The body carries one parameter, one button and role 77, which does not
  // exist yet.
  auto ok = Call<Api::In::AddBaseMenu>(&Api::AddBaseMenu, R"({"name":"m","parentName":"0","path":"m","component":"c","sort":1,
      "meta":{"title":"T"},"parameters":[{"name":"p","type":"params","key":"k","value":"v"}],
      "menuBtn":[{"Name":"b1","buttonname":"add"}],"authoritys":[{"authorityId":77,"authorityName":"new"}]})",
                 888);
  EXPECT_EQ(ok["msg"], "添加成功") << ok.dump();
  auto got = BaseMenuServiceApp.GetBaseMenuByName("m");
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->Parameters.size(), 1u);
  EXPECT_EQ(got->Parameters[0].SysBaseMenuName, "m");
  ASSERT_EQ(got->MenuBtn.size(), 1u);
  EXPECT_EQ(Links(77), std::vector<std::string>{"m"});
  ms::SysAuthority role;
  // The role named in the request is created as part of the add.
  EXPECT_TRUE(db_.Model<ms::SysAuthority>().Where("authority_id = ?", 77).First(role).ok());

  // Adding the same name again through the service reports the duplicate by name.
  auto dup = MenuServiceApp.AddBaseMenu(Menu("m", "0", 1));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().text(), "存在重复name，请修改name");
  // Through the API, the same duplicate yields only the general failure message.
  EXPECT_EQ(Call<Api::In::AddBaseMenu>(&Api::AddBaseMenu, R"({"name":"m","parentName":"0","path":"m","component":"c","meta":{"title":"T"}})")["msg"],
            "添加失败");
  // The checks come before the service.
  struct Case { const char* body; const char* msg; };
  // A negative sort, an empty title and a missing parentName each fail validation with code 7.
  for (auto c : {Case{R"({"name":"n","parentName":"0","path":"n","component":"c","sort":-1,"meta":{"title":"T"}})",
                      "Sort长度或值不在合法范围,ge=0"},
                 Case{R"({"name":"n","parentName":"0","path":"n","component":"c","meta":{}})", "Title值不能为空"},
                 Case{R"({"name":"n","path":"n","component":"c","meta":{"title":"T"}})", "ParentName值不能为空"}}) {
    auto r = Call<Api::In::AddBaseMenu>(&Api::AddBaseMenu, c.body);
    EXPECT_EQ(r["code"], 7);
    EXPECT_EQ(r["msg"], c.msg);
  }
  // None of the rejected bodies stored a menu.
  EXPECT_EQ(CountMenus("n"), 0);
}

// The kid menu has a parameter, a button, a button grant and links from roles 888 and 9528; the
// parent has a link from role 888.
TEST_F(MenusTest, DeleteRefusesParentsAndRemovesWhatHangsOnTheMenu) {
  Role(888);
  Role(9528);
  Add(Menu("parent", "0", 1));
  Add(Menu("kid", "parent", 1));
  Link("kid", 888);
  Link("kid", 9528);
  Link("parent", 888);
  ms::SysBaseMenuParameter p;
  p.Name = "kp";
  p.SysBaseMenuName = "kid";
  ASSERT_TRUE(db_.Create(p).ok());
  ms::SysBaseMenuBtn b;
  b.Name = "kb";
  b.SysBaseMenuName = "kid";
  ASSERT_TRUE(db_.Create(b).ok());
  ms::SysAuthorityBtn g;
  g.AuthorityId = 888;
  g.SysMenuName = "kid";
  ASSERT_TRUE(db_.Create(g).ok());

  // A parent with a child cannot be deleted: the API gives the general message, and the service
  // below gives the reason.
  auto refused = Call<Api::In::DeleteBaseMenu>(&Api::DeleteBaseMenu, R"({"name":"parent"})", 888);
  EXPECT_EQ(refused["msg"], "删除失败");
  EXPECT_EQ(CountMenus("parent"), 1);
  EXPECT_EQ(Call<Api::In::DeleteBaseMenu>(&Api::DeleteBaseMenu, R"({"name":""})")["msg"], "Name值不能为空");
  auto st = BaseMenuServiceApp.DeleteBaseMenu("parent");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "此菜单存在子菜单不可删除");

  EXPECT_EQ(Call<Api::In::DeleteBaseMenu>(&Api::DeleteBaseMenu, R"({"name":"kid"})", 888)["msg"], "删除成功");
  EXPECT_EQ(CountMenus("kid"), 0);
  // Parameters are removed for good, so even the unscoped count is 0.
  EXPECT_EQ(*db_.Model<ms::SysBaseMenuParameter>().Unscoped().Count(), 0);
  EXPECT_EQ(*db_.Model<ms::SysBaseMenuBtn>().Count(), 0);
  // The button is only marked deleted: the normal count skips it, but the row stays in the table.
  EXPECT_EQ(*db_.Model<ms::SysBaseMenuBtn>().Unscoped().Count(), 1);  // only marked deleted
  EXPECT_EQ(*db_.Model<ms::SysAuthorityBtn>().Count(), 0);
  // Only links to the deleted menu go, so role 888 keeps its link to parent.
  EXPECT_EQ(Links(888), std::vector<std::string>{"parent"});
  EXPECT_TRUE(Links(9528).empty());

  auto missing = BaseMenuServiceApp.DeleteBaseMenu("nothing");
  ASSERT_FALSE(missing.ok());
  // Deleting an unknown name gives a not-found error rather than a success.
  EXPECT_TRUE(kvz::orm::IsNotFound(missing.error()));
}

TEST_F(MenusTest, UpdateReplacesParametersAndWritesZeroValues) {
  ms::SysBaseMenu m = Menu("m", "0", 4, "old");
  m.Hidden = true;
  m.Meta.KeepAlive = true;
  Add(m);
  Link("m", 888);
  for (auto n : {"p1", "p2", "p3"}) {
    ms::SysBaseMenuParameter p;
    p.Name = n;
    p.SysBaseMenuName = "m";
    ASSERT_TRUE(db_.Create(p).ok());
  }
  // Each changed field gets a zero value (false, 0), which must still overwrite the stored true
  // and 4.
  auto r = Call<Api::In::UpdateBaseMenu>(&Api::UpdateBaseMenu, R"({"name":"m","parentName":"0","path":"np","component":"c2","sort":0,"hidden":false,
      "meta":{"title":"new","keepAlive":false},"parameters":[{"name":"p9","type":"query","key":"a","value":"b"}]})", 888);
  EXPECT_EQ(r["msg"], "更新成功") << r.dump();
  auto got = BaseMenuServiceApp.GetBaseMenuByName("m");
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->Hidden);
  EXPECT_FALSE(got->Meta.KeepAlive);
  EXPECT_EQ(got->Sort, 0);
  EXPECT_EQ(got->Path, "np");
  EXPECT_EQ(got->Meta.Title, "new");
  // The three old parameters are replaced by the one sent.
  ASSERT_EQ(got->Parameters.size(), 1u);
  EXPECT_EQ(got->Parameters[0].Name, "p9");
  EXPECT_EQ(Links(888), std::vector<std::string>{"m"});  // role links untouched
}

TEST_F(MenusTest, RoleMenuSetAndGet) {
  Role(888);
  Add(Menu("a", "0", 2));
  Add(Menu("b", "0", 1));
  Link("a", 888);
  // The set holds b and a menu named fresh that is not stored yet; a is left out.
  auto r = Call<Api::In::AddMenuAuthority>(&Api::AddMenuAuthority,
                R"({"authorityId":888,"menus":[{"name":"b"},{"name":"fresh","parentName":"0","path":"f","meta":{"title":"F"}}]})",
                888);
  EXPECT_EQ(r["msg"], "添加成功") << r.dump();
  // The set replaces the role's links: a is dropped, and fresh is created and linked.
  EXPECT_EQ(Links(888), (std::vector<std::string>{"b", "fresh"}));
  auto fresh = BaseMenuServiceApp.GetBaseMenuByName("fresh");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->Meta.Title, "F");

  // Role 4242 does not exist, so the call fails and nothing is linked.
  EXPECT_EQ(Call<Api::In::AddMenuAuthority>(&Api::AddMenuAuthority, R"({"authorityId":4242,"menus":[{"name":"a"}]})", 888)["msg"], "添加失败");
  EXPECT_TRUE(Links(4242).empty());
  EXPECT_EQ(Call<Api::In::AddMenuAuthority>(&Api::AddMenuAuthority, R"({"menus":[]})")["msg"], "AuthorityId值不能为空");

  auto got = Call<Api::In::GetMenuAuthority>(&Api::GetMenuAuthority, R"({"authorityId":888})");
  ASSERT_EQ(got["data"]["menus"].size(), 2u) << got.dump();
  // Fresh got sort 0 because its request gave none.
  EXPECT_EQ(got["data"]["menus"][0]["menuName"], "fresh");  // by sort: 0 before 1
  EXPECT_EQ(got["data"]["menus"][1]["menuName"], "b");
  EXPECT_TRUE(got["data"]["menus"][0]["children"].is_null());

  // An empty set clears the role's links.
  ASSERT_TRUE(MenuServiceApp.AddMenuAuthority({}, 888).ok());
  EXPECT_TRUE(Links(888).empty());
}

TEST_F(MenusTest, DefaultRouterFallsBackWhenTheRoleLacksTheMenu) {
  Add(Menu("overview", "0", 1));
  ms::SysUser u;
  u.AuthorityId = 888;
  u.Authority.DefaultRouter = "overview";
  MenuServiceApp.UserAuthorityDefaultRouter(u);
  // Without a link to that menu, the default router is replaced by "404".
  EXPECT_EQ(u.Authority.DefaultRouter, "404");
  Link("overview", 888);
  u.Authority.DefaultRouter = "overview";
  MenuServiceApp.UserAuthorityDefaultRouter(u);
  EXPECT_EQ(u.Authority.DefaultRouter, "overview");
}

TEST_F(MenusTest, ImportAddsEveryLevelOnceAndRecordsTheDigest) {
  fs::path file = fs::path(KVZ_MENU_FIXTURES) / "menu_config.yaml";
  // A stored dashboard whose title differs from the fixture's.
  Add(Menu("dashboard", "0", 1, "旧标题"));
  ASSERT_TRUE(MenuServiceApp.ImportMenuConfig(file.string()).ok());
  EXPECT_EQ(CountMenus("superAdmin"), 1);
  EXPECT_EQ(CountMenus("authority"), 1);
  EXPECT_EQ(CountMenus("deep"), 1);  // third level
  EXPECT_EQ(BaseMenuServiceApp.GetBaseMenuByName("deep")->ParentName, "authority");
  auto dash = BaseMenuServiceApp.GetBaseMenuByName("dashboard");
  ASSERT_TRUE(dash.ok());
  EXPECT_EQ(dash->Meta.Title, "旧标题");  // a stored menu is never changed
  auto admin = BaseMenuServiceApp.GetBaseMenuByName("superAdmin");
  EXPECT_EQ(admin->Meta.Title, "超级管理员");
  EXPECT_EQ(admin->Sort, 3);
  auto auth = BaseMenuServiceApp.GetBaseMenuByName("authority");
  EXPECT_EQ(auth->ParentName, "superAdmin");
  // One write-back, holding the MD5 of the fixture file.
  EXPECT_EQ(vp_->writes, 1);
  EXPECT_EQ(kvz::global::KVZ_CONFIG()->System.MenuConfigMd5, *kvz::utils::ComputerMd5(file.string()));

  // Unchanged file: nothing read, nothing added, nothing written.
  ASSERT_TRUE(db_.Model<ms::SysBaseMenu>().Where("name = ?", "authority").Delete().ok());
  // Deleting a menu leaves the file unchanged, so this import is skipped: authority is not
  // restored, and nothing is written.
  ASSERT_TRUE(MenuServiceApp.ImportMenuConfig(file.string()).ok());
  EXPECT_EQ(CountMenus("authority"), 0);
  EXPECT_EQ(vp_->writes, 1);
}

TEST_F(MenusTest, ImportErrors) {
  fs::path bad = dir_ / "bad.yaml";
  // An unclosed flow sequence makes YAML parsing fail.
  std::ofstream(bad) << "- name: [unclosed\n";
  EXPECT_FALSE(MenuServiceApp.ImportMenuConfig(bad.string()).ok());
  std::ofstream(bad) << "- name: x\n  sort: many\n";  // a text where a number belongs
  // PlainScalar keeps "many" as text, and the decoder refuses text for sort.
  EXPECT_FALSE(MenuServiceApp.ImportMenuConfig(bad.string()).ok());
  // A missing file fails already at the MD5 step.
  EXPECT_FALSE(MenuServiceApp.ImportMenuConfig((dir_ / "missing.yaml").string()).ok());
  // None of the three failures recorded a digest.
  EXPECT_EQ(vp_->writes, 0);
  EXPECT_EQ(kvz::global::KVZ_CONFIG()->System.MenuConfigMd5, "");

  // Without a database, both import and export refuse before touching any file.
  kvz::global::SetDB({});
  auto none = MenuServiceApp.ImportMenuConfig((fs::path(KVZ_MENU_FIXTURES) / "menu_config.yaml").string());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "none connected database");
  EXPECT_EQ(MenuServiceApp.ExportMenuConfig("").error().text(), "none connected database");
}

TEST_F(MenusTest, AdminImportAddsMissingLinksAndRefusesAnEmptyFile) {
  // This link already exists before the import.
  Link("dashboard", 888);
  fs::path file = fs::path(KVZ_MENU_FIXTURES) / "admin_menu_config.yaml";
  ASSERT_TRUE(MenuServiceApp.ImportAdministratorAuthorities(file.string()).ok());
  // The existing dashboard link stays single; superAdmin is added for role 888 and dashboard for
  // role 9528.
  EXPECT_EQ(Links(888), (std::vector<std::string>{"dashboard", "superAdmin"}));
  EXPECT_EQ(Links(9528), std::vector<std::string>{"dashboard"});
  EXPECT_EQ(vp_->writes, 1);
  std::string digest = kvz::global::KVZ_CONFIG()->System.AdminMenuConfigMd5;
  // The recorded digest is the hex MD5, 32 characters long.
  EXPECT_EQ(digest.size(), 32u);

  fs::path empty = dir_ / "admin_empty.yaml";
  // "[]" decodes to an empty list, which the admin import refuses.
  std::ofstream(empty) << "[]\n";
  auto st = MenuServiceApp.ImportAdministratorAuthorities(empty.string());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "empty recorders");
  // The refused file changes neither the recorded digest nor the write count.
  EXPECT_EQ(kvz::global::KVZ_CONFIG()->System.AdminMenuConfigMd5, digest);
  EXPECT_EQ(vp_->writes, 1);
}

TEST_F(MenusTest, ExportWritesTheFileKeysAndRoundTrips) {
  // The default export paths are relative, so the working directory moves into the test directory.
  fs::current_path(dir_);
  Add(Menu("dashboard", "0", 1, "仪表盘"));
  Add(Menu("superAdmin", "0", 2));
  Add(Menu("user", "superAdmin", 1));
  // Stray's parent does not exist, so it cannot be placed in the tree.
  Add(Menu("stray", "gone", 1));
  // Blank has an empty title and an empty component to exercise quoting.
  ms::SysBaseMenu blank = Menu("blank", "0", 3, "");
  blank.Component = "";
  Add(blank);
  Link("dashboard", 888);
  // The handler, called with an empty body, writes both files at their default paths.
  auto r = Call<Api::In::ExportMenuConfig>(&Api::ExportMenuConfig, "");
  EXPECT_EQ(r["msg"], "已导出菜单配置到 menu_config.yaml");
  std::string text = Slurp(dir_ / "menu_config.yaml");
  EXPECT_EQ(text.find("stray"), std::string::npos) << text;
  // "0" and "" are written quoted, because unquoted they would read back as a number and as null.
  EXPECT_NE(text.find("parent-name: \"0\""), std::string::npos) << text;
  EXPECT_NE(text.find("component: \"\""), std::string::npos) << text;
  YAML::Node doc = YAML::Load(text);
  ASSERT_TRUE(doc.IsSequence());
  // The three tops are dashboard, superAdmin and blank; user is nested, and stray is left out.
  ASSERT_EQ(doc.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& kv : doc[0]) keys.push_back(kv.first.as<std::string>());
  // Dashboard, which has no children, carries exactly these twelve keys, sorted alphabetically.
  EXPECT_EQ(keys, (std::vector<std::string>{"active-name", "close-tab", "component", "default-menu", "hidden", "icon",
                                            "keep-alive", "name", "parent-name", "path", "sort", "title"}));
  for (const auto& item : doc)
    if (item["name"].as<std::string>() == "superAdmin") {
      ASSERT_TRUE(item["children"].IsSequence());
      EXPECT_EQ(item["children"][0]["name"].as<std::string>(), "user");
    }
  // Only the link of role 888 is exported.
  EXPECT_EQ(Slurp(dir_ / "admin_menu_config.yaml"), "- authority-id: 888\n  menu-name: dashboard\n");

  // What was exported reads back into an empty database.
  for (auto n : {"dashboard", "superAdmin", "user", "blank", "stray"})
    ASSERT_TRUE(db_.Model<ms::SysBaseMenu>().Where("name = ?", n).Delete().ok());
  // The digest stays empty after SetUp, because export never records one, so this import runs.
  ASSERT_TRUE(MenuServiceApp.ImportMenuConfig((dir_ / "menu_config.yaml").string()).ok());
  EXPECT_EQ(BaseMenuServiceApp.GetBaseMenuByName("dashboard")->Meta.Title, "仪表盘");
  EXPECT_EQ(BaseMenuServiceApp.GetBaseMenuByName("user")->ParentName, "superAdmin");
  EXPECT_EQ(BaseMenuServiceApp.GetBaseMenuByName("blank")->Component, "");
  // Stray was never in the file, so it stays absent.
  EXPECT_EQ(CountMenus("stray"), 0);
}

TEST_F(MenusTest, ExportWithoutAdministratorMenusWritesOnlyTheMenuFile) {
  fs::current_path(dir_);
  Add(Menu("dashboard", "0", 1));
  // The only link belongs to role 9528, so there is no role-888 row to export.
  Link("dashboard", 9528);
  EXPECT_EQ(Call<Api::In::ExportMenuConfig>(&Api::ExportMenuConfig, "")["msg"], "已导出菜单配置到 menu_config.yaml");
  EXPECT_TRUE(fs::exists(dir_ / "menu_config.yaml"));
  EXPECT_FALSE(fs::exists(dir_ / "admin_menu_config.yaml"));
}

// An exported tree three levels deep (and a fourth) reads back whole into a
// fresh set-up.
TEST_F(MenusTest, ExportAndImportIntoAFreshSetUpKeepEveryLevel) {
  fs::current_path(dir_);
  Add(Menu("top", "0", 1, "顶层"));
  Add(Menu("mid", "top", 2, "中层"));
  Add(Menu("leaf", "mid", 3, "底层"));
  // Together these form a chain four levels deep under top.
  Add(Menu("deeper", "leaf", 4, "第四层"));
  Add(Menu("side", "top", 1, "旁支"));
  // Flagged carries non-default flags and an icon, so those fields are checked too.
  ms::SysBaseMenu flagged = Menu("flagged", "0", 5, "F");
  flagged.Hidden = true;
  flagged.Meta.KeepAlive = true;
  flagged.Meta.Icon = "star";
  Add(flagged);
  ASSERT_EQ(Call<Api::In::ExportMenuConfig>(&Api::ExportMenuConfig, "")["msg"], "已导出菜单配置到 menu_config.yaml");
  // Writes one line per menu with every field the file carries, ordered by name, so two databases
  // can be compared as text.
  auto dump = [](kvz::orm::DB& db) {
    std::vector<ms::SysBaseMenu> all;
    EXPECT_TRUE(db.Model<ms::SysBaseMenu>().Order("name").Find(all).ok());
    std::string out;
    for (const auto& m : all)
      out += m.Name + "|" + m.ParentName + "|" + m.Path + "|" + m.Component + "|" + std::to_string(m.Sort) + "|" +
             m.Meta.Title + "|" + m.Meta.Icon + "|" + (m.Hidden ? "h" : "-") + (m.Meta.KeepAlive ? "k" : "-") + "\n";
    return out;
  };
  const std::string exported = dump(db_);

  // A fresh database and configuration, as after a new installation.
  auto fresh = kvz::orm::OpenDsn(kvz::orm::Kind::Sqlite, (dir_ / "fresh.db").string(), {});
  // The fresh database needs only the menu tables for this import.
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE((fresh->AutoMigrate<ms::SysBaseMenu, ms::SysBaseMenuParameter, ms::SysBaseMenuBtn>().ok()));
  kvz::global::SetDB(*fresh);
  // Clearing the digest makes the import run even though this file was never imported.
  kvz::global::ChangeConfig([](kvz::config::Server& s) { s.System.MenuConfigMd5.clear(); });
  ASSERT_TRUE(MenuServiceApp.ImportMenuConfig((dir_ / "menu_config.yaml").string()).ok());
  // Every level and every carried field matches the source database.
  EXPECT_EQ(dump(*fresh), exported);
  // The global is pointed back at db_ before fresh is closed, so TearDown closes the right handle.
  kvz::global::SetDB(db_);
  fresh->Close();
}

TEST_F(MenusTest, AMenuNamedZeroIsRefusedEverywhere) {
  Role(888);
  // A menu named "0" whose parent is also "0".
  const char* zero = R"({"name":"0","parentName":"0","path":"z","component":"c","sort":0,"meta":{"title":"Z"}})";
  EXPECT_EQ(Call<Api::In::AddBaseMenu>(&Api::AddBaseMenu, zero, 888)["msg"], "添加失败name不能为0，请修改name");
  EXPECT_EQ(Call<Api::In::UpdateBaseMenu>(&Api::UpdateBaseMenu, zero, 888)["msg"], "更新失败name不能为0，请修改name");
  EXPECT_EQ(Call<Api::In::AddMenuAuthority>(&Api::AddMenuAuthority, R"({"authorityId":888,"menus":[{"name":"0","parentName":"0"}]})", 888)["msg"],
            "添加失败name不能为0，请修改name");
  fs::path file = dir_ / "zero.yaml";
  // The file holds a "0"-named item and an ordinary one.
  std::ofstream(file) << "- name: \"0\"\n  parent-name: \"0\"\n- name: ok\n  parent-name: \"0\"\n";
  // The import still succeeds, since the refused item is only logged.
  ASSERT_TRUE(MenuServiceApp.ImportMenuConfig(file.string()).ok());
  EXPECT_EQ(CountMenus("0"), 0);
  EXPECT_EQ(CountMenus("ok"), 1);
  // The tree stays finite.
  auto tree = MenuServiceApp.GetBaseMenuTree();
  ASSERT_TRUE(tree.ok());
  // Only "ok" appears in the tree.
  EXPECT_EQ(tree->size(), 1u);
}

}  // namespace
