#include "modules/storage/controller/http/storage.h"

#include "core/http/context.h"
#include "modules/frame/bind.h"
#include "modules/frame/reply.h"
#include "modules/storage/service/storage_service.h"

namespace kvz::storage::controller {

namespace {

constexpr const char* kReadOk = "success";

template <class T>
void Answer(http::Context& c, const Result<T>& res) {
  if (!res.ok()) return modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(res.error()));
  modules::OkWithDetailed(c, *res, kReadOk);
}

}  // namespace

void StorageGetDiskUsage(http::Context& c) { Answer(c, service::StorageServiceApp().StorageGetDiskUsage()); }

void StorageGetFileSystemList(http::Context& c) { Answer(c, service::getFileSystemInfo()); }

void StorageGetDiskDriveList(http::Context& c) { Answer(c, service::getDiskDrives()); }

void StorageGetDiskDriveDetail(http::Context& c) {
  model::StorageDiskDriveDetailReq req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  Answer(c, service::getDriveDetail(req.Name));
}

void StorageGetDiskPartitions(http::Context& c) {
  model::StorageGetDiskPartitionReq req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  Answer(c, service::getPartitions(req.Name));
}

}  // namespace kvz::storage::controller
