#pragma once
// The list request of operation records: the record's own keys beside the
// paging keys, all in one query string (only method, path and status
// filter).
#include "model/common/request.h"
#include "model/system/records.h"

namespace kvz::request {

struct SysOperationRecordSearch {
  model::system::SysOperationRecord SysOperationRecord;
  request::PageInfo PageInfo;
};

}  // namespace kvz::request

KVZ_RECORD(kvz::request::SysOperationRecordSearch,
  KVZ_FIELD(kvz::request::SysOperationRecordSearch, SysOperationRecord).embedded(),
  KVZ_FIELD(kvz::request::SysOperationRecordSearch, PageInfo).embedded());
