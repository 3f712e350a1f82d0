#pragma once
// The services module's gRPC adapter: each RPC calls the operation behind
// the HTTP route of the same purpose with the unit name as it stands; a list
// or detail whose operation fails answers its error and nothing of what the
// operation read. An operation's error is the call's error.
#include "modules/services/rpc/services_base.h"

namespace kvz::services::controller {

class ServicesApiRpc final : public rpc::UnimplementedServicesServer {
 public:
  using Ctx = grpc::ServerContext;
  using Empty = google::protobuf::Empty;
  grpc::Status ServicesSayHello(Ctx*, const rpc::ServicesHelloRequest* req, rpc::ServicesHelloReply* rep) override;
  grpc::Status ServicesGetServiceList(Ctx*, const Empty*, rpc::ServicesListServiceRes* rep) override;
  grpc::Status ServicesGetTargetList(Ctx*, const Empty*, rpc::ServicesListTargetRes* rep) override;
  grpc::Status ServicesGetSocketList(Ctx*, const Empty*, rpc::ServicesListSocketRes* rep) override;
  grpc::Status ServicesGetPathList(Ctx*, const Empty*, rpc::ServicesListPathRes* rep) override;
  grpc::Status ServicesGetTimerList(Ctx*, const Empty*, rpc::ServicesListTimerRes* rep) override;
  grpc::Status ServicesGetDetail(Ctx*, const rpc::ServicesDetailReq* req, rpc::ServicesDetailRes* rep) override;
  grpc::Status ServicesStart(Ctx*, const rpc::ServicesStartReq* req, Empty*) override;
  grpc::Status ServicesStop(Ctx*, const rpc::ServicesStopReq* req, Empty*) override;
  grpc::Status ServicesRestart(Ctx*, const rpc::ServicesRestartReq* req, Empty*) override;
  grpc::Status ServicesDisable(Ctx*, const rpc::ServicesDisableReq* req, Empty*) override;
  grpc::Status ServiceDisableAndStop(Ctx*, const rpc::ServicesStopReq* req, Empty*) override;
  grpc::Status ServiceEnableAndStart(Ctx*, const rpc::ServicesStartReq* req, Empty*) override;
};

// The one adapter object: it holds no state, so every server shares it.
ServicesApiRpc& ServicesApiRpcApp();

}  // namespace kvz::services::controller
