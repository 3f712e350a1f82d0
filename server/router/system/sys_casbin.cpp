// Routes of the policy-rule group; the rule change passes the operation
// record.
#include "api/v1/system/sys_casbin.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

namespace {
v1::system::CasbinApi casbinApi;
}

Group* SystemRouterGroup::InitCasbinRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::CasbinApi;
  using In = Json<model::system::request::CasbinInReceive, Verify<&utils::AuthorityIdVerify>>;
  Group* casbinRouter = r->Group("casbin");
  Group* casbinRouterWithoutRecord = r->Group("casbin");
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) casbinRouter->Use(std::move(record));
  POST<In>(casbinRouter, "updateCasbin", &Api::UpdateCasbin, &casbinApi);
  POST<In>(casbinRouterWithoutRecord, "getPolicyPathByAuthorityId", &Api::GetPolicyPathByAuthorityId, &casbinApi);
  return casbinRouter;
}

}  // namespace kvz::router_app
