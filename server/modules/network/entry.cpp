/*
 * Adds the module's routes, the usage and interface-list routes of group "network" first and the
 * firewall routes after them, and gives out one module object that is built on first use.
 */
#include "modules/network/entry.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/network/controller/http/firewall.h"
#include "modules/network/controller/http/network.h"
#include "modules/network/model/init.h"

namespace kvz::network {

namespace {
// The two interface routes, then the nine firewall routes.
void registerNetworkRouters() {
  const router::MiddlewareSetList mw = {1, 2};
  const char* g = "network";
  router::RegisterRouter(g, "usage", "POST", modules::Handler(controller::NetworkGetNetUsage), "网络-使用情况", mw, "网络使用情况");
  router::RegisterRouter(g, "interface/list", "POST", modules::Handler(controller::NetworkGetInterfaceList), "网络-接口列表", mw,
                         "接口列表");
  controller::registerFirewallRouters();
}
}  // namespace

// Naming the flag makes this unit refer to the one that defines it, so that unit's table-poller
// start is linked in along with the module.
MdNetworkSite::MdNetworkSite() { (void)model::tryInitNetworkTablesStarted; }

Status MdNetworkSite::RegisterRouters() {
  registerNetworkRouters();
  return Ok();
}

MdNetworkSite* instance() {
  static MdNetworkSite m;
  return &m;
}

}  // namespace kvz::network
