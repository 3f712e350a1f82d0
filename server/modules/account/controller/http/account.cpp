#include "modules/account/controller/http/account.h"

#include "core/http/context.h"
#include "modules/account/service/account_service.h"
#include "modules/frame/bind.h"
#include "modules/frame/reply.h"

namespace kvz::account::controller {

namespace {

namespace sv = service;
constexpr const char* kReadOk = "success";

// A read: "获取失败:" with the translated error.
template <class Res>
void AnswerRead(http::Context& c, const Result<Res>& res) {
  if (!res.ok()) return modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(res.error()));
  modules::OkWithDetailed(c, *res, kReadOk);
}

// A change; `translated` selects "获取失败:" with the translated error,
// else "执行失败:" with the error as it stands.
template <class Req, class Op>
void AnswerChange(http::Context& c, bool translated, Op op) {
  Req req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  Status st = op(req);
  if (st.ok()) return modules::Ok(c);
  if (translated) return modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(st.error()));
  modules::FailWithMessage(c, modules::kPrefixExecute + st.error().text());
}

}  // namespace

void AccountGetList(http::Context& c) {
  auto names = sv::getAccountList();
  if (!names.ok()) return AnswerRead(c, Result<model::AccountListRes>(names.error()));
  model::AccountListRes res;
  res.names = std::move(*names);
  modules::OkWithDetailed(c, res, kReadOk);
}

void AccountCreate(http::Context& c) {
  AnswerChange<model::AccountCreateReq>(
      c, false, [](const auto& r) { return sv::createAccount(r.Username, r.FullName, r.Password, r.Lock); });
}

void AccountGetDetail(http::Context& c) {
  model::AccountDetailReq req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  AnswerRead(c, sv::AccountServiceApp().AccountGetDetail(req));
}

void AccountGetDetailPub(http::Context& c) {
  model::AccountDetailReq req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  auto keys = sv::getSSHKey(req.Username);
  if (!keys.ok()) return AnswerRead(c, Result<model::AccountDetailPubRes>(keys.error()));
  model::AccountDetailPubRes res;
  res.list = std::move(*keys);
  modules::OkWithDetailed(c, res, kReadOk);
}

void AccountDelete(http::Context& c) {
  AnswerChange<model::AccountDeleteReq>(c, false, [](const auto& r) { return sv::accountDelUser(r.Username); });
}

void AccountFullNameSet(http::Context& c) {
  AnswerChange<model::AccountFullNameSetReq>(c, true,
                                             [](const auto& r) { return sv::setFullName(r.Username, r.FullName); });
}

void AccountPasswordSet(http::Context& c) {
  AnswerChange<model::AccountPasswordSetReq>(c, true,
                                             [](const auto& r) { return sv::setPassword(r.Username, r.Password); });
}

void AccountPasswordExpired(http::Context& c) {
  AnswerChange<model::AccountPasswordExpiredReq>(
      c, false, [](const auto& r) { return sv::setPasswordExpired(r.Username, r.MaxDays); });
}

void AccountLockExpired(http::Context& c) {
  AnswerChange<model::AccountLockExpiredReq>(c, false,
                                             [](const auto& r) { return sv::setAccountExpired(r.Username, r.Date); });
}

void AccountLock(http::Context& c) {
  AnswerChange<model::AccountLockReq>(c, false, [](const auto& r) { return sv::lockUser(r.Username); });
}

void AccountUnLock(http::Context& c) {
  AnswerChange<model::AccountUnLockReq>(c, false, [](const auto& r) { return sv::unlockUser(r.Username); });
}

void AccountSSHKeyAdd(http::Context& c) {
  AnswerChange<model::AccountSSHKeyAddReq>(c, false, [](const auto& r) { return sv::addSSHKey(r.Username, r.Key); });
}

void AccountSSHKeyDel(http::Context& c) {
  AnswerChange<model::AccountSSHKeyDelReq>(c, false, [](const auto& r) { return sv::delSSHKey(r.Username, r.Key); });
}

void AccountGroupSet(http::Context& c) {
  AnswerChange<model::AccountGroupSetReq>(c, false, [](const auto& r) { return sv::setGroup(r.Username, r.Group); });
}

void AccountGroupDel(http::Context& c) {
  AnswerChange<model::AccountGroupDelReq>(c, false, [](const auto& r) { return sv::delGroup(r.Username, r.Group); });
}

}  // namespace kvz::account::controller
