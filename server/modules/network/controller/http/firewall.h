#pragma once
// Handlers of the firewall routes: every failure, of reads and actions
// alike, answers "获取失败:" with the translated error text.
namespace kvz::http {
class Context;
}

namespace kvz::network::controller {

void NetworkGetFirewallInfo(http::Context& c);
void NetworkGetFirewallDetail(http::Context& c);
void NetworkFirewallZoneAdd(http::Context& c);
void NetworkFirewallZoneDel(http::Context& c);
void NetworkFirewallSvrAdd(http::Context& c);
void NetworkFirewallSvrDel(http::Context& c);
void NetworkStartFirewall(http::Context& c);
void NetworkStopFirewallUnused(http::Context& c);
void NetworkFirewallUnusedInterface(http::Context& c);

// Registers the nine firewall routes in their order; the module's route
// table calls it after its two interface routes.
void registerFirewallRouters();

}  // namespace kvz::network::controller
