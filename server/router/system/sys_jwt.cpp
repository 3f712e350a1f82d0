// Routes of the `jwt` group: the log-out (not recorded as an operation).
#include "api/v1/system/sys_jwt.h"
#include "core/typed/route.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitJwtRouter(Group* r) {
  using Api = v1::system::JwtApi;
  static Api api;
  Group* jwt = r->Group("jwt");
  typed::POST<typed::None>(jwt, "jsonInBlacklist", &Api::JsonInBlacklist, &api);
  return jwt;
}

}  // namespace kvz::router_app
