// The `menu` group: the data-changing routes go through the operation
// record, the reads do not.
#include "api/v1/system/sys_menu.h"
#include "middleware/operation.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitMenuRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using A = v1::system::AuthorityMenuApi;
  using In = A::In;
  Group* menu = r->Group("menu");
  menu->Use(middleware::OperationRecord());
  // A separate group with the same prefix, made without a Use call, so the record handler stays on
  // menu alone.
  Group* menu_without_record = r->Group("menu");
  // Every route points at the shared AuthorityMenuApiApp instance rather than at a local static.
  A* api = &v1::system::AuthorityMenuApiApp;
  // Each route's input type is nested in A::In, so the decoding and checks of a route are declared
  // beside the API, not in this table.
  POST<In::AddBaseMenu>(menu, "addBaseMenu", &A::AddBaseMenu, api);
  POST<In::AddMenuAuthority>(menu, "addMenuAuthority", &A::AddMenuAuthority, api);
  POST<In::DeleteBaseMenu>(menu, "deleteBaseMenu", &A::DeleteBaseMenu, api);
  POST<In::UpdateBaseMenu>(menu, "updateBaseMenu", &A::UpdateBaseMenu, api);
  // From here on every route is a read and goes to the unrecorded group.
  POST<In::GetMenu>(menu_without_record, "getMenu", &A::GetMenu, api);
  POST<In::GetMenuList>(menu_without_record, "getMenuList", &A::GetMenuList, api);
  POST<In::GetBaseMenuTree>(menu_without_record, "getBaseMenuTree", &A::GetBaseMenuTree, api);
  POST<In::GetMenuAuthority>(menu_without_record, "getMenuAuthority", &A::GetMenuAuthority, api);
  POST<In::GetBaseMenuByName>(menu_without_record, "getBaseMenuByName", &A::GetBaseMenuByName, api);
  POST<In::ExportMenuConfig>(menu_without_record, "exportMenuConfig", &A::ExportMenuConfig, api);
  // Returns the recorded group; the reads are reached only through r.
  return menu;
}

}  // namespace kvz::router_app
