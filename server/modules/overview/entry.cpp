/*
 * Sets up the overview module. It registers fourteen POST routes under the overview group, each
 * wrapping a controller handler with a title, a description and the same middleware list. Reads
 * and actions alike use POST. The constructor refers to the table-init flag, whose initializer in
 * init.cpp starts the table poller.
 */
#include "modules/overview/entry.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/overview/controller/http/overview.h"
#include "modules/overview/model/init.h"

namespace kvz::overview {

namespace {
void registerOverviewRouters() {
  namespace h = controller;
  // Every route gets middleware sets 1 and 2, passed through as they stand.
  const router::MiddlewareSetList mw = {1, 2};
  const char* g = "overview";
  // Arguments in order are group, path, HTTP method, wrapped handler, title, middleware list and
  // description.
  router::RegisterRouter(g, "info", "POST", modules::Handler(h::OverviewGetBaseInfo), "概览-基本信息", mw, "获取主机名等基本信息");
  router::RegisterRouter(g, "usage", "POST", modules::Handler(h::OverviewGetSystemUsage), "概览-使用情况", mw, "获取使用情况");
  router::RegisterRouter(g, "hardware", "POST", modules::Handler(h::OverviewGetSystemHardware), "概览-硬件", mw, "获取硬件部分信息");
  // The hardware detail route shares its title with the plain hardware route; only its path and
  // description differ.
  router::RegisterRouter(g, "hardware/detail", "POST", modules::Handler(h::OverviewGetSystemHardwareDetail), "概览-硬件", mw,
                         "获取硬件详情信息");
  router::RegisterRouter(g, "configuration", "POST", modules::Handler(h::OverviewGetConfiguration), "概览-配置信息", mw, "获取配置信息");
  router::RegisterRouter(g, "time/set", "POST", modules::Handler(h::OverviewSetTime), "概览-设置时间", mw, "设置时间");
  router::RegisterRouter(g, "tuned/set", "POST", modules::Handler(h::OverViewSetTuned), "概览-设置tuned", mw, "设置tuned配置");
  router::RegisterRouter(g, "hostname/set", "POST", modules::Handler(h::OverViewSetHostname), "概览-设置hostname", mw, "设置hostname");
  router::RegisterRouter(g, "usage/cpu", "POST", modules::Handler(h::OverViewGetCpuUsage), "概览-cpu使用情况", mw, "cpu使用情况");
  router::RegisterRouter(g, "usage/memory", "POST", modules::Handler(h::OverViewGetMemoryUsage), "概览-内存使用情况", mw, "内存使用情况");
  router::RegisterRouter(g, "usage/disk", "POST", modules::Handler(h::OverViewGetDiskUsage), "概览-硬盘使用情况", mw, "硬盘使用情况");
  router::RegisterRouter(g, "usage/network", "POST", modules::Handler(h::OverViewGetNetUsage), "概览-网络使用情况", mw, "网络使用情况");
  // The power routes take no request body, and the handlers ignore any body sent.
  router::RegisterRouter(g, "restart", "POST", modules::Handler(h::OverViewRestartSystem), "概览-重启", mw, "重启");
  router::RegisterRouter(g, "shutdown", "POST", modules::Handler(h::OverViewShutdownSystem), "概览-关机", mw, "关机");
}
}  // namespace

// The flag's value is discarded; the reference exists only to use the definition whose initializer
// starts the poller.
MdOverviewSite::MdOverviewSite() { (void)model::tryInitOverviewTablesStarted; }

Status MdOverviewSite::RegisterRouters() {
  registerOverviewRouters();
  return Ok();
}

// Built on first call and kept for the life of the process, so every caller gets the same pointer.
MdOverviewSite* instance() {
  static MdOverviewSite m;
  return &m;
}

}  // namespace kvz::overview
