#include "api/v1/system/sys_casbin.h"

#include "api/v1/system/sys_api_bind.h"
#include "api/v1/system/sys_grant.h"
#include "global/log.h"
#include "model/system/response/sys_casbin.h"
#include "service/system/sys_casbin.h"

namespace kvz::v1::system {

using model::system::request::CasbinInReceive;

void CasbinApi::UpdateCasbin(http::Context& c) {
  CasbinInReceive in;
  if (!BindJSON(c, in) || !Check(c, in, utils::AuthorityIdVerify)) return;
  // The check and the replacement see the same roles and rules.
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScope(c, "更新失败");
  if (!scope) return;
  if (!scope->MayGrantRole(in.AuthorityId)) return Refuse(c, "更新失败", Error(kvz::system::kErrRoleNotGrantable));
  for (const auto& info : in.CasbinInfos)
    if (!scope->MayGrantRule(info.Path, info.Method))
      return Refuse(c, "更新失败", Error(kvz::system::kErrRuleNotGrantable));
  if (auto st = kvz::system::CasbinServiceApp.UpdateCasbin(in.AuthorityId, in.CasbinInfos); !st) {
    global::KVZ_LOG().Error("更新失败!", {global::Err(st.error())});
    return response::FailWithMessage("更新失败", c);
  }
  response::OkWithMessage("更新成功", c);
}

void CasbinApi::GetPolicyPathByAuthorityId(http::Context& c) {
  CasbinInReceive in;
  if (!BindJSON(c, in) || !Check(c, in, utils::AuthorityIdVerify)) return;
  model::system::response::PolicyPathResponse res;
  res.Paths = kvz::system::CasbinServiceApp.GetPolicyPathByAuthorityId(in.AuthorityId);
  response::OkWithDetailed(res, "获取成功", c);
}

}  // namespace kvz::v1::system
