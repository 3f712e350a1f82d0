#pragma once
// Handlers of the firewall routes: every failure, of reads and actions
// alike, answers "获取失败:" with the translated error text.
#include "core/typed/reply.h"
#include "modules/network/model/firewall.h"

namespace kvz::network::controller {

typed::Reply<model::NetworkFirewallInfoRes> NetworkGetFirewallInfo();
typed::Reply<model::NetworkFirewallDetailRes> NetworkGetFirewallDetail();
typed::Message NetworkFirewallZoneAdd(const model::NetworkFirewallZoneAddReq& r);
typed::Message NetworkFirewallZoneDel(const model::NetworkFirewallZoneDelReq& r);
typed::Message NetworkFirewallSvrAdd(const model::NetworkFirewallSvrAddReq& r);
typed::Message NetworkFirewallSvrDel(const model::NetworkFirewallSvrDelReq& r);
typed::Message NetworkStartFirewall();
typed::Message NetworkStopFirewallUnused();
typed::Reply<model::NetworkFirewallUnusedInterfaceRes> NetworkFirewallUnusedInterface();

// Registers the nine firewall routes in their order; the module's route
// table calls it after its two interface routes.
void registerFirewallRouters();

}  // namespace kvz::network::controller
