#include "modules/network/controller/http/firewall.h"

#include "core/http/context.h"
#include "core/router/register_router.h"
#include "modules/frame/bind.h"
#include "modules/frame/reply.h"
#include "modules/network/service/firewall_service.h"

namespace kvz::network::controller {

namespace {

void Fail(http::Context& c, const Error& e) {
  modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(e));
}

template <class T>
void AnswerRead(http::Context& c, const Result<T>& res) {
  if (!res.ok()) return Fail(c, res.error());
  modules::OkWithDetailed(c, *res, "success");
}

void AnswerAction(http::Context& c, const Status& st) {
  if (!st.ok()) return Fail(c, st.error());
  modules::Ok(c);
}

template <class Req, class Op>
void BindThen(http::Context& c, Op op) {
  Req req;
  if (auto st = modules::BindBody(c.Body(), req); !st.ok()) return modules::FailWithMessage(c, st.error().text());
  AnswerAction(c, op(req));
}

}  // namespace

void NetworkGetFirewallInfo(http::Context& c) { AnswerRead(c, service::NetworkGetFirewallInfo()); }
void NetworkGetFirewallDetail(http::Context& c) { AnswerRead(c, service::NetworkGetFirewallDetail()); }

void NetworkFirewallZoneAdd(http::Context& c) {
  BindThen<model::NetworkFirewallZoneAddReq>(c, [](const auto& r) {
    return service::addCustomFirewallZone(r.name, r.description, r.interfaces, r.allowed_addresses);
  });
}
void NetworkFirewallZoneDel(http::Context& c) {
  BindThen<model::NetworkFirewallZoneDelReq>(c, [](const auto& r) { return service::deleteFirewallZone(r.name); });
}
void NetworkFirewallSvrAdd(http::Context& c) {
  BindThen<model::NetworkFirewallSvrAddReq>(c, [](const auto& r) { return service::NetworkFirewallSvrAdd(r); });
}
void NetworkFirewallSvrDel(http::Context& c) {
  BindThen<model::NetworkFirewallSvrDelReq>(
      c, [](const auto& r) { return service::removeServiceFromZone(r.zone_name, r.service_name); });
}
void NetworkStartFirewall(http::Context& c) { AnswerAction(c, service::startFirewalld()); }
void NetworkStopFirewallUnused(http::Context& c) { AnswerAction(c, service::stopFirewalld()); }
void NetworkFirewallUnusedInterface(http::Context& c) { AnswerRead(c, service::NetworkFirewallUnusedInterface()); }

void registerFirewallRouters() {
  const router::MiddlewareSetList mw = {1, 2};
  const char* g = "network";
  router::RegisterRouter(g, "firewall/info", "POST", NetworkGetFirewallInfo, "网络-防火墙信息", mw, "防火墙信息");
  router::RegisterRouter(g, "firewall/detail", "POST", NetworkGetFirewallDetail, "网络-防火墙详情", mw, "防火墙详情");
  router::RegisterRouter(g, "firewall/zone/add", "POST", NetworkFirewallZoneAdd, "网络-防火墙-添加区域", mw, "添加区域");
  router::RegisterRouter(g, "firewall/zone/del", "POST", NetworkFirewallZoneDel, "网络-防火墙-删除区域", mw, "删除区域");
  router::RegisterRouter(g, "firewall/service/add", "POST", NetworkFirewallSvrAdd, "网络-防火墙-添加区域", mw, "添加服务");
  router::RegisterRouter(g, "firewall/service/del", "POST", NetworkFirewallSvrDel, "网络-防火墙-删除区域", mw, "删除服务");
  router::RegisterRouter(g, "firewall/start", "POST", NetworkStartFirewall, "网络-防火墙-开启", mw, "开启防火墙");
  router::RegisterRouter(g, "firewall/stop", "POST", NetworkStopFirewallUnused, "网络-防火墙-关闭", mw, "关闭防火墙");
  router::RegisterRouter(g, "firewall/unused_interface", "POST", NetworkFirewallUnusedInterface,
                         "网络-防火墙-未使用的网络接口", mw, "未使用的网络接口");
}

}  // namespace kvz::network::controller
