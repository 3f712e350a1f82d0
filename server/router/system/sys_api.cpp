// Routes of the API registry: the changing routes pass the operation
// record; freshCasbin needs a token but no policy rule, so that a front end
// can reload the rules after an edit whatever its role's rules say.
#include "api/v1/system/sys_api.h"
#include "core/router/router.h"
#include "router/enter.h"

namespace kvz::router_app {

namespace {
v1::system::SystemApiApi apiRouterApi;
}

Group* SystemRouterGroup::InitApiRouter(Group* r, Group* public_router) {
  Group* apiRouter = r->Group("api");
  Group* apiRouterWithoutRecord = r->Group("api");
  Group* apiTokenOnlyWithoutRecord = public_router->Group("api");
  http::HandlerFunc token;
  if (router::MakeMiddleware(1, token)) apiTokenOnlyWithoutRecord->Use(std::move(token));
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) apiRouter->Use(std::move(record));
  auto& a = apiRouterApi;
  apiRouter->POST("createApi", [&a](http::Context& c) { a.CreateApi(c); });
  apiRouter->POST("deleteApi", [&a](http::Context& c) { a.DeleteApi(c); });
  apiRouter->POST("getApiById", [&a](http::Context& c) { a.GetApiById(c); });
  apiRouter->POST("updateApi", [&a](http::Context& c) { a.UpdateApi(c); });
  apiRouter->DELETE("deleteApisByIds", [&a](http::Context& c) { a.DeleteApisByIds(c); });
  apiRouterWithoutRecord->POST("getAllApis", [&a](http::Context& c) { a.GetAllApis(c); });
  apiRouterWithoutRecord->POST("getApiList", [&a](http::Context& c) { a.GetApiList(c); });
  apiTokenOnlyWithoutRecord->GET("freshCasbin", [&a](http::Context& c) { a.FreshCasbin(c); });
  return apiRouter;
}

}  // namespace kvz::router_app
