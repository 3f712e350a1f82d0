#include "api/v1/system/sys_operation_record.h"

#include <string>

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/request.h"
#include "model/common/response.h"
#include "model/system/request/sys_operation_record.h"
#include "service/system/sys_operation_record.h"
#include "utils/verify.h"

namespace kvz::v1::system {

namespace {

using model::system::SysOperationRecord;

auto& Service() { return service::system::OperationRecordServiceApp(); }

void Fail(http::Context& c, const std::string& text, const Error& err) {
  global::KVZ_LOG().Error(text + "!", {global::Err(err)});
  response::FailWithMessage(text, c);
}

}  // namespace

void OperationRecordApi::CreateSysOperationRecord(http::Context& c) {
  SysOperationRecord rec;
  if (auto st = http::ShouldBindJSON(c, rec); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().CreateSysOperationRecord(std::move(rec)); !st.ok()) return Fail(c, "创建失败", st.error());
  response::OkWithMessage("创建成功", c);
}

void OperationRecordApi::DeleteSysOperationRecord(http::Context& c) {
  SysOperationRecord rec;
  if (auto st = http::ShouldBindJSON(c, rec); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().DeleteSysOperationRecord(rec); !st.ok()) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void OperationRecordApi::DeleteSysOperationRecordByIds(http::Context& c) {
  request::IdsReq ids;
  if (auto st = http::ShouldBindJSON(c, ids); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().DeleteSysOperationRecordByIds(ids); !st.ok()) return Fail(c, "批量删除失败", st.error());
  response::OkWithMessage("批量删除成功", c);
}

void OperationRecordApi::FindSysOperationRecord(http::Context& c) {
  SysOperationRecord rec;
  if (auto st = http::ShouldBindQuery(c, rec); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(rec, utils::IdVerify); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  auto found = Service().GetSysOperationRecord(rec.Model.ID);
  if (!found.ok()) return Fail(c, "查询失败", found.error());
  record::ojson data = record::ojson::object();
  data["reSysOperationRecord"] = record::ToJson(*found);
  response::OkWithDetailed(data, "查询成功", c);
}

void OperationRecordApi::GetSysOperationRecordList(http::Context& c) {
  request::SysOperationRecordSearch info;
  if (auto st = http::ShouldBindQuery(c, info); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  auto list = Service().GetSysOperationRecordInfoList(info);
  if (!list.ok()) return Fail(c, "获取失败", list.error());
  response::PageResult page;
  page.List = record::ojson::array();
  for (const auto& r : list->List) page.List.push_back(record::ToJson(r));
  page.Total = list->Total;
  page.Page = info.PageInfo.Page;
  page.PageSize = info.PageInfo.PageSize;
  response::OkWithDetailed(page, "获取成功", c);
}

}  // namespace kvz::v1::system
