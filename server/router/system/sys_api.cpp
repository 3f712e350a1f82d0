// Routes of the API registry: the changing routes pass the operation
// record; freshCasbin needs a token but no policy rule, so that a front end
// can reload the rules after an edit whatever its role's rules say.
#include "api/v1/search_keys.h"
#include "api/v1/system/sys_api.h"
#include "core/router/router.h"
#include "core/typed/route.h"
#include "router/enter.h"
#include "utils/verify.h"

namespace kvz::router_app {

namespace {
v1::system::SystemApiApi apiRouterApi;
}

Group* SystemRouterGroup::InitApiRouter(Group* r, Group* public_router) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using model::system::SysApi;
  using Search = model::system::request::SearchApiParams;
  using Api = v1::system::SystemApiApi;
  Group* apiRouter = r->Group("api");
  Group* apiRouterWithoutRecord = r->Group("api");
  Group* apiTokenOnlyWithoutRecord = public_router->Group("api");
  http::HandlerFunc token;
  if (router::MakeMiddleware(1, token)) apiTokenOnlyWithoutRecord->Use(std::move(token));
  http::HandlerFunc record;
  if (router::MakeMiddleware(9, record)) apiRouter->Use(std::move(record));
  Api* a = &apiRouterApi;
  POST<Json<SysApi, Verify<&utils::ApiVerify>>>(apiRouter, "createApi", &Api::CreateApi, a);
  POST<Json<SysApi, VerifyAt<&SysApi::Model, &utils::IdVerify>>>(apiRouter, "deleteApi", &Api::DeleteApi, a);
  POST<Json<request::GetById, Verify<&utils::IdVerify>>>(apiRouter, "getApiById", &Api::GetApiById, a);
  POST<Json<SysApi, Verify<&utils::ApiVerify>>>(apiRouter, "updateApi", &Api::UpdateApi, a);
  DELETE<Json<request::IdsReq>>(apiRouter, "deleteApisByIds", &Api::DeleteApisByIds, a);
  POST<None>(apiRouterWithoutRecord, "getAllApis", &Api::GetAllApis, a);
  POST<Json<Search, VerifyAt<&Search::PageInfo, &utils::PageInfoVerify>, Filters<&v1::kApiListKeys>, v1::ApiOrderKey>>(apiRouterWithoutRecord, "getApiList",
                                                                          &Api::GetApiList, a);
  GET<None>(apiTokenOnlyWithoutRecord, "freshCasbin", &Api::FreshCasbin, a);
  return apiRouter;
}

}  // namespace kvz::router_app
