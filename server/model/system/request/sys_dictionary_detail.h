#pragma once
// The list request of dictionary entries: the entry's own keys beside the
// paging keys, all in one query string.
#include "model/common/request.h"
#include "model/system/records.h"

namespace kvz::request {

struct SysDictionaryDetailSearch {
  model::system::SysDictionaryDetail SysDictionaryDetail;
  request::PageInfo PageInfo;
};

}  // namespace kvz::request

KVZ_RECORD(kvz::request::SysDictionaryDetailSearch,
  KVZ_FIELD(kvz::request::SysDictionaryDetailSearch, SysDictionaryDetail).embedded(),
  KVZ_FIELD(kvz::request::SysDictionaryDetailSearch, PageInfo).embedded());
