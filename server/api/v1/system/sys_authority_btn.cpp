#include "api/v1/system/sys_authority_btn.h"

#include "api/v1/system/sys_api_bind.h"
#include "api/v1/system/sys_grant.h"
#include "global/log.h"
#include "service/system/sys_authority_btn.h"

namespace kvz::v1::system {

using model::system::request::SysAuthorityBtnReq;

void AuthorityBtnApi::GetAuthorityBtn(http::Context& c) {
  SysAuthorityBtnReq req;
  if (!BindJSON(c, req)) return;
  auto r = kvz::system::AuthorityBtnServiceApp.GetAuthorityBtn(req);
  if (!r) {
    global::KVZ_LOG().Error("查询失败!", {global::Err(r.error())});
    return response::FailWithMessage("查询失败", c);
  }
  response::OkWithDetailed(*r, "查询成功", c);
}

void AuthorityBtnApi::SetAuthorityBtn(http::Context& c) {
  SysAuthorityBtnReq req;
  if (!BindJSON(c, req)) return;
  // The check and the replacement see the same roles and buttons.
  auto lk = kvz::system::LockAccessWrites();
  auto scope = CallerScope(c, "分配失败");
  if (!scope) return;
  if (!scope->MayGrantRole(req.AuthorityId)) return Refuse(c, "分配失败", Error(kvz::system::kErrRoleNotGrantable));
  for (uint64_t b : req.Selected)
    if (!scope->MayGrantButton(req.MenuName, b)) return Refuse(c, "分配失败", Error(kvz::system::kErrButtonNotGrantable));
  if (auto st = kvz::system::AuthorityBtnServiceApp.SetAuthorityBtn(req); !st) {
    global::KVZ_LOG().Error("分配失败!", {global::Err(st.error())});
    return response::FailWithMessage("分配失败", c);
  }
  response::OkWithMessage("分配成功", c);
}

void AuthorityBtnApi::CanRemoveAuthorityBtn(http::Context& c) {
  if (auto st = kvz::system::AuthorityBtnServiceApp.CanRemoveAuthorityBtn(c.Query("id")); !st) {
    global::KVZ_LOG().Error("删除失败!", {global::Err(st.error())});
    return response::FailWithMessage(st.error().text(), c);
  }
  response::OkWithMessage("删除成功", c);
}

}  // namespace kvz::v1::system
