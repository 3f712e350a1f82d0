#pragma once
// See identity.h: the identity and access records are declared together.
#include "model/system/identity.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvz::model::system {

// One menu as seen by one role: built in memory by the menu trees, never
// stored. Its JSON form is the menu row's own keys with `children` and
// `parameters` taken from this record instead of the row.
struct SysMenu {
  system::SysBaseMenu SysBaseMenu;
  std::string MenuName;
  uint64_t AuthorityId = 0;
  // null for a menu without children below it.
  std::optional<std::vector<SysMenu>> Children;
  std::vector<SysBaseMenuParameter> Parameters;
  // Button name -> role id of the buttons granted on this menu; null when
  // the role holds none.
  std::optional<std::map<std::string, uint64_t>> Btns;
};

}  // namespace kvz::model::system

KVZ_RECORD(kvz::model::system::SysMenu,
  KVZ_FIELD(kvz::model::system::SysMenu, SysBaseMenu).embedded(),
  KVZ_FIELD(kvz::model::system::SysMenu, MenuName).key("menuName"),
  KVZ_FIELD(kvz::model::system::SysMenu, AuthorityId).nojson(),
  KVZ_FIELD(kvz::model::system::SysMenu, Children).key("children"),
  KVZ_FIELD(kvz::model::system::SysMenu, Parameters).key("parameters"),
  KVZ_FIELD(kvz::model::system::SysMenu, Btns).key("btns"));
