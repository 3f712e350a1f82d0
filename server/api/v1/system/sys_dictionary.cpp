#include "api/v1/system/sys_dictionary.h"

#include <string>

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/response.h"
#include "model/system/request/sys_dictionary.h"
#include "service/system/sys_dictionary.h"
#include "utils/verify.h"

namespace kvz::v1::system {

namespace {

using model::system::SysDictionary;

auto& Service() { return service::system::DictionaryServiceApp(); }

// The service's own text goes to the log only; the client gets the fixed one.
void Fail(http::Context& c, const std::string& text, const Error& err) {
  global::KVZ_LOG().Error(text + "!", {global::Err(err)});
  response::FailWithMessage(text, c);
}

}  // namespace

void DictionaryApi::CreateSysDictionary(http::Context& c) {
  SysDictionary dict;
  if (auto st = http::ShouldBindJSON(c, dict); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().CreateSysDictionary(std::move(dict)); !st.ok()) return Fail(c, "创建失败", st.error());
  response::OkWithMessage("创建成功", c);
}

void DictionaryApi::DeleteSysDictionary(http::Context& c) {
  SysDictionary dict;
  if (auto st = http::ShouldBindJSON(c, dict); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().DeleteSysDictionary(dict); !st.ok()) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void DictionaryApi::UpdateSysDictionary(http::Context& c) {
  SysDictionary dict;
  if (auto st = http::ShouldBindJSON(c, dict); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = Service().UpdateSysDictionary(dict); !st.ok()) return Fail(c, "更新失败", st.error());
  response::OkWithMessage("更新成功", c);
}

void DictionaryApi::FindSysDictionary(http::Context& c) {
  SysDictionary dict;
  if (auto st = http::ShouldBindQuery(c, dict); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  auto found = Service().GetSysDictionary(dict.Type, dict.Model.ID, dict.Status);
  if (!found.ok()) return Fail(c, "字典未创建或未开启", found.error());
  record::ojson data = record::ojson::object();
  data["resysDictionary"] = record::ToJson(*found);
  response::OkWithDetailed(data, "查询成功", c);
}

void DictionaryApi::GetSysDictionaryList(http::Context& c) {
  request::SysDictionarySearch info;
  if (auto st = http::ShouldBindQuery(c, info); !st.ok()) return response::FailWithMessage(st.error().text(), c);
  if (auto st = utils::Verify(info.PageInfo, utils::PageInfoVerify); !st.ok())
    return response::FailWithMessage(st.error().text(), c);
  auto list = Service().GetSysDictionaryInfoList(info);
  if (!list.ok()) return Fail(c, "获取失败", list.error());
  response::PageResult page;
  page.List = record::ojson::array();
  for (const auto& d : list->List) {
    record::ojson j = record::ToJson(d);
    // The list never loads entries: they are absent, not an empty list.
    j["sysDictionaryDetails"] = nullptr;
    page.List.push_back(std::move(j));
  }
  page.Total = list->Total;
  page.Page = info.PageInfo.Page;
  page.PageSize = info.PageInfo.PageSize;
  response::OkWithDetailed(page, "获取成功", c);
}

}  // namespace kvz::v1::system
