#pragma once
// Request record of the role-button routes.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::model::system::request {

// The buttons granted to one role on one menu.
struct SysAuthorityBtnReq {
  std::string MenuName;
  uint64_t AuthorityId = 0;
  std::vector<uint64_t> Selected;
};

}  // namespace kvz::model::system::request

KVZ_RECORD(kvz::model::system::request::SysAuthorityBtnReq,
  KVZ_FIELD(kvz::model::system::request::SysAuthorityBtnReq, MenuName).key("menuName"),
  KVZ_FIELD(kvz::model::system::request::SysAuthorityBtnReq, AuthorityId).key("authorityId"),
  KVZ_FIELD(kvz::model::system::request::SysAuthorityBtnReq, Selected).key("selected"));
