/*
 * HTTP handlers for the firewall routes. Each one calls a service function and wraps the outcome:
 * reads pass through modules::Read with a "success" message, and actions pass their Status through
 * modules::Act. Both use the kPrefixGet failure prefix. registerFirewallRouters binds every
 * handler as a POST route under the "network" group.
 */
#include "modules/network/controller/http/firewall.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/network/service/firewall_service.h"

namespace kvz::network::controller {

namespace {

// A success answers "success" with the value, and a failure answers the get prefix with the error.
template <class T>
typed::Reply<T> AnswerRead(Result<T> res) {
  return modules::Read(std::move(res), modules::kPrefixGet, "success");
}

// Actions use the same get prefix as reads, so a failed add or delete also reports "获取失败:".
typed::Message AnswerAction(const Status& st) { return modules::Act(st, modules::kPrefixGet); }

}  // namespace

typed::Reply<model::NetworkFirewallInfoRes> NetworkGetFirewallInfo() { return AnswerRead(service::NetworkGetFirewallInfo()); }
typed::Reply<model::NetworkFirewallDetailRes> NetworkGetFirewallDetail() {
  return AnswerRead(service::NetworkGetFirewallDetail());
}

typed::Message NetworkFirewallZoneAdd(const model::NetworkFirewallZoneAddReq& r) {
  // The request fields go in by position: name, description, interfaces, then allowed addresses.
  return AnswerAction(service::addCustomFirewallZone(r.name, r.description, r.interfaces, r.allowed_addresses));
}
typed::Message NetworkFirewallZoneDel(const model::NetworkFirewallZoneDelReq& r) {
  return AnswerAction(service::deleteFirewallZone(r.name));
}
typed::Message NetworkFirewallSvrAdd(const model::NetworkFirewallSvrAddReq& r) {
  // Unlike the other actions, adding a service hands the whole request to the service.
  return AnswerAction(service::NetworkFirewallSvrAdd(r));
}
typed::Message NetworkFirewallSvrDel(const model::NetworkFirewallSvrDelReq& r) {
  return AnswerAction(service::removeServiceFromZone(r.zone_name, r.service_name));
}
typed::Message NetworkStartFirewall() { return AnswerAction(service::startFirewalld()); }
// Serves the firewall/stop route.
typed::Message NetworkStopFirewallUnused() { return AnswerAction(service::stopFirewalld()); }
typed::Reply<model::NetworkFirewallUnusedInterfaceRes> NetworkFirewallUnusedInterface() {
  return AnswerRead(service::NetworkFirewallUnusedInterface());
}

void registerFirewallRouters() {
  // Every firewall route shares this same middleware list.
  const router::MiddlewareSetList mw = {1, 2};
  const char* g = "network";
  router::RegisterRouter(g, "firewall/info", "POST", modules::Handler(NetworkGetFirewallInfo), "网络-防火墙信息", mw, "防火墙信息");
  router::RegisterRouter(g, "firewall/detail", "POST", modules::Handler(NetworkGetFirewallDetail), "网络-防火墙详情", mw, "防火墙详情");
  router::RegisterRouter(g, "firewall/zone/add", "POST", modules::Handler(NetworkFirewallZoneAdd), "网络-防火墙-添加区域", mw, "添加区域");
  router::RegisterRouter(g, "firewall/zone/del", "POST", modules::Handler(NetworkFirewallZoneDel), "网络-防火墙-删除区域", mw, "删除区域");
  router::RegisterRouter(g, "firewall/service/add", "POST", modules::Handler(NetworkFirewallSvrAdd), "网络-防火墙-添加区域", mw, "添加服务");
  router::RegisterRouter(g, "firewall/service/del", "POST", modules::Handler(NetworkFirewallSvrDel), "网络-防火墙-删除区域", mw, "删除服务");
  router::RegisterRouter(g, "firewall/start", "POST", modules::Handler(NetworkStartFirewall), "网络-防火墙-开启", mw, "开启防火墙");
  router::RegisterRouter(g, "firewall/stop", "POST", modules::Handler(NetworkStopFirewallUnused), "网络-防火墙-关闭", mw, "关闭防火墙");
  router::RegisterRouter(g, "firewall/unused_interface", "POST", modules::Handler(NetworkFirewallUnusedInterface),
                         "网络-防火墙-未使用的网络接口", mw, "未使用的网络接口");
}

}  // namespace kvz::network::controller
