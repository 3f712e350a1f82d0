#include "modules/network/controller/rpc/network_rpc.h"

#include <grpcpp/server_builder.h>

#include "modules/frame/rpc/adapt.h"
#include "modules/network/entry.h"
#include "modules/network/service/firewall_service.h"
#include "modules/network/service/network_service.h"

namespace kvz::network {

namespace controller {

namespace sv = service;
using rpcrt::Answer;
using rpcrt::Fail;

namespace {
// A short name for the shared service object used by the usage RPC.
const sv::NetworkService& networkSvr() { return sv::NetworkServiceApp(); }
}  // namespace

grpc::Status NetworkApiRpc::NetworkSayHello(Ctx*, const rpc::NetworkHelloRequest* req, rpc::NetworkHelloReply* rep) {
  // The reply text is whatever rpcrt::Hello builds from the caller's name.
  rep->set_message(rpcrt::Hello(req->name()));
  return grpc::Status::OK;
}

grpc::Status NetworkApiRpc::NetworkGetNetUsage(Ctx*, const Empty*, rpc::NetworkNetUsage* rep) {
  auto u = networkSvr().NetworkGetNetUsage();
  if (!u.ok()) return Fail(u.error());
  // The service's time value is converted to Unix seconds for the message.
  rep->set_now(rpcrt::UnixSeconds(u->now));
  // Written even when both rates are 0.
  auto* rate = rep->mutable_network_rate();
  rate->set_receive_rate(static_cast<float>(u->rate.receive_rate));
  rate->set_transmit_rate(static_cast<float>(u->rate.transmit_rate));
  return grpc::Status::OK;
}

grpc::Status NetworkApiRpc::NetworkGetInterfaceList(Ctx*, const Empty*, rpc::NetworkInterfaceListRes* rep) {
  auto list = sv::getNetworkInfo();
  if (!list.ok()) return Fail(list.error());
  // Adds one message per interface, in the order the service returned them.
  for (const auto& i : *list) {
    auto* m = rep->add_list();
    m->set_name(i.name);
    m->set_ip(i.ip);
    m->set_receive_rate(static_cast<float>(i.receive_rate));
    m->set_transmit_rate(static_cast<float>(i.transmit_rate));
  }
  return grpc::Status::OK;
}

grpc::Status NetworkApiRpc::NetworkGetFirewallInfo(Ctx*, const Empty*, rpc::NetworkFirewallInfoRes* rep) {
  auto info = sv::NetworkGetFirewallInfo();
  if (!info.ok()) return Fail(info.error());
  rep->set_zone_cnt(rpcrt::Low32(info->zone_cnt));
  rep->set_enable(info->enable);
  return grpc::Status::OK;
}

grpc::Status NetworkApiRpc::NetworkGetFirewallDetail(Ctx*, const Empty*, rpc::NetworkFirewallDetailRes* rep) {
  auto d = sv::NetworkGetFirewallDetail();
  if (!d.ok()) return Fail(d.error());
  rep->set_enable(d->enable);
  // Copies each zone first, then the services nested in that zone.
  for (const auto& z : d->zone) {
    auto* zm = rep->add_zone();
    zm->set_name(z.name);
    zm->set_interface(z.interface);
    for (const auto& s : z.services) {
      auto* sm = zm->add_services();
      sm->set_name(s.name);
      sm->set_tcp_port(s.tcp_port);
      sm->set_udp_port(s.udp_port);
    }
  }
  return grpc::Status::OK;
}

grpc::Status NetworkApiRpc::NetworkFirewallZoneAdd(Ctx*, const rpc::NetworkFirewallZoneAddReq* req, Empty*) {
  return Answer(sv::addCustomFirewallZone(req->name(), req->description(), req->interfaces(), req->allowed_addresses()));
}

grpc::Status NetworkApiRpc::NetworkFirewallZoneDel(Ctx*, const rpc::NetworkFirewallZoneDelReq* req, Empty*) {
  return Answer(sv::deleteFirewallZone(req->name()));
}

grpc::Status NetworkApiRpc::NetworkFirewallSvrAdd(Ctx*, const rpc::NetworkFirewallSvrAddReq* req, Empty*) {
  // Copies the proto request into the model type so the same service function as the HTTP route
  // handles it.
  model::NetworkFirewallSvrAddReq r;
  r.name = req->name();
  r.zone = req->zone();
  r.tcp_ports = req->tcp_ports();
  r.udp_ports = req->udp_ports();
  return Answer(sv::NetworkFirewallSvrAdd(r));
}

grpc::Status NetworkApiRpc::NetworkFirewallSvrDel(Ctx*, const rpc::NetworkFirewallSvrDelReq* req, Empty*) {
  // The zone name comes first, then the service name, as removeServiceFromZone takes them.
  return Answer(sv::removeServiceFromZone(req->zone_name(), req->service_name()));
}

grpc::Status NetworkApiRpc::NetworkFirewallStart(Ctx*, const Empty*, Empty*) { return Answer(sv::startFirewalld()); }

grpc::Status NetworkApiRpc::NetworkFirewallStop(Ctx*, const Empty*, Empty*) { return Answer(sv::stopFirewalld()); }

grpc::Status NetworkApiRpc::NetworkFirewallUnusedInterface(Ctx*, const Empty*,
                                                           rpc::NetworkFirewallUnusedInterfaceRes* rep) {
  auto res = sv::NetworkFirewallUnusedInterface();
  if (!res.ok()) return Fail(res.error());
  // An absent list, meaning no unused interfaces, leaves the repeated field empty.
  if (res->list)
    for (const auto& n : *res->list) rep->add_list(n);
  return grpc::Status::OK;
}

NetworkApiRpc& NetworkApiRpcApp() {
  // Built on first call and kept until exit.
  static NetworkApiRpc a;
  return a;
}

}  // namespace controller

Status MdNetworkSite::RegisterRPC(grpc::ServerBuilder* server) {
  // The builder keeps a pointer to the adapter. Because the adapter is a static that lives until
  // program exit, the pointer stays valid for the whole life of the server.
  server->RegisterService(&controller::NetworkApiRpcApp());
  return Ok();
}

}  // namespace kvz::network
