/*
 * Turns the account service's results into the typed replies of the HTTP routes. Reads hand the
 * service result to modules::Read or ReadList, or build the list reply by hand, and answer kReadOk
 * on success. Changes go through one of two local helpers, which differ only in how a failure's
 * text is formed. No handler checks its request: each passes the record's fields to the service,
 * where every check lives.
 */
#include "modules/account/controller/http/account.h"

#include "modules/account/service/account_service.h"
#include "modules/frame/reply.h"

namespace kvz::account::controller {

namespace {

namespace sv = service;
// The message of every successful read; the changes take theirs from the two helpers below.
constexpr const char* kReadOk = "success";

// A change failing with "获取失败:" and the translated error.
typed::Message Translated(const Status& st) { return modules::Act(st, modules::kPrefixGet); }

// A change failing with "执行失败:" and the error as it stands.
typed::Message AsItStands(const Status& st) {
  // A successful change carries no data, so it answers typed::Done whichever operation ran.
  if (st.ok()) return typed::Done();
  // The error's own text follows the prefix untranslated, unlike Translated, which hands the whole
  // status to modules::Act.
  return typed::Fail(modules::kPrefixExecute + st.error().text());
}

}  // namespace

// The only read built by hand: a failure's text goes through modules::TransExecErrText first, and
// the optional list is moved in as it is, so an empty optional for "no qualifying account" stays
// empty in the reply.
typed::Reply<model::AccountListRes> AccountGetList() {
  auto names = sv::getAccountList();
  if (!names.ok()) return typed::Fail(modules::kPrefixGet + modules::TransExecErrText(names.error()));
  model::AccountListRes res;
  res.names = std::move(*names);
  return typed::Ok(std::move(res), kReadOk);
}

typed::Reply<model::AccountDetailRes> AccountGetDetail(const model::AccountDetailReq& req) {
  return modules::Read(sv::AccountServiceApp().AccountGetDetail(req), modules::kPrefixGet, kReadOk);
}

typed::Reply<model::AccountDetailPubRes> AccountGetDetailPub(const model::AccountDetailReq& req) {
  // The reply type is named explicitly, since the service yields a bare vector of key records
  // rather than the reply record.
  return modules::ReadList<model::AccountDetailPubRes>(sv::getSSHKey(req.Username), modules::kPrefixGet, kReadOk);
}

// Create, delete, expiry, lock, key and group changes report failures as the service words them;
// only full name and password go through Translated.
typed::Message AccountCreate(const model::AccountCreateReq& r) { return AsItStands(sv::createAccount(r.Username, r.FullName, r.Password, r.Lock)); }
typed::Message AccountDelete(const model::AccountDeleteReq& r) { return AsItStands(sv::accountDelUser(r.Username)); }
typed::Message AccountFullNameSet(const model::AccountFullNameSetReq& r) { return Translated(sv::setFullName(r.Username, r.FullName)); }
typed::Message AccountPasswordSet(const model::AccountPasswordSetReq& r) { return Translated(sv::setPassword(r.Username, r.Password)); }
typed::Message AccountPasswordExpired(const model::AccountPasswordExpiredReq& r) { return AsItStands(sv::setPasswordExpired(r.Username, r.MaxDays)); }
typed::Message AccountLockExpired(const model::AccountLockExpiredReq& r) { return AsItStands(sv::setAccountExpired(r.Username, r.Date)); }
typed::Message AccountLock(const model::AccountLockReq& r) { return AsItStands(sv::lockUser(r.Username)); }
typed::Message AccountUnLock(const model::AccountUnLockReq& r) { return AsItStands(sv::unlockUser(r.Username)); }
typed::Message AccountSSHKeyAdd(const model::AccountSSHKeyAddReq& r) { return AsItStands(sv::addSSHKey(r.Username, r.Key)); }
typed::Message AccountSSHKeyDel(const model::AccountSSHKeyDelReq& r) { return AsItStands(sv::delSSHKey(r.Username, r.Key)); }
typed::Message AccountGroupSet(const model::AccountGroupSetReq& r) { return AsItStands(sv::setGroup(r.Username, r.Group)); }
typed::Message AccountGroupDel(const model::AccountGroupDelReq& r) { return AsItStands(sv::delGroup(r.Username, r.Group)); }

}  // namespace kvz::account::controller
