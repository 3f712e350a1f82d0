/*
 * CasbinApi handlers. Under the access-write lock, UpdateCasbin derives the caller's scope and
 * checks the target role, then each path and method rule. It also refuses an update of the
 * administrator role that lacks the rule restoring rules, and only then lets the service replace
 * the role's rules. GetPolicyPathByAuthorityId returns the service's paths and has no failure
 * reply.
 */
#include "api/v1/system/sys_casbin.h"

#include <algorithm>

#include "api/v1/system/sys_grant.h"
#include "service/system/sys_api.h"
#include "service/system/sys_casbin.h"

namespace kvz::v1::system {

using model::system::request::CasbinInReceive;

namespace {
// The refusal text for an administrator update whose rules include none that RestoresRules
// accepts.
constexpr const char* kErrAdministratorKeepsRestore = "管理员角色必须保留接口 POST /casbin/updateCasbin";
}

typed::Message CasbinApi::UpdateCasbin(const CasbinInReceive& in, http::Context& c) {
  // The check and the replacement see the same roles and rules.
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScopeOf(c);
  if (!scope) return Refusal("更新失败", scope.error());
  if (!scope->MayGrantRole(in.AuthorityId)) return Refusal("更新失败", Error(kvz::system::kErrRoleNotGrantable));
  for (const auto& info : in.CasbinInfos)
    if (!scope->MayGrantRule(info.Path, info.Method))
      return Refusal("更新失败", Error(kvz::system::kErrRuleNotGrantable));
  // The administrator keeps the rule that gives rules back: without it no
  // request could ever restore what it lost.
  if (in.AuthorityId == kvz::system::kAdministratorRole &&
      std::none_of(in.CasbinInfos.begin(), in.CasbinInfos.end(),
                   [](const auto& i) { return kvz::system::RestoresRules(i.Path, i.Method); }))
    return Refusal("更新失败", Error(kErrAdministratorKeepsRestore));
  if (auto st = kvz::system::CasbinServiceApp.UpdateCasbin(in.AuthorityId, in.CasbinInfos); !st)
    return typed::FailLogged("更新失败", st.error());
  return typed::Done("更新成功");
}

typed::Reply<model::system::response::PolicyPathResponse> CasbinApi::GetPolicyPathByAuthorityId(
    const CasbinInReceive& in) {
  model::system::response::PolicyPathResponse res;
  // The service returns the paths directly, so this route always answers with success.
  res.Paths = kvz::system::CasbinServiceApp.GetPolicyPathByAuthorityId(in.AuthorityId);
  return typed::Ok(std::move(res), "获取成功");
}

}  // namespace kvz::v1::system
