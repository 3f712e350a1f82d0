/*
 * Handlers of the menu routes: each calls a menu service and turns its status into a reply with a
 * fixed success or failure text. Writes that link roles to menus, or change or delete a menu,
 * first build the caller's scope with CallerScopeOf and refuse, before any service call, a role or
 * menu that scope may not grant. AddMenuAuthority, DeleteBaseMenu and UpdateBaseMenu hold the
 * LockAccessWrites lock across both the check and the write. Failed checks answer through Refusal,
 * and service errors answer through FailLogged.
 */
#include "api/v1/system/sys_menu.h"

#include "api/v1/system/sys_grant.h"
#include "service/system/sys_menu.h"
#include "utils/claims.h"

namespace kvz::v1::system {

namespace ms = model::system;
using kvz::system::BaseMenuServiceApp;
using kvz::system::MenuServiceApp;
using typed::FailLogged;

// The authority id is read from the request context, so the tree returned depends on the caller's
// role.
typed::Reply<ms::response::SysMenusResponse> AuthorityMenuApi::GetMenu(http::Context& c) {
  auto menus = MenuServiceApp.GetMenuTree(utils::GetUserAuthorityId(c));
  if (!menus.ok()) return FailLogged("获取失败", menus.error());
  return typed::Ok(ms::response::SysMenusResponse{std::move(*menus)}, "获取成功");
}

typed::Reply<ms::response::SysBaseMenusResponse> AuthorityMenuApi::GetBaseMenuTree() {
  auto menus = MenuServiceApp.GetBaseMenuTree();
  if (!menus.ok()) return FailLogged("获取失败", menus.error());
  return typed::Ok(ms::response::SysBaseMenusResponse{std::move(*menus)}, "获取成功");
}

typed::Message AuthorityMenuApi::AddMenuAuthority(const ms::request::AddMenuAuthorityInfo& req, http::Context& c) {
  // The check and the replacement see the same roles and menus.
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScopeOf(c);
  if (!scope) return Refusal("添加失败", scope.error());
  // The role is checked before any menu, so a request with a forbidden role is refused whatever
  // menus it lists.
  if (!scope->MayGrantRole(req.AuthorityId)) return Refusal("添加失败", Error(kvz::system::kErrRoleNotGrantable));
  // Each menu must be grantable and pass CheckMenuName, and the first one that fails ends the
  // request, so the service runs only when every menu passes.
  for (const auto& m : req.Menus) {
    if (!scope->MayGrantMenu(m.Name)) return Refusal("添加失败", Error(kvz::system::kErrMenuNotGrantable));
    if (auto st = kvz::system::CheckMenuName(m.Name); !st.ok()) return Refusal("添加失败", st.error());
  }
  if (auto st = MenuServiceApp.AddMenuAuthority(req.Menus, req.AuthorityId); !st.ok())
    return FailLogged("添加失败", st.error());
  return typed::Done("添加成功");
}

typed::Reply<ms::response::SysMenusResponse> AuthorityMenuApi::GetMenuAuthority(const request::GetAuthorityId& req) {
  std::vector<ms::SysMenu> menus;
  // On failure the reply still carries whatever the service left in menus, through FailWith; the
  // log message has a trailing "!" that the reply text lacks.
  if (auto st = MenuServiceApp.GetMenuAuthority(req, menus); !st.ok()) {
    typed::LogFailure("获取失败!", st.error());
    return typed::FailWith(ms::response::SysMenusResponse{std::move(menus)}, "获取失败");
  }
  return typed::Ok(ms::response::SysMenusResponse{std::move(menus)}, "获取成功");
}

// The menu is taken by value so it can be moved into the service; the name is checked before any
// scope lookup, and no write lock is taken here.
typed::Message AuthorityMenuApi::AddBaseMenu(BaseMenu menu, http::Context& c) {
  if (auto st = kvz::system::CheckMenuName(menu.Name); !st.ok()) return Refusal("添加失败", st.error());
  // A new menu may link itself to roles: only to roles the caller may give.
  if (!menu.SysAuthoritys.empty()) {
    // The scope is built only when the menu lists roles, so a menu with an empty role list never
    // reaches CallerScopeOf and cannot be refused by it.
    auto scope = CallerScopeOf(c);
    if (!scope) return Refusal("添加失败", scope.error());
    for (const auto& a : menu.SysAuthoritys)
      if (!scope->MayGrantRole(a.AuthorityId)) return Refusal("添加失败", Error(kvz::system::kErrRoleNotGrantable));
  }
  if (auto st = MenuServiceApp.AddBaseMenu(std::move(menu)); !st.ok()) return FailLogged("添加失败", st.error());
  return typed::Done("添加成功");
}

namespace {

// A menu is shared by every role linked to it: a caller not acting as the
// administrator changes or deletes only menus its own role is linked to.
std::optional<typed::Message> RefusedMenuChange(http::Context& c, const std::string& word, const std::string& name) {
  // Returns a reply when the change is refused and nullopt to let the caller go on; word is the
  // failure text used in that reply.
  auto scope = CallerScopeOf(c);
  if (!scope) return Refusal(word, scope.error());
  // The same MayGrantMenu test used for granting decides here, but the refusal carries
  // kErrMenuNotManageable.
  if (!scope->MayGrantMenu(name)) return Refusal(word, Error(kvz::system::kErrMenuNotManageable));
  return std::nullopt;
}

}  // namespace

typed::Message AuthorityMenuApi::DeleteBaseMenu(const request::GetByName& req, http::Context& c) {
  // The lock comes before the check, so the menu's role links cannot change between the check and
  // the delete.
  auto lk = kvz::system::LockAccessWrites();
  if (auto refused = RefusedMenuChange(c, "删除失败", req.Name)) return std::move(*refused);
  if (auto st = BaseMenuServiceApp.DeleteBaseMenu(req.Name); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message AuthorityMenuApi::UpdateBaseMenu(const BaseMenu& menu, http::Context& c) {
  // The name is checked before the lock is taken, so a malformed name is refused without waiting;
  // only the scope check and the write run under the lock.
  if (auto st = kvz::system::CheckMenuName(menu.Name); !st.ok()) return Refusal("更新失败", st.error());
  auto lk = kvz::system::LockAccessWrites();
  if (auto refused = RefusedMenuChange(c, "更新失败", menu.Name)) return std::move(*refused);
  if (auto st = BaseMenuServiceApp.UpdateBaseMenu(menu); !st.ok()) return FailLogged("更新失败", st.error());
  return typed::Done("更新成功");
}

typed::Reply<ms::response::SysBaseMenuResponse> AuthorityMenuApi::GetBaseMenuByName(const request::GetByName& req) {
  auto menu = BaseMenuServiceApp.GetBaseMenuByName(req.Name);
  if (!menu.ok()) return FailLogged("获取失败", menu.error());
  return typed::Ok(ms::response::SysBaseMenuResponse{std::move(*menu)}, "获取成功");
}

typed::Reply<typed::Page<ms::SysBaseMenu>> AuthorityMenuApi::GetMenuList(const request::PageInfo& page) {
  std::vector<ms::SysBaseMenu> list;
  int64_t total = 0;
  // The service call takes no paging arguments; page and pageSize reach only MakePage.
  if (auto st = MenuServiceApp.GetInfoList(list, total); !st.ok()) return FailLogged("获取失败", st.error());
  return typed::Ok(typed::MakePage(std::move(list), total, page.Page, page.PageSize), "获取成功");
}

typed::Message AuthorityMenuApi::ExportMenuConfig() {
  // The two exports run in order, and the second runs only if the first succeeded; a failure
  // replies with the error's own text rather than a fixed one.
  if (auto st = MenuServiceApp.ExportMenuConfig(""); !st.ok()) return typed::Fail(st.error().text());
  if (auto st = MenuServiceApp.ExportAdministratorAuthorities(""); !st.ok()) return typed::Fail(st.error().text());
  return typed::Done("已导出菜单配置到 menu_config.yaml");
}

}  // namespace kvz::v1::system
