#pragma once
// The store of operation records (only what the operation-record
// middleware needs: the insert).
#include "model/system/records.h"
#include "utils/error.h"

namespace kvz::service::system {

class OperationRecordService {
 public:
  // Masks the secrets in body and resp, then inserts the record on KVZ_DB.
  Status CreateSysOperationRecord(model::system::SysOperationRecord rec) const;
};

OperationRecordService& OperationRecordServiceApp();

}  // namespace kvz::service::system
