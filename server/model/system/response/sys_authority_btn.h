#pragma once
// Reply record of the role-button routes.
#include <cstdint>
#include <optional>
#include <vector>

#include "utils/record/record.h"

namespace kvz::model::system::response {

// The granted button numbers, in stored order; null when the role has no
// grant on the menu.
struct SysAuthorityBtnRes {
  std::optional<std::vector<uint64_t>> Selected;
};

}  // namespace kvz::model::system::response

KVZ_RECORD(kvz::model::system::response::SysAuthorityBtnRes,
  KVZ_FIELD(kvz::model::system::response::SysAuthorityBtnRes, Selected).key("selected"));
