// Routes of this admin area: not built yet, so the set-up makes its
// sub-group and adds no route.
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitApiRouter(Group* r, Group* public_router) {
  public_router->Group("api");
  return r->Group("api");
}

}  // namespace kvz::router_app
