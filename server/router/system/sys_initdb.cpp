// The set-up routes of the group `init`, public: no token check, no access
// policy.
#include "api/v1/system/sys_initdb.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitInitRouter(Group* r) {
  Group* g = r->Group("init");
  static v1::system::DBApi api;
  g->POST("initdb", [](http::Context& c) { api.InitDB(c); });
  g->POST("checkdb", [](http::Context& c) { api.CheckDB(c); });
  return g;
}

}  // namespace kvz::router_app
