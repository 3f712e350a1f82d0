#pragma once
// Small request records shared by many routes; the same keys serve JSON
// bodies and query strings.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::request {

struct PageInfo {
  int Page = 0;
  int PageSize = 0;
  std::string Keyword;
};

struct GetById {
  int64_t ID = 0;
  // The same bits as an unsigned number (a negative id wraps around).
  uint64_t Uint() const { return static_cast<uint64_t>(ID); }
};

struct GetByName {
  std::string Name;
  const std::string& String() const { return Name; }
};

struct IdsReq {
  std::vector<int64_t> Ids;
};

struct GetAuthorityId {
  uint64_t AuthorityId = 0;
};

// A route that takes no request data.
struct Empty {};

}  // namespace kvz::request

KVZ_RECORD(kvz::request::PageInfo,
           KVZ_FIELD(kvz::request::PageInfo, Page).key("page"),
           KVZ_FIELD(kvz::request::PageInfo, PageSize).key("pageSize"),
           KVZ_FIELD(kvz::request::PageInfo, Keyword).key("keyword"));
KVZ_RECORD(kvz::request::GetById, KVZ_FIELD(kvz::request::GetById, ID).key("id"));
KVZ_RECORD(kvz::request::GetByName, KVZ_FIELD(kvz::request::GetByName, Name).key("name"));
KVZ_RECORD(kvz::request::IdsReq, KVZ_FIELD(kvz::request::IdsReq, Ids).key("ids"));
KVZ_RECORD(kvz::request::GetAuthorityId, KVZ_FIELD(kvz::request::GetAuthorityId, AuthorityId).key("authorityId"));
