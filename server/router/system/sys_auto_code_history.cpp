// Routes of the generation history (group autoCode, not recorded).
#include "api/v1/search_keys.h"
#include "api/v1/system/sys_auto_code.h"
#include "core/typed/route.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitAutoCodeHistoryRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::AutoCodeHistoryApi;
  static Api api;
  Group* g = r->Group("autoCode");
  POST<Json<request::GetById>>(g, "getMeta", &Api::First, &api);
  POST<Json<model::system::request::RollBack>>(g, "rollback", &Api::RollBack, &api);
  POST<Json<request::GetById>>(g, "delSysHistory", &Api::Delete, &api);
  POST<Json<model::system::request::SysAutoHistory, Filters<&v1::kPagedKeys>>>(g, "getSysHistory", &Api::GetList, &api);
  return g;
}

}  // namespace kvz::router_app
