#include "service/system/sys_operation_record.h"

#include "global/db.h"
#include "utils/mask.h"

namespace kvz::service::system {

Status OperationRecordService::CreateSysOperationRecord(model::system::SysOperationRecord rec) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  rec.Body = utils::MaskSecrets(rec.Body);
  rec.Resp = utils::MaskSecrets(rec.Resp);
  return db.Create(rec);
}

OperationRecordService& OperationRecordServiceApp() {
  static OperationRecordService s;
  return s;
}

}  // namespace kvz::service::system
