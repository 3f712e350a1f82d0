// Routes of the public `base` group: log-in and captcha first; the
// installation status and the administrator set-up follow them.
#include "api/v1/system/sys_base_api.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitBaseRouter(Group* r) {
  static v1::system::BaseApi api;
  Group* base = r->Group("base");
  base->POST("login", [](http::Context& c) { api.Login(c); });
  base->POST("captcha", [](http::Context& c) { api.Captcha(c); });
  base->GET("env_status", [](http::Context& c) { api.EnvStatus(c); });
  base->POST("set_admin", [](http::Context& c) { api.InitAdministrator(c); });
  return base;
}

}  // namespace kvz::router_app
