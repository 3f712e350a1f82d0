#pragma once
// Handlers of the account routes. Reads answer "success" with their reply
// or "获取失败:" with the translated error; the changes answer "操作成功",
// or "获取失败:" with the translated error (full name, password) or
// "执行失败:" with the error as it stands (all others).
#include "core/typed/reply.h"
#include "modules/account/model/account.h"

namespace kvz::account::controller {

typed::Reply<model::AccountListRes> AccountGetList();
typed::Reply<model::AccountDetailRes> AccountGetDetail(const model::AccountDetailReq& req);
typed::Reply<model::AccountDetailPubRes> AccountGetDetailPub(const model::AccountDetailReq& req);
typed::Message AccountCreate(const model::AccountCreateReq& r);
typed::Message AccountDelete(const model::AccountDeleteReq& r);
typed::Message AccountFullNameSet(const model::AccountFullNameSetReq& r);
typed::Message AccountPasswordSet(const model::AccountPasswordSetReq& r);
typed::Message AccountPasswordExpired(const model::AccountPasswordExpiredReq& r);
typed::Message AccountLockExpired(const model::AccountLockExpiredReq& r);
typed::Message AccountLock(const model::AccountLockReq& r);
typed::Message AccountUnLock(const model::AccountUnLockReq& r);
typed::Message AccountSSHKeyAdd(const model::AccountSSHKeyAddReq& r);
typed::Message AccountSSHKeyDel(const model::AccountSSHKeyDelReq& r);
typed::Message AccountGroupSet(const model::AccountGroupSetReq& r);
typed::Message AccountGroupDel(const model::AccountGroupDelReq& r);

}  // namespace kvz::account::controller
