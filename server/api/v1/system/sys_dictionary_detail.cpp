#include "api/v1/system/sys_dictionary_detail.h"

#include <string>

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/response.h"
#include "model/system/request/sys_dictionary_detail.h"
#include "service/system/sys_dictionary_detail.h"
#include "utils/verify.h"

namespace kvz::v1::system {

namespace {

using model::system::SysDictionaryDetail;

auto& Service() { return service::system::DictionaryDetailServiceApp(); }

void Fail(http::Context& c, const std::string& text, const Error& err) {
  global::KVZ_LOG().Error(text + "!", {global::Err(err)});
  response::FailWithMessage(text, c);
}

}  // namespace

void DictionaryDetailApi::CreateSysDictionaryDetail(http::Context& c) {
  SysDictionaryDetail entry;
  if (auto st = http::ShouldBindJSON(c, entry); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().CreateSysDictionaryDetail(std::move(entry)); !st.ok()) return Fail(c, "创建失败", st.error());
  response::OkWithMessage("创建成功", c);
}

void DictionaryDetailApi::DeleteSysDictionaryDetail(http::Context& c) {
  SysDictionaryDetail entry;
  if (auto st = http::ShouldBindJSON(c, entry); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().DeleteSysDictionaryDetail(entry); !st.ok()) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void DictionaryDetailApi::UpdateSysDictionaryDetail(http::Context& c) {
  SysDictionaryDetail entry;
  if (auto st = http::ShouldBindJSON(c, entry); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().UpdateSysDictionaryDetail(std::move(entry)); !st.ok()) return Fail(c, "更新失败", st.error());
  response::OkWithMessage("更新成功", c);
}

void DictionaryDetailApi::FindSysDictionaryDetail(http::Context& c) {
  SysDictionaryDetail entry;
  if (auto st = http::ShouldBindQuery(c, entry); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(entry, utils::IdVerify); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  auto found = Service().GetSysDictionaryDetail(entry.Model.ID);
  if (!found.ok()) return Fail(c, "查询失败", found.error());
  record::ojson data = record::ojson::object();
  data["reSysDictionaryDetail"] = record::ToJson(*found);
  response::OkWithDetailed(data, "查询成功", c);
}

void DictionaryDetailApi::GetSysDictionaryDetailList(http::Context& c) {
  request::SysDictionaryDetailSearch info;
  if (auto st = http::ShouldBindQuery(c, info); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  auto list = Service().GetSysDictionaryDetailInfoList(info);
  if (!list.ok()) return Fail(c, "获取失败", list.error());
  response::PageResult page;
  page.List = record::ojson::array();
  for (const auto& e : list->List) page.List.push_back(record::ToJson(e));
  page.Total = list->Total;
  page.Page = info.PageInfo.Page;
  page.PageSize = info.PageInfo.PageSize;
  response::OkWithDetailed(page, "获取成功", c);
}

}  // namespace kvz::v1::system
