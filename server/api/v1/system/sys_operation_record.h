/*
 * Declares the operation-record handlers and the reply body of the find route. The KVZ_RECORD at
 * the end lists reSysOperationRecord as the field of OperationRecordReply to encode.
 */
#pragma once
// OperationRecordApi: the handlers of the `sysOperationRecord` group.
#include "core/typed/reply.h"
#include "model/common/request.h"
#include "model/system/request/sys_operation_record.h"
#include "model/system/sys_operation_record.h"

namespace kvz::v1::system {

// The data of findSysOperationRecord.
struct OperationRecordReply {
  // The field name itself is the JSON key the route test reads, so a rename changes the reply.
  model::system::SysOperationRecord reSysOperationRecord;
};

struct OperationRecordApi {
  typed::Message CreateSysOperationRecord(model::system::SysOperationRecord rec);
  typed::Message DeleteSysOperationRecord(const model::system::SysOperationRecord& rec);
  typed::Message DeleteSysOperationRecordByIds(const request::IdsReq& ids);
  typed::Reply<OperationRecordReply> FindSysOperationRecord(const model::system::SysOperationRecord& rec);
  typed::Reply<typed::Page<model::system::SysOperationRecord>> GetSysOperationRecordList(
      const request::SysOperationRecordSearch& info);
};

}  // namespace kvz::v1::system

KVZ_RECORD(kvz::v1::system::OperationRecordReply,
           KVZ_FIELD(kvz::v1::system::OperationRecordReply, reSysOperationRecord));
