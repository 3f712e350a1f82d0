/*
 * Implements the gRPC account service by copying each request's fields into the same service calls
 * the HTTP handlers use, then copying results back into the proto replies. Changes are turned into
 * a gRPC status by rpcrt::Answer. Reads fail through rpcrt::Fail with the service error, or return
 * grpc::Status::OK with the reply filled. The one shared adapter object is what the module's
 * RegisterRPC hands to the server builder.
 */
#include "modules/account/controller/rpc/account_rpc.h"

#include <grpcpp/server_builder.h>

#include "modules/account/entry.h"
#include "modules/account/service/account_service.h"
#include "modules/frame/rpc/adapt.h"

namespace kvz::account {

namespace controller {

namespace sv = service;
using rpcrt::Answer;
using rpcrt::Fail;

grpc::Status AccountApiRpc::AccountSayHello(Ctx*, const rpc::AccountHelloRequest* req, rpc::AccountHelloReply* rep) {
  // Answers with rpcrt::Hello of the given name and touches no account.
  rep->set_message(rpcrt::Hello(req->name()));
  return grpc::Status::OK;
}

grpc::Status AccountApiRpc::AccountList(Ctx*, const Empty*, rpc::AccountListRes* rep) {
  auto names = sv::getAccountList();
  if (!names.ok()) return Fail(names.error());
  // An empty optional means no account qualified; the reply's names then stay empty, which a
  // proto3 repeated field cannot tell apart from an empty list.
  if (*names)
    for (const auto& n : **names) rep->add_names(n);
  return grpc::Status::OK;
}

grpc::Status AccountApiRpc::AccountCreate(Ctx*, const rpc::AccountCreateReq* req, Empty*) {
  return Answer(sv::createAccount(req->username(), req->full_name(), req->password(), req->lock()));
}

grpc::Status AccountApiRpc::AccountGetDetail(Ctx*, const rpc::AccountDetailReq* req, rpc::AccountDetailRes* rep) {
  // The detail operation takes the HTTP request record, so only the user name is copied into one.
  model::AccountDetailReq r;
  r.Username = req->username();
  auto d = sv::AccountServiceApp().AccountGetDetail(r);
  if (!d.ok()) return Fail(d.error());
  // Copied field by field: a field added to AccountDetailRes must be added here too, or the RPC
  // leaves it at its proto default.
  rep->set_username(d->username);
  rep->set_full_name(d->full_name);
  for (const auto& g : d->roles) rep->add_roles(g);
  rep->set_last_login(d->last_login);
  rep->set_account_lock(d->account_lock);
  rep->set_account_expiration(d->account_expiration);
  rep->set_password_expiration(d->password_expiration);
  rep->set_password_expire_days(d->password_expire_days);
  return grpc::Status::OK;
}

grpc::Status AccountApiRpc::AccountGetDetailPub(Ctx*, const rpc::AccountDetailReq* req, rpc::AccountDetailPubRes* rep) {
  auto keys = sv::getSSHKey(req->username());
  // The error returns before any entry is added, so a failure never leaves a partial list in the
  // reply.
  if (!keys.ok()) return Fail(keys.error());
  // One list entry per key record, in the service's order.
  for (const auto& k : *keys) {
    auto* e = rep->add_list();
    e->set_fingerprint(k.fingerprint);
    e->set_owner(k.owner);
    e->set_key(k.key);
  }
  return grpc::Status::OK;
}

grpc::Status AccountApiRpc::AccountDelete(Ctx*, const rpc::AccountDeleteReq* req, Empty*) {
  return Answer(sv::accountDelUser(req->username()));
}

grpc::Status AccountApiRpc::AccountGroupSet(Ctx*, const rpc::AccountGroupSetReq* req, Empty*) {
  return Answer(sv::setGroup(req->username(), req->group()));
}

grpc::Status AccountApiRpc::AccountGroupDel(Ctx*, const rpc::AccountGroupDelReq* req, Empty*) {
  return Answer(sv::delGroup(req->username(), req->group()));
}

grpc::Status AccountApiRpc::AccountFullNameSet(Ctx*, const rpc::AccountFullNameSetReq* req, Empty*) {
  return Answer(sv::setFullName(req->username(), req->full_name()));
}

grpc::Status AccountApiRpc::AccountPasswordSet(Ctx*, const rpc::AccountPasswordSetReq* req, Empty*) {
  return Answer(sv::setPassword(req->username(), req->password()));
}

grpc::Status AccountApiRpc::AccountPasswordExpired(Ctx*, const rpc::AccountPasswordExpiredReq* req, Empty*) {
  // Widened with its sign: -1 stays -1.
  return Answer(sv::setPasswordExpired(req->username(), static_cast<int64_t>(req->max_days())));
}

grpc::Status AccountApiRpc::AccountLockExpired(Ctx*, const rpc::AccountLockExpiredReq* req, Empty*) {
  return Answer(sv::setAccountExpired(req->username(), req->date()));
}

grpc::Status AccountApiRpc::AccountLock(Ctx*, const rpc::AccountLockReq* req, Empty*) {
  return Answer(sv::lockUser(req->username()));
}

grpc::Status AccountApiRpc::AccountUnLock(Ctx*, const rpc::AccountUnLockReq* req, Empty*) {
  return Answer(sv::unlockUser(req->username()));
}

grpc::Status AccountApiRpc::AccountSSHKeyAdd(Ctx*, const rpc::AccountSSHKeyAddReq* req, Empty*) {
  return Answer(sv::addSSHKey(req->username(), req->key()));
}

grpc::Status AccountApiRpc::AccountSSHKeyDel(Ctx*, const rpc::AccountSSHKeyDelReq* req, Empty*) {
  return Answer(sv::delSSHKey(req->username(), req->key()));
}

AccountApiRpc& AccountApiRpcApp() {
  // A function-local static, constructed on first call and the same object for every caller.
  static AccountApiRpc a;
  return a;
}

}  // namespace controller

// Defined beside the adapter so that the module's entry stays free of the
// gRPC headers.
Status MdAccountSite::RegisterRPC(grpc::ServerBuilder* server) {
  // The server keeps the service's address, which stays valid because the adapter is a static that
  // outlives any server.
  server->RegisterService(&controller::AccountApiRpcApp());
  return Ok();
}

}  // namespace kvz::account
