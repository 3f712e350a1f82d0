// The `menu` group: the data-changing routes go through the operation
// record, the reads do not.
#include "api/v1/system/sys_menu.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitMenuRouter(Group* r) {
  Group* menu = r->Group("menu");
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) menu->Use(std::move(record));
  Group* menu_without_record = r->Group("menu");
  auto& api = v1::system::AuthorityMenuApiApp;
  using A = v1::system::AuthorityMenuApi;
  auto h = [&api](void (A::*m)(http::Context&)) { return [&api, m](http::Context& c) { (api.*m)(c); }; };
  menu->POST("addBaseMenu", h(&A::AddBaseMenu));
  menu->POST("addMenuAuthority", h(&A::AddMenuAuthority));
  menu->POST("deleteBaseMenu", h(&A::DeleteBaseMenu));
  menu->POST("updateBaseMenu", h(&A::UpdateBaseMenu));
  menu_without_record->POST("getMenu", h(&A::GetMenu));
  menu_without_record->POST("getMenuList", h(&A::GetMenuList));
  menu_without_record->POST("getBaseMenuTree", h(&A::GetBaseMenuTree));
  menu_without_record->POST("getMenuAuthority", h(&A::GetMenuAuthority));
  menu_without_record->POST("getBaseMenuByName", h(&A::GetBaseMenuByName));
  menu_without_record->POST("exportMenuConfig", h(&A::ExportMenuConfig));
  return menu;
}

}  // namespace kvz::router_app
