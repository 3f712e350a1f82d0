// Routes of the generation history (group autoCode, not recorded).
#include "api/v1/system/sys_auto_code.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitAutoCodeHistoryRouter(Group* r) {
  static v1::system::AutoCodeHistoryApi api;
  Group* g = r->Group("autoCode");
  g->POST("getMeta", [](http::Context& c) { api.First(c); });
  g->POST("rollback", [](http::Context& c) { api.RollBack(c); });
  g->POST("delSysHistory", [](http::Context& c) { api.Delete(c); });
  g->POST("getSysHistory", [](http::Context& c) { api.GetList(c); });
  return g;
}

}  // namespace kvz::router_app
