/*
 * DictionaryDetailApi handlers that forward a bound detail entry to the detail service. Each
 * failure is logged and answered with a fixed text. Create and update move their by-value entry
 * into the service. The lookup uses only the entry's Model.ID, and the list is paged with the
 * request's Page and PageSize.
 */
#include "api/v1/system/sys_dictionary_detail.h"

#include "service/system/sys_dictionary_detail.h"

namespace kvz::v1::system {

namespace {

using model::system::SysDictionaryDetail;
using typed::FailLogged;

auto& Service() { return service::system::DictionaryDetailServiceApp(); }

}  // namespace

typed::Message DictionaryDetailApi::CreateSysDictionaryDetail(SysDictionaryDetail entry) {
  if (auto st = Service().CreateSysDictionaryDetail(std::move(entry)); !st.ok()) return FailLogged("创建失败", st.error());
  return typed::Done("创建成功");
}

typed::Message DictionaryDetailApi::DeleteSysDictionaryDetail(const SysDictionaryDetail& entry) {
  if (auto st = Service().DeleteSysDictionaryDetail(entry); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message DictionaryDetailApi::UpdateSysDictionaryDetail(SysDictionaryDetail entry) {
  if (auto st = Service().UpdateSysDictionaryDetail(std::move(entry)); !st.ok()) return FailLogged("更新失败", st.error());
  return typed::Done("更新成功");
}

typed::Reply<DictionaryDetailReply> DictionaryDetailApi::FindSysDictionaryDetail(const SysDictionaryDetail& entry) {
  // Only Model.ID is read from the bound entry, and every other field is ignored.
  auto found = Service().GetSysDictionaryDetail(entry.Model.ID);
  if (!found.ok()) return FailLogged("查询失败", found.error());
  return typed::Ok(DictionaryDetailReply{std::move(*found)}, "查询成功");
}

typed::Reply<typed::Page<SysDictionaryDetail>> DictionaryDetailApi::GetSysDictionaryDetailList(
    const request::SysDictionaryDetailSearch& info) {
  auto list = Service().GetSysDictionaryDetailInfoList(info);
  if (!list.ok()) return FailLogged("获取失败", list.error());
  // List and Total are moved from the service result into the page.
  return typed::Ok(typed::MakePage(std::move(list->List), list->Total, info.PageInfo.Page, info.PageInfo.PageSize),
                   "获取成功");
}

}  // namespace kvz::v1::system
