/*
 * gRPC adapter for the storage module. Each RPC calls the same service read as the matching HTTP
 * handler. On failure it returns Fail with that error before any reply field is set; on success it
 * copies the model's fields one by one into the protobuf reply. MdStorageSite::RegisterRPC hands
 * the single static adapter to the server builder.
 */
#include "modules/storage/controller/rpc/storage_rpc.h"

#include <grpcpp/server_builder.h>

#include "modules/frame/rpc/adapt.h"
#include "modules/storage/entry.h"
#include "modules/storage/service/storage_service.h"

namespace kvz::storage {

namespace controller {

namespace sv = service;
using rpcrt::Fail;

namespace {
const sv::StorageService& storageSvr() { return sv::StorageServiceApp(); }
}  // namespace

// Fills the reply's message from rpcrt::Hello on the request name; this RPC cannot fail.
grpc::Status StorageApiRpc::StorageSayHello(Ctx*, const rpc::StorageHelloRequest* req, rpc::StorageHelloReply* rep) {
  rep->set_message(rpcrt::Hello(req->name()));
  return grpc::Status::OK;
}

grpc::Status StorageApiRpc::StorageGetDiskUsage(Ctx*, const Empty*, rpc::StorageDiskUsage* rep) {
  auto u = storageSvr().StorageGetDiskUsage();
  if (!u.ok()) return Fail(u.error());
  // The service's time value is turned into Unix seconds for the reply.
  rep->set_now(rpcrt::UnixSeconds(u->now));
  // Written even when both rates are 0.
  auto* r = rep->mutable_storage_disk_rate();
  // Both rates are narrowed to 32-bit floats here, so precision beyond float is lost.
  r->set_read_rate(static_cast<float>(u->rate.read_rate));
  r->set_write_rate(static_cast<float>(u->rate.write_rate));
  return grpc::Status::OK;
}

grpc::Status StorageApiRpc::StorageGetFileSystemList(Ctx*, const Empty*, rpc::StorageFileSysListRes* rep) {
  auto fs = sv::getFileSystemInfo();
  if (!fs.ok()) return Fail(fs.error());
  // The file-system list is optional in the model; when it is absent, the reply simply has no
  // entries instead of failing.
  if (fs->list)
    for (const auto& f : *fs->list) {
      auto* m = rep->add_list();
      m->set_name(f.name);
      m->set_mount_point(f.mount_point);
      m->set_size(f.size);
      m->set_used(f.used);
    }
  return grpc::Status::OK;
}

grpc::Status StorageApiRpc::StorageGetDiskDriveList(Ctx*, const Empty*, rpc::StorageDiskDriveListRes* rep) {
  auto drives = sv::getDiskDrives();
  if (!drives.ok()) return Fail(drives.error());
  // The drive list is a plain container, so an empty result gives an empty reply with no check
  // needed.
  for (const auto& d : drives->list) {
    auto* m = rep->add_list();
    m->set_name(d.name);
    m->set_serial(d.serial);
    m->set_size(d.size);
    m->set_device_file(d.device_file);
  }
  return grpc::Status::OK;
}

grpc::Status StorageApiRpc::StorageGetDiskDriveDetail(Ctx*, const rpc::StorageDiskDriveDetailReq* req,
                                                      rpc::StorageDiskDriveDetail* rep) {
  auto d = sv::getDriveDetail(req->name());
  if (!d.ok()) return Fail(d.error());
  rep->set_name(d->name);
  rep->set_model(d->model);
  rep->set_serial(d->serial);
  rep->set_size(d->size);
  rep->set_device(d->device);
  return grpc::Status::OK;
}

grpc::Status StorageApiRpc::StorageGetDiskPartitions(Ctx*, const rpc::StorageGetDiskPartitionReq* req,
                                                     rpc::StorageGetDiskPartitionRes* rep) {
  auto parts = sv::getPartitions(req->name());
  if (!parts.ok()) return Fail(parts.error());
  // As with file systems, an absent partition list gives an OK reply with no entries; the model's
  // capitalised fields map onto the reply's snake-case ones.
  if (parts->list)
    for (const auto& p : *parts->list) {
      auto* m = rep->add_list();
      m->set_name(p.Name);
      m->set_size(p.Size);
      m->set_uuid(p.UUID);
      m->set_type(p.Type);
      m->set_file_system(p.FileSystem);
      m->set_mount_point(p.MountPoint);
      m->set_used_size(p.UsedSize);
      m->set_available(p.Available);
    }
  return grpc::Status::OK;
}

StorageApiRpc& StorageApiRpcApp() {
  // A function-local static, built on the first call; C++ makes that initialisation happen once,
  // even with concurrent callers.
  static StorageApiRpc a;
  return a;
}

}  // namespace controller

Status MdStorageSite::RegisterRPC(grpc::ServerBuilder* server) {
  // The builder does not take ownership of the registered service, and the static adapter outlives
  // any server built from it.
  server->RegisterService(&controller::StorageApiRpcApp());
  return Ok();
}

}  // namespace kvz::storage
