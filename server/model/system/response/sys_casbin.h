#pragma once
// Reply record of the policy-rule routes.
#include <optional>
#include <vector>

#include "model/system/request/sys_casbin.h"

namespace kvz::model::system::response {

// A role's grants; null when the role has none.
struct PolicyPathResponse {
  std::optional<std::vector<request::CasbinInfo>> Paths;
};

}  // namespace kvz::model::system::response

KVZ_RECORD(kvz::model::system::response::PolicyPathResponse,
  KVZ_FIELD(kvz::model::system::response::PolicyPathResponse, Paths).key("paths"));
