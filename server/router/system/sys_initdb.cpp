// The set-up routes of the group `init`, public: no token check, no access
// policy.
#include "api/v1/system/sys_initdb.h"
#include "core/typed/route.h"
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitInitRouter(Group* r) {
  using namespace typed;  // NOLINT: the route table reads as its declarations
  using Api = v1::system::DBApi;
  Group* g = r->Group("init");
  static Api api;
  POST<JsonByHandler<request::InitDB>>(g, "initdb", &Api::InitDB, &api);
  POST<None>(g, "checkdb", &Api::CheckDB, &api);
  return g;
}

}  // namespace kvz::router_app
