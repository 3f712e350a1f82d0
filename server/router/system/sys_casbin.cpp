// Routes of this admin area: not built yet, so the set-up makes its
// sub-group and adds no route.
#include "router/enter.h"

namespace kvz::router_app {

Group* SystemRouterGroup::InitCasbinRouter(Group* r) { return r->Group("casbin"); }

}  // namespace kvz::router_app
