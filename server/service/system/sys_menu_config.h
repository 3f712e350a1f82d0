#pragma once
// The two menu files: "menu_config.yaml" (the menu tree) and
// "admin_menu_config.yaml" (role-menu links). An import adds only what the
// database lacks and never changes a stored menu or link; it runs only when
// the file's MD5 differs from the one recorded under system.menu-config-md5
// / system.admin-menu-config-md5, and records the new digest through the
// configuration write-back.
//
// Both imports need KVZ_DB ("none connected database" without it). The
// database set-up calls them with the file it picked:
//
//   kvz::system::MenuServiceApp.ImportMenuConfig("menu_config.yaml");
//   kvz::system::MenuServiceApp.ImportAdministratorAuthorities("admin_menu_config.yaml");
//
// A success means the file's menus (or links) are stored, or that the file
// is unchanged since its last import. The operations are members of
// MenuService (service/system/sys_menu.h).
#include "service/system/sys_menu.h"
