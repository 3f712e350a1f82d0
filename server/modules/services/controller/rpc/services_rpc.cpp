/*
 * Maps each gRPC call of the services module to the operation its HTTP handler uses, copying the
 * operation's records into the protobuf reply field by field. A failed operation becomes the
 * call's status through rpcrt::Fail or rpcrt::Answer, and nothing it read is sent. The combined
 * actions build a model request from the protobuf unit name so they can call the ServicesService
 * methods. The file also defines the module's RegisterRPC, which adds the shared adapter to a gRPC
 * server builder.
 */
#include "modules/services/controller/rpc/services_rpc.h"

#include <grpcpp/server_builder.h>

#include "modules/frame/rpc/adapt.h"
#include "modules/services/entry.h"
#include "modules/services/service/services.h"

namespace kvz::services {

namespace controller {

namespace sv = service;
using rpcrt::Answer;
using rpcrt::Fail;

namespace {

const sv::ServicesService& servicesSvr() { return sv::ServicesServiceApp(); }

// The four texts every unit list element carries.
template <class Msg, class Rec>
void FillUnit(Msg* m, const Rec& r) {
  m->set_name(r.name);
  m->set_description(r.description);
  m->set_state(r.state);
  m->set_automatic_startup(r.automatic_startup);
}

// A list reply from the operation's records, or its error and no element
// (also when it read records before failing).
template <class Res, class Recs>
grpc::Status FillList(Res* rep, const Result<Recs>& recs) {
  if (!recs.ok()) return Fail(recs.error());
  for (const auto& r : *recs) FillUnit(rep->add_list(), r);
  return grpc::Status::OK;
}

}  // namespace

grpc::Status ServicesApiRpc::ServicesSayHello(Ctx*, const rpc::ServicesHelloRequest* req,
                                              rpc::ServicesHelloReply* rep) {
  rep->set_message(rpcrt::Hello(req->name()));
  return grpc::Status::OK;
}

grpc::Status ServicesApiRpc::ServicesGetServiceList(Ctx*, const Empty*, rpc::ServicesListServiceRes* rep) {
  return FillList(rep, sv::getServiceList());
}

grpc::Status ServicesApiRpc::ServicesGetTargetList(Ctx*, const Empty*, rpc::ServicesListTargetRes* rep) {
  return FillList(rep, sv::getTargetList());
}

grpc::Status ServicesApiRpc::ServicesGetSocketList(Ctx*, const Empty*, rpc::ServicesListSocketRes* rep) {
  return FillList(rep, sv::getSocketList());
}

grpc::Status ServicesApiRpc::ServicesGetPathList(Ctx*, const Empty*, rpc::ServicesListPathRes* rep) {
  return FillList(rep, sv::getPathList());
}

// Timers do not go through FillList because each element also carries its next run and last
// trigger.
grpc::Status ServicesApiRpc::ServicesGetTimerList(Ctx*, const Empty*, rpc::ServicesListTimerRes* rep) {
  auto timers = sv::getTimerList();
  if (!timers.ok()) return Fail(timers.error());
  for (const auto& t : *timers) {
    auto* m = rep->add_list();
    FillUnit(m, t);
    m->set_next_run(t.next_run);
    m->set_last_trigger(t.last_trigger);
  }
  return grpc::Status::OK;
}

// Every field of the detail is copied; AutomaticStartup is blank when the unit-file lookup failed,
// because getServiceInfo ignores that failure.
grpc::Status ServicesApiRpc::ServicesGetDetail(Ctx*, const rpc::ServicesDetailReq* req, rpc::ServicesDetailRes* rep) {
  auto d = sv::getServiceInfo(req->service_name());
  if (!d.ok()) return Fail(d.error());
  rep->set_after(d->After);
  rep->set_before(d->Before);
  rep->set_required_by(d->RequiredBy);
  rep->set_binds_to(d->BindsTo);
  rep->set_triggers(d->Triggers);
  rep->set_wants(d->Wants);
  rep->set_wanted_by(d->WantedBy);
  rep->set_conflicts(d->Conflicts);
  rep->set_requires(d->Requires);
  rep->set_active_since(d->ActiveSince);
  rep->set_path(d->Path);
  rep->set_state(d->State);
  rep->set_automatic_startup(d->AutomaticStartup);
  return grpc::Status::OK;
}

grpc::Status ServicesApiRpc::ServicesStart(Ctx*, const rpc::ServicesStartReq* req, Empty*) {
  return Answer(sv::startService(req->service_name()));
}

grpc::Status ServicesApiRpc::ServicesStop(Ctx*, const rpc::ServicesStopReq* req, Empty*) {
  return Answer(sv::stopService(req->service_name()));
}

grpc::Status ServicesApiRpc::ServicesRestart(Ctx*, const rpc::ServicesRestartReq* req, Empty*) {
  return Answer(sv::restartService(req->service_name()));
}

grpc::Status ServicesApiRpc::ServicesDisable(Ctx*, const rpc::ServicesDisableReq* req, Empty*) {
  return Answer(sv::disableService(req->service_name()));
}

grpc::Status ServicesApiRpc::ServiceDisableAndStop(Ctx*, const rpc::ServicesStopReq* req, Empty*) {
  // The service method takes a model request, so the name is copied into one; it stops first, and
  // a failed stop skips the disable.
  model::ServicesStopReq r;
  r.ServiceName = req->service_name();
  return Answer(servicesSvr().ServicesStopAndDisable(r));
}

grpc::Status ServicesApiRpc::ServiceEnableAndStart(Ctx*, const rpc::ServicesStartReq* req, Empty*) {
  // Enables first; a failed enable skips the start.
  model::ServicesStartReq r;
  r.ServiceName = req->service_name();
  return Answer(servicesSvr().ServicesStartAndEnable(r));
}

ServicesApiRpc& ServicesApiRpcApp() {
  // Function-local static, built on the first call; every later call returns the same object.
  static ServicesApiRpc a;
  return a;
}

}  // namespace controller

// The builder gets the adapter's address; the adapter is static, so that pointer stays valid for
// the rest of the process.
Status MdServicesSite::RegisterRPC(grpc::ServerBuilder* server) {
  server->RegisterService(&controller::ServicesApiRpcApp());
  return Ok();
}

}  // namespace kvz::services
