#include "modules/network/controller/http/network.h"

#include <utility>

#include "core/http/context.h"
#include "modules/frame/reply.h"
#include "modules/network/service/network_service.h"

namespace kvz::network::controller {

namespace {
void Fail(http::Context& c, const Error& e) {
  modules::FailWithMessage(c, modules::kPrefixGet + modules::TransExecErrText(e));
}
}  // namespace

void NetworkGetNetUsage(http::Context& c) {
  auto res = service::NetworkServiceApp().NetworkGetNetUsage();
  if (!res.ok()) return Fail(c, res.error());
  modules::OkWithDetailed(c, *res, "success");
}

void NetworkGetInterfaceList(http::Context& c) {
  auto list = service::getNetworkInfo();
  if (!list.ok()) return Fail(c, list.error());
  model::NetworkInterfaceListRes res;
  res.list = std::move(*list);
  modules::OkWithDetailed(c, res, "success");
}

}  // namespace kvz::network::controller
