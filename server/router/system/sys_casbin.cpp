// Routes of the policy-rule group; the rule change passes the operation
// record.
#include "api/v1/system/sys_casbin.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

namespace {
v1::system::CasbinApi casbinApi;
}

Group* SystemRouterGroup::InitCasbinRouter(Group* r) {
  Group* casbinRouter = r->Group("casbin");
  Group* casbinRouterWithoutRecord = r->Group("casbin");
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) casbinRouter->Use(std::move(record));
  auto& a = casbinApi;
  casbinRouter->POST("updateCasbin", [&a](http::Context& c) { a.UpdateCasbin(c); });
  casbinRouterWithoutRecord->POST("getPolicyPathByAuthorityId",
                                  [&a](http::Context& c) { a.GetPolicyPathByAuthorityId(c); });
  return casbinRouter;
}

}  // namespace kvz::router_app
