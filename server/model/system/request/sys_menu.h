#pragma once
// Request records of the menu routes.
#include <cstdint>
#include <vector>

#include "model/system/identity.h"

namespace kvz::model::system::request {

// The menu set of one role (menu/addMenuAuthority).
struct AddMenuAuthorityInfo {
  std::vector<SysBaseMenu> Menus;
  uint64_t AuthorityId = 0;
};

}  // namespace kvz::model::system::request

KVZ_RECORD(kvz::model::system::request::AddMenuAuthorityInfo,
  KVZ_FIELD(kvz::model::system::request::AddMenuAuthorityInfo, Menus).key("menus"),
  KVZ_FIELD(kvz::model::system::request::AddMenuAuthorityInfo, AuthorityId).key("authorityId"));
