#pragma once
// OperationRecordApi: the handlers of the `sysOperationRecord` group.
#include "core/http/context.h"

namespace kvz::v1::system {

struct OperationRecordApi {
  void CreateSysOperationRecord(http::Context& c);
  void DeleteSysOperationRecord(http::Context& c);
  void DeleteSysOperationRecordByIds(http::Context& c);
  void FindSysOperationRecord(http::Context& c);
  void GetSysOperationRecordList(http::Context& c);
};

}  // namespace kvz::v1::system
