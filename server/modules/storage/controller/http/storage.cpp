/*
 * HTTP handlers of the storage routes. Each calls one storage service read and passes its Result
 * through Answer, which hands it to modules::Read with the read prefix and "success". The drive
 * detail and partition handlers forward the bound request's Name unchanged.
 */
#include "modules/storage/controller/http/storage.h"

#include "modules/frame/reply.h"
#include "modules/storage/service/storage_service.h"

namespace kvz::storage::controller {

namespace {

constexpr const char* kReadOk = "success";

// Takes the Result by value so that it can be moved into modules::Read without a copy.
template <class T>
typed::Reply<T> Answer(Result<T> res) {
  return modules::Read(std::move(res), modules::kPrefixGet, kReadOk);
}

}  // namespace

typed::Reply<model::StorageDiskUsage> StorageGetDiskUsage() { return Answer(service::StorageServiceApp().StorageGetDiskUsage()); }

typed::Reply<model::StorageFileSysListRes> StorageGetFileSystemList() { return Answer(service::getFileSystemInfo()); }

typed::Reply<model::StorageDiskDriveListRes> StorageGetDiskDriveList() { return Answer(service::getDiskDrives()); }

typed::Reply<model::StorageDiskDriveDetail> StorageGetDiskDriveDetail(const model::StorageDiskDriveDetailReq& req) {
  return Answer(service::getDriveDetail(req.Name));
}

typed::Reply<model::StorageGetDiskPartitionRes> StorageGetDiskPartitions(const model::StorageGetDiskPartitionReq& req) {
  return Answer(service::getPartitions(req.Name));
}

}  // namespace kvz::storage::controller
