#pragma once
// The network and firewall module's gRPC adapter: each RPC calls the
// operation behind the HTTP route of the same purpose; rates are narrowed to
// 32-bit floats, times to Unix seconds and the zone count to its low 32 bits.
// An operation's error is the call's error.
#include "modules/network/rpc/network_base.h"

namespace kvz::network::controller {

class NetworkApiRpc final : public rpc::UnimplementedNetworkServiceServer {
 public:
  using Ctx = grpc::ServerContext;
  using Empty = google::protobuf::Empty;
  grpc::Status NetworkSayHello(Ctx*, const rpc::NetworkHelloRequest* req, rpc::NetworkHelloReply* rep) override;
  grpc::Status NetworkGetNetUsage(Ctx*, const Empty*, rpc::NetworkNetUsage* rep) override;
  grpc::Status NetworkGetInterfaceList(Ctx*, const Empty*, rpc::NetworkInterfaceListRes* rep) override;
  grpc::Status NetworkGetFirewallInfo(Ctx*, const Empty*, rpc::NetworkFirewallInfoRes* rep) override;
  grpc::Status NetworkGetFirewallDetail(Ctx*, const Empty*, rpc::NetworkFirewallDetailRes* rep) override;
  grpc::Status NetworkFirewallZoneAdd(Ctx*, const rpc::NetworkFirewallZoneAddReq* req, Empty*) override;
  grpc::Status NetworkFirewallZoneDel(Ctx*, const rpc::NetworkFirewallZoneDelReq* req, Empty*) override;
  grpc::Status NetworkFirewallSvrAdd(Ctx*, const rpc::NetworkFirewallSvrAddReq* req, Empty*) override;
  grpc::Status NetworkFirewallSvrDel(Ctx*, const rpc::NetworkFirewallSvrDelReq* req, Empty*) override;
  grpc::Status NetworkFirewallStart(Ctx*, const Empty*, Empty*) override;
  grpc::Status NetworkFirewallStop(Ctx*, const Empty*, Empty*) override;
  grpc::Status NetworkFirewallUnusedInterface(Ctx*, const Empty*, rpc::NetworkFirewallUnusedInterfaceRes* rep) override;
};

// The one adapter object: it holds no state, so every server shares it.
NetworkApiRpc& NetworkApiRpcApp();

}  // namespace kvz::network::controller
