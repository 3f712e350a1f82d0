// Routes of the public `base` group: log-in and captcha first; the
// installation status and the administrator set-up follow them.
#include "api/v1/system/sys_base_api.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitBaseRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::BaseApi;
  static Api api;
  Group* base = r->Group("base");
  POST<Json<request::Login, Verify<&utils::LoginVerify>>>(base, "login", &Api::Login, &api);
  POST<None>(base, "captcha", &Api::Captcha, &api);
  GET<None>(base, "env_status", &Api::EnvStatus, &api);
  POST<JsonByHandler<request::Register>>(base, "set_admin", &Api::InitAdministrator, &api);
  return base;
}

}  // namespace kvz::router_app
