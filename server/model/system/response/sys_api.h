/*
 * Wraps one API row, or a list of them, in the reply records the API registry routes send, under
 * the keys "api" and "apis".
 */
#pragma once
// Reply records of the API registry.
#include <vector>

#include "model/system/identity.h"

namespace kvz::model::system::response {

struct SysAPIResponse {
  SysApi Api;
};

struct SysAPIListResponse {
  std::vector<SysApi> Apis;
};

}  // namespace kvz::model::system::response

KVZ_RECORD(kvz::model::system::response::SysAPIResponse,
  KVZ_FIELD(kvz::model::system::response::SysAPIResponse, Api).key("api"));
KVZ_RECORD(kvz::model::system::response::SysAPIListResponse,
  KVZ_FIELD(kvz::model::system::response::SysAPIListResponse, Apis).key("apis"));
