#pragma once
// The host overview module's gRPC adapter: each RPC calls the overview
// operation behind the HTTP route of the same purpose; times become Unix
// seconds (the zero time -62135596800), the processor count its low 32 bits,
// and the 64-bit figures are copied as they are. An operation's error is the
// call's error.
#include "modules/overview/rpc/overview_base.h"

namespace kvz::overview::controller {

class OverviewApiRpc final : public rpc::UnimplementedOverViewServiceServer {
 public:
  using Ctx = grpc::ServerContext;
  using Empty = google::protobuf::Empty;
  grpc::Status SayHello(Ctx*, const rpc::HelloRequest* req, rpc::HelloReply* rep) override;
  grpc::Status OverviewGetBaseInfo(Ctx*, const Empty*, rpc::OverviewBaseInfo* rep) override;
  grpc::Status OverviewGetSystemUsage(Ctx*, const Empty*, rpc::OverviewSystemUsage* rep) override;
  grpc::Status OverviewGetSystemHardware(Ctx*, const Empty*, rpc::OverviewSystemHardware* rep) override;
  grpc::Status OverviewGetSystemHardwareDetail(Ctx*, const Empty*, rpc::OverviewSystemHardwareDetail* rep) override;
  grpc::Status OverviewGetConfiguration(Ctx*, const Empty*, rpc::OverviewConfiguration* rep) override;
  grpc::Status OverviewSetTime(Ctx*, const rpc::OverviewTimeSetReq* req, Empty*) override;
  grpc::Status OverViewSetTuned(Ctx*, const rpc::OverviewTunedSetReq* req, Empty*) override;
  grpc::Status OverViewRestartSystem(Ctx*, const Empty*, Empty*) override;
  grpc::Status OverViewShutdownSystem(Ctx*, const Empty*, Empty*) override;
  grpc::Status OverViewSetHostname(Ctx*, const rpc::OverviewHostnameSetReq* req, Empty*) override;
  grpc::Status OverViewGetCpuUsage(Ctx*, const Empty*, rpc::OverviewCpuUsage* rep) override;
  grpc::Status OverViewGetMemoryUsage(Ctx*, const Empty*, rpc::OverviewMemoryUsage* rep) override;
  grpc::Status OverViewGetDiskUsage(Ctx*, const Empty*, rpc::OverviewDiskUsage* rep) override;
  grpc::Status OverViewGetNetUsage(Ctx*, const Empty*, rpc::OverviewNetUsage* rep) override;
};

// The one adapter object: it holds no state, so every server shares it.
OverviewApiRpc& OverviewApiRpcApp();

}  // namespace kvz::overview::controller
