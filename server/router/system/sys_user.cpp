// Routes of the `user` group: the writes are recorded as operations, the
// two reads are not.
#include "api/v1/system/sys_user.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitUserRouter(Group* r) {
  static v1::system::UserApi api;
  http::HandlerFunc record;
  router::MakeMiddleware(9, record);
  Group* writes = r->Group("user", {record});
  Group* reads = r->Group("user");
  writes->POST("admin_register", [](http::Context& c) { api.Register(c); });
  writes->POST("changePassword", [](http::Context& c) { api.ChangePassword(c); });
  writes->POST("setUserAuthority", [](http::Context& c) { api.SetUserAuthority(c); });
  writes->DELETE("deleteUser", [](http::Context& c) { api.DeleteUser(c); });
  writes->PUT("setUserInfo", [](http::Context& c) { api.SetUserInfo(c); });
  writes->PUT("setSelfInfo", [](http::Context& c) { api.SetSelfInfo(c); });
  writes->POST("setUserAuthorities", [](http::Context& c) { api.SetUserAuthorities(c); });
  writes->POST("resetPassword", [](http::Context& c) { api.ResetPassword(c); });
  reads->POST("getUserList", [](http::Context& c) { api.GetUserList(c); });
  reads->GET("getUserInfo", [](http::Context& c) { api.GetUserInfo(c); });
  return writes;
}

}  // namespace kvz::router_app
