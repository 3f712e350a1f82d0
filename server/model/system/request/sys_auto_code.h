/*
 * RollBack names one history row by ID and says whether its table is dropped as well;
 * SysAutoHistory holds only paging, embedded so the page keys sit at the top level.
 */
#pragma once
// Requests of the generation history routes.
#include <cstdint>

#include "model/common/request.h"
#include "utils/record/record.h"

namespace kvz::model::system::request {

struct RollBack {
  int64_t ID = 0;
  bool DeleteTable = false;
};

struct SysAutoHistory {
  kvz::request::PageInfo PageInfo;
};

}  // namespace kvz::model::system::request

KVZ_RECORD(kvz::model::system::request::RollBack,
  KVZ_FIELD(kvz::model::system::request::RollBack, ID).key("id"),
  KVZ_FIELD(kvz::model::system::request::RollBack, DeleteTable).key("deleteTable"));
KVZ_RECORD(kvz::model::system::request::SysAutoHistory,
  KVZ_FIELD(kvz::model::system::request::SysAutoHistory, PageInfo).embedded());
