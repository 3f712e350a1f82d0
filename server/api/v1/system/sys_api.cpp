#include "api/v1/system/sys_api.h"

#include "api/v1/system/sys_grant.h"
#include "service/system/sys_api.h"

namespace kvz::v1::system {

namespace {

using model::system::SysApi;
// The registry's routes answer their fixed failure text and log it with "!".
using typed::FailLogged;

const auto& Svc() { return kvz::system::ApiServiceApp; }

// A refusal that keeps the administrator's way back names its reason; other
// failures keep the route's fixed text.
typed::Message Failed(const std::string& word, const Error& err) {
  if (err.text() == kvz::system::kErrRestoreRouteKept) return Refusal(word, err);
  return FailLogged(word, err);
}

}  // namespace

typed::Message SystemApiApi::CreateApi(const SysApi& api) {
  if (auto st = Svc().CreateApi(api); !st) return FailLogged("创建失败", st.error());
  return typed::Done("创建成功");
}

namespace {

// Deleting a registry row takes the grants of its route from every role,
// the administrator's included: only the administrator deletes rows.
std::optional<typed::Message> RefusedDelete(http::Context& c) {
  auto scope = CallerScopeOf(c);
  if (!scope) return Refusal("删除失败", scope.error());
  if (!scope->Admin()) return Refusal("删除失败", Error(kvz::system::kErrApiNotDeletable));
  return std::nullopt;
}

}  // namespace

typed::Message SystemApiApi::DeleteApi(const SysApi& api, http::Context& c) {
  auto lk = kvz::system::LockAccessWrites();
  if (auto refused = RefusedDelete(c)) return std::move(*refused);
  if (auto st = Svc().DeleteApi(api); !st) return Failed("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Reply<typed::Page<SysApi>> SystemApiApi::GetApiList(const model::system::request::SearchApiParams& p) {
  std::vector<SysApi> list;
  int64_t total = 0;
  if (auto st = Svc().GetAPIInfoList(p.SysApi, p.PageInfo, p.OrderKey, p.Desc, list, total); !st)
    return FailLogged("获取失败", st.error());
  return typed::Ok(typed::MakePage(std::move(list), total, p.PageInfo.Page, p.PageInfo.PageSize), "获取成功");
}

typed::Reply<model::system::response::SysAPIResponse> SystemApiApi::GetApiById(const request::GetById& id) {
  auto r = Svc().GetApiById(id.ID);
  if (!r) return FailLogged("获取失败", r.error());
  return typed::Ok(model::system::response::SysAPIResponse{*r}, "获取成功");
}

typed::Message SystemApiApi::UpdateApi(const SysApi& api, http::Context& c) {
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScopeOf(c);
  if (!scope) return Refusal("修改失败", scope.error());
  if (!scope->Admin()) {
    // A new path or method moves the grants of every role, the
    // administrator's included: only the administrator changes them.
    auto stored = Svc().GetApiById(static_cast<int64_t>(api.Model.ID));
    if (stored && (stored->Path != api.Path || stored->Method != api.Method))
      return Refusal("修改失败", Error(kvz::system::kErrRuleNotGrantable));
  }
  if (auto st = Svc().UpdateApi(api); !st) return Failed("修改失败", st.error());
  return typed::Done("修改成功");
}

typed::Reply<model::system::response::SysAPIListResponse> SystemApiApi::GetAllApis() {
  auto r = Svc().GetAllApis();
  if (!r) return FailLogged("获取失败", r.error());
  return typed::Ok(model::system::response::SysAPIListResponse{*r}, "获取成功");
}

typed::Message SystemApiApi::DeleteApisByIds(const request::IdsReq& ids, http::Context& c) {
  auto lk = kvz::system::LockAccessWrites();
  if (auto refused = RefusedDelete(c)) return std::move(*refused);
  if (auto st = Svc().DeleteApisByIds(ids); !st) return Failed("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message SystemApiApi::FreshCasbin() {
  if (auto st = Svc().FreshCasbin(); !st) return FailLogged("刷新失败", st.error());
  return typed::Done("刷新成功");
}

}  // namespace kvz::v1::system
