#pragma once
// The store of operation records: the insert the operation-record middleware
// uses, and the reads and deletes of the console.
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request.h"
#include "model/system/records.h"
#include "model/system/request/sys_operation_record.h"
#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::service::system {

// The paging rule of the admin lists: at most page_size rows (0 gives none,
// a negative size no limit) after skipping page_size*(page-1) rows (nothing
// when that is 0 or less).
void ApplyPageRule(orm::Query& q, int64_t page, int64_t page_size);

// A "contains" pattern for LIKE: the text between two "%" ("%" and "_" in it
// stay wildcards).
std::string ContainsPattern(const std::string& text);

struct OperationRecordList {
  std::vector<model::system::SysOperationRecord> List;
  int64_t Total = 0;
};

class OperationRecordService {
 public:
  // Masks the secrets in body and resp, then inserts the record on KVZ_DB
  // (an ID in it becomes the row's id).
  Status CreateSysOperationRecord(model::system::SysOperationRecord rec) const;
  // Soft-deletes every live row whose id is listed (none listed: nothing).
  Status DeleteSysOperationRecordByIds(const request::IdsReq& ids) const;
  // Soft-deletes the row with the record's ID; an ID of 0 is refused.
  Status DeleteSysOperationRecord(const model::system::SysOperationRecord& rec) const;
  // The live row with that id, its user not loaded.
  Result<model::system::SysOperationRecord> GetSysOperationRecord(uint64_t id) const;
  // Filtered by method, path (contains) and status, newest id first, one
  // page, each row with its live user.
  Result<OperationRecordList> GetSysOperationRecordInfoList(const request::SysOperationRecordSearch& info) const;
};

OperationRecordService& OperationRecordServiceApp();

}  // namespace kvz::service::system
