/*
 * Registers the services module's thirteen HTTP routes: all POST under the "services" group with
 * middleware set {1, 2}, each with a group label and description for its API record. None is
 * wrapped in modules::NonBlocking; each handler runs systemctl and waits for it. The module
 * reports itself migrated from the start.
 */
#include "modules/services/entry.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/services/controller/http/services.h"
#include "modules/services/model/init.h"

namespace kvz::services {

namespace {
void registerServicesRouters() {
  namespace h = controller;
  const router::MiddlewareSetList mw = {1, 2};
  const char* g = "services";
  router::RegisterRouter(g, "list/service", "POST", modules::Handler(h::ServicesGetServiceList), "服务-服务列表", mw, "服务列表");
  router::RegisterRouter(g, "list/target", "POST", modules::Handler(h::ServicesGetTargetList), "服务-目标列表", mw, "目标列表");
  router::RegisterRouter(g, "list/socket", "POST", modules::Handler(h::ServicesGetSocketList), "服务-套接字列表", mw, "套接字列表");
  router::RegisterRouter(g, "list/path", "POST", modules::Handler(h::ServicesGetPathList), "服务-路径列表", mw, "路径列表");
  router::RegisterRouter(g, "list/timer", "POST", modules::Handler(h::ServicesGetTimerList), "服务-定时器列表", mw, "定时器列表");
  router::RegisterRouter(g, "detail", "POST", modules::Handler(h::ServicesGetDetail), "服务-服务详情", mw, "服务详情");
  router::RegisterRouter(g, "start", "POST", modules::Handler(h::ServiceStart), "服务-开启服务", mw, "开启服务");
  router::RegisterRouter(g, "stop", "POST", modules::Handler(h::ServiceStop), "服务-停止服务", mw, "停止服务");
  router::RegisterRouter(g, "restart", "POST", modules::Handler(h::ServiceRestart), "服务-重启服务", mw, "重启服务");
  router::RegisterRouter(g, "disable", "POST", modules::Handler(h::ServiceDisable), "服务-不允许运行", mw, "不允许运行");
  router::RegisterRouter(g, "enable", "POST", modules::Handler(h::ServiceEnable), "服务-允许运行", mw, "允许运行");
  // These two routes run two systemctl actions in a fixed order and stop at the first failure.
  router::RegisterRouter(g, "stop_disable", "POST", modules::Handler(h::ServiceDisableAndStop), "服务-停止服务并且不可用", mw,
                         "停止服务并且不可用");
  router::RegisterRouter(g, "start_enable", "POST", modules::Handler(h::ServiceEnableAndStart), "服务-开启服务并且可用", mw,
                         "开启服务并且可用");
}
}  // namespace

// Only reads the flag set when the table poller started, then discards the value.
MdServicesSite::MdServicesSite() { (void)model::tryInitServicesTablesStarted; }

Status MdServicesSite::RegisterRouters() {
  registerServicesRouters();
  return Ok();
}

MdServicesSite* instance() {
  static MdServicesSite m;
  return &m;
}

}  // namespace kvz::services
