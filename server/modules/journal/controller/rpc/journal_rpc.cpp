/*
 * Serves the journal operations over gRPC: each RPC copies the request message into the module's
 * record, calls the shared journal service, and copies the result back field by field. A service
 * error returns at once as an UNKNOWN status with nothing written to the reply. The one stateless
 * adapter object is handed to a gRPC server builder by the module's RegisterRPC.
 */
#include "modules/journal/controller/rpc/journal_rpc.h"

#include <grpcpp/server_builder.h>

#include "modules/frame/rpc/adapt.h"
#include "modules/journal/entry.h"
#include "modules/journal/service/journal.h"

namespace kvz::journal {

namespace controller {

using rpcrt::Fail;

namespace {
const service::JournalService& journalSvr() { return service::JournalServiceApp(); }
}  // namespace

grpc::Status JournalApiRpc::JournalSayHello(Ctx*, const rpc::JournalHelloRequest* req, rpc::JournalHelloReply* rep) {
  rep->set_message(rpcrt::Hello(req->name()));
  return grpc::Status::OK;
}

grpc::Status JournalApiRpc::JournalGetList(Ctx*, const rpc::JournalListReq* req, rpc::JournalListRes* rep) {
  model::JournalListReq r;
  // Low8 wraps an out-of-range number instead of refusing it, unlike the HTTP binder, which
  // rejects a time_type of 128.
  r.TimeType = rpcrt::Low8(req->time_type());
  r.PriorityLevel = rpcrt::Low8(req->priority_level());
  r.ServiceName = req->service_name();
  r.Cursor = req->cursor();
  r.PageSize = req->page_size();  // sign kept: a negative size sets no limit
  auto res = journalSvr().JournalGetList(r);
  if (!res.ok()) return Fail(res.error());
  // A null list ends with an OK status and an empty repeated list, which a client cannot tell
  // apart from an empty one.
  if (!res->List) return grpc::Status::OK;
  // Each entry field maps to one message field; SystemdInvocationID goes to invocation_id and
  // SourceRealtimeTS to source_realtime_ts.
  for (const auto& e : *res->List) {
    auto* m = rep->add_list();
    m->set_cursor(e.Cursor);
    m->set_realtime_timestamp(e.RealtimeTimestamp);
    m->set_monotonic_timestamp(e.MonotonicTimestamp);
    m->set_boot_id(e.BootID);
    m->set_priority(e.Priority);
    m->set_syslog_facility(e.SyslogFacility);
    m->set_syslog_identifier(e.SyslogIdentifier);
    m->set_message(e.Message);
    m->set_invocation_id(e.SystemdInvocationID);
    m->set_message_id(e.MessageID);
    m->set_transport(e.Transport);
    m->set_pid(e.PID);
    m->set_uid(e.UID);
    m->set_gid(e.GID);
    m->set_comm(e.Comm);
    m->set_exe(e.Exe);
    m->set_cmdline(e.Cmdline);
    m->set_cap_effective(e.CapEffective);
    m->set_systemd_cgroup(e.SystemdCgroup);
    m->set_systemd_unit(e.SystemdUnit);
    m->set_systemd_slice(e.SystemdSlice);
    m->set_source_realtime_ts(e.SourceRealtimeTS);
    m->set_machine_id(e.MachineID);
    m->set_hostname(e.Hostname);
  }
  return grpc::Status::OK;
}

grpc::Status JournalApiRpc::JournalGetService(Ctx*, const google::protobuf::Empty*, rpc::JournalServiceRes* rep) {
  auto res = journalSvr().JournalGetService();
  if (!res.ok()) return Fail(res.error());
  if (res->List)
    for (const auto& id : *res->List) rep->add_list(id);
  return grpc::Status::OK;
}

grpc::Status JournalApiRpc::JournalGetListByService(Ctx*, const rpc::JournalListByServiceReq* req,
                                                    rpc::JournalListByServiceRes* rep) {
  model::JournalListByServiceReq r;
  // emplace engages the optional list even when the request names no service, so this path always
  // passes a list (possibly empty), where the HTTP binder refuses a missing one as required.
  r.ServiceNames.emplace(req->service_names().begin(), req->service_names().end());
  auto res = journalSvr().JournalGetListByService(r);
  if (!res.ok()) return Fail(res.error());
  if (!res->List) return grpc::Status::OK;
  // Only the timestamp, identifier, message and priority are copied for each entry.
  for (const auto& e : *res->List) {
    auto* m = rep->add_list();
    m->set_realtime_timestamp(e.RealtimeTimestamp);
    m->set_syslog_identifier(e.SyslogIdentifier);
    m->set_message(e.Message);
    m->set_priority(e.Priority);
  }
  return grpc::Status::OK;
}

JournalApiRpc& JournalApiRpcApp() {
  // A function-local static, built once on first use and shared by every server it is registered
  // with.
  static JournalApiRpc a;
  return a;
}

}  // namespace controller

Status MdJournalSite::RegisterRPC(grpc::ServerBuilder* server) {
  // The builder keeps a pointer to the adapter; its static lifetime keeps that pointer valid.
  server->RegisterService(&controller::JournalApiRpcApp());
  return Ok();
}

}  // namespace kvz::journal
