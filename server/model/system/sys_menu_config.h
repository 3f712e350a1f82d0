#pragma once
// The items of the two menu files, read and written through these keys.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::model::system {

// One menu of "menu_config.yaml"; children are the menus nested under it.
struct MenuConfigItem {
  std::string ActiveName;
  std::vector<MenuConfigItem> Children;
  bool CloseTab = false;
  std::string Component;
  bool DefaultMenu = false;
  bool Hidden = false;
  std::string Icon;
  bool KeepAlive = false;
  std::string Name;
  std::string ParentName;
  std::string Path;
  int64_t Sort = 0;
  std::string Title;
};

// One role-menu link of "admin_menu_config.yaml".
struct MenuAuthorityConfigItem {
  uint64_t AuthorityId = 0;
  std::string MenuName;
};

}  // namespace kvz::model::system

#define KVZ_M kvz::model::system::MenuConfigItem
KVZ_RECORD(KVZ_M,
  KVZ_FIELD(KVZ_M, ActiveName).key("active-name"),
  KVZ_FIELD(KVZ_M, Children).key("children").omitempty(),
  KVZ_FIELD(KVZ_M, CloseTab).key("close-tab"),
  KVZ_FIELD(KVZ_M, Component).key("component"),
  KVZ_FIELD(KVZ_M, DefaultMenu).key("default-menu"),
  KVZ_FIELD(KVZ_M, Hidden).key("hidden"),
  KVZ_FIELD(KVZ_M, Icon).key("icon"),
  KVZ_FIELD(KVZ_M, KeepAlive).key("keep-alive"),
  KVZ_FIELD(KVZ_M, Name).key("name"),
  KVZ_FIELD(KVZ_M, ParentName).key("parent-name"),
  KVZ_FIELD(KVZ_M, Path).key("path"),
  KVZ_FIELD(KVZ_M, Sort).key("sort"),
  KVZ_FIELD(KVZ_M, Title).key("title"));
#undef KVZ_M
KVZ_RECORD(kvz::model::system::MenuAuthorityConfigItem,
  KVZ_FIELD(kvz::model::system::MenuAuthorityConfigItem, AuthorityId).key("authority-id"),
  KVZ_FIELD(kvz::model::system::MenuAuthorityConfigItem, MenuName).key("menu-name"));
