#pragma once
// Handlers of the interface routes: neither reads a body; both answer
// "success" with their reply, or "获取失败:" with the translated error.
// Each takes at least one second (the measuring window).
namespace kvz::http {
class Context;
}

namespace kvz::network::controller {

void NetworkGetNetUsage(http::Context& c);
void NetworkGetInterfaceList(http::Context& c);

}  // namespace kvz::network::controller
