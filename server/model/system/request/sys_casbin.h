#pragma once
// Request records of the policy-rule routes.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::model::system::request {

// One grant of a role: a route path pattern and an HTTP method.
struct CasbinInfo {
  std::string Path;
  std::string Method;
  friend bool operator==(const CasbinInfo&, const CasbinInfo&) = default;
};

// The grants of one role (casbin/updateCasbin); casbin/getPolicyPathByAuthorityId
// reads only the role.
struct CasbinInReceive {
  uint64_t AuthorityId = 0;
  std::vector<CasbinInfo> CasbinInfos;
};

}  // namespace kvz::model::system::request

KVZ_RECORD(kvz::model::system::request::CasbinInfo,
  KVZ_FIELD(kvz::model::system::request::CasbinInfo, Path).key("path"),
  KVZ_FIELD(kvz::model::system::request::CasbinInfo, Method).key("method"));
KVZ_RECORD(kvz::model::system::request::CasbinInReceive,
  KVZ_FIELD(kvz::model::system::request::CasbinInReceive, AuthorityId).key("authorityId"),
  KVZ_FIELD(kvz::model::system::request::CasbinInReceive, CasbinInfos).key("casbinInfos"));
