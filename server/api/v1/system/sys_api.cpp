#include "api/v1/system/sys_api.h"

#include "api/v1/system/sys_api_bind.h"
#include "api/v1/system/sys_grant.h"
#include "global/log.h"
#include "model/system/request/sys_api.h"
#include "model/system/response/sys_api.h"
#include "service/system/sys_api.h"

namespace kvz::v1::system {

namespace {

using model::system::SysApi;

// The registry's routes answer their fixed failure text and log it with "!".
void Fail(http::Context& c, const std::string& text, const Error& err) {
  global::KVZ_LOG().Error(text + "!", {global::Err(err)});
  response::FailWithMessage(text, c);
}

const auto& Svc() { return kvz::system::ApiServiceApp; }

}  // namespace

void SystemApiApi::CreateApi(http::Context& c) {
  SysApi api;
  if (!BindJSON(c, api) || !Check(c, api, utils::ApiVerify)) return;
  if (auto st = Svc().CreateApi(api); !st) return Fail(c, "创建失败", st.error());
  response::OkWithMessage("创建成功", c);
}

void SystemApiApi::DeleteApi(http::Context& c) {
  SysApi api;
  if (!BindJSON(c, api) || !Check(c, api.Model, utils::IdVerify)) return;
  if (auto st = Svc().DeleteApi(api); !st) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void SystemApiApi::GetApiList(http::Context& c) {
  model::system::request::SearchApiParams p;
  if (!BindJSON(c, p) || !Check(c, p.PageInfo, utils::PageInfoVerify)) return;
  std::vector<SysApi> list;
  int64_t total = 0;
  if (auto st = Svc().GetAPIInfoList(p.SysApi, p.PageInfo, p.OrderKey, p.Desc, list, total); !st)
    return Fail(c, "获取失败", st.error());
  response::PageResult page;
  page.List = record::ToJson(list);
  page.Total = total;
  page.Page = p.PageInfo.Page;
  page.PageSize = p.PageInfo.PageSize;
  response::OkWithDetailed(page, "获取成功", c);
}

void SystemApiApi::GetApiById(http::Context& c) {
  request::GetById id;
  if (!BindJSON(c, id) || !Check(c, id, utils::IdVerify)) return;
  auto r = Svc().GetApiById(id.ID);
  if (!r) return Fail(c, "获取失败", r.error());
  response::OkWithDetailed(model::system::response::SysAPIResponse{*r}, "获取成功", c);
}

void SystemApiApi::UpdateApi(http::Context& c) {
  SysApi api;
  if (!BindJSON(c, api) || !Check(c, api, utils::ApiVerify)) return;
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScope(c, "修改失败");
  if (!scope) return;
  if (!scope->Admin()) {
    // A new path or method moves the grants of every role, the
    // administrator's included: only the administrator changes them.
    auto stored = Svc().GetApiById(static_cast<int64_t>(api.Model.ID));
    if (stored && (stored->Path != api.Path || stored->Method != api.Method))
      return Refuse(c, "修改失败", Error(kvz::system::kErrRuleNotGrantable));
  }
  if (auto st = Svc().UpdateApi(api); !st) return Fail(c, "修改失败", st.error());
  response::OkWithMessage("修改成功", c);
}

void SystemApiApi::GetAllApis(http::Context& c) {
  auto r = Svc().GetAllApis();
  if (!r) return Fail(c, "获取失败", r.error());
  response::OkWithDetailed(model::system::response::SysAPIListResponse{*r}, "获取成功", c);
}

void SystemApiApi::DeleteApisByIds(http::Context& c) {
  request::IdsReq ids;
  if (!BindJSON(c, ids)) return;
  if (auto st = Svc().DeleteApisByIds(ids); !st) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void SystemApiApi::FreshCasbin(http::Context& c) {
  if (auto st = Svc().FreshCasbin(); !st) return Fail(c, "刷新失败", st.error());
  response::OkWithMessage("刷新成功", c);
}

}  // namespace kvz::v1::system
