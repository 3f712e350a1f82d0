#pragma once
// Menus and role menus: the role's menu tree with its button grants, the
// whole tree, single-menu administration, the default-route check at log-in
// and the menu files (sys_menu_config.h). Every operation reads KVZ_DB
// afresh; the services keep no state.
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request.h"
#include "model/system/sys_menu.h"
#include "utils/error.h"

namespace kvz::system {

// The name "0" marks the top level as a parent name; a menu of that name
// would make every tree walk revisit the top level without end.
inline constexpr const char* kErrMenuNameZero = "name不能为0，请修改name";
Status CheckMenuName(const std::string& name);

class MenuService {
 public:
  using SysBaseMenu = model::system::SysBaseMenu;
  using SysMenu = model::system::SysMenu;

  // The role's menus as a tree (top level first, children filled), each
  // with its parameters and the role's button grants.
  Result<std::vector<SysMenu>> GetMenuTree(uint64_t authority_id) const;
  // The whole tree; the total is always 0.
  Status GetInfoList(std::vector<SysBaseMenu>& list, int64_t& total) const;
  Result<std::vector<SysBaseMenu>> GetBaseMenuTree() const;
  // Refuses a name in use ("存在重复name，请修改name").
  Status AddBaseMenu(SysBaseMenu menu) const;
  // Import form: a name in use is left as stored and counts as success.
  Status AddMenu(SysBaseMenu menu) const;
  // Adds the link (menu, role) unless it exists.
  Status AddAuthMenu(const std::string& menu_name, uint64_t authority_id) const;
  // Replaces the role's menu set (SetMenuAuthority).
  Status AddMenuAuthority(const std::vector<SysBaseMenu>& menus, uint64_t authority_id) const;
  // The role's menus as a flat list; on an error `out` holds what was read.
  Status GetMenuAuthority(const request::GetAuthorityId& info, std::vector<SysMenu>& out) const;
  // Sets user.Authority.DefaultRouter to "404" when the role holds no menu
  // of that name (in memory only).
  void UserAuthorityDefaultRouter(model::system::SysUser& user) const;

  // The role operation behind AddMenuAuthority: the link rows of the role
  // become exactly the given menus; menus not stored yet are inserted with
  // the fields sent. Fails when no role has the id.
  Status SetMenuAuthority(const model::system::SysAuthority& auth) const;

  // The menu files (see sys_menu_config.h).
  Status ImportMenuConfig(const std::string& path) const;
  Status ImportAdministratorAuthorities(const std::string& path) const;
  // An empty path writes "menu_config.yaml" / "admin_menu_config.yaml" in
  // the working directory.
  Status ExportMenuConfig(const std::string& path) const;
  Status ExportAdministratorAuthorities(const std::string& path) const;
};

inline MenuService MenuServiceApp;

class BaseMenuService {
 public:
  // Refuses a menu with children ("此菜单存在子菜单不可删除").
  Status DeleteBaseMenu(const std::string& name) const;
  Status UpdateBaseMenu(const model::system::SysBaseMenu& menu) const;
  Result<model::system::SysBaseMenu> GetBaseMenuByName(const std::string& name) const;
};

inline BaseMenuService BaseMenuServiceApp;

}  // namespace kvz::system
