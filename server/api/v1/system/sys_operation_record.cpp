/*
 * Handlers of the operation-record routes, each passing its input to the record service reached
 * through Service(). A failed status becomes a logged failure with a fixed text; success becomes a
 * fixed text or a reply carrying the data.
 */
#include "api/v1/system/sys_operation_record.h"

#include "service/system/sys_operation_record.h"

namespace kvz::v1::system {

namespace {

using model::system::SysOperationRecord;
using typed::FailLogged;

// Returns a reference to the object OperationRecordServiceApp() yields, fetched anew on each
// handler call.
auto& Service() { return service::system::OperationRecordServiceApp(); }

}  // namespace

typed::Message OperationRecordApi::CreateSysOperationRecord(SysOperationRecord rec) {
  if (auto st = Service().CreateSysOperationRecord(std::move(rec)); !st.ok()) return FailLogged("创建失败", st.error());
  return typed::Done("创建成功");
}

typed::Message OperationRecordApi::DeleteSysOperationRecord(const SysOperationRecord& rec) {
  if (auto st = Service().DeleteSysOperationRecord(rec); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message OperationRecordApi::DeleteSysOperationRecordByIds(const request::IdsReq& ids) {
  if (auto st = Service().DeleteSysOperationRecordByIds(ids); !st.ok()) return FailLogged("批量删除失败", st.error());
  return typed::Done("批量删除成功");
}

typed::Reply<OperationRecordReply> OperationRecordApi::FindSysOperationRecord(const SysOperationRecord& rec) {
  // Only the ID of the decoded record is used for the lookup.
  auto found = Service().GetSysOperationRecord(rec.Model.ID);
  if (!found.ok()) return FailLogged("查询失败", found.error());
  return typed::Ok(OperationRecordReply{std::move(*found)}, "查询成功");
}

typed::Reply<typed::Page<SysOperationRecord>> OperationRecordApi::GetSysOperationRecordList(
    const request::SysOperationRecordSearch& info) {
  auto list = Service().GetSysOperationRecordInfoList(info);
  if (!list.ok()) return FailLogged("获取失败", list.error());
  // Page and size come from info.PageInfo; the route test shows that without them the total is
  // still reported with an empty list.
  return typed::Ok(typed::MakePage(std::move(list->List), list->Total, info.PageInfo.Page, info.PageInfo.PageSize),
                   "获取成功");
}

}  // namespace kvz::v1::system
