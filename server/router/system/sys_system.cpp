// Routes of the server's own configuration, host report and restart; every
// one is recorded as an operation.
#include "api/v1/system/sys_system.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSystemRouter(Group* r) {
  static v1::system::SystemApi api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  Group* g = r->Group("system", {record});
  g->POST("getSystemConfig", [](http::Context& c) { api.GetSystemConfig(c); });
  g->POST("setSystemConfig", [](http::Context& c) { api.SetSystemConfig(c); });
  g->POST("getServerInfo", [](http::Context& c) { api.GetServerInfo(c); });
  g->POST("reloadSystem", [](http::Context& c) { api.ReloadSystem(c); });
  return g;
}

}  // namespace kvz::router_app
