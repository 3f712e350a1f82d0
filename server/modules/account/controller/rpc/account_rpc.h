#pragma once
// The account module's gRPC adapter: each RPC calls the operation behind the
// HTTP route of the same purpose, with the request's fields as they stand
// (proto3 has no required fields, so an absent one arrives empty); every
// check lives in the operations. An operation's error is the call's error.
#include "modules/account/rpc/account_base.h"

namespace kvz::account::controller {

class AccountApiRpc final : public rpc::UnimplementedAccountServiceServer {
 public:
  using Ctx = grpc::ServerContext;
  using Empty = google::protobuf::Empty;
  grpc::Status AccountSayHello(Ctx*, const rpc::AccountHelloRequest* req, rpc::AccountHelloReply* rep) override;
  grpc::Status AccountList(Ctx*, const Empty*, rpc::AccountListRes* rep) override;
  grpc::Status AccountCreate(Ctx*, const rpc::AccountCreateReq* req, Empty*) override;
  grpc::Status AccountGetDetail(Ctx*, const rpc::AccountDetailReq* req, rpc::AccountDetailRes* rep) override;
  grpc::Status AccountGetDetailPub(Ctx*, const rpc::AccountDetailReq* req, rpc::AccountDetailPubRes* rep) override;
  grpc::Status AccountDelete(Ctx*, const rpc::AccountDeleteReq* req, Empty*) override;
  grpc::Status AccountGroupSet(Ctx*, const rpc::AccountGroupSetReq* req, Empty*) override;
  grpc::Status AccountGroupDel(Ctx*, const rpc::AccountGroupDelReq* req, Empty*) override;
  grpc::Status AccountFullNameSet(Ctx*, const rpc::AccountFullNameSetReq* req, Empty*) override;
  grpc::Status AccountPasswordSet(Ctx*, const rpc::AccountPasswordSetReq* req, Empty*) override;
  grpc::Status AccountPasswordExpired(Ctx*, const rpc::AccountPasswordExpiredReq* req, Empty*) override;
  grpc::Status AccountLockExpired(Ctx*, const rpc::AccountLockExpiredReq* req, Empty*) override;
  grpc::Status AccountLock(Ctx*, const rpc::AccountLockReq* req, Empty*) override;
  grpc::Status AccountUnLock(Ctx*, const rpc::AccountUnLockReq* req, Empty*) override;
  grpc::Status AccountSSHKeyAdd(Ctx*, const rpc::AccountSSHKeyAddReq* req, Empty*) override;
  grpc::Status AccountSSHKeyDel(Ctx*, const rpc::AccountSSHKeyDelReq* req, Empty*) override;
};

// The one adapter object: it holds no state, so every server shares it.
AccountApiRpc& AccountApiRpcApp();

}  // namespace kvz::account::controller
