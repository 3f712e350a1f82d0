#pragma once
// The list request of dictionaries: the dictionary's own keys beside the
// paging keys, all in one query string.
#include "model/common/request.h"
#include "model/system/records.h"

namespace kvz::request {

struct SysDictionarySearch {
  model::system::SysDictionary SysDictionary;
  request::PageInfo PageInfo;
};

}  // namespace kvz::request

KVZ_RECORD(kvz::request::SysDictionarySearch,
  KVZ_FIELD(kvz::request::SysDictionarySearch, SysDictionary).embedded(),
  KVZ_FIELD(kvz::request::SysDictionarySearch, PageInfo).embedded());
