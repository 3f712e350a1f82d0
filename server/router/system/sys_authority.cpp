// Routes of the role group; the changing routes pass the operation record.
#include "api/v1/system/sys_authority.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

namespace {
v1::system::AuthorityApi authorityApi;
}

Group* SystemRouterGroup::InitAuthorityRouter(Group* r) {
  Group* authorityRouter = r->Group("authority");
  Group* authorityRouterWithoutRecord = r->Group("authority");
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) authorityRouter->Use(std::move(record));
  auto& a = authorityApi;
  authorityRouter->POST("createAuthority", [&a](http::Context& c) { a.CreateAuthority(c); });
  authorityRouter->POST("deleteAuthority", [&a](http::Context& c) { a.DeleteAuthority(c); });
  authorityRouter->PUT("updateAuthority", [&a](http::Context& c) { a.UpdateAuthority(c); });
  authorityRouter->POST("copyAuthority", [&a](http::Context& c) { a.CopyAuthority(c); });
  authorityRouter->POST("setDataAuthority", [&a](http::Context& c) { a.SetDataAuthority(c); });
  authorityRouterWithoutRecord->POST("getAuthorityList", [&a](http::Context& c) { a.GetAuthorityList(c); });
  return authorityRouter;
}

}  // namespace kvz::router_app
