/*
 * Two HTTP read handlers for interfaces. Usage comes from the shared network service object, and
 * the interface list is wrapped into NetworkInterfaceListRes by ReadList.
 */
#include "modules/network/controller/http/network.h"

#include "modules/frame/reply.h"
#include "modules/network/service/network_service.h"

namespace kvz::network::controller {

typed::Reply<model::NetworkNetUsage> NetworkGetNetUsage() {
  return modules::Read(service::NetworkServiceApp().NetworkGetNetUsage(), modules::kPrefixGet, "success");
}

typed::Reply<model::NetworkInterfaceListRes> NetworkGetInterfaceList() {
  return modules::ReadList<model::NetworkInterfaceListRes>(service::getNetworkInfo(), modules::kPrefixGet, "success");
}

}  // namespace kvz::network::controller
