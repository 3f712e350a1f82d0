/*
 * DictionaryApi handlers that forward the bound dictionary to the dictionary service. Each failure
 * is logged and answered with a fixed text. The lookup matches on type, id and status from the
 * body. The list route serializes each dictionary itself so that it can replace the details field.
 */
#include "api/v1/system/sys_dictionary.h"

#include "service/system/sys_dictionary.h"

namespace kvz::v1::system {

namespace {

using model::system::SysDictionary;
using typed::FailLogged;

// Every handler here reaches the service through this accessor.
auto& Service() { return service::system::DictionaryServiceApp(); }

}  // namespace

// The service's own text goes to the log only; the client gets the fixed one.
typed::Message DictionaryApi::CreateSysDictionary(SysDictionary dict) {
  if (auto st = Service().CreateSysDictionary(std::move(dict)); !st.ok()) return FailLogged("创建失败", st.error());
  return typed::Done("创建成功");
}

typed::Message DictionaryApi::DeleteSysDictionary(const SysDictionary& dict) {
  if (auto st = Service().DeleteSysDictionary(dict); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message DictionaryApi::UpdateSysDictionary(const SysDictionary& dict) {
  if (auto st = Service().UpdateSysDictionary(dict); !st.ok()) return FailLogged("更新失败", st.error());
  return typed::Done("更新成功");
}

typed::Reply<DictionaryReply> DictionaryApi::FindSysDictionary(const SysDictionary& dict) {
  // Type, ID and Status all come from the bound body, and every failure gets the same fixed text.
  auto found = Service().GetSysDictionary(dict.Type, dict.Model.ID, dict.Status);
  if (!found.ok()) return FailLogged("字典未创建或未开启", found.error());
  return typed::Ok(DictionaryReply{std::move(*found)}, "查询成功");
}

typed::Reply<typed::Page<typed::JsonAs<SysDictionary>>> DictionaryApi::GetSysDictionaryList(
    const request::SysDictionarySearch& info) {
  auto list = Service().GetSysDictionaryInfoList(info);
  if (!list.ok()) return FailLogged("获取失败", list.error());
  std::vector<typed::JsonAs<SysDictionary>> items;
  for (const auto& d : list->List) {
    // Each entry goes through ToJson first so that one field can then be overwritten before
    // paging.
    record::ojson j = record::ToJson(d);
    // The list never loads entries: they are absent, not an empty list.
    j["sysDictionaryDetails"] = nullptr;
    items.push_back({std::move(j)});
  }
  // The page echoes the request's Page and PageSize, with the service's Total.
  return typed::Ok(typed::MakePage(std::move(items), list->Total, info.PageInfo.Page, info.PageInfo.PageSize),
                   "获取成功");
}

}  // namespace kvz::v1::system
