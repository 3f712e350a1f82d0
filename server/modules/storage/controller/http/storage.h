#pragma once
// Handlers of the storage routes: each answers "success" with its reply
// record, or "获取失败:" with the translated error. The two drive routes
// first bind {"name": ...} and answer a binding failure with its own text.
namespace kvz::http {
class Context;
}

namespace kvz::storage::controller {

void StorageGetDiskUsage(http::Context& c);
void StorageGetFileSystemList(http::Context& c);
void StorageGetDiskDriveList(http::Context& c);
void StorageGetDiskDriveDetail(http::Context& c);
void StorageGetDiskPartitions(http::Context& c);

}  // namespace kvz::storage::controller
