#pragma once
// Request record of the API registry's paged list.
#include <string>

#include "model/common/request.h"
#include "model/system/identity.h"

namespace kvz::model::system::request {

// The filter (the registry row's fields) and the page at the top level of
// the body, then the ordering.
struct SearchApiParams {
  system::SysApi SysApi;
  kvz::request::PageInfo PageInfo;
  std::string OrderKey;
  bool Desc = false;
};

}  // namespace kvz::model::system::request

KVZ_RECORD(kvz::model::system::request::SearchApiParams,
  KVZ_FIELD(kvz::model::system::request::SearchApiParams, SysApi).embedded(),
  KVZ_FIELD(kvz::model::system::request::SearchApiParams, PageInfo).embedded(),
  KVZ_FIELD(kvz::model::system::request::SearchApiParams, OrderKey).key("orderKey"),
  KVZ_FIELD(kvz::model::system::request::SearchApiParams, Desc).key("desc"));
