#include "api/v1/system/sys_menu.h"

#include "api/v1/system/sys_grant.h"
#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/request.h"
#include "model/common/response.h"
#include "model/system/request/sys_menu.h"
#include "model/system/response/sys_menu.h"
#include "service/system/sys_menu.h"
#include "utils/claims.h"
#include "utils/verify.h"

namespace kvz::v1::system {

namespace ms = model::system;
using kvz::system::BaseMenuServiceApp;
using kvz::system::MenuServiceApp;

namespace {

// Binds the body and checks it; on a failure answers the binder's or the
// checker's own text.
template <class T>
bool BindChecked(http::Context& c, T& req, std::initializer_list<const utils::Rules*> rules) {
  if (auto st = http::ShouldBindJSON(c, req); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return false;
  }
  for (const auto* r : rules) {
    if (auto st = utils::Verify(req, *r); !st.ok()) {
      response::FailWithMessage(st.error().text(), c);
      return false;
    }
  }
  return true;
}

bool BindMenu(http::Context& c, ms::SysBaseMenu& menu, const std::string& word) {
  if (!BindChecked(c, menu, {&utils::MenuVerify})) return false;
  if (auto st = utils::Verify(menu.Meta, utils::MenuMetaVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return false;
  }
  if (auto st = kvz::system::CheckMenuName(menu.Name); !st.ok()) {
    Refuse(c, word, st.error());
    return false;
  }
  return true;
}

void Failed(http::Context& c, std::string_view text, const Error& e) {
  global::KVZ_LOG().Error(std::string(text) + "!", {global::Err(e)});
  response::FailWithMessage(text, c);
}

}  // namespace

void AuthorityMenuApi::GetMenu(http::Context& c) {
  auto menus = MenuServiceApp.GetMenuTree(utils::GetUserAuthorityId(c));
  if (!menus.ok()) return Failed(c, "获取失败", menus.error());
  response::OkWithDetailed(ms::response::SysMenusResponse{std::move(*menus)}, "获取成功", c);
}

void AuthorityMenuApi::GetBaseMenuTree(http::Context& c) {
  auto menus = MenuServiceApp.GetBaseMenuTree();
  if (!menus.ok()) return Failed(c, "获取失败", menus.error());
  response::OkWithDetailed(ms::response::SysBaseMenusResponse{std::move(*menus)}, "获取成功", c);
}

void AuthorityMenuApi::AddMenuAuthority(http::Context& c) {
  ms::request::AddMenuAuthorityInfo req;
  if (!BindChecked(c, req, {&utils::AuthorityIdVerify})) return;
  // The check and the replacement see the same roles and menus.
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScope(c, "添加失败");
  if (!scope) return;
  if (!scope->MayGrantRole(req.AuthorityId)) return Refuse(c, "添加失败", Error(kvz::system::kErrRoleNotGrantable));
  for (const auto& m : req.Menus) {
    if (!scope->MayGrantMenu(m.Name)) return Refuse(c, "添加失败", Error(kvz::system::kErrMenuNotGrantable));
    if (auto st = kvz::system::CheckMenuName(m.Name); !st.ok()) return Refuse(c, "添加失败", st.error());
  }
  if (auto st = MenuServiceApp.AddMenuAuthority(req.Menus, req.AuthorityId); !st.ok())
    return Failed(c, "添加失败", st.error());
  response::OkWithMessage("添加成功", c);
}

void AuthorityMenuApi::GetMenuAuthority(http::Context& c) {
  request::GetAuthorityId req;
  if (!BindChecked(c, req, {&utils::AuthorityIdVerify})) return;
  std::vector<ms::SysMenu> menus;
  if (auto st = MenuServiceApp.GetMenuAuthority(req, menus); !st.ok()) {
    global::KVZ_LOG().Error("获取失败!", {global::Err(st.error())});
    return response::FailWithDetailed(ms::response::SysMenusResponse{std::move(menus)}, "获取失败", c);
  }
  record::ojson data = record::ojson::object();
  data["menus"] = record::ToJson(menus);
  response::OkWithDetailed(data, "获取成功", c);
}

void AuthorityMenuApi::AddBaseMenu(http::Context& c) {
  ms::SysBaseMenu menu;
  if (!BindMenu(c, menu, "添加失败")) return;
  // A new menu may link itself to roles: only to roles the caller may give.
  if (!menu.SysAuthoritys.empty()) {
    auto scope = CallerScope(c, "添加失败");
    if (!scope) return;
    for (const auto& a : menu.SysAuthoritys)
      if (!scope->MayGrantRole(a.AuthorityId)) return Refuse(c, "添加失败", Error(kvz::system::kErrRoleNotGrantable));
  }
  if (auto st = MenuServiceApp.AddBaseMenu(std::move(menu)); !st.ok()) return Failed(c, "添加失败", st.error());
  response::OkWithMessage("添加成功", c);
}

void AuthorityMenuApi::DeleteBaseMenu(http::Context& c) {
  request::GetByName req;
  if (!BindChecked(c, req, {&utils::NameVerify})) return;
  if (auto st = BaseMenuServiceApp.DeleteBaseMenu(req.Name); !st.ok()) return Failed(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void AuthorityMenuApi::UpdateBaseMenu(http::Context& c) {
  ms::SysBaseMenu menu;
  if (!BindMenu(c, menu, "更新失败")) return;
  if (auto st = BaseMenuServiceApp.UpdateBaseMenu(menu); !st.ok()) return Failed(c, "更新失败", st.error());
  response::OkWithMessage("更新成功", c);
}

void AuthorityMenuApi::GetBaseMenuByName(http::Context& c) {
  request::GetByName req;
  if (!BindChecked(c, req, {&utils::NameVerify})) return;
  auto menu = BaseMenuServiceApp.GetBaseMenuByName(req.Name);
  if (!menu.ok()) return Failed(c, "获取失败", menu.error());
  response::OkWithDetailed(ms::response::SysBaseMenuResponse{std::move(*menu)}, "获取成功", c);
}

void AuthorityMenuApi::GetMenuList(http::Context& c) {
  request::PageInfo page;
  if (!BindChecked(c, page, {&utils::PageInfoVerify})) return;
  std::vector<ms::SysBaseMenu> list;
  int64_t total = 0;
  if (auto st = MenuServiceApp.GetInfoList(list, total); !st.ok()) return Failed(c, "获取失败", st.error());
  response::PageResult res;
  res.List = record::ToJson(list);
  res.Total = total;
  res.Page = page.Page;
  res.PageSize = page.PageSize;
  response::OkWithDetailed(res, "获取成功", c);
}

void AuthorityMenuApi::ExportMenuConfig(http::Context& c) {
  if (auto st = MenuServiceApp.ExportMenuConfig(""); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = MenuServiceApp.ExportAdministratorAuthorities(""); !st.ok())
    return response::FailWithMessage(st.error().text(), c);
  response::OkWithMessage("已导出菜单配置到 menu_config.yaml", c);
}

}  // namespace kvz::v1::system
