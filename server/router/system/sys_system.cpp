// Routes of the server's own configuration, host report and restart; every
// one is recorded as an operation.
#include "api/v1/system/sys_system.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitSystemRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::SystemApi;
  static Api api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  Group* g = r->Group("system", {record});
  POST<None>(g, "getSystemConfig", &Api::GetSystemConfig, &api);
  POST<Json<model::system::System>>(g, "setSystemConfig", &Api::SetSystemConfig, &api);
  POST<None>(g, "getServerInfo", &Api::GetServerInfo, &api);
  POST<None>(g, "reloadSystem", &Api::ReloadSystem, &api);
  return g;
}

}  // namespace kvz::router_app
