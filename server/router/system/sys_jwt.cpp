// Routes of the `jwt` group: the log-out (not recorded as an operation).
#include "api/v1/system/sys_jwt.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitJwtRouter(Group* r) {
  static v1::system::JwtApi api;
  Group* jwt = r->Group("jwt");
  jwt->POST("jsonInBlacklist", [](http::Context& c) { api.JsonInBlacklist(c); });
  return jwt;
}

}  // namespace kvz::router_app
