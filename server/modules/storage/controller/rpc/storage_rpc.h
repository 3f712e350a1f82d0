#pragma once
// The storage module's gRPC adapter: each RPC calls the read behind the HTTP
// route of the same purpose, with the disk name as it stands; rates are
// narrowed to 32-bit floats and times to Unix seconds. An operation's error
// is the call's error.
#include "modules/storage/rpc/storage_base.h"

namespace kvz::storage::controller {

class StorageApiRpc final : public rpc::UnimplementedStorageServiceServer {
 public:
  using Ctx = grpc::ServerContext;
  using Empty = google::protobuf::Empty;
  grpc::Status StorageSayHello(Ctx*, const rpc::StorageHelloRequest* req, rpc::StorageHelloReply* rep) override;
  grpc::Status StorageGetDiskUsage(Ctx*, const Empty*, rpc::StorageDiskUsage* rep) override;
  grpc::Status StorageGetFileSystemList(Ctx*, const Empty*, rpc::StorageFileSysListRes* rep) override;
  grpc::Status StorageGetDiskDriveList(Ctx*, const Empty*, rpc::StorageDiskDriveListRes* rep) override;
  grpc::Status StorageGetDiskDriveDetail(Ctx*, const rpc::StorageDiskDriveDetailReq* req,
                                         rpc::StorageDiskDriveDetail* rep) override;
  grpc::Status StorageGetDiskPartitions(Ctx*, const rpc::StorageGetDiskPartitionReq* req,
                                        rpc::StorageGetDiskPartitionRes* rep) override;
};

// The one adapter object: it holds no state, so every server shares it.
StorageApiRpc& StorageApiRpcApp();

}  // namespace kvz::storage::controller
