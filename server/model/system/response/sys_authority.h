#pragma once
// Records of the role routes.
#include <cstdint>

#include "model/system/identity.h"

namespace kvz::model::system::response {

struct SysAuthorityResponse {
  SysAuthority Authority;
};

// The request of authority/copyAuthority: the new role and the role it is
// copied from.
struct SysAuthorityCopyResponse {
  SysAuthority Authority;
  uint64_t OldAuthorityId = 0;
};

}  // namespace kvz::model::system::response

KVZ_RECORD(kvz::model::system::response::SysAuthorityResponse,
  KVZ_FIELD(kvz::model::system::response::SysAuthorityResponse, Authority).key("authority"));
KVZ_RECORD(kvz::model::system::response::SysAuthorityCopyResponse,
  KVZ_FIELD(kvz::model::system::response::SysAuthorityCopyResponse, Authority).key("authority"),
  KVZ_FIELD(kvz::model::system::response::SysAuthorityCopyResponse, OldAuthorityId).key("oldAuthorityId"));
