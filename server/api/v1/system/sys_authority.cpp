/*
 * Handlers of the role routes. Each route that changes a role first resolves the caller's scope
 * from the context and stops on failure. Otherwise it passes that scope to the authority service,
 * which applies it to the change. Every failure, whether in scope resolution or in the service,
 * goes through Fail, which answers the route's word through Refusal. The list route pages without
 * any scope.
 */
#include "api/v1/system/sys_authority.h"

#include "api/v1/system/sys_grant.h"
#include "service/system/sys_authority.h"

namespace kvz::v1::system {

namespace {

using model::system::SysAuthority;
using model::system::response::SysAuthorityCopyResponse;
using model::system::response::SysAuthorityResponse;

// Role routes answer their failure word followed by the error's text.
typed::Message Fail(const std::string& word, const Error& err,
                    std::source_location where = std::source_location::current()) {
  // The call site is captured as a default argument where Fail is called, so Refusal is given the
  // handler's location rather than this helper's.
  return Refusal(word, err, where);
}

}  // namespace

AuthorityApi::RoleReply AuthorityApi::CreateAuthority(const SysAuthority& a, http::Context& c) {
  auto scope = CallerScopeOf(c);
  // Without a scope the service is never called.
  if (!scope) return Fail("创建失败", scope.error());
  auto r = kvz::system::AuthorityServiceApp.CreateAuthority(a, *scope);
  if (!r) return Fail("创建失败", r.error());
  return typed::Ok(SysAuthorityResponse{*r}, "创建成功");
}

AuthorityApi::RoleReply AuthorityApi::CopyAuthority(const SysAuthorityCopyResponse& copy, http::Context& c) {
  auto scope = CallerScopeOf(c);
  if (!scope) return Fail("拷贝失败", scope.error());
  auto r = kvz::system::AuthorityServiceApp.CopyAuthority(copy, *scope);
  if (!r) return Fail("拷贝失败", r.error());
  return typed::Ok(SysAuthorityResponse{*r}, "拷贝成功");
}

typed::Message AuthorityApi::DeleteAuthority(const SysAuthority& a, http::Context& c) {
  auto scope = CallerScopeOf(c);
  if (!scope) return Fail("删除失败", scope.error());
  if (auto st = kvz::system::AuthorityServiceApp.DeleteAuthority(a, *scope); !st) return Fail("删除失败", st.error());
  return typed::Done("删除成功");
}

AuthorityApi::RoleReply AuthorityApi::UpdateAuthority(const SysAuthority& a, http::Context& c) {
  auto scope = CallerScopeOf(c);
  if (!scope) return Fail("更新失败", scope.error());
  auto r = kvz::system::AuthorityServiceApp.UpdateAuthority(a, *scope);
  if (!r) return Fail("更新失败", r.error());
  return typed::Ok(SysAuthorityResponse{*r}, "更新成功");
}

typed::Reply<typed::Page<SysAuthority>> AuthorityApi::GetAuthorityList(const request::PageInfo& info) {
  std::vector<SysAuthority> list;
  int64_t total = 0;
  // No caller scope is consulted here, so the list is not narrowed to the caller.
  if (auto st = kvz::system::AuthorityServiceApp.GetAuthorityInfoList(info, list, total); !st)
    return Fail("获取失败", st.error());
  // The page echoes the request's Page and PageSize. For example, Page 2 with PageSize 10 and
  // total 0 still echoes 2 and 10.
  auto page = typed::MakePage(std::move(list), total, info.Page, info.PageSize);
  // No root at all answers a null list.
  page.NullList = total == 0;
  return typed::Ok(std::move(page), "获取成功");
}

typed::Message AuthorityApi::SetDataAuthority(const SysAuthority& a, http::Context& c) {
  auto scope = CallerScopeOf(c);
  if (!scope) return Fail("设置失败", scope.error());
  if (auto st = kvz::system::AuthorityServiceApp.SetDataAuthority(a, *scope); !st) return Fail("设置失败", st.error());
  return typed::Done("设置成功");
}

}  // namespace kvz::v1::system
