#pragma once
// The journal module's gRPC adapter: each RPC calls the journal operation
// behind the HTTP route of the same purpose; the enum numbers of a list
// request reach the module as their low 8 bits (257 is 1), as the module's
// signed 8-bit fields hold them. An operation's error is the call's error.
#include "modules/journal/rpc/journal_base.h"

namespace kvz::journal::controller {

class JournalApiRpc final : public rpc::UnimplementedJournalGetListServiceServer {
 public:
  using Ctx = grpc::ServerContext;
  grpc::Status JournalSayHello(Ctx*, const rpc::JournalHelloRequest* req, rpc::JournalHelloReply* rep) override;
  grpc::Status JournalGetList(Ctx*, const rpc::JournalListReq* req, rpc::JournalListRes* rep) override;
  grpc::Status JournalGetService(Ctx*, const google::protobuf::Empty*, rpc::JournalServiceRes* rep) override;
  grpc::Status JournalGetListByService(Ctx*, const rpc::JournalListByServiceReq* req,
                                       rpc::JournalListByServiceRes* rep) override;
};

// The one adapter object: it holds no state, so every server shares it.
JournalApiRpc& JournalApiRpcApp();

}  // namespace kvz::journal::controller
