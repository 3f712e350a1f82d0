#pragma once
// Handlers of the storage routes: each answers "success" with its reply
// record, or "获取失败:" with the translated error. The two drive routes
// first bind {"name": ...} and answer a binding failure with its own text.
#include "core/typed/reply.h"
#include "modules/storage/model/storage.h"

namespace kvz::storage::controller {

typed::Reply<model::StorageDiskUsage> StorageGetDiskUsage();
typed::Reply<model::StorageFileSysListRes> StorageGetFileSystemList();
typed::Reply<model::StorageDiskDriveListRes> StorageGetDiskDriveList();
typed::Reply<model::StorageDiskDriveDetail> StorageGetDiskDriveDetail(const model::StorageDiskDriveDetailReq& req);
typed::Reply<model::StorageGetDiskPartitionRes> StorageGetDiskPartitions(const model::StorageGetDiskPartitionReq& req);

}  // namespace kvz::storage::controller
