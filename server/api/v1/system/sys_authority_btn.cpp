/*
 * Handlers for a role's button grants. GetAuthorityBtn reads the selected buttons through the
 * service, and CanRemoveAuthorityBtn asks the service whether one button may be removed.
 * SetAuthorityBtn takes the access-write lock, derives the caller's grant scope from the context,
 * and checks the target role and then each selected button. Only when all of these pass does it
 * let the service replace the grants.
 */
#include "api/v1/system/sys_authority_btn.h"

#include "api/v1/system/sys_grant.h"
#include "service/system/sys_authority_btn.h"

namespace kvz::v1::system {

using model::system::request::SysAuthorityBtnReq;

typed::Reply<model::system::response::SysAuthorityBtnRes> AuthorityBtnApi::GetAuthorityBtn(
    const SysAuthorityBtnReq& req) {
  auto r = kvz::system::AuthorityBtnServiceApp.GetAuthorityBtn(req);
  if (!r) return typed::FailLogged("查询失败", r.error());
  return typed::Ok(std::move(*r), "查询成功");
}

typed::Message AuthorityBtnApi::SetAuthorityBtn(const SysAuthorityBtnReq& req, http::Context& c) {
  // The check and the replacement see the same roles and buttons.
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScopeOf(c);
  if (!scope) return Refusal("分配失败", scope.error());
  if (!scope->MayGrantRole(req.AuthorityId)) return Refusal("分配失败", Error(kvz::system::kErrRoleNotGrantable));
  // An empty selection passes this loop, so only the role check guards a request that clears every
  // button.
  for (uint64_t b : req.Selected)
    if (!scope->MayGrantButton(req.MenuName, b)) return Refusal("分配失败", Error(kvz::system::kErrButtonNotGrantable));
  if (auto st = kvz::system::AuthorityBtnServiceApp.SetAuthorityBtn(req); !st)
    return typed::FailLogged("分配失败", st.error());
  return typed::Done("分配成功");
}

typed::Message AuthorityBtnApi::CanRemoveAuthorityBtn(const AuthorityBtnIdQuery&, http::Context& c) {
  // The id comes straight from the query string, not from the bound AuthorityBtnIdQuery. On
  // failure the service error's own text is the first argument, not a fixed text.
  if (auto st = kvz::system::AuthorityBtnServiceApp.CanRemoveAuthorityBtn(c.Query("id")); !st)
    return typed::FailLogged(st.error().text(), st.error(), "删除失败!");
  return typed::Done("删除成功");
}

}  // namespace kvz::v1::system
