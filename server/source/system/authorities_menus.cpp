// "sys_menu_authorities": the administrator role's menus, from the role-menu
// file when one exists and imports, else every seeded menu.
#include "initialize/gorm.h"
#include "service/system/sys_menu_config.h"
#include "model/system/identity.h"
#include "source/system/common.h"
#include "utils/orm/associations.h"

namespace kvz::source {

namespace {

using model::system::SysAuthority;
using model::system::SysBaseMenu;

class InitMenuAuthority final : public SubInitializer {
 public:
  std::string InitializerName() const override { return "sys_menu_authorities"; }

  // The links live in sys_authority_menus, made with the role's table.
  Result<InitContext> MigrateTable(const InitContext& ctx) override { return ctx; }
  bool TableCreated(const InitContext&) override { return false; }

  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    const auto* roles = ctx.Get<std::vector<SysAuthority>>("sys_authorities");
    if (!roles || roles->empty())
      return Wrap("创建 [菜单-权限] 关联失败, 未找到权限表初始化数据", service::system::ErrMissingDependentContext);
    const auto* menus = ctx.Get<std::vector<SysBaseMenu>>("sys_base_menus");
    if (!menus) return Error("创建 [菜单-权限] 关联失败, 未找到菜单表初始化数据: ");
    std::string file = initialize::PickMenuFile("admin_menu_config.yaml");
    // When the import fails the role gets every seeded menu instead.
    if (!file.empty() && kvz::system::MenuServiceApp.ImportAdministratorAuthorities(file).ok()) return ctx;
    std::vector<orm::Value> names;
    for (const auto& m : *menus) names.emplace_back(m.Name);
    auto st = orm::ReplaceMany2Many(*db, (*roles)[0], "SysBaseMenus", names);
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    std::vector<SysAuthority> roles(1);
    auto st = db->Model<SysAuthority>().Where("authority_id = ?", 888).First(roles[0]);
    if (!st.ok()) return false;
    st = orm::PreloadMany2Many(*db, roles, &SysAuthority::SysBaseMenus, "SysBaseMenus");
    return st.ok() && !roles[0].SysBaseMenus.empty();
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitMenuAuthority() { return std::make_shared<InitMenuAuthority>(); }

}  // namespace kvz::source
