// "sys_base_menus": the menu tree, from the menu file when one exists,
// else the built-in menus.
#include "global/db.h"
#include "initialize/gorm.h"
#include "service/system/sys_menu_config.h"
#include "model/system/identity.h"
#include "source/seeds.h"
#include "source/system/common.h"

namespace kvz::source {

namespace {

using model::system::SysBaseMenu;
using model::system::SysBaseMenuBtn;
using model::system::SysBaseMenuParameter;

// One built-in menu entry. parent holds the parent's name, with "0" for a top-level menu. The
// fields from title on fill the menu's Meta.
struct MenuRow {
  std::string name, parent, path;
  bool hidden;
  std::string component;
  int64_t sort;
  const char* title;
  const char* icon;
  bool keep_alive;
  const char* active_name;
};

// Turns the rows into SysBaseMenu records in listing order. Children refer to their parent through
// ParentName, a name, so the whole list can be built before any row is stored.
std::vector<SysBaseMenu> BuiltInMenus() {
  // The official-site and plugin-market entries take their name and path from these constants, and
  // the market entry its component as well.
  const std::string site(kOfficialSite), market(kPluginMarket);
  // Sort ranks siblings, e.g. at the top level dashboard (1) comes before superAdmin (3) and about
  // (9). Titles containing "${id}" and paths ending in ":id" are stored exactly as written.
  const std::vector<MenuRow> rows = {
      {"dashboard", "0", "dashboard", false, "view/dashboard/index.vue", 1, "仪表盘", "odometer", false, ""},
      {"about", "0", "about", false, "view/about/index.vue", 9, "关于我们", "info-filled", false, ""},
      {"superAdmin", "0", "admin", false, "view/superAdmin/index.vue", 3, "超级管理员", "user", false, ""},
      {"authority", "superAdmin", "authority", false, "view/superAdmin/authority/authority.vue", 1, "角色管理", "avatar", false, ""},
      {"menu", "superAdmin", "menu", false, "view/superAdmin/menu/menu.vue", 2, "菜单管理", "tickets", true, ""},
      {"api", "superAdmin", "api", false, "view/superAdmin/api/api.vue", 3, "api管理", "platform", true, ""},
      {"user", "superAdmin", "user", false, "view/superAdmin/user/user.vue", 4, "用户管理", "coordinate", false, ""},
      {"dictionary", "superAdmin", "dictionary", false, "view/superAdmin/dictionary/sysDictionary.vue", 5, "字典管理", "notebook", false, ""},
      {"dictionaryDetail", "superAdmin", "dictionaryDetail/:id", true, "view/superAdmin/dictionary/sysDictionaryDetail.vue", 1, "字典详情-${id}", "list", false, "dictionary"},
      {"operation", "superAdmin", "operation", false, "view/superAdmin/operation/sysOperationRecord.vue", 6, "操作历史", "pie-chart", false, ""},
      {"person", "0", "person", true, "view/person/person.vue", 4, "个人信息", "message", false, ""},
      {"example", "0", "example", false, "view/example/index.vue", 7, "示例文件", "management", false, ""},
      {"upload", "example", "upload", false, "view/example/upload/upload.vue", 5, "媒体库（上传下载）", "upload", false, ""},
      {"breakpoint", "example", "breakpoint", false, "view/example/breakpoint/breakpoint.vue", 6, "断点续传", "upload-filled", false, ""},
      {"customer", "example", "customer", false, "view/example/customer/customer.vue", 7, "客户列表（资源示例）", "avatar", false, ""},
      {"systemTools", "0", "systemTools", false, "view/systemTools/index.vue", 5, "系统工具", "tools", false, ""},
      {"autoCode", "systemTools", "autoCode", false, "view/systemTools/autoCode/index.vue", 1, "代码生成器", "cpu", true, ""},
      {"formCreate", "systemTools", "formCreate", false, "view/systemTools/formCreate/index.vue", 2, "表单生成器", "magic-stick", true, ""},
      {"system", "systemTools", "system", false, "view/systemTools/system/system.vue", 3, "系统配置", "operation", false, ""},
      {"autoCodeAdmin", "systemTools", "autoCodeAdmin", false, "view/systemTools/autoCodeAdmin/index.vue", 1, "自动化代码管理", "magic-stick", false, ""},
      {"autoCodeEdit", "systemTools", "autoCodeEdit/:id", true, "view/systemTools/autoCode/index.vue", 0, "自动化代码-${id}", "magic-stick", false, ""},
      {"autoPkg", "systemTools", "autoPkg", false, "view/systemTools/autoPkg/autoPkg.vue", 0, "自动化package", "folder", false, ""},
      {site, "0", site, false, "/", 0, "官方网站", "home-filled", false, ""},
      {"state", "0", "state", false, "view/system/state.vue", 8, "服务器状态", "cloudy", false, ""},
      {"plugin", "0", "plugin", false, "view/routerHolder.vue", 6, "插件系统", "cherry", false, ""},
      {market, "plugin", market, false, market, 0, "插件市场", "shop", false, ""},
      {"installPlugin", "plugin", "installPlugin", false, "view/systemTools/installPlugin/index.vue", 1, "插件安装", "box", false, ""},
      {"autoPlug", "plugin", "autoPlug", false, "view/systemTools/autoPlug/autoPlug.vue", 2, "插件模板", "folder", false, ""},
      {"pubPlug", "plugin", "pubPlug", false, "view/systemTools/pubPlug/pubPlug.vue", 3, "打包插件", "files", false, ""},
      {"plugin-email", "plugin", "plugin-email", false, "plugin/email/view/index.vue", 4, "邮件插件", "message", false, ""},
      {"chatTable", "systemTools", "chatTable", false, "view/chatgpt/chatTable.vue", 6, "万用表格", "chat-dot-square", false, ""},
  };
  std::vector<SysBaseMenu> out;
  for (const auto& r : rows) {
    SysBaseMenu m;
    m.Name = r.name;
    m.ParentName = r.parent;
    m.Path = r.path;
    m.Hidden = r.hidden;
    m.Component = r.component;
    m.Sort = r.sort;
    // Title, icon, keep-alive and active name go into Meta rather than the menu's own fields.
    m.Meta.Title = r.title;
    m.Meta.Icon = r.icon;
    m.Meta.KeepAlive = r.keep_alive;
    // active_name is empty for every row except dictionaryDetail, whose value is "dictionary".
    m.Meta.ActiveName = r.active_name;
    out.push_back(std::move(m));
  }
  return out;
}

// The menu-file import works through KVZ_DB; outside the set-up flow that
// may still be absent, so the set-up's handle stands in for the import.
Status ImportMenuFile(const orm::DB& db, const std::string& path) {
  // The set-up's handle is installed only when no global handle is set, and only then is it
  // cleared afterwards. An existing global handle is left as it was.
  const bool borrowed = !global::KVZ_DB();
  if (borrowed) global::SetDB(db);
  Status st = kvz::system::MenuServiceApp.ImportMenuConfig(path);
  // The global is reset to an empty orm::DB whatever the import returned, so the borrowed handle
  // is not left installed after this call.
  if (borrowed) global::SetDB(orm::DB());
  return st;
}

// Creates the menu, menu-parameter and menu-button tables and seeds the menus. ExistingData lets a
// resumed set-up rebuild the context value from what is already stored.
class InitMenu final : public SubInitializer, public ResumableInitializer {
 public:
  std::string InitializerName() const override { return "sys_base_menus"; }

  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto st = db->AutoMigrate<SysBaseMenu, SysBaseMenuParameter, SysBaseMenuBtn>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    return db && TablesExist<SysBaseMenu, SysBaseMenuParameter, SysBaseMenuBtn>(*db);
  }

  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    // An empty result means there is no menu file, and the built-in list is used instead.
    std::string file = initialize::PickMenuFile("menu_config.yaml");
    // After a successful import, the context gets every menu row read back from the table rather
    // than an in-memory list.
    if (!file.empty() && ImportMenuFile(*db, file).ok()) {
      std::vector<SysBaseMenu> menus;
      auto st = db->Model<SysBaseMenu>().Find(menus);
      if (!st.ok()) return Wrap(InitializerName() + "表数据初始化失败!", st.error());
      return ctx.WithValue(InitializerName(), menus);
    }
    // No file, or an import that failed: the rows it added stay, and the
    // built-in menus follow.
    auto menus = BuiltInMenus();
    // A failed import does not stop the set-up: the built-in list is inserted on top of whatever
    // rows the import left behind.
    auto st = CreateAll(*db, menus);
    if (!st.ok()) return Wrap(InitializerName() + "表数据初始化失败!", st.error());
    // On this path the context carries the built-in list exactly as it was passed to CreateAll.
    return ctx.WithValue(InitializerName(), menus);
  }

  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    SysBaseMenu m;
    // The data counts as present when a menu with path "admin" exists; in the built-in list that
    // is superAdmin. A menu file without that path leaves this false.
    return Present(db->Model<SysBaseMenu>().Where("path = ?", "admin").First(m));
  }

  // Every menu in place, as the menu-file import hands them on.
  Result<InitContext> ExistingData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<SysBaseMenu> menus;
    // All menu rows are read without a filter, so rows left behind by an earlier import appear
    // here too.
    auto st = db->Model<SysBaseMenu>().Find(menus);
    if (!st.ok()) return st.error();
    return ctx.WithValue(InitializerName(), menus);
  }
};

}  // namespace

// Hands the initializer out behind the SubInitializer interface.
std::shared_ptr<SubInitializer> NewInitMenu() { return std::make_shared<InitMenu>(); }

}  // namespace kvz::source
