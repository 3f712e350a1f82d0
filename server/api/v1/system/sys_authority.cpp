#include "api/v1/system/sys_authority.h"

#include "api/v1/system/sys_api_bind.h"
#include "api/v1/system/sys_grant.h"
#include "global/log.h"
#include "model/system/response/sys_authority.h"
#include "service/system/sys_authority.h"

namespace kvz::v1::system {

namespace {

using model::system::SysAuthority;
using model::system::response::SysAuthorityCopyResponse;
using model::system::response::SysAuthorityResponse;

// Role routes answer their failure word followed by the error's text.
void Fail(http::Context& c, const std::string& word, const Error& err) {
  global::KVZ_LOG().Error(word + "!", {global::Err(err)});
  response::FailWithMessage(word + err.text(), c);
}

}  // namespace

void AuthorityApi::CreateAuthority(http::Context& c) {
  SysAuthority a;
  if (!BindJSON(c, a) || !Check(c, a, utils::AuthorityVerify)) return;
  auto scope = CallerScope(c, "创建失败");
  if (!scope) return;
  auto r = kvz::system::AuthorityServiceApp.CreateAuthority(a, *scope);
  if (!r) return Fail(c, "创建失败", r.error());
  response::OkWithDetailed(SysAuthorityResponse{*r}, "创建成功", c);
}

void AuthorityApi::CopyAuthority(http::Context& c) {
  SysAuthorityCopyResponse copy;
  if (!BindJSON(c, copy) || !Check(c, copy, utils::OldAuthorityVerify) ||
      !Check(c, copy.Authority, utils::AuthorityVerify))
    return;
  auto scope = CallerScope(c, "拷贝失败");
  if (!scope) return;
  auto r = kvz::system::AuthorityServiceApp.CopyAuthority(copy, *scope);
  if (!r) return Fail(c, "拷贝失败", r.error());
  response::OkWithDetailed(SysAuthorityResponse{*r}, "拷贝成功", c);
}

void AuthorityApi::DeleteAuthority(http::Context& c) {
  SysAuthority a;
  if (!BindJSON(c, a) || !Check(c, a, utils::AuthorityIdVerify)) return;
  auto scope = CallerScope(c, "删除失败");
  if (!scope) return;
  if (auto st = kvz::system::AuthorityServiceApp.DeleteAuthority(a, *scope); !st) return Fail(c, "删除失败", st.error());
  response::OkWithMessage("删除成功", c);
}

void AuthorityApi::UpdateAuthority(http::Context& c) {
  SysAuthority a;
  if (!BindJSON(c, a) || !Check(c, a, utils::AuthorityVerify)) return;
  auto scope = CallerScope(c, "更新失败");
  if (!scope) return;
  auto r = kvz::system::AuthorityServiceApp.UpdateAuthority(a, *scope);
  if (!r) return Fail(c, "更新失败", r.error());
  response::OkWithDetailed(SysAuthorityResponse{*r}, "更新成功", c);
}

void AuthorityApi::GetAuthorityList(http::Context& c) {
  request::PageInfo info;
  if (!BindJSON(c, info) || !Check(c, info, utils::PageInfoVerify)) return;
  std::vector<SysAuthority> list;
  int64_t total = 0;
  if (auto st = kvz::system::AuthorityServiceApp.GetAuthorityInfoList(info, list, total); !st)
    return Fail(c, "获取失败", st.error());
  response::PageResult page;
  // No root at all answers a null list.
  page.List = total == 0 ? record::ojson(nullptr) : record::ToJson(list);
  page.Total = total;
  page.Page = info.Page;
  page.PageSize = info.PageSize;
  response::OkWithDetailed(page, "获取成功", c);
}

void AuthorityApi::SetDataAuthority(http::Context& c) {
  SysAuthority a;
  if (!BindJSON(c, a) || !Check(c, a, utils::AuthorityIdVerify)) return;
  auto scope = CallerScope(c, "设置失败");
  if (!scope) return;
  if (auto st = kvz::system::AuthorityServiceApp.SetDataAuthority(a, *scope); !st) return Fail(c, "设置失败", st.error());
  response::OkWithMessage("设置成功", c);
}

}  // namespace kvz::v1::system
