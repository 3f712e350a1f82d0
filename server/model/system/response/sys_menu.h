/*
 * Wraps menus for the menu routes. SysMenusResponse carries per-role SysMenu trees; the other two
 * carry stored base menus, as a list or one at a time.
 */
#pragma once
// Reply records of the menu routes.
#include <vector>

#include "model/system/sys_menu.h"

namespace kvz::model::system::response {

struct SysMenusResponse {
  std::vector<SysMenu> Menus;
};

struct SysBaseMenusResponse {
  std::vector<SysBaseMenu> Menus;
};

struct SysBaseMenuResponse {
  SysBaseMenu Menu;
};

}  // namespace kvz::model::system::response

// Both list records reply under "menus", so only the route tells which kind came back.
KVZ_RECORD(kvz::model::system::response::SysMenusResponse,
  KVZ_FIELD(kvz::model::system::response::SysMenusResponse, Menus).key("menus"));
KVZ_RECORD(kvz::model::system::response::SysBaseMenusResponse,
  KVZ_FIELD(kvz::model::system::response::SysBaseMenusResponse, Menus).key("menus"));
KVZ_RECORD(kvz::model::system::response::SysBaseMenuResponse,
  KVZ_FIELD(kvz::model::system::response::SysBaseMenuResponse, Menu).key("menu"));
