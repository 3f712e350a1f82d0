/*
 * gRPC side of the overview module, calling the same service operations as the HTTP handlers. A
 * read that fails returns Fail with the service error and leaves the reply untouched. Otherwise
 * the model record is copied field by field into the protobuf reply, with times converted by
 * UnixSeconds. Actions return Answer of the service status with an empty reply. The module object
 * registers the single adapter instance with the gRPC server builder.
 */
#include "modules/overview/controller/rpc/overview_rpc.h"

#include <grpcpp/server_builder.h>

#include "modules/frame/rpc/adapt.h"
#include "modules/overview/entry.h"
#include "modules/overview/service/overview_service.h"

namespace kvz::overview {

namespace controller {

namespace sv = service;
using rpcrt::Answer;
using rpcrt::Fail;
using rpcrt::UnixSeconds;

namespace {

const sv::OverviewService& overviewSvr() { return sv::OverviewServiceApp(); }

// The model holds the core count as int64, and Low32 keeps only its low 32 bits for the message
// field.
void Fill(rpc::OverviewCPUInfo* m, const model::OverviewCPUInfo& c) {
  m->set_cores(rpcrt::Low32(c.cores));
  m->set_usage(c.usage);
}

// Both figures are copied as the model's KiB doubles, with no change of unit.
void Fill(rpc::OverviewMemoryInfo* m, const model::OverviewMemoryInfo& r) {
  m->set_total_capacity(r.total_capacity);
  m->set_usage(r.usage);
}

}  // namespace

// Answers with the greeting rpcrt::Hello builds from the request name, and never fails.
grpc::Status OverviewApiRpc::SayHello(Ctx*, const rpc::HelloRequest* req, rpc::HelloReply* rep) {
  rep->set_message(rpcrt::Hello(req->name()));
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverviewGetBaseInfo(Ctx*, const Empty*, rpc::OverviewBaseInfo* rep) {
  auto b = overviewSvr().OverviewGetBaeInfo();
  // On failure nothing is written to the reply, and the service error becomes the call status.
  if (!b.ok()) return Fail(b.error());
  rep->set_hostname(b->hostname);
  rep->set_system_name(b->system_name);
  rep->set_motd(b->motd);
  // Always present, also when no login could be read.
  auto* l = rep->mutable_last_login_info();
  l->set_login_ip(b->last_login_info.login_ip);
  // The login time goes out as Unix seconds, so an unset time gives UnixSeconds of the zero time,
  // not 0.
  l->set_login_time(UnixSeconds(b->last_login_info.login_time));
  l->set_terminal(b->last_login_info.terminal);
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverviewGetSystemUsage(Ctx*, const Empty*, rpc::OverviewSystemUsage* rep) {
  auto u = overviewSvr().OverviewGetSystemUsage();
  if (!u.ok()) return Fail(u.error());
  Fill(rep->mutable_cpu_info(), u->cpu_info);
  Fill(rep->mutable_memory_info(), u->memory_info);
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverviewGetSystemHardware(Ctx*, const Empty*, rpc::OverviewSystemHardware* rep) {
  auto h = overviewSvr().OverviewGetSystemHardware();
  if (!h.ok()) return Fail(h.error());
  rep->set_system_model(h->system_model);
  rep->set_asset_tag(h->asset_tag);
  rep->set_machine_id(h->machine_id);
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverviewGetSystemHardwareDetail(Ctx*, const Empty*,
                                                             rpc::OverviewSystemHardwareDetail* rep) {
  auto d = overviewSvr().OverviewGetSystemHardwareDetail();
  if (!d.ok()) return Fail(d.error());
  rep->set_uptime(d->uptime);
  rep->set_system_type(d->system_type);
  rep->set_system_version(d->system_version);
  rep->set_bios(d->bios);
  rep->set_bios_version(d->bios_version);
  rep->set_bios_release_date(d->bios_release_date);
  rep->set_cpu_model(d->cpu_model);
  // The optional lists are copied only when set. An unset list and an empty one both leave the
  // repeated field with no elements.
  if (d->pci_device)
    for (const auto& p : *d->pci_device) {
      auto* m = rep->add_pci_device();
      // The setter carries a trailing underscore because class is a C++ keyword; the model member
      // is named the same way.
      m->set_class_(p.class_);
      m->set_description(p.description);
      m->set_slot(p.slot);
    }
  if (d->memory)
    for (const auto& mm : *d->memory) {
      auto* m = rep->add_memory();
      m->set_id(mm.id);
      m->set_topology(mm.topology);
      m->set_type(mm.type);
      m->set_size(mm.size);
      m->set_status(mm.status);
      m->set_rank(mm.rank);
      m->set_speed(mm.speed);
    }
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverviewGetConfiguration(Ctx*, const Empty*, rpc::OverviewConfiguration* rep) {
  auto c = overviewSvr().OverviewGetConfiguration();
  if (!c.ok()) return Fail(c.error());
  rep->set_hostname(c->hostname);
  rep->set_system_time(UnixSeconds(c->system_time));
  rep->set_time_zone(c->time_zone);
  rep->set_current_tuned_profile(c->current_tuned_profile);
  rep->set_ssh_pub(c->ssh_pub);
  return grpc::Status::OK;
}

// The request is rebuilt as the model record the HTTP route decodes, so both routes make the same
// service call.
grpc::Status OverviewApiRpc::OverviewSetTime(Ctx*, const rpc::OverviewTimeSetReq* req, Empty*) {
  model::OverviewTimeSetReq r;
  r.TimeZone = req->time_zone();
  // now is copied as the integer it is, with no conversion to or from a time value.
  r.Now = req->now();
  return Answer(overviewSvr().OverviewSetTime(r));
}

grpc::Status OverviewApiRpc::OverViewSetTuned(Ctx*, const rpc::OverviewTunedSetReq* req, Empty*) {
  // The profile goes to the free service function, as on the HTTP side, not through the service
  // object.
  return Answer(sv::setTunedProfile(req->profile()));
}

grpc::Status OverviewApiRpc::OverViewRestartSystem(Ctx*, const Empty*, Empty*) {
  return Answer(overviewSvr().OverViewRestartSystem());
}

grpc::Status OverviewApiRpc::OverViewShutdownSystem(Ctx*, const Empty*, Empty*) {
  return Answer(overviewSvr().OverViewShutdownSystem());
}

grpc::Status OverviewApiRpc::OverViewSetHostname(Ctx*, const rpc::OverviewHostnameSetReq* req, Empty*) {
  return Answer(sv::setHostname(req->hostname()));
}

grpc::Status OverviewApiRpc::OverViewGetCpuUsage(Ctx*, const Empty*, rpc::OverviewCpuUsage* rep) {
  auto u = overviewSvr().OverViewGetCpuUsage();
  if (!u.ok()) return Fail(u.error());
  // Each usage reply carries the moment of its reading as Unix seconds beside the figures.
  rep->set_now(UnixSeconds(u->now));
  Fill(rep->mutable_overview_cpu_info(), u->info);
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverViewGetMemoryUsage(Ctx*, const Empty*, rpc::OverviewMemoryUsage* rep) {
  auto u = overviewSvr().OverViewGetMemoryUsage();
  if (!u.ok()) return Fail(u.error());
  rep->set_now(UnixSeconds(u->now));
  Fill(rep->mutable_overview_memory_info(), u->info);
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverViewGetDiskUsage(Ctx*, const Empty*, rpc::OverviewDiskUsage* rep) {
  auto u = overviewSvr().OverViewGetDiskUsage();
  if (!u.ok()) return Fail(u.error());
  rep->set_now(UnixSeconds(u->now));
  // The disk and network rates are copied inline rather than through a Fill helper, since each is
  // used by only this one reply.
  auto* r = rep->mutable_overview_disk_rate();
  r->set_read_rate(u->info.read_rate);
  r->set_write_rate(u->info.write_rate);
  return grpc::Status::OK;
}

grpc::Status OverviewApiRpc::OverViewGetNetUsage(Ctx*, const Empty*, rpc::OverviewNetUsage* rep) {
  auto u = overviewSvr().OverViewGetNetUsage();
  if (!u.ok()) return Fail(u.error());
  rep->set_now(UnixSeconds(u->now));
  auto* r = rep->mutable_overview_network_rate();
  r->set_receive_rate(u->info.receive_rate);
  r->set_transmit_rate(u->info.transmit_rate);
  return grpc::Status::OK;
}

// A function-local static is built on first call, its initialization is thread-safe, and every
// caller gets the same object.
OverviewApiRpc& OverviewApiRpcApp() {
  static OverviewApiRpc a;
  return a;
}

}  // namespace controller

// The service is registered by address, and the static adapter outlives any server that uses it.
Status MdOverviewSite::RegisterRPC(grpc::ServerBuilder* server) {
  server->RegisterService(&controller::OverviewApiRpcApp());
  return Ok();
}

}  // namespace kvz::overview
