/*
 * Builds the storage module object and registers its five POST routes under the "storage" group.
 * Each route binds an HTTP handler with a title, a description and the same middleware set list.
 * instance() hands out one function-local static object, which is built on its first call.
 */
#include "modules/storage/entry.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/storage/controller/http/storage.h"
#include "modules/storage/model/init.h"

namespace kvz::storage {

namespace {
void registerStorageRouters() {
  namespace h = controller;
  const router::MiddlewareSetList mw = {1, 2};
  const char* g = "storage";
  // Arguments run group, path, method, handler, title, middleware list, description. The HTTP test
  // expects the five paths to be recorded in this order.
  router::RegisterRouter(g, "usage", "POST", modules::Handler(h::StorageGetDiskUsage), "存储-使用情况", mw, "硬盘使用情况");
  router::RegisterRouter(g, "filesystem", "POST", modules::Handler(h::StorageGetFileSystemList), "存储-文件系统列表", mw, "挂载列表");
  router::RegisterRouter(g, "drives/list", "POST", modules::Handler(h::StorageGetDiskDriveList), "存储-硬盘列表", mw, "硬盘列表");
  router::RegisterRouter(g, "drives/detail", "POST", modules::Handler(h::StorageGetDiskDriveDetail), "存储-硬盘详情", mw, "硬盘详情");
  router::RegisterRouter(g, "drives/partitions", "POST", modules::Handler(h::StorageGetDiskPartitions), "存储-硬盘分区列表", mw,
                         "硬盘分区列表");
}
}  // namespace

// Naming the flag ties this module to the init file, whose initializer starts the table poller.
// The cast only discards the value.
MdStorageSite::MdStorageSite() { (void)model::tryInitStorageTablesStarted; }

Status MdStorageSite::RegisterRouters() {
  registerStorageRouters();
  return Ok();
}

MdStorageSite* instance() {
  static MdStorageSite m;
  return &m;
}

}  // namespace kvz::storage
