#pragma once
// Handlers of the interface routes: neither reads a body; both answer
// "success" with their reply, or "获取失败:" with the translated error.
// Each takes at least one second (the measuring window).
#include "core/typed/reply.h"
#include "modules/network/model/network.h"

namespace kvz::network::controller {

typed::Reply<model::NetworkNetUsage> NetworkGetNetUsage();
typed::Reply<model::NetworkInterfaceListRes> NetworkGetInterfaceList();

}  // namespace kvz::network::controller
